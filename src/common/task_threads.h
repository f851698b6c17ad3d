// A few independent tasks shared out among threads: each thread takes the
// next task no thread has taken yet.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace tessary {

// Runs task(i, on_caller) for every i below count on up to `threads`
// threads, the calling one among them unless `caller_waits` (a test's way of
// making sure other threads work). A thread that cannot be started is done
// without; the caller works when no other thread could start. Tasks must not
// throw.
template <class Task>
void run_tasks(std::size_t count, int threads, Task&& task, bool caller_waits = false) {
    std::atomic<std::size_t> next{0};
    auto work = [&](bool on_caller) {
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) task(i, on_caller);
    };
    const std::size_t wanted = std::min(count, static_cast<std::size_t>(std::max(threads, 1)));
    std::vector<std::thread> helpers;
    try {
        helpers.reserve(wanted);
        for (std::size_t t = caller_waits ? 0 : 1; t < wanted; ++t) helpers.emplace_back(work, false);
    } catch (...) {  // fewer threads, the same work
    }
    if (!caller_waits || helpers.empty()) work(true);
    for (std::thread& helper : helpers) helper.join();
}

}  // namespace tessary
