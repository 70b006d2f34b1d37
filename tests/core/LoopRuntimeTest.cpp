/*
 * Runs a LoopRuntime on the real clock to check timers, calls posted from a second thread,
 * deadlines and interrupts. RunUntil drives the loop and returns true once its condition holds, or
 * false when the loop ends first.
 */
#include "core/LoopRuntime.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace swc {
namespace {

using namespace std::chrono_literals;

TEST(LoopRuntimeTest, RunsTimersInDueOrderAndCallsPostedFromAnotherThread) {
    LoopRuntime loop;
    std::vector<int> fired;
    auto slow = loop.CreateTimer(30, [&] { fired.push_back(30); });
    // This timer repeats, so without the guard several 5 ms ticks would fill the list before the
    // 30 ms timer fires.
    auto fast = loop.CreateTimer(5, [&] {
        if (fired.empty()) fired.push_back(5);
    });
    slow->SetEnabled(true);
    fast->SetEnabled(true);
    ASSERT_TRUE(loop.RunUntil([&] { return fired.size() == 2; }, 5s));
    EXPECT_EQ(fired, (std::vector<int>{5, 30}));

    // A timer may free itself from its own tick.
    loop.CreateTimer(1, nullptr).swap(fast);
    fast->SetOnTick([&] { fast.reset(); });
    fast->SetEnabled(true);
    slow->SetEnabled(false);
    ASSERT_TRUE(loop.RunUntil([&] { return fast == nullptr; }, 5s));

    bool posted = false;
    std::thread worker([&] { loop.Post([&] { posted = true; }); });
    EXPECT_TRUE(loop.RunUntil([&] { return posted; }, 5s));
    worker.join();
}

TEST(LoopRuntimeTest, DeadlineAndInterruptEndTheLoopButNotInsideAShield) {
    LoopRuntime loop;
    EXPECT_FALSE(loop.RunFor(10ms));

    int ticks = 0;
    auto timer = loop.CreateTimer(1, [&] { ++ticks; });
    timer->SetEnabled(true);
    {
        LoopRuntime::Shield shield(loop);
        loop.Interrupt();
        // The write in progress runs to its end.
        EXPECT_TRUE(loop.RunUntil([&] { return ticks >= 3; }, 5s));
    }
    // The shield delays the interrupt but does not swallow it: once the shield is gone, the next
    // run returns false.
    EXPECT_TRUE(loop.Interrupted());
    EXPECT_FALSE(loop.RunUntil([] { return false; }, 5s));
}

}  // namespace
}  // namespace swc
