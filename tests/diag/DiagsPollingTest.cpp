/*
 * Runs the diagnostics page's polling against a simulated device on a clock the tests move by
 * hand. StartPolling tries to send a request at once and starts the poll timer; a reply reaches
 * the view as one decoded entry in view.shown. Pending stands for an unanswered request and keeps
 * further ticks from sending, while StopPolling ends the timer and keeps late replies off the
 * view.
 */
#include <gtest/gtest.h>

#include "SimLinkFixture.h"

namespace swc::test {
namespace {

class DiagsPolling : public SimLinkTest {
protected:
    void SetUp() override {
        SimLinkTest::SetUp();
        diags.SetView(&view);
    }
    std::size_t Requests() const { return Sent(ReadDiagnosticsCmd).size(); }
    RecordingDiagsView view;
};

TEST_F(DiagsPolling, OneRequestAtATimeEachPeriod) {
    Connect();
    diags.StartPolling();
    EXPECT_TRUE(diags.Pending());
    ASSERT_TRUE(Until([&] { return view.shown.size() == 1; }));
    EXPECT_EQ(Requests(), 1u);
    EXPECT_FALSE(diags.Pending());
    EXPECT_TRUE(diags.PollTimerEnabled());
    EXPECT_EQ(view.shown[0].vehicle, "12");  // the model's vehicle

    // Each tick sends one request once the previous reply has been decoded.
    for (int tick = 2; tick <= 5; ++tick) {
        runtime.Advance(TDiags::kPollIntervalMs);
        ASSERT_TRUE(Until([&] { return view.shown.size() == static_cast<std::size_t>(tick); }));
        EXPECT_EQ(Requests(), static_cast<std::size_t>(tick));
    }
}

TEST_F(DiagsPolling, UnansweredRequestBlocksFurtherRequests) {
    Connect();
    dev.FaultNextReply(SimFault::Drop);
    diags.StartPolling();
    ASSERT_TRUE(SentWithin(ReadDiagnosticsCmd, 1));
    runtime.Advance(3 * TDiags::kPollIntervalMs);  // short of the link's 2 s timeout
    // Waits until nothing is left to write, so a second request could not be missed by the count.
    ASSERT_TRUE(AllWritten());
    EXPECT_EQ(Sent(ReadDiagnosticsCmd).size(), 1u);
    EXPECT_TRUE(diags.Pending());
    EXPECT_TRUE(view.shown.empty());
}

TEST_F(DiagsPolling, ReplyWhileHiddenChangesNothing) {
    Connect();
    diags.StartPolling();
    // Stopped before the reply can run: it is still delivered, but is not shown and does not clear
    // Pending.
    diags.StopPolling();
    ASSERT_TRUE(Until([&] { return delivered == 1; }));
    EXPECT_TRUE(view.shown.empty());
    EXPECT_FALSE(diags.PollTimerEnabled());
    EXPECT_TRUE(diags.Pending());
    runtime.Advance(5 * TDiags::kPollIntervalMs);
    EXPECT_EQ(Requests(), 1u);

    // Showing the page again asks at once, whatever Pending says.
    diags.StartPolling();
    EXPECT_TRUE(diags.Pending());
    ASSERT_TRUE(Until([&] { return view.shown.size() == 1; }));
    EXPECT_EQ(Requests(), 2u);
}

TEST_F(DiagsPolling, BusyLinkRetriesOnTheNextTick) {
    Connect();
    // Another request, answered late, holds the link.
    dev.FaultNextReply(SimFault::Delay, 200);
    const std::uint8_t one = 1;
    // This request goes first, so StartPolling cannot send: no request is pending, yet the timer
    // runs and the next tick tries again.
    ASSERT_TRUE(link.ReadJ1850(&one, 1));
    diags.StartPolling();
    EXPECT_FALSE(diags.Pending());
    EXPECT_TRUE(diags.PollTimerEnabled());
    ASSERT_TRUE(Until([&] { return delivered == 1; }));
    EXPECT_EQ(Requests(), 0u);
    runtime.Advance(TDiags::kPollIntervalMs);
    ASSERT_TRUE(Until([&] { return view.shown.size() == 1; }));
    EXPECT_EQ(Requests(), 1u);
}

TEST_F(DiagsPolling, ShortPayloadKeepsShownValuesAndIsLogged) {
    diags.StartPolling();
    const std::array<std::uint8_t, 10> shortPayload{};
    // Fed in by hand, without a connection. A short reply is logged and dropped whole, and an
    // empty one with a null pointer is treated the same way.
    diags.DataIn(shortPayload.data(), shortPayload.size());
    diags.DataIn(nullptr, 0);
    EXPECT_TRUE(view.shown.empty());
    EXPECT_EQ(log.Count("Diagnostics reply of 10 bytes ignored, 34 expected"), 1);
    EXPECT_EQ(log.Count("Diagnostics reply of 0 bytes ignored, 34 expected"), 1);
    // Polling goes on.
    EXPECT_FALSE(diags.Pending());
    EXPECT_TRUE(diags.PollTimerEnabled());
}

}  // namespace
}  // namespace swc::test
