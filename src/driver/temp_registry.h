// Temporary output files that a terminating signal must not leave behind.
#pragma once
#include <atomic>
#include <climits>
#include <csignal>
#include <cstddef>
#include <memory>

namespace tessary::cli {

// One temporary file in progress. The path is written while the slot is
// inactive and read by the signal handler only while it is active.
struct TempSlot {
    std::atomic<bool> active{false};
    char path[PATH_MAX + 1] = {};
};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads the flag");

// A fixed set of slots, one per file that may hold a temporary file at once.
class TempRegistry {
public:
    explicit TempRegistry(std::size_t slots);
    TempSlot& slot(std::size_t index) { return slots_[index % count_]; }
    // Removes every active slot's file. Async-signal-safe.
    void remove_all() const;

private:
    std::unique_ptr<TempSlot[]> slots_;
    std::size_t count_;
};

// While it lives, SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the registry's
// temporary files and then end the program with the signal's default
// action, so the exit status is the signal's.
class SignalCleanup {
public:
    explicit SignalCleanup(const TempRegistry& registry);
    ~SignalCleanup();
    SignalCleanup(const SignalCleanup&) = delete;
    SignalCleanup& operator=(const SignalCleanup&) = delete;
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

}  // namespace tessary::cli
