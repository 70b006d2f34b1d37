// The link's report parser and decoder, fed a script of 65-byte reports mixed with the
// UI thread's steps (timer ticks, command operations). Each report goes through the I/O
// worker's step on this thread, so a run is quick and repeatable; link_worker.cpp plays
// the same scripts through the real worker.
#include "LinkScript.h"

namespace swc::fuzz {
namespace {

class DirectPlayer : public LinkScriptPlayer {
public:
    DirectPlayer() { Attach(hid_); }

private:
    void Deliver(const HidReport& report) override { hid_.ParseReportForTest(report); }

    THID hid_{rt, nullptr};
};

}  // namespace
}  // namespace swc::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    swc::fuzz::Script script(data, size);
    swc::fuzz::DirectPlayer().Play(script);
    return 0;
}
