/*
 * Runs the box's request and reply protocol as a state machine that does no device I/O itself.
 * SendCmd frames a command into one transmit buffer, which TakeFrame empties; ParseReport checks
 * an input report, lets HIDDecodePkt store its payload and then lets LinkTick advance the connect
 * sequence and the timeout. Frames to send, timer changes and callbacks are recorded in
 * LinkEffects. The connect sequence reads the boot id, the application id, the CRC verdict and,
 * for some boxes, a configuration image. Later commands go through StartRequest, which needs
 * hidState_ to be Idle.
 */
#include "link/LinkProtocol.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/ByteOrder.h"
#include "core/DebugLog.h"
#include "link/Frame.h"

namespace swc {

namespace {

// The HIDState that LinkTick logged last, shared by every link in the process.
std::atomic<std::int32_t> g_loggedState{Idle};

// Up to `limit` bytes as "%02X " each, in a fixed buffer (nothing allocated per packet).
struct HexText {
    // Three characters per byte for 32 bytes plus the NUL, so a limit above 32 would overrun the
    // buffer.
    std::array<char, 3 * 32 + 1> text{};
    // Bytes 0A and FF become "0A FF ". A zero or negative length gives an empty string and never
    // touches the pointer, so a null payload is fine then.
    HexText(const std::uint8_t* bytes, std::int32_t length, std::int32_t limit) {
        const std::int32_t n = std::clamp(length, 0, limit);
        static constexpr char kDigits[] = "0123456789ABCDEF";
        for (std::int32_t i = 0; i < n; ++i) {
            text[3 * i] = kDigits[bytes[i] >> 4];
            text[3 * i + 1] = kDigits[bytes[i] & 0x0F];
            text[3 * i + 2] = ' ';
        }
        text[3 * n] = '\0';
    }
    const char* c_str() const { return text.data(); }
};

}  // namespace

// The guard is fetched once, at construction, so a later UseFlashGuard does not change what this
// object sends.
LinkProtocol::LinkProtocol() : image_(std::make_unique<ImageBuffer>()), flashGuard_(DefaultFlashGuard()) {}

// ---------------------------------------------------------------------------
// Frames

void LinkProtocol::SendCmd(std::uint8_t command, std::int32_t length, const std::uint8_t* payload,
                           LinkEffects& fx) {
    // This bound keeps the frame inside transmit_. A refused packet leaves frameQueued unset and
    // any frame already waiting untouched.
    if (length > kMaxCommandPayload || length < 0) {
        DebugLog("HID SendCmd: Ignoring packet as too big: %d bytes", length);
        return;
    }
    // The payload is framed into transmit_ at once, so callers may pass stack arrays. There is a
    // single slot: a second command sent before TakeFrame replaces the first.
    PutFrame(transmit_.data(), kCommandStart, command,
             std::span<const std::uint8_t>(payload, static_cast<std::size_t>(length)));
    transmitTotal_ = static_cast<std::size_t>(length) + kFrameOverhead;
    DebugLog("HID SendCmd: cmd = %d length=%d [%s]", command, length, HexText(payload, length, 32).c_str());
    fx.frameQueued = true;
}

std::size_t LinkProtocol::TakeFrame(std::span<std::uint8_t, kTransmitSize> out) {
    const std::size_t n = transmitTotal_;
    std::memcpy(out.data(), transmit_.data(), n);
    // Zero marks the slot as empty, so a second wake-up without a new command takes nothing.
    transmitTotal_ = 0;
    return n;
}

void LinkProtocol::ParseReport(std::span<const std::uint8_t, kHidReportSize> report, LinkEffects& fx) {
    // Skips the report id, so that d[0] is the first byte of the frame.
    const std::uint8_t* d = report.data() + 1;
    // The third byte must be the complement of the command: command 0x05 is accepted only with
    // 0xFA behind it.
    if (d[0] != kReplyStart || d[2] != static_cast<std::uint8_t>(d[1] ^ 0xFF)) {
        DebugLog("Invalid packet header received");
        return;
    }
    // The length is sent high byte first. It has to be bounded before the checksum is read,
    // because it decides where the checksum lies: a payload of 58 puts it at d[63], the last byte
    // of the report.
    const std::int32_t length = d[3] * 256 + d[4];
    if (length > static_cast<std::int32_t>(kMaxReplyPayload)) {
        DebugLog("Invalid data length received");
        return;
    }
    if (FrameChecksum(d, static_cast<std::size_t>(length)) != d[5 + length]) {
        DebugLog("Invalid checksum received");
        return;
    }
    // Decoding comes first because LinkTick acts on the lastReplyCode_ it leaves behind. A report
    // rejected above reaches neither, so it does not use up a tick here.
    HIDDecodePkt(d[1], d + 5, length, fx);
    LinkTick(fx);
}

// ---------------------------------------------------------------------------
// State machine

void LinkProtocol::HIDDecodePkt(std::uint8_t command, const std::uint8_t* payload, std::int32_t length,
                                LinkEffects& fx) {
    // `payload` points into the input report, which always holds 64 bytes behind it, so
    // the version and CRC bytes of a short reply read the report's following bytes.
    DebugLog("HIDDecodePkt: Got cmd = %d, length = %d [%s%s]", command, length,
             HexText(payload, length, 8).c_str(), length > 8 ? " ..." : "");
    // Replies are sorted by command, and for some commands by hidState_ as well, since the connect
    // sequence and a caller's request share them. The copies below rely on ParseReport's limit of
    // 58 bytes.
    switch (command) {
        case ReadBootId:
            if (length != static_cast<std::int32_t>(bootId_.size())) {
                DebugLog("Incorrect size for boot id: them=%d us=%d", length,
                         static_cast<int>(bootId_.size()));
                return;
            }
            std::memcpy(bootId_.data(), payload, bootId_.size());
            // No callback here: the boot id only moves the connect sequence on, in the LinkTick
            // that follows.
            lastReplyCode_ = ReplyCode::BootId;
            return;
        case EnableFlashCmd:
        case EraseFlashCmd:
        case ProgramFlashCmd:
        case StartAppCmd:
        case SetBlockSizeCmd:
        case AssertSignalCmd:
            std::memcpy(reply_.data(), payload, static_cast<std::size_t>(length));
            replyLength_ = static_cast<std::uint8_t>(length);
            // The cast relies on these ReplyCode values being equal to the command codes;
            // GetReceivedData casts them back.
            lastReplyCode_ = static_cast<ReplyCode>(command);
            Deliver(fx);
            return;
        case ReadApplicationIdCmd:
            // While connecting, the id comes in two parts. The 58-byte block triggers the request
            // for the two version bytes, and only those set lastReplyCode_, so LinkTick cannot
            // move on with half an id. Another length is ignored and the timer keeps running.
            if (hidState_ == WaitAppInfo) {
                if (length == 58) {
                    std::memcpy(appInfo_.data(), payload, 58);
                    ArmTimer(kRequestTicks, fx);
                    const std::uint8_t selector = 1;
                    SendCmd(ReadApplicationIdCmd, 1, &selector, fx);
                } else if (length == 2) {
                    appInfo_[58] = payload[0];
                    appInfo_[59] = payload[1];
                    lastReplyCode_ = ReplyCode::ApplicationId;
                }
                return;
            }
            // Outside the connect sequence a single part completes the request; the other part
            // keeps what it held before.
            if (length == 58) {
                std::memcpy(appInfo_.data(), payload, 58);
            } else {
                appInfo_[58] = payload[0];
                appInfo_[59] = payload[1];
            }
            lastReplyCode_ = ReplyCode::ApplicationId;
            Deliver(fx);
            return;
        case CrcCheckCmd:
            // The second byte carries the verdict. While connecting, a reply of another shape
            // changes nothing, so LinkTick keeps waiting until the timeout.
            if (length == 2 && payload[0] <= 1) {
                crcFlag_ = payload[1] != 0;
                lastReplyCode_ = ReplyCode::CrcCheck;
            } else if (hidState_ != WaitCrc) {
                // A verdict of the wrong shape is a failed check, never the flag of an earlier one.
                crcFlag_ = false;
            }
            // A caller's request gets the verdict as a one-byte reply: payload 0, 1 is delivered
            // as 1, and payload 0, 0 as 0. A first byte other than 0 delivers nothing and leaves
            // the request waiting.
            if (hidState_ != WaitCrc && payload[0] == 0) {
                lastReplyCode_ = ReplyCode::CrcCheck;
                reply_[0] = crcFlag_ ? 1 : 0;
                replyLength_ = 1;
                Deliver(fx);
            }
            return;
        case ReadConfig:
            // The same command serves single blocks and the connect sequence's image; the state
            // tells them apart.
            if (hidState_ == WaitConfigBlock) {
                std::memcpy(configBlock_.data(), payload, static_cast<std::size_t>(length));
                configBlockLength_ = length;
                lastReplyCode_ = ReplyCode::ConfigBlock;
                Deliver(fx);
            } else {
                ImageTransferStep(payload, length, fx);
            }
            return;
        case OperationResult:
            // Only a first byte of exactly 1 counts as success; an empty payload or a 2 gives 0.
            resultFlag_ = (length != 0 && payload[0] == 1) ? 1 : 0;
            lastReplyCode_ = ReplyCode::OperationResult;
            // Queued directly rather than through Deliver, so the timer stops but hidState_ stays
            // as it is.
            QueueCallback(LinkCallback::DataReceived, fx);
            return;
        case ReadDiagnosticsCmd:
            std::memcpy(diagnostics_.data(), payload, static_cast<std::size_t>(length));
            diagnosticsLength_ = length;
            lastReplyCode_ = ReplyCode::Diagnostics;
            Deliver(fx);
            return;
        case ReadJ1850Cmd:
            std::memcpy(j1850_.data(), payload, static_cast<std::size_t>(length));
            j1850Length_ = length;
            lastReplyCode_ = ReplyCode::J1850;
            Deliver(fx);
            return;
        default:
            return;
    }
}

// Takes one step of the image download. The first reply, 4 bytes long, announces the size, and
// each later one is appended and answered with a request for the next offset. With parts of 58
// bytes, a 130-byte image is requested at offsets 0, 58 and 116, and the last 14 bytes complete
// it.
void LinkProtocol::ImageTransferStep(const std::uint8_t* payload, std::int32_t length, LinkEffects& fx) {
    // An imageLength_ of 0 means that no size has been announced yet; LinkTick resets it before
    // asking.
    if (imageLength_ == 0 && length == 4) {
        const auto announced = static_cast<std::int32_t>(ReadLe32(payload));
        if (announced == 0) {
            // An empty image is complete at once, without a request for data.
            lastReplyCode_ = ReplyCode::ImageComplete;
            return;
        }
        // The buffer holds 65,536 bytes and the request's offset is 16 bits: a longer (or
        // negative) image cannot be read, so the announcement is ignored and times out.
        if (announced < 0 || announced > static_cast<std::int32_t>(kImageSize)) {
            DebugLog("Image length %d out of range, ignored", announced);
            return;
        }
        imageLength_ = announced;
        ArmTimer(kFirstImagePartTicks, fx);
        hidState_ = WaitConfig;
        const std::uint8_t request[3] = {1, 0, 0};
        SendCmd(ReadConfig, 3, request, fx);
        return;
    }
    // A part that would run past the announced size is dropped whole. No new request follows, so
    // the timer armed for this part runs out.
    if (imageLength_ != 0 && length != 0 && imageReceived_ + length <= imageLength_) {
        std::memcpy(image_->data() + imageReceived_, payload, static_cast<std::size_t>(length));
        imageReceived_ += length;
        if (imageReceived_ == imageLength_) {
            lastReplyCode_ = ReplyCode::ImageComplete;
            return;
        }
        ArmTimer(kRequestTicks, fx);
        hidState_ = WaitConfig;
        // The next offset goes out high byte first: 300 received bytes give 1, 1, 44. It fits 16
        // bits because the image is not complete yet, so the offset is below 65,536.
        const std::uint8_t request[3] = {1, static_cast<std::uint8_t>(imageReceived_ >> 8),
                                         static_cast<std::uint8_t>(imageReceived_)};
        SendCmd(ReadConfig, 3, request, fx);
    }
}

// Moves the connect sequence on when the reply that the current state waits for has been stored,
// then counts the timeout down. States of single requests do nothing in the switch, since their
// replies go out through Deliver.
void LinkProtocol::LinkTick(LinkEffects& fx) {
    const std::int32_t logged = g_loggedState.exchange(hidState_);
    if (logged != hidState_) DebugLog("HIDState: Changed from %d to %d", logged, static_cast<int>(hidState_));

    switch (hidState_) {
        case WaitBootId:
            if (lastReplyCode_ == ReplyCode::BootId) {
                ArmTimer(kRequestTicks, fx);
                hidState_ = WaitAppInfo;
                const std::uint8_t selector = 0;
                SendCmd(ReadApplicationIdCmd, 1, &selector, fx);
            }
            break;
        case WaitAppInfo:
            if (lastReplyCode_ == ReplyCode::ApplicationId) {
                // Cleared before asking, so that a verdict from an earlier connection cannot pass
                // for this one.
                crcFlag_ = false;
                ArmTimer(kRequestTicks, fx);
                hidState_ = WaitCrc;
                const std::uint8_t zeros[13] = {};
                SendCmd(CrcCheckCmd, 13, zeros, fx);
            }
            break;
        case WaitCrc:
            if (lastReplyCode_ == ReplyCode::CrcCheck) {
                // Without a good application there is no image to ask for, yet the link still
                // counts as identified, so callers can go on to flash it.
                if (!crcFlag_) {
                    FinishConnect(fx);
                } else if (bootId_[24] & 1) {
                    // Bit 0 of this boot id byte decides whether the box has an image to read.
                    DebugLog("SingleResource USB app, request config...");
                    imageLength_ = 0;
                    imageReceived_ = 0;
                    ArmTimer(kRequestTicks, fx);
                    hidState_ = WaitConfig;
                    const std::uint8_t request[3] = {0, 0, 0};
                    SendCmd(ReadConfig, 3, request, fx);
                } else {
                    DebugLog("MultiResource USB app, I'm done.");
                    FinishConnect(fx);
                }
            }
            break;
        case WaitConfig:
            if (lastReplyCode_ == ReplyCode::ImageComplete) FinishConnect(fx);
            break;
        case Idle:
        case WaitDiagnostics:
        case WaitJ1850:
        case WaitConfigBlock:
        case WaitReply:
            break;
    }

    // Zero means off, so a stopped timer never fires. A timer armed in the switch above already
    // loses one tick here, in the same call.
    if (countdown_ != 0 && --countdown_ == 0) {
        QueueCallback(LinkCallback::Timeout, fx);  // disables the timer as every queued callback does
    }
}

// Common end of the connect sequence, with or without an image. Idle lets StartRequest accept
// commands from then on.
void LinkProtocol::FinishConnect(LinkEffects& fx) {
    connectPhase_ = ConnectPhases::Identified;
    hidState_ = Idle;
    QueueCallback(LinkCallback::LinkReady, fx);
}

void LinkProtocol::StartLink(LinkEffects& fx) {
    // Makes a second call harmless; DeviceOpened sets the phase back for the next connection.
    if (connectPhase_ != NotStarted) return;
    connectPhase_ = Connecting;
    ArmTimer(kRequestTicks, fx);
    hidState_ = WaitBootId;
    SendCmd(ReadBootId, 0, nullptr, fx);
}

// Common start of the single commands. One request runs at a time, and the connect sequence counts
// as one, so false means that nothing was sent or changed.
bool LinkProtocol::StartRequest(HIDStates waitState, std::uint8_t command, std::int32_t length,
                                const std::uint8_t* payload, LinkEffects& fx) {
    if (hidState_ != Idle) return false;
    // The check after programming must not be judged by the flag of an earlier one.
    if (command == CrcCheckCmd) crcFlag_ = false;
    ArmTimer(kRequestTicks, fx);
    hidState_ = waitState;
    SendCmd(command, length, payload, fx);
    return true;
}

bool LinkProtocol::ReadDiagnostics(const std::uint8_t* payload, std::int32_t length, LinkEffects& fx) {
    return StartRequest(WaitDiagnostics, ReadDiagnosticsCmd, length, payload, fx);
}

bool LinkProtocol::ReadJ1850(const std::uint8_t* payload, std::int32_t length, LinkEffects& fx) {
    return StartRequest(WaitJ1850, ReadJ1850Cmd, length, payload, fx);
}

// The argument travels as its low 16 bits, high byte first: 0x1234 becomes 0x12, 0x34.
bool LinkProtocol::ReadConfigBlock(std::uint8_t subCommand, std::int32_t argument, LinkEffects& fx) {
    const std::uint8_t payload[3] = {subCommand, static_cast<std::uint8_t>(argument >> 8),
                                     static_cast<std::uint8_t>(argument)};
    return StartRequest(WaitConfigBlock, ReadConfig, 3, payload, fx);
}

bool LinkProtocol::EnableFlash(LinkEffects& fx) {
    // Sends the whole array, including the closing NUL.
    return StartRequest(WaitReply, EnableFlashCmd, static_cast<std::int32_t>(flashGuard_.size()),
                        flashGuard_.data(), fx);
}

bool LinkProtocol::SetBlockSize(std::int32_t size, LinkEffects& fx) {
    const std::uint8_t payload[2] = {static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
    return StartRequest(WaitReply, SetBlockSizeCmd, 2, payload, fx);
}

bool LinkProtocol::AssertSignal(const std::uint8_t* payload, std::int32_t length, LinkEffects& fx) {
    return StartRequest(WaitReply, AssertSignalCmd, length, payload, fx);
}

bool LinkProtocol::EraseFlash(std::uint8_t area, std::int32_t argument, LinkEffects& fx) {
    const std::uint8_t payload[2] = {area, static_cast<std::uint8_t>(argument)};
    // An argument of -1 means none: the frame then carries the area alone. Any other value adds
    // its low byte.
    return StartRequest(WaitReply, EraseFlashCmd, argument == -1 ? 1 : 2, payload, fx);
}

bool LinkProtocol::ProgramFlash(std::uint8_t area, std::int32_t blockNumber, const std::uint8_t* data,
                                std::int32_t length, LinkEffects& fx) {
    // Refuse rather than send a wrapped block number.
    if (blockNumber < 0 || blockNumber > kMaxBlockNumber) return false;
    // The data is cut to the smallest of length, 1,024 and the box's own limit. With a limit of
    // 256, a call with 300 bytes sends the first 256, so callers have to split their data by
    // MaxProgramLength.
    std::int32_t d = std::clamp(length, 0, kMaxProgramData);
    // Compared as unsigned, so a huge announced limit does not turn negative; the cast happens
    // only for values below d.
    if (MaxProgramLength() < static_cast<std::uint32_t>(d)) d = static_cast<std::int32_t>(MaxProgramLength());
    if (data == nullptr) d = 0;
    // Three header bytes and 1,024 data bytes make 1,027, exactly the largest payload SendCmd
    // accepts.
    std::array<std::uint8_t, 3 + kMaxProgramData> payload;
    payload[0] = area;
    payload[1] = static_cast<std::uint8_t>(blockNumber >> 8);
    payload[2] = static_cast<std::uint8_t>(blockNumber);
    if (d > 0) std::memcpy(payload.data() + 3, data, static_cast<std::size_t>(d));
    return StartRequest(WaitReply, ProgramFlashCmd, 3 + d, payload.data(), fx);
}

bool LinkProtocol::StartApp(LinkEffects& fx) { return StartRequest(WaitReply, StartAppCmd, 0, nullptr, fx); }

bool LinkProtocol::ReadApplicationId(std::uint8_t selector, LinkEffects& fx) {
    return StartRequest(WaitReply, ReadApplicationIdCmd, 1, &selector, fx);
}

// Sends the same 13 zeros as the connect sequence, but waits in WaitReply, which makes
// HIDDecodePkt deliver the verdict to the caller.
bool LinkProtocol::CrcCheck(LinkEffects& fx) {
    const std::uint8_t zeros[13] = {};
    return StartRequest(WaitReply, CrcCheckCmd, 13, zeros, fx);
}

void LinkProtocol::DeviceLost(LinkEffects& fx) {
    // Drops a frame not yet taken, so it cannot go out to the next device.
    transmitTotal_ = 0;
    QueueCallback(LinkCallback::DeviceLost, fx);
}

void LinkProtocol::DeviceOpened() {
    connectPhase_ = NotStarted;
    transmitTotal_ = 0;
}

// Starts or restarts the timeout. armedFromOff is set only if the timer was off before, which
// tells a fresh start from an extension.
void LinkProtocol::ArmTimer(std::int32_t ticks, LinkEffects& fx) {
    countdown_ = ticks;
    if (!timerArmed_) fx.armedFromOff = true;
    timerArmed_ = true;
    fx.timerArmed = true;
}

void LinkProtocol::Deliver(LinkEffects& fx) {
    // Idle comes before the callback is queued, so a handler can start the next request straight
    // away.
    hidState_ = Idle;
    QueueCallback(LinkCallback::DataReceived, fx);
}

// Every callback ends the current wait, so the timer goes off here and a finished request cannot
// time out afterwards.
void LinkProtocol::QueueCallback(LinkCallback which, LinkEffects& fx) {
    timerArmed_ = false;
    countdown_ = 0;
    fx.Queue(which);
}

// ---------------------------------------------------------------------------
// Received data

ReceivedData LinkProtocol::GetReceivedData() const {
    switch (lastReplyCode_) {
        case ReplyCode::EnableFlash:
        case ReplyCode::EraseFlash:
        case ReplyCode::ProgramFlash:
        case ReplyCode::StartApp:
        case ReplyCode::SetBlockSize:
        case ReplyCode::CrcCheck:
        case ReplyCode::AssertSignal:
            return {DataType::Reply, reply_.data(), static_cast<std::uint8_t>(lastReplyCode_), replyLength_};
        case ReplyCode::ApplicationId:
            // The length is 60 whichever part came last: the 58-byte block followed by the two
            // version bytes.
            return {DataType::Reply, appInfo_.data(), ReadApplicationIdCmd, 60};
        case ReplyCode::ImageComplete:
            return {DataType::ConfigImage, image_->data(), ReadConfig, imageLength_};
        case ReplyCode::OperationResult:
            return {DataType::ResultFlag, &resultFlag_, OperationResult, 1};
        case ReplyCode::Diagnostics:
            return {DataType::Diagnostics, diagnostics_.data(), ReadDiagnosticsCmd, diagnosticsLength_};
        case ReplyCode::J1850:
            return {DataType::J1850Frames, j1850_.data(), ReadJ1850Cmd, j1850Length_};
        case ReplyCode::ConfigBlock:
            return {DataType::ConfigBlock, configBlock_.data(), ReadConfig, configBlockLength_};
        case ReplyCode::None:
        case ReplyCode::BootId:
            return {};
    }
    return {};
}

// Boot id fields are little-endian, unlike the lengths and offsets in frames: bytes 00 04 00 00
// read as 1,024.
std::uint32_t LinkProtocol::MaxProgramLength() const { return ReadLe32(bootId_.data() + 32); }

std::int32_t LinkProtocol::ProductId() const {
    return static_cast<std::int32_t>(ReadLe32(bootId_.data() + 40));
}

}  // namespace swc
