// The link's protocol part on its own (report checks, HIDDecodePkt, LinkTick, the command
// operations), fed a script of 65-byte reports mixed with the UI thread's steps (timer
// ticks, command operations) on one thread, so a run is quick and repeatable;
// link_worker.cpp plays the same scripts through THID and its threads.
#include <deque>
#include <functional>

#include "LinkScript.h"
#include "link/LinkProtocol.h"

namespace swc::fuzz {
namespace {

// The protocol with the face of THID that the player uses: the callbacks each step asks
// for run when the player settles, as THID's posted ones do, and every frame it queues
// is taken and checked as the writer would take it.
class ProtocolLink {
public:
    std::function<void()> OnTimeout, OnLinkReady, OnDataReceived, OnDeviceLost;

    void Report(const HidReport& report) {
        Step([&](LinkEffects& fx) { protocol_.ParseReport(report, fx); });
    }
    void Tick() {
        // A tick that comes while the protocol's timer is not armed is dropped here, so LinkTick
        // runs only with an armed timer.
        if (protocol_.TimerArmed()) Step([&](LinkEffects& fx) { protocol_.LinkTick(fx); });
    }
    // Runs callbacks in the order they were queued. A callback may start another command, and what
    // that queues joins the back of the same queue and still runs before this returns.
    void RunQueued() {
        while (!queued_.empty()) {
            // Copied and popped before the call, because the callback may push to queued_ while it
            // runs.
            const LinkCallback c = queued_.front();
            queued_.pop_front();
            // DataReceived is the fall-through case, so a new LinkCallback value would run
            // OnDataReceived until it gets a branch here.
            std::function<void()>& f = c == LinkCallback::Timeout      ? OnTimeout
                                       : c == LinkCallback::LinkReady  ? OnLinkReady
                                       : c == LinkCallback::DeviceLost ? OnDeviceLost
                                                                       : OnDataReceived;
            // Calling an empty std::function throws, so a callback the player has not set is
            // skipped.
            if (f) f();
        }
    }

    void StartLink() {
        Step([&](LinkEffects& fx) { protocol_.StartLink(fx); });
    }
    void SendCmd(std::uint8_t command, std::int32_t length, const std::uint8_t* payload, bool) {
        Step([&](LinkEffects& fx) { protocol_.SendCmd(command, length, payload, fx); });
    }
    bool ReadDiagnostics(const std::uint8_t* p, std::int32_t n) {
        return Op([&](LinkEffects& fx) { return protocol_.ReadDiagnostics(p, n, fx); });
    }
    bool ReadJ1850(const std::uint8_t* p, std::int32_t n) {
        return Op([&](LinkEffects& fx) { return protocol_.ReadJ1850(p, n, fx); });
    }
    bool ReadConfigBlock(std::uint8_t sub, std::int32_t argument) {
        return Op([&](LinkEffects& fx) { return protocol_.ReadConfigBlock(sub, argument, fx); });
    }
    bool EnableFlash() {
        return Op([&](LinkEffects& fx) { return protocol_.EnableFlash(fx); });
    }
    bool SetBlockSize(std::int32_t size) {
        return Op([&](LinkEffects& fx) { return protocol_.SetBlockSize(size, fx); });
    }
    bool AssertSignal(const std::uint8_t* p, std::int32_t n) {
        return Op([&](LinkEffects& fx) { return protocol_.AssertSignal(p, n, fx); });
    }
    bool EraseFlash(std::uint8_t area, std::int32_t argument) {
        return Op([&](LinkEffects& fx) { return protocol_.EraseFlash(area, argument, fx); });
    }
    bool ProgramFlash(std::uint8_t area, std::int32_t block, const std::uint8_t* data, std::int32_t n) {
        return Op([&](LinkEffects& fx) { return protocol_.ProgramFlash(area, block, data, n, fx); });
    }
    bool StartApp() {
        return Op([&](LinkEffects& fx) { return protocol_.StartApp(fx); });
    }
    bool ReadApplicationId(std::uint8_t selector) {
        return Op([&](LinkEffects& fx) { return protocol_.ReadApplicationId(selector, fx); });
    }
    bool CrcCheck() {
        return Op([&](LinkEffects& fx) { return protocol_.CrcCheck(fx); });
    }

    ReceivedData GetReceivedData() const { return protocol_.GetReceivedData(); }
    std::int32_t GetHIDState() const { return protocol_.State(); }
    std::int32_t GetConnectPhase() const { return protocol_.Phase(); }
    // The text ends at the first zero byte or after 24 bytes, so a field with no terminator is not
    // read past its width.
    std::string GetUSBCommString() const { return Text(protocol_.BootId().data(), 24); }
    std::optional<std::string> GetApplicationInfoString() const {
        if (!protocol_.CrcFlag()) return std::nullopt;
        return Text(protocol_.AppInfo().data(), 49);
    }
    // Bytes 58 and 59 hold the version with the high byte first: 1 and 7 give 0x0107. Without the
    // CRC flag the result is 0, so a caller cannot tell that case from a stored version of 0.
    std::uint16_t GetSoftwareVersion() const {
        return protocol_.CrcFlag()
                   ? static_cast<std::uint16_t>(protocol_.AppInfo()[58] << 8 | protocol_.AppInfo()[59])
                   : 0;
    }
    std::int32_t GetUSBCommProductId() const { return protocol_.ProductId(); }
    std::uint32_t MaxProgramLength() const { return protocol_.MaxProgramLength(); }

private:
    static std::string Text(const std::uint8_t* p, std::size_t width) {
        std::size_t n = 0;
        while (n < width && p[n] != 0) ++n;
        return std::string(reinterpret_cast<const char*>(p), n);
    }

    template <typename F>
    void Step(F&& f) {
        // Each step gets fresh effects, so Take sees only what this one step asked for.
        LinkEffects fx;
        f(fx);
        Take(fx);
    }
    template <typename F>
    bool Op(F&& f) {
        LinkEffects fx;
        const bool started = f(fx);
        // An operation that returns false must leave no trace: neither a frame to send nor a
        // callback to run. This is checked before Take consumes the effects.
        if (!started && (fx.frameQueued || fx.callbackCount != 0)) Fail("refused operation had effects");
        Take(fx);
        return started;
    }

    // Callbacks are only queued here, never run, so the protocol is not re-entered in the middle
    // of a step. The frame is taken at once, and frame_ is overwritten by the next one.
    void Take(const LinkEffects& fx) {
        for (LinkCallback c : fx.Callbacks()) queued_.push_back(c);
        if (!fx.frameQueued) return;
        const std::size_t n = protocol_.TakeFrame(frame_);
        // The writer sends what the frame's own header says, within the transmit buffer.
        if (n < kFrameOverhead || n > kTransmitSize) Fail("queued frame of impossible length");
        // The payload length sits in bytes 3 and 4, high byte first: 0x01 and 0x20 mean 288, and n
        // must then be 288 + kFrameOverhead. The size check has to come before this, since n - 1
        // below would wrap for an empty frame.
        const std::size_t payload = static_cast<std::size_t>(frame_[3] << 8 | frame_[4]);
        if (n != payload + kFrameOverhead || frame_[0] != kCommandStart ||
            frame_[n - 1] != FrameChecksum(frame_.data(), payload))
            Fail("queued frame malformed");
    }

    LinkProtocol protocol_;
    std::deque<LinkCallback> queued_;
    std::array<std::uint8_t, kTransmitSize> frame_{};
};

class DirectPlayer : public LinkScriptPlayer<ProtocolLink> {
public:
    // link_ is already constructed when this body runs, so Attach gets a complete object.
    DirectPlayer() { Attach(link_); }

private:
    void Deliver(const HidReport& report) override { link_.Report(report); }
    void Settle() override { link_.RunQueued(); }
    void Tick() override { link_.Tick(); }

    ProtocolLink link_;
};

}  // namespace
}  // namespace swc::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    swc::fuzz::Script script(data, size);
    // Each input gets a new player with a new protocol, so no link state carries over from one
    // input to the next and a failing input can be replayed alone.
    swc::fuzz::DirectPlayer().Play(script);
    return 0;
}
