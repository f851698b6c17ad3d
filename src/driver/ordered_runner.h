// Work on many items at once, results taken in order.
#pragma once
#include <cstddef>
#include <functional>
#include <vector>

namespace tessary::cli {

constexpr long NO_ITEM = -1;

// What may wait, done, for the items before it to be finished.
struct WaitingBound {
    // Items started and not yet finished, the ones being worked on included:
    // items i and j with i % places == j % places are never both unfinished.
    std::size_t places = 1;
    // While the done items that wait hold at least this many bytes, no item
    // starts but the oldest unfinished one.
    std::size_t bytes = 0;
};

// Runs work(i, worker) for every i in [0, count) on `workers` threads
// (worker in [0, workers), one thread each; on the calling thread alone when
// workers is 1), and finish(i) on the calling thread in increasing order of
// i, each as soon as work(i) and every finish before it are done. work(i)
// returns the bytes item i holds from its end until its finish.
// Work on item i starts only within `bound`, and only after finish(after[i])
// when after[i] is not NO_ITEM (after[i] < i). The terminating signals are
// blocked in the worker threads.
// REQUIRES: bound.places >= 1, after.size() == count; work and finish do not throw.
void run_in_order(std::size_t count, std::size_t workers, const WaitingBound& bound,
                  const std::vector<long>& after,
                  const std::function<std::size_t(std::size_t item, std::size_t worker)>& work,
                  const std::function<void(std::size_t item)>& finish);

}  // namespace tessary::cli
