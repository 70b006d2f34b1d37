// BoxOps on the manual clock over the event-driven link (no threads), as the page runs
// it: every operation completes through its callback, and a box that goes ends what waits.
#include <gtest/gtest.h>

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
    BoxOpsTest()
        : device(std::make_shared<SimDevice>()),
          ops(runtime, std::make_unique<SimBackend>(device, runtime),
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

}  // namespace
}  // namespace swc
