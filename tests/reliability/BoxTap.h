#pragma once
// Watches every request the virtual interface takes and can fault the n-th one counted
// from Arm: its reply dropped or corrupted, or the box unplugged on it.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "flash/Flash.h"
#include "flash/Flashnvm.h"
#include "link/Hid.h"
#include "sim/SimDevice.h"

namespace swc::test {

enum class StepFault { Drop, Corrupt, Unplug };

class BoxTap {
public:
    struct State {
        int count = 0;
        int target = -1;
        StepFault fault = StepFault::Drop;
        SimFault corruption = SimFault::BadChecksum;
        bool fired = false;
        std::uint8_t firedCommand = 0;
        std::vector<SimFrame> seen;
    };

    explicit BoxTap(SimDevice& box) : box_(box) {
        for (const std::uint8_t c : {ReadBootId, EnableFlashCmd, EraseFlashCmd, ProgramFlashCmd,
                                     ReadApplicationIdCmd, SetBlockSizeCmd, CrcCheckCmd, ReadConfig}) {
            box.AddHandler(c, [s = state_](SimDevice& d, const SimRequest& r) { return Take(*s, d, r); });
        }
    }

    // Counts from zero again; with no target, only records.
    void Arm(std::optional<int> target = std::nullopt, StepFault fault = StepFault::Drop,
             SimFault corruption = SimFault::BadChecksum) {
        box_.Locked([&](SimDevice&) {
            *state_ = State{};
            state_->target = target.value_or(-1);
            state_->fault = fault;
            state_->corruption = corruption;
        });
    }
    State Snapshot() const {
        return box_.Locked([&](SimDevice&) { return *state_; });
    }

private:
    static bool Take(State& s, SimDevice& d, const SimRequest& r) {
        const int index = s.count++;
        s.seen.push_back({r.command, {r.payload.begin(), r.payload.end()}});
        if (index != s.target) return false;
        s.fired = true;
        s.firedCommand = r.command;
        switch (s.fault) {
            case StepFault::Drop:
                d.FaultNextReply(SimFault::Drop);
                return false;
            case StepFault::Corrupt:
                d.FaultNextReply(s.corruption);
                return false;
            case StepFault::Unplug:
                // A data block is a power cut just after it was programmed, which leaves a
                // partial record; anything else never reaches the box.
                if (r.command == ProgramFlashCmd && !r.payload.empty() &&
                    r.payload[0] == TFlash::kDataFlashArea) {
                    d.flash.unplugAfterDataBlocks = 1;
                    return false;
                }
                d.Unplug();
                return true;
        }
        return false;
    }

    SimDevice& box_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The record the box's data flash holds now, as the tool would pick it on a read.
struct StoredRecord {
    std::int32_t offset = -1;
    std::int32_t counter = 0;
    std::vector<std::uint8_t> payload;
};

inline std::optional<StoredRecord> CurrentRecord(SimDevice& box, TFlash& flash, AppLog& log) {
    const auto dump = box.Locked([](SimDevice& d) { return d.core.dataFlash; });
    TFlashNvm nvm{flash, log};
    const auto offset = nvm.FindRecord(dump.data(), kDataFlashSize);
    if (!offset) return std::nullopt;
    // Read the selected record's own fields: the scan's length and counter are the newest one's.
    const auto le16 = [&](std::int32_t at) { return dump[at] | dump[at + 1] << 8; };
    const std::int32_t length = le16(*offset + 6);
    StoredRecord r;
    r.offset = *offset;
    r.counter = le16(*offset + 4);
    r.payload.assign(dump.begin() + *offset + 8, dump.begin() + *offset + 6 + length);
    return r;
}

}  // namespace swc::test
