// Temporary output files that a terminating signal must not leave behind.
#pragma once
#include <atomic>
#include <climits>
#include <csignal>
#include <cstddef>
#include <memory>

namespace tessary::cli {

class TempRegistry;

// One temporary file in progress. The path is written while the slot is
// inactive and read by the signal handler only while it is active.
struct TempSlot {
    std::atomic<bool> active{false};
    char path[PATH_MAX + 1] = {};
    TempRegistry* registry = nullptr;  // the registry the slot belongs to
};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads the flag");
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the count");

// A fixed set of slots, one per file that may hold a temporary file at once.
class TempRegistry {
public:
    explicit TempRegistry(std::size_t slots);
    TempSlot& slot(std::size_t index) { return slots_[index % count_]; }

    // What a terminating signal does: from now on no named temporary file is
    // created; waits (briefly) for the creations under way, each of which
    // either creates nothing or registers its file, then removes every
    // active slot's file. Async-signal-safe.
    void close_down();

    // An unnamed temporary file holds its descriptor until it is claimed:
    // @return false when so many are held already that the next file must
    // take a hidden name (its descriptor is closed once it is written), so
    // that a long window of files waiting for their commit never runs out of
    // descriptors. Every true is matched by one release_descriptor().
    bool hold_descriptor();
    void release_descriptor() { held_descriptors_.fetch_sub(1); }

private:
    friend class NamingGuard;
    std::unique_ptr<TempSlot[]> slots_;
    std::size_t count_;
    std::atomic<bool> closing_{false};
    std::atomic<int> naming_{0};  // guards alive on any thread
    std::atomic<int> held_descriptors_{0};
};

// Blocks the terminating signals in the calling thread while it lives, so
// that threads started meanwhile inherit the block and the signals are
// handled on the main thread only.
class TerminationSignalsBlocked {
public:
    TerminationSignalsBlocked();
    ~TerminationSignalsBlocked();
    TerminationSignalsBlocked(const TerminationSignalsBlocked&) = delete;
    TerminationSignalsBlocked& operator=(const TerminationSignalsBlocked&) = delete;

private:
    sigset_t previous_;
};

// Covers the giving of a name to a temporary file (its creation or a link)
// and its registration in a slot, so that close_down cannot run in between:
// on the calling thread the terminating signals wait until the guard ends,
// and close_down on another thread waits for the guard.
class NamingGuard {
public:
    explicit NamingGuard(TempRegistry* registry);
    ~NamingGuard();
    NamingGuard(const NamingGuard&) = delete;
    NamingGuard& operator=(const NamingGuard&) = delete;
    // @return false once close_down has begun: no name may be given then.
    bool allowed() const { return allowed_; }

private:
    TerminationSignalsBlocked blocked_;
    TempRegistry* registry_;
    bool allowed_ = true;
};

// While it lives, SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE remove the
// registry's temporary files and then end the program with the signal's
// default action, so the exit status is the signal's. SIGXFSZ is ignored, so
// that a write beyond the file size limit fails with a message instead.
class SignalCleanup {
public:
    explicit SignalCleanup(TempRegistry& registry);
    ~SignalCleanup();
    SignalCleanup(const SignalCleanup&) = delete;
    SignalCleanup& operator=(const SignalCleanup&) = delete;

private:
    struct sigaction previous_file_size_ {};
};

}  // namespace tessary::cli
