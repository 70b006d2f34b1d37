// A thousand saves and reloads against the virtual interface: every save is read back and
// verified, every reload shows the last choices saved, and the record log walks through
// both sectors, erasing as it goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "reliability/BoxTap.h"
#include "support/SwcRig.h"

namespace swc::test {
namespace {

constexpr int kCycles = 1000;
// The 4096-byte dump in 58-byte parts and the empty part that ends it.
constexpr int kReadBackParts = 72;

int SectorOf(std::int32_t offset) { return offset / kDataFlashSectorSize; }

bool Read(SwcRig& rig) {
    rig.swc->StartRead();
    // Steps of 10 ms keep the read's 100 ms ticks cheap and stay far inside the link's timeout.
    return rig.runtime.AdvanceUntil([&] { return rig.swc->ReadState() == TSwc::Done; }, 10, 10000);
}

// The user changes one shown row per cycle, walking over rows and features.
void ChangeOneRow(SwcRig& rig, int cycle) {
    std::vector<int> shown;
    for (int r = 0; r < kSwcRowCount; ++r)
        if (rig.view.rows[r].visible) shown.push_back(r);
    ASSERT_FALSE(shown.empty());
    const int row = shown[static_cast<std::size_t>(cycle) % shown.size()];
    const int features = static_cast<int>(rig.swc->SelectedHeadunit()->Features.size());
    ASSERT_GT(features, 1);
    const int current = rig.view.rows[row].selection;
    rig.view.rows[row].selection = (std::max(current, 0) + 1 + cycle % (features - 1)) % features;
    if (rig.view.rows[row].selection == current) rig.view.rows[row].selection = (current + 1) % features;
}

TEST(SaveSoak, ThousandSavesReloadTheLastChoicesAndCycleTheSectors) {
    SwcRig rig;
    rig.session->SetDebug(false, kDebugAll);
    rig.sim.SetRecordTraffic(false);
    BoxTap tap{rig.sim};
    ASSERT_TRUE(rig.Connect());
    ASSERT_TRUE(Read(rig));
    auto record = CurrentRecord(rig.sim, *rig.flash, rig.log);
    ASSERT_TRUE(record.has_value());

    std::set<int> sectorsUsed{SectorOf(record->offset)};
    int erases = 0;
    int sectorMoves = 0;
    int blankMoves = 0;  // into a sector never written: nothing to erase
    const auto start = std::chrono::steady_clock::now();
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        ChangeOneRow(rig, cycle);
        const auto expected = rig.view.ShownRows();

        const auto flashBefore = rig.sim.Locked([](SimDevice& d) { return d.core.dataFlash; });
        tap.Arm();
        rig.ClickSave();
        ASSERT_EQ(rig.updateDialog.results.back(), true);
        const auto now = CurrentRecord(rig.sim, *rig.flash, rig.log);
        ASSERT_TRUE(now.has_value());
        ASSERT_EQ(now->counter, (record->counter + 1) & 0xFFFF);
        // The outcome came from reading the whole dump back after the last block: the
        // image is the box's record, so the save after it compares with what is stored.
        const auto seen = tap.Snapshot().seen;
        const auto lastBlock = std::find_if(seen.rbegin(), seen.rend(),
                                            [](const SimFrame& f) { return f.command == ProgramFlashCmd; });
        ASSERT_EQ(lastBlock - seen.rbegin(), kReadBackParts);
        ASSERT_TRUE(std::all_of(seen.rbegin(), lastBlock, [](const SimFrame& f) {
            return f.command == ReadConfig && f.payload.at(0) == TSwc::SubNvm;
        }));
        ASSERT_TRUE(std::equal(now->payload.begin(), now->payload.end(), rig.swc->NvmImage().begin()));
        ASSERT_EQ(rig.swc->RecordLength(), static_cast<int>(now->payload.size()));

        ASSERT_TRUE(Read(rig));
        ASSERT_EQ(rig.view.ShownRows(), expected);

        int erased = 0;
        for (const SimFrame& f : seen) erased += f.command == EraseFlashCmd;
        erases += erased;
        const int sector = SectorOf(now->offset);
        if (sector != SectorOf(record->offset)) {
            // Moving on: a used sector is erased first; either way it holds only the new record.
            ++sectorMoves;
            const auto sectorBefore = flashBefore.begin() + sector * kDataFlashSectorSize;
            const bool wasBlank = std::all_of(sectorBefore, sectorBefore + kDataFlashSectorSize,
                                              [](std::uint8_t b) { return b == 0xFF; });
            blankMoves += wasBlank;
            ASSERT_EQ(erased, wasBlank ? 0 : 1);
            const auto flash = rig.sim.Locked([](SimDevice& d) { return d.core.dataFlash; });
            const auto sectorBegin = flash.begin() + sector * kDataFlashSectorSize;
            ASSERT_EQ(now->offset, sector * kDataFlashSectorSize);
            const auto recordEnd = sectorBegin + 8 + static_cast<std::ptrdiff_t>(now->payload.size());
            ASSERT_TRUE(std::all_of(recordEnd, sectorBegin + kDataFlashSectorSize,
                                    [](std::uint8_t b) { return b == 0xFF; }));
        } else {
            ASSERT_EQ(erased, 0);
            ASSERT_GT(now->offset, record->offset);
        }
        sectorsUsed.insert(sector);
        record = now;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "save soak: " << kCycles << " save/reload cycles in " << seconds << " s, " << erases
              << " sector erases, " << sectorMoves << " sector changes\n";

    EXPECT_EQ(sectorsUsed, (std::set<int>{0, 1}));
    EXPECT_GT(erases, 2);
    EXPECT_EQ(blankMoves, 1);
    EXPECT_EQ(erases + blankMoves, sectorMoves);
}

}  // namespace
}  // namespace swc::test
