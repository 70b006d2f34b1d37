// BoxOps on the manual clock over the event-driven link (no threads), as the page runs
// it: every operation completes through its callback, and a box that goes ends what waits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/ManualRuntime.h"
#include "session/BoxOps.h"
#include "sim/SimBackend.h"
#include "sim/SimDevice.h"

namespace swc {
namespace {

class BoxOpsTest : public ::testing::Test {
protected:
    ~BoxOpsTest() override { std::filesystem::remove_all(backups); }

    BoxOpsTest()
        : device(std::make_shared<SimDevice>()),
          ops(runtime, std::make_unique<SimBackend>(device, runtime), backups,
              [this](const std::string& text, MsgKind) { messages.push_back(text); }) {}

    template <typename T>
    T Await(std::optional<T>& result) {
        EXPECT_TRUE(runtime.AdvanceUntil([&] { return result.has_value(); }));
        return result.value_or(T{});
    }

    ConnectResult Connect() {
        std::optional<ConnectResult> result;
        ops.Connect([&](ConnectResult r) { result = r; });
        return Await(result);
    }

    BoxSaveResult Save() {
        std::optional<BoxSaveResult> result;
        ops.Save([&](BoxSaveResult r) { result = r; });
        return Await(result);
    }

    ManualRuntime runtime;
    // Backups before each save go here, one folder per test program.
    const std::filesystem::path backups =
        std::filesystem::temp_directory_path() / ("swc-boxops-" + std::to_string(::getpid()));
    std::shared_ptr<SimDevice> device;
    std::vector<std::string> messages;
    BoxOps ops;
};

TEST_F(BoxOpsTest, ConnectsReadsAndSavesVerifiedThroughCallbacks) {
    ASSERT_EQ(Connect(), ConnectResult::Ready);
    EXPECT_EQ(ops.Info().mode, BoxMode::Bootloader);
    EXPECT_TRUE(ops.Info().configRead);
    const std::vector<BoxRow> rows = ops.Rows();
    ASSERT_FALSE(rows.empty());
    const BoxRow& row = rows.front();
    const int position = (row.shortPosition + 1) % static_cast<int>(ops.Headunit()->Features.size());
    ASSERT_EQ(ops.SetRow(row, false, position), "");

    EXPECT_EQ(Save(), BoxSaveResult::Verified);
    // What the box held before is kept in the folder given.
    EXPECT_FALSE(std::filesystem::is_empty(backups));
    EXPECT_EQ(Save(), BoxSaveResult::Unchanged);

    std::optional<bool> read;
    ops.ReadSwc([&](bool ok) { read = ok; });
    EXPECT_TRUE(Await(read));
    EXPECT_EQ(ops.Rows().front().shortPosition, position);
}

TEST_F(BoxOpsTest, NoBoxAndABoxThatGoesEndWhatWaits) {
    device->Unplug();
    EXPECT_EQ(Connect(), ConnectResult::NoInterface);
    device->Replug();
    ASSERT_EQ(Connect(), ConnectResult::Ready);

    std::optional<bool> lostByTimeout;
    ops.OnLost = [&](bool timeout) { lostByTimeout = timeout; };
    const BoxRow row = ops.Rows().front();
    ops.SetRow(row, false, (row.shortPosition + 1) % static_cast<int>(ops.Headunit()->Features.size()));
    std::optional<BoxSaveResult> saved;
    ops.Save([&](BoxSaveResult r) { saved = r; });
    device->Unplug();
    EXPECT_EQ(Await(saved), BoxSaveResult::Failed);
    EXPECT_EQ(lostByTimeout, false);
    EXPECT_FALSE(ops.Connected());
    EXPECT_EQ(ops.Info().mode, BoxMode::None);
}

TEST_F(BoxOpsTest, ASilentBoxEndsInTheLinkTimeout) {
    ASSERT_EQ(Connect(), ConnectResult::Ready);
    std::optional<bool> lostByTimeout;
    ops.OnLost = [&](bool timeout) { lostByTimeout = timeout; };
    device->Locked([](SimDevice& d) { d.FaultNextReply(SimFault::Drop); });
    std::optional<bool> read;
    ops.ReadSwc([&](bool ok) { read = ok; });
    EXPECT_FALSE(Await(read));
    EXPECT_EQ(lostByTimeout, true);
}

int HeadunitIndex(const std::string& name) {
    const auto& all = GetConfig().Headunits;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].Name == name) return static_cast<int>(i);
    ADD_FAILURE() << "no head unit " << name;
    return -1;
}

TEST_F(BoxOpsTest, HeadunitChoiceIsRefusedWithoutAConfigurableBoxOrAnIndex) {
    EXPECT_EQ(ops.SelectHeadunit(0),
              "The interface must run its bootloader with a valid application for this.");
    ASSERT_EQ(Connect(), ConnectResult::Ready);
    const int count = static_cast<int>(GetConfig().Headunits.size());
    for (int index : {-1, count}) EXPECT_NE(ops.SelectHeadunit(index), "") << index;
    EXPECT_EQ(ops.Headunit()->Name, "JVC");
}

TEST_F(BoxOpsTest, AnotherHeadunitLaysTheRowsOutAgainAndASaveKeepsIt) {
    ASSERT_EQ(Connect(), ConnectResult::Ready);
    int changes = 0;
    ops.OnRowsChanged = [&] { ++changes; };
    ASSERT_EQ(ops.SelectHeadunit(HeadunitIndex("Clarion")), "");
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(ops.Headunit()->Name, "Clarion");
    EXPECT_EQ(ops.Info().headunit, ops.Headunit());
    const auto& features = ops.Headunit()->Features;
    // Positions index the Clarion's list now; Band is on it and not on the JVC.
    int band = -1;
    for (std::size_t i = 0; i < features.size(); ++i)
        if (features[i].Text == "Band") band = static_cast<int>(i);
    ASSERT_GE(band, 0);
    const BoxRow row = ops.Rows().front();
    ASSERT_EQ(ops.SetRow(row, false, band), "");
    EXPECT_EQ(ops.Rows().front().shortFeature, "Band");

    EXPECT_EQ(Save(), BoxSaveResult::Verified);
    // The read-back keeps the choice: the rows stay on the Clarion's features.
    EXPECT_EQ(ops.Headunit()->Name, "Clarion");
    EXPECT_EQ(ops.Rows().front().shortFeature, "Band");

    // A fresh read goes by the patch lead again; the box holds Band for the Clarion.
    std::optional<bool> read;
    ops.ReadSwc([&](bool ok) { read = ok; });
    ASSERT_TRUE(Await(read));
    EXPECT_EQ(ops.Headunit()->Name, "JVC");
    ASSERT_EQ(ops.SelectHeadunit(HeadunitIndex("Clarion")), "");
    EXPECT_EQ(ops.Rows().front().shortFeature, "Band");
}

TEST_F(BoxOpsTest, ABoxWhosePatchLeadMatchesNoHeadunitCanHaveOneChosen) {
    device->Locked([](SimDevice& d) { d.swc.purpleCut = d.swc.greenCut = d.swc.orangeCut = true; });
    ASSERT_EQ(Connect(), ConnectResult::Ready);
    ASSERT_EQ(ops.Headunit(), nullptr);
    EXPECT_TRUE(ops.Rows().empty());
    ASSERT_EQ(ops.SelectHeadunit(HeadunitIndex("Alpine")), "");
    const std::vector<BoxRow> rows = ops.Rows();
    ASSERT_FALSE(rows.empty());
    ASSERT_EQ(ops.SetRow(rows.front(), false, (rows.front().shortPosition + 1) % 8), "");
    EXPECT_EQ(Save(), BoxSaveResult::Verified);
}

}  // namespace
}  // namespace swc
