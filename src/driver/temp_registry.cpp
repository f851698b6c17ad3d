/*
 * Deletes unfinished temporary files when a signal ends the program. SignalCleanup publishes the
 * registry in a global pointer and installs the handler, which unlinks the file of each active
 * slot and raises the signal again with its default action. The registry must therefore outlive
 * its SignalCleanup.
 */
#include "driver/temp_registry.h"

#include <pthread.h>
#include <unistd.h>
#include <csignal>

namespace tessary::cli {

namespace {

constexpr int TERMINATING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The one mutable global of the program: a signal handler can reach nothing else.
std::atomic<const TempRegistry*> installed_registry{nullptr};

void remove_and_terminate(int signal_number) {
    if (const TempRegistry* registry = installed_registry.load()) registry->remove_all();
    std::signal(signal_number, SIG_DFL);
    // Delivered with the default action as soon as the handler returns.
    raise(signal_number);
}

sigset_t terminating_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : TERMINATING_SIGNALS) sigaddset(&set, s);
    return set;
}

}  // namespace

// At least one slot, because slot() takes the index modulo count_.
TempRegistry::TempRegistry(std::size_t slots)
    : slots_(std::make_unique<TempSlot[]>(slots == 0 ? 1 : slots)), count_(slots == 0 ? 1 : slots) {}

void TempRegistry::remove_all() const {
    for (std::size_t i = 0; i < count_; ++i)
        if (slots_[i].active.load()) unlink(slots_[i].path);
}

SignalCleanup::SignalCleanup(const TempRegistry& registry) {
    // Published before the handlers exist, so the first signal already finds it.
    installed_registry.store(&registry);
    struct sigaction action = {};
    action.sa_handler = remove_and_terminate;
    // Blocks other signals during the removal, so a second one cannot cut it short.
    sigfillset(&action.sa_mask);
    for (int s : TERMINATING_SIGNALS) {
        struct sigaction previous = {};
        // A signal ignored by whoever started us stays ignored (nohup).
        if (sigaction(s, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
}

SignalCleanup::~SignalCleanup() {
    for (int s : TERMINATING_SIGNALS) {
        struct sigaction current = {};
        // Resets only signals that still have our handler; ignored ones stay ignored.
        if (sigaction(s, nullptr, &current) == 0 && current.sa_handler == remove_and_terminate)
            std::signal(s, SIG_DFL);
    }
    installed_registry.store(nullptr);
}

TerminationSignalsBlocked::TerminationSignalsBlocked() {
    const sigset_t set = terminating_set();
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

// Restores the earlier mask instead of unblocking, so signals blocked before stay blocked.
TerminationSignalsBlocked::~TerminationSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace tessary::cli
