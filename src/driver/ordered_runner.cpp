/*
 * Worker threads take item numbers in increasing order, but may complete them in any order; the
 * calling thread finishes them strictly by number. One mutex guards the shared progress state, and
 * both callbacks run outside it, so a slow item does not block the bookkeeping of the others. Each
 * finish moves the limit that lets later items start, which is how the consumer holds back the
 * workers.
 */
#include "driver/ordered_runner.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "driver/temp_registry.h"

namespace tessary::cli {

namespace {

class OrderedRun {
public:
    OrderedRun(std::size_t count, const WaitingBound& bound, const std::vector<long>& after)
        : count_(count), bound_(bound), after_(after), done_(count, 0), held_(count, 0) {}

    // The loop of one worker thread.
    void work_loop(std::size_t worker, const std::function<std::size_t(std::size_t, std::size_t)>& work) {
        for (;;) {
            std::size_t item = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                if (next_ >= count_) return;
                item = next_++;
                // The number is already taken, so this worker must wait for this very item and
                // cannot switch to another.
                may_start_.wait(lock, [&] { return may_start(item); });
            }
            const std::size_t held = work(item, worker);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                done_[item] = 1;
                held_[item] = held;
                waiting_bytes_ += held;
            }
            // Only the calling thread waits on this condition, so one wake-up is enough.
            item_done_.notify_one();
        }
    }

    // The loop of the calling thread.
    void finish_loop(const std::function<void(std::size_t)>& finish) {
        for (std::size_t item = 0; item < count_; ++item) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                item_done_.wait(lock, [&] { return done_[item] != 0; });
            }
            finish(item);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                finished_ = item + 1;
                waiting_bytes_ -= held_[item];
            }
            // Workers wait for different items; waking just one could pick an item still held back
            // and leave a ready one asleep.
            may_start_.notify_all();
        }
    }

private:
    bool may_start(std::size_t item) const {
        // With 2 places and finished_ at 3, items 3 and 4 pass and item 5 waits until finished_ is
        // 4.
        if (item >= finished_ + bound_.places) return false;
        const long before = after_[item];
        if (before != NO_ITEM && static_cast<std::size_t>(before) >= finished_) return false;
        // The oldest always may: everything waiting waits for it.
        return item == finished_ || waiting_bytes_ < bound_.bytes;
    }

    const std::size_t count_;
    const WaitingBound bound_;
    const std::vector<long>& after_;
    std::mutex mutex_;
    std::condition_variable may_start_;
    std::condition_variable item_done_;
    std::vector<char> done_;
    std::vector<std::size_t> held_;  // by the done items, until their finish
    // Counts done items only, so work already under way can carry it past the bound.
    std::size_t waiting_bytes_ = 0;
    std::size_t next_ = 0;
    std::size_t finished_ = 0;
};

}  // namespace

void run_in_order(std::size_t count, std::size_t workers, const WaitingBound& bound,
                  const std::vector<long>& after,
                  const std::function<std::size_t(std::size_t, std::size_t)>& work,
                  const std::function<void(std::size_t)>& finish) {
    // Finishing each item before the next starts meets every bound and dependency, so neither is
    // consulted.
    if (workers <= 1) {
        for (std::size_t item = 0; item < count; ++item) {
            work(item, 0);
            finish(item);
        }
        return;
    }
    WaitingBound checked = bound;
    // With 0 places even item 0 would be refused, and both sides would wait forever.
    if (checked.places < 1) checked.places = 1;
    OrderedRun run(count, checked, after);
    std::vector<std::thread> threads;
    {
        // Threads inherit the mask: signals go to this thread, which then
        // removes every temporary file.
        TerminationSignalsBlocked blocked;
        for (std::size_t w = 0; w < workers; ++w)
            threads.emplace_back([&run, &work, w] { run.work_loop(w, work); });
    }
    run.finish_loop(finish);
    for (std::thread& thread : threads) thread.join();
}

}  // namespace tessary::cli
