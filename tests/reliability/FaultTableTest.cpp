// Every request of the connect sequence, the SWC read, a save and a firmware update, in
// turn: its reply dropped, its reply corrupted, the box unplugged. Each must end the way
// the tool handles a lost box (timeout, device lost, failure reported), never hang, and a
// broken save must leave the box with the old or the new record.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "flash/FlashFile.h"
#include "reliability/BoxTap.h"
#include "sim/SimFlash.h"
#include "support/SimFiles.h"
#include "support/SwcRig.h"

namespace swc::test {
namespace {

using Strings = std::vector<std::string>;

// Bounds every wait: a fault that hangs fails the case instead of the run.
constexpr std::int64_t kMaxVirtualMs = 10000;

// Save and SaveWithErase are the same click on the page; they differ in the data flash the box
// starts from, which decides whether the save has to erase a sector.
enum class Phase { Connect, Read, Save, SaveWithErase, Update };

const char* PhaseName(Phase p) {
    switch (p) {
        case Phase::Connect:
            return "connect";
        case Phase::Read:
            return "read";
        case Phase::Save:
            return "save";
        case Phase::SaveWithErase:
            return "save into the other sector";
        case Phase::Update:
            return "update";
    }
    return "?";
}

// A rig whose link callbacks are counted before the window's handling runs.
struct Bench {
    // Replaces the link's timeout and device-lost callbacks with ones that count first and then
    // call LinkLost themselves, so the rig still reacts to a lost box.
    Bench() {
        rig.session->SetDebug(false, kDebugAll);
        rig.link->OnTimeout = [this] {
            ++timeouts;
            rig.LinkLost();
        };
        rig.link->OnDeviceLost = [this] {
            ++lost;
            rig.LinkLost();
        };
        rig.updateDialog.closeWithinMs = kMaxVirtualMs;
    }
    // Stays true once a timeout or loss has been counted. Whoever wants to go on with the same
    // bench must zero both counters first, or the next ReadTo returns at once.
    bool Ended() const { return timeouts + lost > 0; }
    // Advances virtual time in steps of 1 until `done` holds, the link ends or kMaxVirtualMs is
    // used up. True therefore does not mean that `done` was reached; callers check that again
    // themselves.
    bool ReadTo(const std::function<bool()>& done) {
        return rig.runtime.AdvanceUntil([&] { return done() || Ended(); }, 1, kMaxVirtualMs);
    }
    bool Read() {
        rig.swc->StartRead();
        return ReadTo([&] { return rig.swc->ReadState() == TSwc::Done; }) &&
               rig.swc->ReadState() == TSwc::Done;
    }
    // Makes the box's record differ from what the page shows (0:Volume Up <-> 0:Mute).
    void Toggle() { rig.Pick(0, rig.view.ShownRows().at(0) == "0:Mute" ? "Volume Up" : "Mute"); }
    // Decodes a copy of the box's own data flash at each call, so it tells what was really stored,
    // whatever the page shows.
    std::optional<StoredRecord> Record() { return CurrentRecord(rig.sim, *rig.flash, rig.log); }

    SwcRig rig;
    // Must stay below `rig`: it is built from rig.sim and keeps a reference to it, and members are
    // constructed in the order of declaration.
    BoxTap tap{rig.sim};
    int timeouts = 0;
    int lost = 0;
};

// An update file with a valid four-block application.
std::string UpdateFile() {
    // The static local writes the file on the first call only; later cases reuse the same path.
    static const std::string path = [] {
        return WriteUpdateFile(testing::TempDir() + "reliability_update.flsh",
                               {3, 4, SimAppInfoBlock("RVT339 faults", "Feb0326")},
                               PatternCode(4096 - kSimAppHeaderSize - 4, 3), "faults");
    }();
    return path;
}

// What a clean run of each phase sends, and what a clean save leaves behind.
struct Reference {
    std::map<Phase, std::vector<SimFrame>> frames;
    // The data flash just before a save that must erase the other sector.
    std::array<std::uint8_t, kSimDataFlashSize> fullLog{};
    // Filled for the two save phases only, as is rowsAfter, so look them up with at() just for
    // those.
    std::map<Phase, std::vector<std::uint8_t>> newPayload;
    std::map<Phase, Strings> rowsAfter;
};

// Runs each phase once without faults, on the first call, and keeps the result for all cases. The
// request positions recorded here are the targets RunCase arms later, so both must arm the tap at
// the same point of a phase.
const Reference& Clean() {
    static const Reference ref = [] {
        Reference r;
        {
            Bench b;
            b.tap.Arm();
            EXPECT_TRUE(b.rig.Connect());
            r.frames[Phase::Connect] = b.tap.Snapshot().seen;
            // Arming again empties the recording, so the read's requests are numbered from 0 and
            // not after those of the connect.
            b.tap.Arm();
            EXPECT_TRUE(b.Read());
            r.frames[Phase::Read] = b.tap.Snapshot().seen;
        }
        {
            // Save until one needs an erase; the first is the plain save of the table.
            Bench b;
            EXPECT_TRUE(b.rig.Connect());
            EXPECT_TRUE(b.Read());
            // Each save flips one row, so each stores a different record until one no longer fits
            // without an erase. The limit of 200 ends the loop if that never happens; the
            // SaveWithErase entry is then absent, which the test checks for.
            for (int i = 0; i < 200; ++i) {
                // Copied before the save is clicked: if this round turns out to erase, this is the
                // state from which RunCase can provoke the same erase again.
                const auto before = b.rig.sim.Locked([](SimDevice& d) { return d.core.dataFlash; });
                b.Toggle();
                b.tap.Arm();
                b.rig.ClickSave();
                EXPECT_EQ(b.rig.updateDialog.results.back(), true);
                const auto seen = b.tap.Snapshot().seen;
                const bool erased = std::any_of(seen.begin(), seen.end(),
                                                [](const SimFrame& f) { return f.command == EraseFlashCmd; });
                const Phase phase = i == 0 ? Phase::Save : Phase::SaveWithErase;
                // Reads back what the box stored, because both rowsAfter and the next Toggle go by
                // the rows shown on the page.
                EXPECT_TRUE(b.Read());
                if (i == 0 || erased) {
                    r.frames[phase] = seen;
                    // With no record on the box this keeps an empty payload instead of reading an
                    // empty optional.
                    r.newPayload[phase] = b.Record().value_or(StoredRecord{}).payload;
                    r.rowsAfter[phase] = b.rig.view.ShownRows();
                }
                if (erased) {
                    r.fullLog = before;
                    break;
                }
            }
        }
        {
            Bench b;
            EXPECT_TRUE(b.rig.Connect());
            b.rig.dialogs.files.push_back(UpdateFile());
            b.tap.Arm();
            b.rig.updateCommand->Run();
            EXPECT_TRUE(b.rig.runtime.AdvanceUntil([&] { return !b.rig.updateCommand->Running(); }, 1,
                                                   kMaxVirtualMs));
            EXPECT_EQ(b.rig.dialogs.Texts(), Strings{"Updated successfully"});
            r.frames[Phase::Update] = b.tap.Snapshot().seen;
        }
        return r;
    }();
    return ref;
}

// Names the group a request belongs to; Steps samples within each group. Requests that differ only
// in details left out here, such as the block being programmed, share a group, while each first
// byte of ReadApplicationId gets its own.
std::string Kind(const SimFrame& f, bool firstVehiclePart) {
    // A request without payload gives -1, which no payload byte can equal.
    const int arg0 = f.payload.empty() ? -1 : f.payload[0];
    switch (f.command) {
        case ReadBootId:
            return "ReadBootId";
        case ReadApplicationIdCmd:
            return "ReadApplicationId " + std::to_string(arg0);
        case CrcCheckCmd:
            return "CrcCheck";
        case EnableFlashCmd:
            return "EnableFlash";
        case SetBlockSizeCmd:
            return "SetBlockSize";
        case EraseFlashCmd:
            return "EraseFlash";
        case ProgramFlashCmd:
            return "ProgramFlash block";
        case ReadConfig:
            if (arg0 == TSwc::SubNvm) return "image part";
            if (arg0 == TSwc::SubVeh) return firstVehiclePart ? "vehicle table header" : "vehicle table part";
            if (arg0 == TSwc::SubAdc) return "analogue reading";
            return "ReadConfig " + std::to_string(arg0);
    }
    return "command " + std::to_string(f.command);
}

struct Step {
    Phase phase;
    int index;  // among the phase's requests
    std::uint8_t command;
    std::string name;
};

// First, middle and last request of each kind in the phase.
std::vector<Step> Steps(Phase phase, const std::vector<SimFrame>& frames) {
    std::map<std::string, std::vector<int>> byKind;
    // The map sorts its keys by name, so this list keeps the kinds in the order they were first
    // sent.
    std::vector<std::string> order;
    bool vehicleSeen = false;
    for (int i = 0; i < static_cast<int>(frames.size()); ++i) {
        // True for one request at most: the first vehicle table part gets a kind of its own, and
        // all later ones share another.
        const bool firstVehicle = frames[i].command == ReadConfig && !frames[i].payload.empty() &&
                                  frames[i].payload[0] == TSwc::SubVeh && !vehicleSeen;
        if (firstVehicle) vehicleSeen = true;
        const std::string kind = Kind(frames[i], firstVehicle);
        if (!byKind.contains(kind)) order.push_back(kind);
        byKind[kind].push_back(i);
    }
    std::vector<Step> steps;
    for (const std::string& kind : order) {
        const auto& at = byKind[kind];
        // Positions within the kind, already ascending, so unique() is enough to remove repeats: 1
        // request gives 0,0,0 and leaves 0; 2 give 0,1,1 and leave 0,1; 5 give 0,2,4. A kind is
        // listed only once it has a request, so size() - 1 cannot wrap.
        std::vector<std::size_t> picks{0, at.size() / 2, at.size() - 1};
        picks.erase(std::unique(picks.begin(), picks.end()), picks.end());
        for (const std::size_t p : picks) {
            const int i = at[p];
            steps.push_back({phase, i, frames[i].command,
                             kind + " " + std::to_string(p + 1) + "/" + std::to_string(at.size())});
        }
    }
    return steps;
}

struct Fault {
    StepFault kind;
    // Read by the tap only when `kind` is Corrupt; the other kinds carry a filler value.
    SimFault corruption;
    const char* name;
};

// Replies whose corruption the link must drop: each way a frame can be wrong.
constexpr std::array<Fault, 4> kCorruptions = {{
    {StepFault::Corrupt, SimFault::BadChecksum, "corrupt checksum"},
    {StepFault::Corrupt, SimFault::BadHeader, "corrupt header"},
    {StepFault::Corrupt, SimFault::BadLength, "corrupt length"},
    {StepFault::Corrupt, SimFault::UnusedCode, "unused command code"},
}};

// Plays one phase on a fresh bench with one request faulted, then checks how it ended and that the
// box is usable again. A failed ASSERT leaves only this function, so the remaining cases still
// run.
void RunCase(const Step& step, const Fault& fault) {
    const Reference& ref = Clean();
    Bench b;
    // Has to come before the read below, so that the page and the save start from the nearly full
    // flash of the clean run, with the same row to flip and the same new payload.
    if (step.phase == Phase::SaveWithErase)
        b.rig.sim.Locked([&](SimDevice& d) { d.core.dataFlash = ref.fullLog; });
    if (step.phase != Phase::Connect) {
        ASSERT_TRUE(b.rig.Connect());
    }
    if (step.phase == Phase::Save || step.phase == Phase::SaveWithErase) {
        ASSERT_TRUE(b.Read());
    }
    const Strings before = b.rig.view.ShownRows();
    const auto oldRecord = b.Record();

    // Armed after the preparation, so its requests are not counted and step.index means the same
    // request as in the clean run.
    b.tap.Arm(step.index, fault.kind, fault.corruption);
    std::vector<std::int32_t> statuses;
    switch (step.phase) {
        case Phase::Connect:
            b.rig.link->StartLink();
            // ReadTo also succeeds when the link becomes ready, so the next check tells the two
            // endings apart.
            ASSERT_TRUE(b.ReadTo([&] { return b.rig.linkReady; }));
            EXPECT_FALSE(b.rig.linkReady);
            break;
        case Phase::Read:
            EXPECT_FALSE(b.Read());
            // The read waits for the window to start a new one; nothing is half shown as done.
            EXPECT_NE(b.rig.swc->ReadState(), TSwc::Done);
            break;
        case Phase::Save:
        case Phase::SaveWithErase:
            b.Toggle();
            b.rig.ClickSave();
            EXPECT_EQ(b.rig.updateDialog.results, std::vector<bool>{false});
            EXPECT_FALSE(b.rig.updateDialog.closedWithoutResult);
            EXPECT_FALSE(b.rig.flash->Running());
            break;
        case Phase::Update:
            b.rig.dialogs.files.push_back(UpdateFile());
            b.rig.updateCommand->Run();
            // Wrapped after Run so that the handler in place by then is captured as `inner` and
            // still called; the wrapper only notes each status on the way.
            b.rig.flash->ReportHandler = [&, inner = b.rig.flash->ReportHandler](std::uint32_t total,
                                                                                 std::uint32_t position,
                                                                                 std::int32_t status) {
                statuses.push_back(status);
                inner(total, position, status);
            };
            ASSERT_TRUE(b.ReadTo([&] { return !b.rig.updateCommand->Running(); }));
            // ReadTo may have stopped because the link ended, so this makes sure that the command
            // itself finished too.
            ASSERT_FALSE(b.rig.updateCommand->Running());
            ASSERT_FALSE(statuses.empty());
            EXPECT_EQ(statuses.back(), FlashStatusFailed);
            EXPECT_EQ(b.rig.dialogs.Texts(), Strings{"The update failed !"});
            break;
    }

    const BoxTap::State tapped = b.tap.Snapshot();
    // Without this a case whose request was never reached would pass or fail for the wrong reason.
    // The command check below also shows that the run followed the clean run's sequence up to
    // here.
    ASSERT_TRUE(tapped.fired) << "the faulted request was never sent";
    EXPECT_EQ(tapped.firedCommand, step.command);
    // Runs whatever is still posted, so a second timeout or loss report would show in the counts.
    b.rig.runtime.RunPosted();
    if (fault.kind == StepFault::Unplug) {
        EXPECT_EQ(b.lost, 1);
    } else {
        EXPECT_EQ(b.timeouts, 1);
        EXPECT_EQ(b.lost, 0);
    }

    // Ended() would otherwise still be true and the Read below would give up at once.
    b.timeouts = b.lost = 0;
    if (step.phase == Phase::Save || step.phase == Phase::SaveWithErase) {
        const auto now = b.Record();
        ASSERT_TRUE(now.has_value()) << "no record left on the box";
        ASSERT_TRUE(oldRecord.has_value());
        // Toggle made the two payloads differ, so a match tells which record survived. Either is
        // accepted, since the fault can hit before or after the new record is complete; a mixture
        // of both is not.
        const bool isOld = now->payload == oldRecord->payload;
        const bool isNew = now->payload == ref.newPayload.at(step.phase);
        ASSERT_TRUE(isOld || isNew) << "the box holds a record that is neither the old nor the new one";
        ASSERT_TRUE(b.rig.Reconnect());
        ASSERT_TRUE(b.Read());
        // The page must agree with the surviving record: the rows of the clean save if it is the
        // new one, the rows from before the toggle if it is the old one.
        EXPECT_EQ(b.rig.view.ShownRows(), isNew ? ref.rowsAfter.at(step.phase) : before);
    } else {
        // Whatever happened, the box is found and identified again.
        ASSERT_TRUE(b.rig.Reconnect());
    }
}

TEST(FaultAtEveryStep, EndsAsALostBoxAndKeepsAWholeRecord) {
    const Reference& ref = Clean();
    // The EXPECTs inside Clean only record a failure and carry on, so stop here before cases are
    // built on a bad reference.
    ASSERT_FALSE(HasFailure()) << "the clean runs of the phases failed";
    ASSERT_TRUE(ref.frames.contains(Phase::SaveWithErase)) << "no save ever erased a sector";

    int cases = 0;
    for (const Phase phase :
         {Phase::Connect, Phase::Read, Phase::Save, Phase::SaveWithErase, Phase::Update}) {
        for (const Step& step : Steps(phase, ref.frames.at(phase))) {
            // The erasing save's own steps add only the erase and what follows it.
            if (phase == Phase::SaveWithErase &&
                (step.command == EnableFlashCmd || step.command == SetBlockSizeCmd))
                continue;
            // Each step gets a drop, one corruption and an unplug. The corruption rotates with the
            // step count: steps 0 to 3 take checksum, header, length and unused code, and step 4
            // starts over with checksum.
            const std::array<Fault, 3> faults = {
                Fault{StepFault::Drop, SimFault::Drop, "reply dropped"},
                kCorruptions[static_cast<std::size_t>(cases) % kCorruptions.size()],
                Fault{StepFault::Unplug, SimFault::Drop, "unplugged"},
            };
            // Counts steps, not faults, and skipped steps do not reach it, so the rotation uses
            // each corruption in turn.
            ++cases;
            for (const Fault& fault : faults) {
                SCOPED_TRACE(std::string(PhaseName(phase)) + ", " + step.name + ": " + fault.name);
                RunCase(step, fault);
            }
        }
    }
}

}  // namespace
}  // namespace swc::test
