/*
 * Drives a ManualRuntime, whose clock moves only when a test advances it, so timer order and times
 * can be checked exactly. Timers run while the clock is moved, and posted calls run in the thread
 * that drives the runtime. The last test is about DebugLog instead: it reads captured lines back
 * and checks where a long one is cut.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/DebugLog.h"
#include "core/ManualRuntime.h"
#include "support/Fakes.h"

namespace swc {

TEST(ManualRuntime, FiresTimersInTimeOrderAndRunsPostsBetween) {
    ManualRuntime rt;
    std::vector<std::string> seen;
    auto a = rt.CreateTimer(100, [&] { seen.push_back("a@" + std::to_string(rt.NowMs())); });
    auto b = rt.CreateTimer(333, [&] {
        seen.push_back("b@" + std::to_string(rt.NowMs()));
        rt.Post([&] { seen.push_back("post"); });
    });
    a->SetEnabled(true);
    b->SetEnabled(true);
    rt.Advance(350);
    // Due times within 350 ms are 100, 200 and 300 for a and 333 for b; a's next, 400, lies beyond
    // the end.
    EXPECT_EQ(seen, (std::vector<std::string>{"a@100", "a@200", "a@300", "b@333", "post"}));
    a->SetEnabled(false);
    seen.clear();
    // From 350 to 750 ms: b was last due at 333, so 666 falls inside and 999 does not.
    rt.Advance(400);
    EXPECT_EQ(seen, (std::vector<std::string>{"b@666", "post"}));
}

TEST(ManualRuntime, PostsFromAnotherThreadRunInOrder) {
    ManualRuntime rt;
    std::vector<int> got;
    std::thread t([&] {
        for (int i = 0; i < 100; ++i) rt.Post([&got, i] { got.push_back(i); });
    });
    // The vector is touched only by the posted calls and by this thread, which runs them, so it
    // needs no lock.
    EXPECT_TRUE(rt.RunUntil([&] { return got.size() == 100; }));
    t.join();
    for (int i = 0; i < 100; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)], i);
}

// While the hold says an answer is on its way, the clock stands still however long the
// other thread takes (here: until the hold has been asked many times); released, it moves.
TEST(ManualRuntime, AdvanceUntilLeavesTheClockAloneWhileHeld) {
    ManualRuntime rt;
    int ticks = 0;
    auto timer = rt.CreateTimer(100, [&] { ++ticks; });
    timer->SetEnabled(true);
    std::atomic<int> asked{0};
    std::atomic<bool> held{true};
    rt.SetClockHold([&] {
        ++asked;
        return held.load();
    });
    bool answered = false;
    std::thread peer([&] {
        while (asked < 50) std::this_thread::yield();
        rt.Post([&] {
            answered = true;
            held = false;
        });
    });
    ASSERT_TRUE(rt.AdvanceUntil([&] { return answered; }, 10));
    peer.join();
    EXPECT_EQ(rt.NowMs(), 0);
    EXPECT_EQ(ticks, 0);
    EXPECT_TRUE(rt.AdvanceUntil([&] { return ticks == 1; }, 10));
    EXPECT_EQ(rt.NowMs(), 100);
}

TEST(DebugLog, CutsAtTheBufferSize) {
    test::DebugLogCapture capture;
    const std::string longText(5000, 'x');
    DebugLog("%s", longText.c_str());
    DebugLog("HID: OpenDevice() FAILED(%d)", 1);
    auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 2u);
    // The buffer's last place goes to the terminating NUL.
    EXPECT_EQ(lines[0].size(), static_cast<std::size_t>(kDebugLogBufferSize - 1));
    EXPECT_EQ(lines[1], "HID: OpenDevice() FAILED(1)");
}

}  // namespace swc
