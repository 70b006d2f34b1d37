#include <gtest/gtest.h>

#include <map>
#include <set>

#include "SimLinkFixture.h"
#include "sim/SimDiag.h"

namespace swc::test {
namespace {

class SimDiag : public SimLinkTest {
protected:
    void SetUp() override {
        SimLinkTest::SetUp();
        diags.SetView(&view);
    }
    // One service click answered by the box.
    void Click(int tag) {
        // Expects exactly one reply after the click. Later polls wait for the clock to be
        // advanced, which happens in Read and not here.
        const int before = delivered;
        service.miscDiagsBtns(tag);
        ASSERT_TRUE(Until([&] { return delivered == before + 1; }));
    }
    // The next diagnostics reading.
    DiagReadings Read() {
        const std::size_t before = view.shown.size();
        // Starting the poll yields the first reading without moving the clock; once polling is
        // active, each further reading takes one interval.
        if (!diags.Active())
            diags.StartPolling();
        else
            runtime.Advance(TDiags::kPollIntervalMs);
        // A fatal ASSERT cannot be used in a function that returns a value, so a timeout is
        // recorded here and the last or a default reading is returned.
        EXPECT_TRUE(Until([&] { return view.shown.size() > before; }));
        return view.shown.empty() ? DiagReadings{} : view.shown.back();
    }
    RecordingDiagsView view;
};

TEST_F(SimDiag, BusCarriesRepeatedAndChangingMessages) {
    dev.Locked([](SimDevice& d) { d.core.personality = SimPersonality::Application; });
    Connect();
    j1850->StartPolling();
    ASSERT_TRUE(Until([&] { return delivered == 1; }));
    for (int poll = 0; poll < 200; ++poll) {
        const int before = delivered;
        dev.Locked([](SimDevice& d) { d.diag.clockSkewMs += 20; });
        runtime.Advance(TJ1850::kPollIntervalMs);
        ASSERT_TRUE(Until([&] { return delivered > before; }));
    }
    std::uint32_t lastStamp = 0;
    for (const auto& p : j1850Payloads) {
        ASSERT_GE(p.size(), 4u);
        EXPECT_EQ((p.size() - 4) % 15, 0u);
        EXPECT_LE(p.size(), 49u);  // at most three frames
        const std::uint32_t stamp =
            p[p.size() - 4] << 24 | p[p.size() - 3] << 16 | p[p.size() - 2] << 8 | p[p.size() - 1];
        EXPECT_GE(stamp, lastStamp);
        lastStamp = stamp;
    }
    EXPECT_GE(lastStamp, 4000u);

    std::map<std::uint8_t, std::set<std::string>> contents;  // each frame's bytes
    const J1850FrameRing& log = j1850->FrameLog();
    ASSERT_GT(log.Count(), 60);  // about 22 frames a second for 4 s
    for (std::int32_t i = 0; i < log.Count(); ++i) {
        const TJ1850Frame& f = log.At(i);
        ASSERT_GE(f.Length, 2);
        EXPECT_EQ(f.Bytes[f.Length - 1], J1850Crc(f.Bytes.data(), f.Length - 1));
        contents[f.Bytes[0]].emplace(f.Bytes.begin(), f.Bytes.begin() + f.Length);
    }
    EXPECT_EQ(contents[0x88].size(), 1u);   // door status: the same every time
    EXPECT_GT(contents[0x48].size(), 10u);  // engine speed: moves on
    EXPECT_GE(j1850->StaticCount(), 5);
}

TEST_F(SimDiag, AssertedSignalsShowInTheReadings) {
    Connect();
    // A baseline without asserted signals, so that the later values can be put down to the clicks.
    const DiagReadings idle = Read();
    EXPECT_FALSE(idle.accessory || idle.illumination || idle.parkbrake || idle.reverseGear);
    Click(8);   // ACC
    Click(12);  // Reverse
    Click(11);  // Speed
    DiagReadings r = Read();
    EXPECT_TRUE(r.accessory);
    EXPECT_TRUE(r.reverseGear);
    EXPECT_FALSE(r.illumination || r.parkbrake);
    EXPECT_EQ(r.speed, "100");
    // The second click on tag 8 sends the release code; reverse gear has to stay asserted.
    Click(8);  // released again
    r = Read();
    EXPECT_FALSE(r.accessory);
    EXPECT_TRUE(r.reverseGear);
}

TEST_F(SimDiag, DataFlashEraseCode) {
    // Starts from zeros so that the erased value 0xFF can only come from the erase.
    dev.Locked([](SimDevice& d) { d.core.dataFlash.fill(0x00); });
    Connect();
    Click(7);
    dev.Locked([](SimDevice& d) {
        for (std::uint8_t b : d.core.dataFlash) ASSERT_EQ(b, 0xFF);
    });
}

TEST_F(SimDiag, StartAppComesBackAsTheApplication) {
    Connect();
    ASSERT_EQ(link.GetUSBCommString(), "ZQ USB Bootloader");
    Click(8);
    // Does not use Click, because the event to wait for is the loss of the device, not a reply.
    service.miscDiagsBtns(5);
    ASSERT_TRUE(Until([&] { return lost; }));
    // The old handle is closed before Connect opens the restarted box.
    link.CloseDevice();
    Connect();
    EXPECT_EQ(link.GetUSBCommString(), "ZQ AppConfig");
    EXPECT_FALSE(Read().accessory);  // a restart drops asserted signals
}

TEST_F(SimDiag, StartAppRefusedWithoutAValidApplication) {
    dev.Locked([](SimDevice& d) { d.core.appCrcValid = false; });
    Connect();
    // A refused start is answered like an ordinary command, so Click can wait for the reply here.
    Click(5);
    EXPECT_FALSE(lost);
    EXPECT_TRUE(dev.Plugged());
    EXPECT_EQ(dev.Locked([](SimDevice& d) { return d.core.personality; }), SimPersonality::Bootloader);
}

}  // namespace
}  // namespace swc::test
