// Work on many items at once, results taken in order.
#pragma once
#include <cstddef>
#include <functional>
#include <vector>

namespace tessary::cli {

constexpr long NO_ITEM = -1;

// Runs work(i, worker) for every i in [0, count) on `workers` threads
// (worker in [0, workers), one thread each; on the calling thread alone when
// workers is 1), and finish(i) on the calling thread in increasing order of
// i, each as soon as work(i) and every finish before it are done.
// Work on item i starts only when fewer than `window` items before it are
// unfinished, and only after finish(after[i]) when after[i] is not NO_ITEM
// (after[i] < i). The terminating signals are blocked in the worker threads.
// REQUIRES: window >= 1, after.size() == count; work and finish do not throw.
void run_in_order(std::size_t count, std::size_t workers, std::size_t window, const std::vector<long>& after,
                  const std::function<void(std::size_t item, std::size_t worker)>& work,
                  const std::function<void(std::size_t item)>& finish);

}  // namespace tessary::cli
