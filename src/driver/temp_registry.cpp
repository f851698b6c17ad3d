#include "driver/temp_registry.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>
#include <csignal>

namespace tessary::cli {

namespace {

constexpr int TERMINATING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
// How long a signal waits for the names being given on other threads: an
// open or a link takes microseconds, but a hung file system must not keep
// the program from ending.
constexpr int NAMING_WAIT_STEPS = 2000;
constexpr long NAMING_WAIT_STEP_NS = 1000000;
// Far below the usual limit of 1024 open descriptors.
constexpr int MAX_HELD_DESCRIPTORS = 256;

// The one mutable global of the program: a signal handler can reach nothing else.
std::atomic<TempRegistry*> installed_registry{nullptr};

void remove_and_terminate(int signal_number) {
    if (TempRegistry* registry = installed_registry.load()) registry->close_down();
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

TempRegistry::TempRegistry(std::size_t slots)
    : slots_(std::make_unique<TempSlot[]>(slots == 0 ? 1 : slots)), count_(slots == 0 ? 1 : slots) {
    for (std::size_t i = 0; i < count_; ++i) slots_[i].registry = this;
}

void TempRegistry::close_down() {
    closing_.store(true);
    const timespec step = {0, NAMING_WAIT_STEP_NS};
    for (int waited = 0; naming_.load() > 0 && waited < NAMING_WAIT_STEPS; ++waited) nanosleep(&step, nullptr);
    for (std::size_t i = 0; i < count_; ++i)
        if (slots_[i].active.load()) unlink(slots_[i].path);
}

bool TempRegistry::hold_descriptor() {
    if (held_descriptors_.fetch_add(1) < MAX_HELD_DESCRIPTORS) return true;
    held_descriptors_.fetch_sub(1);
    return false;
}

NamingGuard::NamingGuard(TempRegistry* registry) : registry_(registry) {
    if (registry_ == nullptr) return;
    // Counted before closing_ is read, and close_down sets closing_ before it
    // reads the count: one of the two always sees the other.
    registry_->naming_.fetch_add(1);
    allowed_ = !registry_->closing_.load();
}

NamingGuard::~NamingGuard() {
    if (registry_ != nullptr) registry_->naming_.fetch_sub(1);
}

SignalCleanup::SignalCleanup(TempRegistry& registry) {
    installed_registry.store(&registry);
    struct sigaction action = {};
    action.sa_handler = remove_and_terminate;
    sigfillset(&action.sa_mask);
    for (int s : TERMINATING_SIGNALS) {
        struct sigaction previous = {};
        // A signal ignored by whoever started us stays ignored (nohup).
        if (sigaction(s, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous_file_size_);
}

SignalCleanup::~SignalCleanup() {
    for (int s : TERMINATING_SIGNALS) {
        struct sigaction current = {};
        if (sigaction(s, nullptr, &current) == 0 && current.sa_handler == remove_and_terminate)
            std::signal(s, SIG_DFL);
    }
    sigaction(SIGXFSZ, &previous_file_size_, nullptr);
    installed_registry.store(nullptr);
}

TerminationSignalsBlocked::TerminationSignalsBlocked() {
    const sigset_t set = terminating_set();
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

// Restores the earlier mask instead of unblocking, so signals blocked before stay blocked.
TerminationSignalsBlocked::~TerminationSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace tessary::cli
