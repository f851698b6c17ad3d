/*
 * Drives run_in_order with sleeping work items and records each item's progress in a Trace, which
 * the tests then compare with the promised order, window and dependencies. The work callback takes
 * an item from state 0 to 1 and 2, and the finish callback takes it to 3 and notes its index. The
 * first items sleep longest, so with several workers later ones tend to be done early and must be
 * held back for the order to come out right.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "driver/ordered_runner.h"

using namespace tessary::cli;

namespace {

struct Trace {
    // Guards finished, state and order_broken during a run; the tests read them without it once
    // run has returned.
    std::mutex mutex;
    std::vector<std::size_t> finished;
    std::vector<int> state;  // 0 waiting, 1 working, 2 done, 3 finished
    std::atomic<int> unfinished_max{0};
    std::atomic<int> working{0};
    std::atomic<int> working_max{0};
    bool order_broken = false;
};

// Runs `count` items; item i takes a few milliseconds, the first ones longest.
void run(Trace& trace, std::size_t count, std::size_t workers, std::size_t window,
         const std::vector<long>& after) {
    trace.state.assign(count, 0);
    run_in_order(
        count, workers, window, after,
        [&](std::size_t i, std::size_t worker) {
            EXPECT_LT(worker, workers);
            {
                std::lock_guard<std::mutex> lock(trace.mutex);
                // The dependency must have passed its finish callback (3); having done its work
                // (2) is not enough.
                if (after[i] != NO_ITEM && trace.state[static_cast<std::size_t>(after[i])] != 3)
                    trace.order_broken = true;
                // Done items still waiting for their turn to finish count too, since they occupy
                // the window. The starting item is still in state 0, hence the + 1 below.
                int unfinished = 0;
                for (int s : trace.state) unfinished += s == 1 || s == 2;
                trace.unfinished_max = std::max(trace.unfinished_max.load(), unfinished + 1);
                trace.state[i] = 1;
            }
            const int now = ++trace.working;
            trace.working_max = std::max(trace.working_max.load(), now);
            std::this_thread::sleep_for(std::chrono::milliseconds(i < 3 ? 20 : 2));
            --trace.working;
            std::lock_guard<std::mutex> lock(trace.mutex);
            trace.state[i] = 2;
        },
        [&](std::size_t i) {
            std::lock_guard<std::mutex> lock(trace.mutex);
            EXPECT_EQ(trace.state[i], 2);
            trace.state[i] = 3;
            trace.finished.push_back(i);
        });
}

std::vector<std::size_t> zero_to(std::size_t count) {
    std::vector<std::size_t> items(count);
    for (std::size_t i = 0; i < count; ++i) items[i] = i;
    return items;
}

}  // namespace

TEST(OrderedRunner, FinishesInOrderWithinTheWindow) {
    for (std::size_t workers : {1u, 2u, 4u}) {
        Trace trace;
        // The windows are 1, 4 and 8 for 1, 2 and 4 workers.
        const std::size_t window = workers == 1 ? 1 : 2 * workers;
        run(trace, 40, workers, window, std::vector<long>(40, NO_ITEM));
        EXPECT_EQ(trace.finished, zero_to(40)) << workers;
        EXPECT_LE(trace.working_max.load(), static_cast<int>(workers));
        EXPECT_LE(trace.unfinished_max.load(), static_cast<int>(window));
    }
}

TEST(OrderedRunner, ItemWaitsForTheOneItDependsOn) {
    std::vector<long> after(30, NO_ITEM);
    // Item 5 waits for 1, item 10 for 6, and so on up to item 25 for 21.
    for (std::size_t i = 5; i < 30; i += 5) after[i] = static_cast<long>(i - 4);
    after[2] = 0;
    Trace trace;
    run(trace, 30, 4, 8, after);
    EXPECT_EQ(trace.finished, zero_to(30));
    EXPECT_FALSE(trace.order_broken);
}

TEST(OrderedRunner, NothingToDo) {
    Trace trace;
    run(trace, 0, 4, 8, {});
    EXPECT_TRUE(trace.finished.empty());
}
