// The diagnostics decoder behind TDiags::DataIn, with replies of any length, and the
// recording of what it decodes.
#include "diag/Diags.h"

#include "FuzzSupport.h"
#include "Scripts.h"
#include "core/ManualRuntime.h"
#include "diag/DiagRecording.h"
#include "link/Hid.h"
#include "link/HidTransport.h"

namespace swc::fuzz {
namespace {

using namespace diags;

// Takes every text and tick of the readings, as the page would.
class ReadingView : public DiagsView {
public:
    // Runs inside the decoder's call to its view. It touches each text, checks the pull-up values,
    // then records the payload and compares the CSV line's columns with the header's.
    void ShowReadings(const DiagReadings& r) override {
        std::size_t n = r.vehicle.size() + r.radioType.size() + r.temp.size() + r.canMsgsSec.size() +
                        r.stalkBtn.size() + r.stalkReleaseDelay.size() + r.speed.size() + r.vref.size() +
                        r.pullupVoltage.size() + r.ignSense.size() + r.an5.size() + r.s14.size() +
                        r.s48.size();
        for (const auto& text : r.an) n += text.size();
        for (const auto& text : r.anPuLabel) n += text.size();
        for (int ohms : r.anPullUp)
            if (ohms != 0 && ohms != 470 && ohms != 2200 && ohms != 10000) Fail("pull-up value");
        Keep(n);
        // Recorded and saved as the front ends do: a line has the header's columns.
        recording.Add(r.payload, {++ms, ms});
        // The newest record is the last one; this relies on Add having stored it, since an empty
        // recording would make the index wrap.
        const std::string line = DiagCsvLine(recording, recording.Size() - 1);
        if (Columns(line) != Columns(DiagCsvHeader())) Fail("CSV columns");
    }

private:
    // Counts commas outside quotes, plus one: a,"b,c" has 2 columns. A doubled quote inside a
    // quoted field flips the flag twice and changes nothing.
    static std::size_t Columns(const std::string& line) {
        std::size_t columns = 1;
        bool quoted = false;
        for (char c : line) {
            if (c == '"') quoted = !quoted;
            if (c == ',' && !quoted) ++columns;
        }
        return columns;
    }
    DiagRecording recording{8};
    std::int64_t ms = 0;
};

}  // namespace
}  // namespace swc::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace swc;
    using namespace swc::fuzz::diags;
    fuzz::Script s(data, size);
    ManualRuntime rt;
    THID hid(rt, nullptr);
    fuzz::QuietLog log;
    fuzz::ReadingView view;
    TDiags diags(hid, rt, log);
    diags.SetView(&view);
    // Polling is already on when the script begins, so data steps are tried in that state before
    // any Start step.
    diags.StartPolling();
    while (!s.Done()) {
        switch (s.Byte() % OpCount) {
            case DataIn: {
                const auto bytes = s.Bytes(s.Byte() % 64);
                // Lengths run from 0 to 63, and an empty reply is passed as a null pointer.
                diags.DataIn(bytes.empty() ? nullptr : bytes.data(), static_cast<std::int32_t>(bytes.size()));
                break;
            }
            case Poll:
                // Called directly because rt is not advanced here, so no timer period passes by
                // itself.
                diags.OnPollTimer();
                break;
            case Start:
                diags.StartPolling();
                break;
            case Stop:
                diags.StopPolling();
                break;
        }
    }
    return 0;
}
