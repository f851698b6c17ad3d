#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "driver/ordered_runner.h"

using namespace tessary::cli;

namespace {

struct Trace {
    std::mutex mutex;
    std::vector<std::size_t> finished;
    std::vector<int> state;  // 0 waiting, 1 working, 2 done, 3 finished
    std::atomic<int> unfinished_max{0};
    std::atomic<int> working{0};
    std::atomic<int> working_max{0};
    bool order_broken = false;
    std::size_t done = 0;
    std::condition_variable item_done;
    // Replaces the sleep of item 0 when set; called without the lock.
    std::function<void()> first_item;
    std::size_t held_per_item = 0;

    // Waits until `count` items are done; false after the timeout.
    bool wait_for_done(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return item_done.wait_for(lock, std::chrono::seconds(10), [&] { return done >= count; });
    }
};

WaitingBound places(std::size_t count) {
    WaitingBound bound;
    bound.places = count;
    bound.bytes = std::numeric_limits<std::size_t>::max();
    return bound;
}

// Runs `count` items; item i takes a few milliseconds, the first ones longest.
void run(Trace& trace, std::size_t count, std::size_t workers, const WaitingBound& bound,
         const std::vector<long>& after) {
    trace.state.assign(count, 0);
    run_in_order(
        count, workers, bound, after,
        [&](std::size_t i, std::size_t worker) {
            EXPECT_LT(worker, workers);
            {
                std::lock_guard<std::mutex> lock(trace.mutex);
                if (after[i] != NO_ITEM && trace.state[static_cast<std::size_t>(after[i])] != 3)
                    trace.order_broken = true;
                int unfinished = 0;
                for (int s : trace.state) unfinished += s == 1 || s == 2;
                trace.unfinished_max = std::max(trace.unfinished_max.load(), unfinished + 1);
                trace.state[i] = 1;
            }
            const int now = ++trace.working;
            trace.working_max = std::max(trace.working_max.load(), now);
            if (i == 0 && trace.first_item)
                trace.first_item();
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(i < 3 ? 20 : 2));
            --trace.working;
            {
                std::lock_guard<std::mutex> lock(trace.mutex);
                trace.state[i] = 2;
                ++trace.done;
            }
            trace.item_done.notify_all();
            return trace.held_per_item;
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
        const std::size_t window = workers == 1 ? 1 : 2 * workers;
        run(trace, 40, workers, places(window), std::vector<long>(40, NO_ITEM));
        EXPECT_EQ(trace.finished, zero_to(40)) << workers;
        EXPECT_LE(trace.working_max.load(), static_cast<int>(workers));
        EXPECT_LE(trace.unfinished_max.load(), static_cast<int>(window));
    }
}

TEST(OrderedRunner, ItemWaitsForTheOneItDependsOn) {
    std::vector<long> after(30, NO_ITEM);
    for (std::size_t i = 5; i < 30; i += 5) after[i] = static_cast<long>(i - 4);
    after[2] = 0;
    Trace trace;
    run(trace, 30, 4, places(8), after);
    EXPECT_EQ(trace.finished, zero_to(30));
    EXPECT_FALSE(trace.order_broken);
}

TEST(OrderedRunner, NothingToDo) {
    Trace trace;
    run(trace, 0, 4, places(8), {});
    EXPECT_TRUE(trace.finished.empty());
}

// A long first item: the others go on past it as far as the places allow.
TEST(OrderedRunner, LongFirstItemDoesNotStallTheOthers) {
    Trace trace;
    bool all_others_done = false;
    trace.first_item = [&] { all_others_done = trace.wait_for_done(39); };
    run(trace, 40, 4, places(40), std::vector<long>(40, NO_ITEM));
    EXPECT_TRUE(all_others_done);
    EXPECT_EQ(trace.finished, zero_to(40));
}

// Behind a long first item, items start only while what waits holds fewer
// bytes than the bound; the first one finishes, and the rest follow.
TEST(OrderedRunner, WaitingBytesBoundTheItemsStarted) {
    Trace trace;
    trace.held_per_item = 100;
    WaitingBound bound = places(40);
    bound.bytes = 300;
    const std::size_t workers = 4;
    bool reached = false;
    trace.first_item = [&] {
        // Items 1 to 5 may end while item 0 works: three start at once, two
        // more while fewer than three wait.
        reached = trace.wait_for_done(5);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    run(trace, 40, workers, bound, std::vector<long>(40, NO_ITEM));
    EXPECT_TRUE(reached);
    EXPECT_EQ(trace.finished, zero_to(40));
    EXPECT_LE(trace.unfinished_max.load(), static_cast<int>(workers + 300 / 100));
}
