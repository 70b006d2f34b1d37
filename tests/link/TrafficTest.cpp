// The link keeps its last frames both ways, in order, with their times: the newest of each
// way when there were more, on the I/O threads of either transport model.
#include <algorithm>

#include "link/LinkFixture.h"

namespace swc::test {
namespace {

class TrafficTest : public LinkFixture {};

TEST_P(TrafficTest, TheLastFramesOfEachWayInOrder) {
    AnswerEveryCommand();
    Connect();
    const int commands = static_cast<int>(LinkTraffic::kPerWay) + 44;
    for (int i = 1; i <= commands; ++i) {
        const std::uint8_t payload[] = {static_cast<std::uint8_t>(i)};
        ASSERT_TRUE(hid->ReadDiagnostics(payload, 1));
        WaitForData(i);
        // Read while the threads feed it.
        if (i % 50 == 0) {
            EXPECT_FALSE(hid->LastFrames().empty());
        }
    }
    const std::vector<LinkTrafficFrame> kept = hid->LastFrames();
    std::vector<LinkTrafficFrame> out, in;
    for (const LinkTrafficFrame& f : kept) (f.toBox ? out : in).push_back(f);
    ASSERT_EQ(out.size(), LinkTraffic::kPerWay);
    ASSERT_EQ(in.size(), LinkTraffic::kPerWay);
    EXPECT_TRUE(
        std::is_sorted(kept.begin(), kept.end(),
                       [](const LinkTrafficFrame& a, const LinkTrafficFrame& b) { return a.ms < b.ms; }));

    // What went out is what the box took, the newest reports of all.
    const auto taken = dev->OutputReports();
    ASSERT_GE(taken.size(), out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto& report = taken[taken.size() - out.size() + i];
        EXPECT_TRUE(std::equal(out[i].bytes.begin(), out[i].bytes.end(), report.begin() + 1))
            << "frame " << i;
    }
    // Each request is answered: the last frame in came after the last frame out.
    EXPECT_GE(in.back().ms, out.back().ms);

    // Opened again, the frames before stay and the clock goes on.
    hid->CloseDevice();
    Connect();
    const std::vector<LinkTrafficFrame> after = hid->LastFrames();
    EXPECT_GE(after.back().ms, kept.back().ms);
    EXPECT_TRUE(
        std::is_sorted(after.begin(), after.end(),
                       [](const LinkTrafficFrame& a, const LinkTrafficFrame& b) { return a.ms < b.ms; }));
}

LINK_TESTS_ON_EVERY_TRANSPORT_MODEL(TrafficTest);

}  // namespace
}  // namespace swc::test
