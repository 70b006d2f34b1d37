/*
 * Drives a link from fuzz input: each step byte picks an operation, its operands follow in the
 * script, and the link's state is checked once the step has settled. A derived player builds the
 * link on rt, hands it over through Attach and overrides the hooks that carry reports, unplugging
 * and reopening. Deliveries are checked from the link's own callback, in the middle of a step. A
 * broken check aborts through Fail, so the fuzzer keeps the input.
 */
#pragma once
// Plays a script of reports from the device and UI-thread steps against a link, and
// checks every delivery it makes. The link is THID (reports through its I/O threads) or
// anything with its operations (the protocol part on its own); how a report reaches it,
// and what unplugging means, is up to the target.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "FuzzSupport.h"
#include "Scripts.h"
#include "core/ManualRuntime.h"
#include "link/Frame.h"
#include "link/Hid.h"
#include "link/HidTransport.h"

namespace swc::fuzz {

template <typename Link>
class LinkScriptPlayer {
public:
    virtual ~LinkScriptPlayer() = default;

    // Each step takes at least its operation byte, so the loop ends with the input. A step cut
    // short reads zeros for its missing operands.
    void Play(Script& s) {
        while (!s.Done()) {
            Step(s);
            Settle();
            CheckState();
        }
    }

protected:
    // Call once the link exists, before Play.
    void Attach(Link& hid) {
        // The pointer does not own the link, and the callbacks capture this, so the link must make
        // no calls once the player is gone.
        hid_ = &hid;
        hid.OnDataReceived = [this] { CheckDelivery(); };
        hid.OnLinkReady = [this] { ReadIdentification(); };
        hid.OnTimeout = [] {};
        hid.OnDeviceLost = [] {};
    }

    virtual void Deliver(const HidReport& report) = 0;
    // Lets the link finish what the last step started and runs the calls it queued.
    virtual void Settle() { rt.RunPosted(); }
    // One period of the link timer.
    virtual void Tick() { rt.Advance(100); }
    virtual void UnplugDevice() {}
    virtual void ReopenDevice() {}
    virtual void CloseDevice() {}

    // As a base member it is built before a derived player's link and destroyed after it, so the
    // link can hold a reference to it throughout.
    ManualRuntime rt;

private:
    void Step(Script& s) {
        using namespace reports;
        switch (s.Byte() % OpCount) {
            case RawReport: {
                HidReport report{};
                const auto bytes = s.Bytes(kHidReportSize);
                std::memcpy(report.data(), bytes.data(), kHidReportSize);
                Deliver(report);
                break;
            }
            case Reply:
                Deliver(FramedReply(s));
                break;
            case Ticks:
                // The count byte gives 1 to 32 periods: 0 gives 1, 31 gives 32 and 32 gives 1
                // again. Settling after each period runs the calls it queued before the next one
                // starts.
                for (int n = 1 + s.Byte() % 32; n > 0; --n) {
                    Tick();
                    Settle();
                }
                break;
            case StartLink:
                hid_->StartLink();
                break;
            case Command:
                SendCommand(s);
                break;
            case Unplug:
                UnplugDevice();
                break;
            case Reopen:
                ReopenDevice();
                break;
            case Close:
                CloseDevice();
                break;
        }
    }

    // A reply frame with a right checksum unless the flags ask otherwise.
    static HidReport FramedReply(Script& s) {
        using namespace reports;
        const std::uint8_t command = s.Byte();
        const std::uint8_t flags = s.Byte();
        const std::size_t length = flags & kLengthMask;
        const auto payload = s.Bytes(length);
        // Larger than a report, so a payload too long for one report can still be framed whole;
        // the copy at the end cuts it to report size.
        std::array<std::uint8_t, kHidReportSize + kFrameOverhead> frame{};
        // Writing starts at index 1 and leaves byte 0 of the report zero.
        PutFrame(frame.data() + 1, kReplyStart, command, payload);
        // The index is capped at 1 + 5 + 58 = 64, the last byte of a 65-byte report, so the damage
        // survives the cut even for lengths of 59 to 63. An exclusive-or with a non-zero value is
        // certain to change the byte.
        if (flags & kBadChecksum) frame[1 + 5 + std::min<std::size_t>(length, 58)] ^= 0x5A;
        if (flags & kBadHeader) frame[3] ^= 0x01;
        HidReport report{};
        std::memcpy(report.data(), frame.data(), kHidReportSize);
        return report;
    }

    void SendCommand(Script& s) {
        using namespace reports;
        Link& hid = *hid_;
        // Up to a little more than the longest frame the link accepts.
        auto payload = [&s] { return s.Bytes(s.Word() % 1100); };
        switch (s.Byte() % CommandCount) {
            case Diagnostics: {
                const auto p = payload();
                hid.ReadDiagnostics(p.data(), static_cast<std::int32_t>(p.size()));
                break;
            }
            case J1850: {
                const auto p = payload();
                hid.ReadJ1850(p.data(), static_cast<std::int32_t>(p.size()));
                break;
            }
            case ConfigBlock: {
                // Read in a statement of its own because C++ does not fix the order in which call
                // arguments are evaluated; two reads in one call could swap operands between
                // compilers.
                const std::uint8_t sub = s.Byte();
                hid.ReadConfigBlock(sub, s.Word());
                break;
            }
            case EnableFlash:
                hid.EnableFlash();
                break;
            case SetBlockSize:
                hid.SetBlockSize(s.Word());
                break;
            case AssertSignal: {
                const auto p = payload();
                hid.AssertSignal(p.data(), static_cast<std::int32_t>(p.size()));
                break;
            }
            case EraseFlash: {
                const std::uint8_t area = s.Byte();
                const std::uint8_t argument = s.Byte();
                hid.EraseFlash(area, argument == 0xFF ? -1 : argument);
                break;
            }
            case ProgramFlash: {
                const std::uint8_t area = s.Byte();
                const std::int32_t high = s.Byte();
                // The high byte is already read, so the order is fixed: bytes 01 02 03 give block
                // 0x010203, which is 66051.
                const std::int32_t block = high << 16 | s.Word();
                const auto data = payload();
                // Empty data goes in as a null pointer with length 0, so the link is tried with
                // that pair as well.
                hid.ProgramFlash(area, block, data.empty() ? nullptr : data.data(),
                                 static_cast<std::int32_t>(data.size()));
                break;
            }
            case StartApp:
                hid.StartApp();
                break;
            case ApplicationId:
                hid.ReadApplicationId(s.Byte());
                break;
            case CrcCheck:
                hid.CrcCheck();
                break;
            case RawSend: {
                const std::uint8_t command = s.Byte();
                // The word is taken as signed, so 0xFFFF becomes -1. The length is passed on
                // unchanged while the buffer holds at most 1100 bytes, and none for a negative
                // length, so a link that read by the claimed length would run past it.
                const auto length = static_cast<std::int16_t>(s.Word());
                const bool now = s.Byte() & 1;
                const auto p = s.Bytes(length > 0 ? std::min<std::size_t>(length, 1100) : 0);
                hid.SendCmd(command, length, p.data(), now);
                break;
            }
        }
    }

    // Room behind each kind of delivered data inside the link.
    static std::int32_t Capacity(DataType type) {
        // A type outside the listed values falls through to 0, so any delivery with data under
        // such a type fails the length check.
        switch (type) {
            case DataType::ConfigImage:
                return 65536;
            case DataType::Diagnostics:
            case DataType::J1850Frames:
                return 1024;
            case DataType::ConfigBlock:
            case DataType::Reply:
                return 64;
            case DataType::ResultFlag:
                return 1;
            case DataType::NoData:
                return 0;
        }
        return 0;
    }

    void CheckDelivery() {
        const ReceivedData got = hid_->GetReceivedData();
        if (got.length < 0 || got.length > Capacity(got.dataType)) Fail("delivered length beyond its buffer");
        if (got.length > 0 && got.data == nullptr) Fail("delivered length without data");
        unsigned sum = 0;
        // Reads every delivered byte, so a length that overruns the memory behind the pointer
        // shows up under the address sanitizer even when it is within the capacity.
        for (std::int32_t i = 0; i < got.length; ++i) sum += got.data[i];
        Keep(sum);
    }

    void CheckState() const {
        switch (hid_->GetHIDState()) {
            case Idle:
            case WaitBootId:
            case WaitAppInfo:
            case WaitCrc:
            case WaitConfig:
            case WaitDiagnostics:
            case WaitJ1850:
            case WaitConfigBlock:
            case WaitReply:
                break;
            default:
                Fail("HIDState outside its values");
        }
        // The range test relies on NotStarted being the lowest phase value and Identified the
        // highest; a phase added outside them would be reported as broken.
        const std::int32_t phase = hid_->GetConnectPhase();
        if (phase < NotStarted || phase > Identified) Fail("ConnectPhase outside its values");
    }

    void ReadIdentification() {
        // Adding up the sizes and numbers makes each getter run and its result count, which Keep
        // then holds on to.
        Keep(hid_->GetUSBCommString().size() + hid_->GetSoftwareVersion() + hid_->GetUSBCommProductId() +
             hid_->MaxProgramLength());
        if (const auto info = hid_->GetApplicationInfoString()) Keep(info->size());
    }

    Link* hid_ = nullptr;
};

}  // namespace swc::fuzz
