#include "flash/Flash.h"

#include <algorithm>
#include <array>
#include <vector>

#include "link/LinkLimits.h"

namespace swc {

namespace {

std::string DottedHex(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 3);
    for (std::uint8_t b : bytes) out += Format("%02X.", b);
    return out;
}
}  // namespace

TFlash::TFlash(THID& link, Runtime& runtime, AppLog& log) : link_(link), runtime_(runtime), log_(log) {
    // The timer only repeats the current step. RunStep switches it on when a request could not be
    // sent and off once it was.
    retryTimer_ = runtime_.CreateTimer(100, [this] { RunStep(); });
}

TFlash::~TFlash() = default;

bool TFlash::LoadFlashFile(const std::string& path, Dialogs& dialogs, FileProblem* problem) {
    return swc::LoadFlashFile(image_, path, dialogs, &log_, problem);
}

// Changes nothing, so it can be asked before a run. The order matters: the code frame is looked at
// only once an image is known to be loaded.
TFlash::CodeRefusal TFlash::CheckCodeSequence() const {
    if (!image_.ImageLoaded) return CodeRefusal::NoImage;
    if (!image_.Code().Present) return CodeRefusal::NoCode;
    if (image_.Code().Size == 0) return CodeRefusal::EmptyCode;
    // The box would take only part of each block while the block numbers still count
    // whole ones: the application would be written with holes.
    if (link_.MaxProgramLength() < kCodeBlockSize) return CodeRefusal::ShortProgramLength;
    return CodeRefusal::None;
}

bool TFlash::CodeHolds(std::string_view text) const {
    if (!image_.ImageLoaded || !image_.Code().Present || text.empty()) return false;
    const FlashFrame& code = image_.Code();
    // Read in chunks that overlap by the text's length, so a match across two is found.
    constexpr std::uint32_t kChunk = 16384;
    const auto overlap = static_cast<std::uint32_t>(text.size() - 1);
    std::vector<std::uint8_t> chunk(kChunk + overlap);
    for (std::uint32_t at = 0; at < code.Size; at += kChunk) {
        const std::uint32_t n = std::min<std::uint32_t>(kChunk + overlap, code.Size - at);
        code.Data.Read(at, {chunk.data(), n});
        const auto end = chunk.begin() + n;
        if (std::search(chunk.begin(), end, text.begin(), text.end()) != end) return true;
    }
    return false;
}

bool TFlash::FlashBegin() {
    switch (CheckCodeSequence()) {
        case CodeRefusal::None:
            break;
        case CodeRefusal::NoImage:
            LogDebug(log_, kDebugFlash, "No software loaded!");
            return false;
        case CodeRefusal::NoCode:
            LogDebug(log_, kDebugFlash, "No code???");
            return false;
        case CodeRefusal::EmptyCode:
            LogDebug(log_, kDebugFlash, "Code size 0, Aborting");
            return false;
        case CodeRefusal::ShortProgramLength:
            LogDebug(log_, kDebugFlash, "Max program length %u below %u, Aborting",
                     static_cast<unsigned>(link_.MaxProgramLength()), static_cast<unsigned>(kCodeBlockSize));
            return false;
    }
    LogDebug(log_, kDebugFlash, "Flash begin");
    blockSize_ = kCodeBlockSize;
    changeSent_ = false;
    sequence_ = CodeSequence;
    position_ = 0;
    Report(0, FlashStatusProgress);
    SetState(Enabling);
    return true;
}

bool TFlash::DataFlashBegin(std::uint32_t address, std::span<const std::uint8_t> bytes, bool eraseFirst,
                            std::int32_t eraseSector) {
    if (bytes.size() >= kMaxFrameSize) {
        LogDebug(log_, kDebugFlash, "Data flash FAIL: Size too big");
        return false;
    }
    LogDebug(log_, kDebugFlash, "Data flash begin");
    blockSize_ = kDataBlockSize;
    // The box places block n at n * 32, so a run that starts or ends inside a block is
    // widened to whole blocks with 0xFF, which programming leaves as it is; otherwise the
    // bytes would land up to 31 bytes early and overwrite the record before them.
    const std::uint32_t lead = address % kDataBlockSize;
    const std::uint32_t total = lead + static_cast<std::uint32_t>(bytes.size());
    const std::uint32_t padded = (total + kDataBlockSize - 1) / kDataBlockSize * kDataBlockSize;
    dataStart_ = address - lead;
    changeSent_ = false;
    sequence_ = DataSequence;
    dataSize_ = padded;
    eraseFirst_ = eraseFirst;
    eraseSector_ = eraseSector;
    std::array<std::uint8_t, kDataBlockSize> erased;
    erased.fill(0xFF);
    if (lead) dataBuffer_.Write(0, std::span(erased).first(lead));
    if (!bytes.empty()) dataBuffer_.Write(lead, bytes);
    if (padded > total) dataBuffer_.Write(total, std::span(erased).first(padded - total));
    SetState(Enabling);
    return true;
}

void TFlash::SetState(std::int32_t state) {
    LogDebug(log_, kDebugFlash, "newState %d", state);
    state_ = state;
    busyRetries_ = 0;
    RunStep();
}

void TFlash::RunStep() {
    if (sequence_ == NoSequence) {
        retryTimer_->SetEnabled(false);
        return;
    }
    bool sent = false;
    SendResult block = SendResult::Busy;
    switch (state_) {
        case Enabling:
            sent = link_.EnableFlash();
            break;
        case SettingBlockSize:
            sent = link_.SetBlockSize(static_cast<std::int32_t>(blockSize_));
            break;
        case ErasingApplication:
            sent = link_.EraseFlash(kApplicationArea, -1);
            break;
        case ProgrammingCode: {
            std::array<std::uint8_t, kCodeBlockSize> bytes{};
            image_.Code().Data.Read(position_, {bytes.data(), blockSize_});
            block = SendBlock(kApplicationArea, position_ / blockSize_, bytes.data());
            break;
        }
        case ProgrammingData: {
            std::array<std::uint8_t, kCodeBlockSize> bytes{};
            const std::span<std::uint8_t> run{bytes.data(), blockSize_};
            dataBuffer_.Read(position_ - dataStart_, run);
            if (Log())
                log_.AppendLog(Format("[%04X/%04X] Data: %s", position_ & 0xFFFFu,
                                      (dataStart_ + dataSize_) & 0xFFFFu, DottedHex(run).c_str()));
            block = SendBlock(kDataFlashArea, position_ / blockSize_, bytes.data());
            break;
        }
        case CheckingCrc:
            sent = link_.CrcCheck();
            break;
        case ErasingDataFlash:
            sent = sequence_ == CodeSequence ? link_.EraseFlash(kDataFlashArea, -1)
                                             : link_.EraseFlash(kDataFlashArea, eraseSector_);
            break;
        default:
            return;
    }
    if (state_ == ProgrammingCode || state_ == ProgrammingData) {
        if (block == SendResult::Unframeable) {
            LogDebug(log_, kDebugFlash, "Block number too big, Aborting");
            Finish(FlashStatusFailed);
            return;
        }
        sent = block == SendResult::Sent;
    }
    awaitingReply_ = sent;
    if (sent && state_ != Enabling && state_ != SettingBlockSize && state_ != CheckingCrc) changeSent_ = true;
    if (!sent && ++busyRetries_ > kMaxBusyRetries) {
        LogDebug(log_, kDebugFlash, "Link busy for too long, Aborting");
        Finish(FlashStatusFailed);
        return;
    }
    retryTimer_->SetEnabled(!sent);
}

// Keeps a full link apart from a number the request cannot carry: the first is worth a retry, the
// second is not. The range is tested before the cast to a signed number.
TFlash::SendResult TFlash::SendBlock(std::uint8_t area, std::uint32_t blockNumber, const std::uint8_t* data) {
    if (blockNumber > static_cast<std::uint32_t>(kMaxBlockNumber)) return SendResult::Unframeable;
    const bool sent = link_.ProgramFlash(area, static_cast<std::int32_t>(blockNumber), data,
                                         static_cast<std::int32_t>(blockSize_));
    return sent ? SendResult::Sent : SendResult::Busy;
}

void TFlash::Finish(std::int32_t status) {
    LogDebug(log_, kDebugFlash, "newState %d", static_cast<int>(Finished));
    state_ = Finished;
    awaitingReply_ = false;
    retryTimer_->SetEnabled(false);
    sequence_ = NoSequence;
    Report(position_, status);
}

void TFlash::Report(std::uint32_t position, std::int32_t status) {
    // A copy: the receiver may hand the reports to someone else while it runs.
    if (auto handler = ReportHandler) handler(image_.Code().Size, position, status);
}

void TFlash::Abort() {
    if (sequence_ == NoSequence) return;
    LogDebug(log_, kDebugFlash, "Flash aborted: no reply from the interface");
    Finish(FlashStatusFailed);
}

void TFlash::ReplyIn(const ReceivedData& reply) {
    if (sequence_ == NoSequence) return;
    if (reply.dataType == DataType::Reply) {
        // While the step waits for the busy link, the replies are someone else's.
        if (!awaitingReply_) return;
        if (!ExpectsReply(reply)) {
            // The link carries one request at a time, so this answers our step: a box that
            // answers with another command is out of step, and following it could loop.
            LogDebug(log_, kDebugFlash, "Unexpected reply (Cmd=%d) in state %d, Aborting", reply.command,
                     static_cast<int>(state_));
            Finish(FlashStatusFailed);
            return;
        }
        awaitingReply_ = false;
    }
    if (sequence_ == CodeSequence)
        CodeReply(reply);
    else
        DataReply(reply);
}

// Both erase states accept the same command, so the handlers look at state_ to tell them apart. A
// state without a request of its own accepts nothing.
bool TFlash::ExpectsReply(const ReceivedData& reply) const {
    switch (state_) {
        case Enabling:
            return reply.command == EnableFlashCmd;
        case SettingBlockSize:
            return reply.command == SetBlockSizeCmd;
        case ErasingApplication:
        case ErasingDataFlash:
            return reply.command == EraseFlashCmd;
        case ProgrammingCode:
        case ProgrammingData:
            return reply.command == ProgramFlashCmd;
        case CheckingCrc:
            return reply.command == CrcCheckCmd;
        default:
            return false;
    }
}

void TFlash::CodeReply(const ReceivedData& reply) {
    LogDebug(log_, kDebugFlash, "Flash Update(DT=%d Cmd=%d)", static_cast<int>(reply.dataType),
             reply.command);
    if (reply.dataType != DataType::Reply) return;
    const FlashFrame& code = image_.Code();
    switch (reply.command) {
        case EnableFlashCmd:
            LogDebug(log_, kDebugFlash, "EnableFlash");
            SetState(SettingBlockSize);
            break;
        case SetBlockSizeCmd:
            LogDebug(log_, kDebugFlash, "SetBlockSize");
            SetState(ErasingApplication);
            break;
        case EraseFlashCmd:
            LogDebug(log_, kDebugFlash, "EraseFlash");
            if (state_ == ErasingDataFlash) {
                Finish(FlashStatusDone);
            } else if (state_ == ErasingApplication) {
                if (code.Present) {
                    position_ = 0;
                    startTime_ = runtime_.WallClockSeconds();
                    SetState(ProgrammingCode);
                } else {
                    // Only when the image changed under a running sequence; FlashBegin
                    // refuses an image without code. The box is erased, so say it failed.
                    LogDebug(log_, kDebugFlash, "No code???");
                    Finish(FlashStatusFailed);
                }
            }
            break;
        case ProgramFlashCmd:
            LogDebug(log_, kDebugFlash, "ProgramFlash %d", static_cast<int>(position_));
            if (position_ >= code.Size) {
                SetState(CheckingCrc);
            } else {
                position_ += blockSize_;
                SetState(ProgrammingCode);
                if (sequence_ == CodeSequence) Report(position_, FlashStatusProgress);
            }
            break;
        case CrcCheckCmd: {
            LogDebug(log_, kDebugFlash, "CRC");
            // The link hands on its CRC flag as one byte; anything but a 1 is no valid check.
            const bool valid = reply.data && reply.length == 1 && reply.data[0] == 1;
            if (!valid) {
                LogDebug(log_, kDebugFlash, "CRC FAIL!");
                Finish(FlashStatusFailed);
            } else {
                LogDebug(log_, kDebugFlash, "CRC OK!");
                endTime_ = runtime_.WallClockSeconds();
                SetState(ErasingDataFlash);
                LogDebug(log_, kDebugFlash, "Ticks = %d", static_cast<int>(endTime_ - startTime_));
            }
            break;
        }
        default:
            break;
    }
}

void TFlash::DataReply(const ReceivedData& reply) {
    const int firstByte = reply.data && reply.length > 0 ? reply.data[0] : 0;
    LogDebug(log_, kDebugFlash, "Flash Update(DT=%d Cmd=%d Date=%d)", static_cast<int>(reply.dataType),
             reply.command, firstByte);
    if (reply.dataType != DataType::Reply) return;
    switch (reply.command) {
        case EnableFlashCmd:
            LogDebug(log_, kDebugFlash, "EnableFlash DATA");
            position_ = dataStart_;
            SetState(SettingBlockSize);
            break;
        case SetBlockSizeCmd:
            LogDebug(log_, kDebugFlash, "SetBlockSize DATA");
            SetState(eraseFirst_ ? ErasingDataFlash : ProgrammingData);
            break;
        case EraseFlashCmd:
            LogDebug(log_, kDebugFlash, "EraseFlash DATA");
            if (state_ == ErasingDataFlash) SetState(ProgrammingData);
            break;
        case ProgramFlashCmd: {
            position_ += blockSize_;
            const std::uint64_t end = std::uint64_t{dataStart_} + dataSize_;
            if (position_ < end)
                SetState(ProgrammingData);
            else
                Finish(FlashStatusDone);
            break;
        }
        default:
            break;
    }
}

}  // namespace swc
