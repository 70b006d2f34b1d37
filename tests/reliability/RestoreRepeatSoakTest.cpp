// A production run under faults: 200 boxes through `swcctl restore --repeat` on the virtual
// interface, each with a fault drawn at random. The summary must add up to the boxes' lines,
// and a box counted verified must hold the file's pairs in its data flash.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>
#include <sstream>

#include "CtlBox.h"
#include "cfgfile/Backup.h"
#include "cfgfile/ConfigSnapshot.h"
#include "support/SimFiles.h"
#include "swcctl/ProductionLine.h"

namespace swc::ctl::test {
namespace {

namespace fs = std::filesystem;

constexpr int kBoxes = 200;

enum class Fault { None, NoReply, UnplugMidWrite, WriteNotStored, OtherVehicle };

// Each button's assignment as the box's data flash holds it, read afresh after the run:
// quickly, and once more at the link's own pace should a loaded machine make that read
// slower than the fast timeout.
std::optional<std::vector<cfgfile::ButtonEntry>> PairsOnBox(const std::shared_ptr<SimDevice>& device) {
    device->Replug();
    device->Locked([](SimDevice& d) {
        d.flash.dataWritesLost = false;
        d.flash.unplugAfterDataBlocks.reset();
    });
    for (const int speed : {10, 1}) {
        LoopRuntime loop(speed);
        CtlBox box(std::make_unique<SimBackend>(device), loop, {});
        if (box.Connect(std::nullopt) != ConnectResult::Ready) continue;
        const auto built = cfgfile::BuildConfigFile(
            cfgfile::BoxStateOf(box.Swc(), cfgfile::IdentifyBox(box.Link())), GetConfig(), 0);
        if (built.data) return built.data->buttons;
    }
    return std::nullopt;
}

bool SamePairs(const std::vector<cfgfile::ButtonEntry>& a, const std::vector<cfgfile::ButtonEntry>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.index == y.index && x.longPress == y.longPress &&
               x.assignedFeature.id == y.assignedFeature.id;
    });
}

TEST(RestoreRepeatSoak, TwoHundredBoxesUnderFaultsAreCountedAsTheyEnded) {
    const fs::path dir = fs::temp_directory_path() / ("swcctl-soak-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The file: a box with two rows changed, so every fresh box needs a write.
    const std::string file = (dir / "fleet.swc.json").string();
    {
        auto source = std::make_shared<SimDevice>();
        Options o;
        o.press = "long";
        o.feature = "Mute";
        std::string said;
        for (const char* row : {"Track up", "Track down"}) {
            o.row = row;
            ASSERT_EQ(RunOn(source, o, RunSet, &said), kExitDone) << said;
        }
        o.file = file;
        ASSERT_EQ(RunOn(source, o, RunBackup, &said), kExitDone) << said;
    }
    const auto parsed = cfgfile::LoadConfigFile(file);
    ASSERT_TRUE(parsed.data) << parsed.error;

    const unsigned seed = 20261215;
    std::mt19937 random(seed);
    std::vector<Fault> faults;
    ProductionLine line(kBoxes, [&](SimDevice& d, int, LoopRuntime&) {
        const int draw = std::uniform_int_distribution<int>(0, 9)(random);
        const Fault fault = draw < 4 ? Fault::None : static_cast<Fault>(1 + (draw - 4) % 4);
        faults.push_back(fault);
        switch (fault) {
            case Fault::None:
                break;
            case Fault::NoReply: {
                // Silence after a random number of replies: while connecting, reading,
                // writing or reading back.
                const int after = std::uniform_int_distribution<int>(0, 320)(random);
                for (int k = 0; k < after; ++k) d.FaultNextReply(SimFault::Delay, 0);
                d.FaultNextReply(SimFault::Drop);
                break;
            }
            case Fault::UnplugMidWrite:
                ApplyOption(d, "--unplug-after-data-blocks",
                            std::to_string(std::uniform_int_distribution<int>(1, 2)(random)));
                break;
            case Fault::WriteNotStored:
                ApplyOption(d, "--data-writes-lost");
                break;
            case Fault::OtherVehicle:
                ApplyOption(d, "--vehicle", "3");
                break;
        }
    });
    line.options.file = file;
    line.options.repeat = true;
    const auto start = std::chrono::steady_clock::now();
    const int code = Finish(line.options, line.io, RunRestore(line.options, line.loop, line.io));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d boxes in %.1f s (seed %u)\n", kBoxes, seconds, seed);

    const auto& lines = line.OutLines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kBoxes + 1)) << line.ErrText();
    ASSERT_EQ(faults.size(), static_cast<std::size_t>(kBoxes));
    std::map<std::string, int> counted;
    int clean = 0, cleanVerified = 0;  // boxes without a fault, and those verified
    for (int i = 0; i < kBoxes; ++i) {
        const std::string prefix = "box " + std::to_string(i + 1) + ": ";
        ASSERT_TRUE(lines[i].starts_with(prefix)) << lines[i];
        const std::string outcome =
            lines[i].substr(prefix.size(), lines[i].find_first_of(" :", prefix.size()) - prefix.size());
        ++counted[outcome];
        SCOPED_TRACE(lines[i] + " (fault " + std::to_string(static_cast<int>(faults[i])) + ")");
        // Timers run fast here, so on a loaded machine a slow reply may end any box as lost
        // (failed); no timing makes a box verified or refused that should not be.
        switch (faults[i]) {
            case Fault::None:
                EXPECT_NE(outcome, "refused");
                if (outcome == "verified") ++cleanVerified;
                ++clean;
                break;
            case Fault::WriteNotStored:
                EXPECT_EQ(outcome, "failed");
                break;
            case Fault::OtherVehicle:
                EXPECT_NE(outcome, "verified");
                break;
            case Fault::NoReply:
            case Fault::UnplugMidWrite:
                EXPECT_NE(outcome, "refused");
                break;
        }
        // Verified only where the data flash holds what the file says; a lost write does not.
        if (outcome == "verified" || faults[i] == Fault::WriteNotStored) {
            const auto pairs = PairsOnBox(line.devices[static_cast<std::size_t>(i)]);
            ASSERT_TRUE(pairs);
            EXPECT_EQ(SamePairs(*pairs, parsed.data->buttons), outcome == "verified");
        }
    }
    EXPECT_EQ(counted["verified"] + counted["failed"] + counted["refused"], kBoxes);
    // A box without a fault is verified but for a rare reply slower than the fast timeout.
    std::printf("%d of %d boxes without a fault verified\n", cleanVerified, clean);
    EXPECT_GE(cleanVerified * 10, clean * 9);
    EXPECT_EQ(lines.back(), std::to_string(kBoxes) + " boxes: " + std::to_string(counted["verified"]) +
                                " verified, " + std::to_string(counted["failed"]) + " failed, " +
                                std::to_string(counted["refused"]) + " refused");
    EXPECT_EQ(code, counted["verified"] == kBoxes ? kExitDone : kExitFailed);
    // Every kind of fault came up.
    for (Fault f :
         {Fault::None, Fault::NoReply, Fault::UnplugMidWrite, Fault::WriteNotStored, Fault::OtherVehicle})
        EXPECT_NE(std::count(faults.begin(), faults.end(), f), 0);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace swc::ctl::test
