/*
 * Pins down how TaskSystem divides work between its worker threads and the main thread. Background
 * jobs run on workers, and what they post waits until the main thread drains it through DrainMain
 * or RunUntilIdle, which is also where a job's exception comes out.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/tasks/TaskSystem.h"

namespace kavlo {
namespace {

TEST(TaskSystem, CompletionsFromWorkersRunOnTheMainThread) {
    TaskSystem tasks(4);
    const auto mainThread = std::this_thread::get_id();
    // Atomic because four workers count at once. The two plain variables below are touched only by
    // posted calls, which run on the main thread.
    std::atomic<int> onWorkers{0};
    int completions = 0;
    bool allOnMain = true;
    for (int i = 0; i < 50; ++i) {
        tasks.RunInBackground([&] {
            if (std::this_thread::get_id() != mainThread) ++onWorkers;
            tasks.PostToMain([&] {
                allOnMain = allOnMain && std::this_thread::get_id() == mainThread;
                ++completions;
            });
        });
    }
    EXPECT_EQ(completions, 0) << "nothing runs on the main thread before it drains";
    ASSERT_TRUE(tasks.RunUntilIdle());
    EXPECT_EQ(onWorkers.load(), 50);
    EXPECT_EQ(completions, 50);
    EXPECT_TRUE(allOnMain);
    EXPECT_TRUE(tasks.Idle());
}

TEST(TaskSystem, DrainRunsCallsPostedByCallsInTheSameDrain) {
    TaskSystem tasks(1);
    std::vector<int> order;
    // The nested call joins the queue behind the one that prints 2, so the order is 1, 2, 3 and
    // one drain counts all three.
    tasks.PostToMain([&] {
        order.push_back(1);
        tasks.PostToMain([&] { order.push_back(3); });
    });
    tasks.PostToMain([&] { order.push_back(2); });
    EXPECT_EQ(tasks.DrainMain(), 3u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(TaskSystem, AFailingJobSurfacesOnTheMainThread) {
    TaskSystem tasks(1);
    tasks.RunInBackground([] { throw std::runtime_error("disk on fire"); });
    EXPECT_THROW(tasks.RunUntilIdle(), std::runtime_error);
}

TEST(TaskSystem, RunUntilIdleGivesUpAfterItsTimeout) {
    TaskSystem tasks(1);
    std::atomic<bool> release{false};
    tasks.RunInBackground([&] {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    EXPECT_FALSE(tasks.RunUntilIdle(std::chrono::milliseconds(100)));
    // Lets the job leave its loop; until then the system cannot become idle.
    release = true;
    EXPECT_TRUE(tasks.RunUntilIdle());
}

}  // namespace
}  // namespace kavlo
