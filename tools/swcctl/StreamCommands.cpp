/*
 * Polls the box for diagnostic readings or J1850 frames and writes them out as they arrive. Each
 * command opens the box, then gives a poll a callback for the data, a test that ends it early and
 * a deadline. Output that goes through a Capture is checked with CanStart before the box is opened
 * and closed with End after the poll, and a failure from End decides the exit code ahead of the
 * poll's own result.
 */
#include <algorithm>

#include "Args.h"
#include "CommandParts.h"
#include "Commands.h"
#include "CtlBox.h"
#include "Output.h"
#include "diag/DiagRecording.h"
#include "swc/Swc.h"

namespace swc::ctl {

namespace {

using Clock = LoopRuntime::Clock;

// --seconds from now, or no end.
Clock::time_point Deadline(const Options& o) {
    // Going through duration<double> keeps a fraction such as 0.5 until the cast cuts it to whole
    // clock ticks.
    return o.seconds
               ? Clock::now() +
                     std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*o.seconds))
               : Clock::time_point::max();
}

// The recording's CSV: the header and a line per reading, as the other front ends save it.
int RunDiagCsv(const Options& o, LoopRuntime& loop, const Io& io) {
    Capture capture(o, io);
    if (!capture.CanStart()) return kExitRefused;
    auto box = MakeBox(o, loop, io);
    if (const int code = Open(*box, o, io, Need::Box); code != kExitDone) return code;
    const DiagRecording& recording = box->Ops().Recording();
    // Without watch the stop test is always true and the limit is 10 seconds; o.seconds counts
    // only with watch.
    const bool ok = box->PollDiag(
        [&](const DiagReadings&) {
            // The header goes out in the same write as the first reading, so a run without
            // readings writes no header here.
            std::string text = capture.Started() ? std::string() : DiagCsvHeader();
            // The line comes from the recording, not the callback's argument, so the reading must
            // already be recorded: with 3 held, index 2 is written.
            text += DiagCsvLine(recording, recording.Size() - 1);
            capture.Write(text);
        },
        [&] { return !o.watch || capture.Failed(); },
        o.watch ? Deadline(o) : Clock::now() + std::chrono::seconds(10));
    if (const int code = capture.End("the readings could not be written"); code != kExitDone) return code;
    if (!ok) {
        Error(io, "no diagnostic readings from the interface");
        return kExitFailed;
    }
    return kExitDone;
}

}  // namespace

int RunDiag(const Options& o, LoopRuntime& loop, const Io& io) {
    if (o.csv) return RunDiagCsv(o, loop, io);
    auto box = MakeBox(o, loop, io);
    if (const int code = Open(*box, o, io, Need::Box); code != kExitDone) return code;
    const bool ok = box->PollDiag(
        [&](const DiagReadings& r) {
            if (o.json)
                PrintJson(io, DiagJson(r));
            else
                PrintDiag(r, io);
            if (o.watch && !o.json) Line(io.out, "");
        },
        // A reader that went away ends the watch.
        [&] { return !o.watch || !OutputIntact(io); },
        o.watch ? Deadline(o) : Clock::now() + std::chrono::seconds(10));
    if (!ok) {
        Error(io, "no diagnostic readings from the interface");
        return kExitFailed;
    }
    // A watch whose reader went away did not run its course; that needs no message.
    if (o.watch && ReaderGone(io.out)) return kExitFailed;
    return kExitDone;
}

int RunJ1850(const Options& o, LoopRuntime& loop, const Io& io) {
    Capture capture(o, io);
    if (!capture.CanStart()) return kExitRefused;
    auto box = MakeBox(o, loop, io);
    if (const int code = Open(*box, o, io, Need::Box); code != kExitDone) return code;
    const bool ok = box->PollJ1850(
        [&](const TJ1850Frame& f) {
            std::string text;
            // With o.out set, the plain save line is written even under JSON.
            if (o.json && o.out.empty()) {
                // Only the first Length bytes belong to the frame: a Length of 3 lists three,
                // whatever Bytes can hold.
                std::vector<Json> bytes(f.Bytes.begin(), f.Bytes.begin() + f.Length);
                text = cfgfile::json::WriteCompact(Json::Object({{"bytes", Json::Array(std::move(bytes))},
                                                                 {"crc", f.CrcFlag != 0},
                                                                 {"ifr", f.IfrFlag != 0},
                                                                 {"time", f.Time},
                                                                 {"line", J1850SaveLine(f)}}));
            } else {
                text = J1850SaveLine(f);
            }
            capture.Write(text + '\n');
        },
        [&] { return capture.Failed(); }, Deadline(o));
    if (const int code = capture.End("the frames could not be written"); code != kExitDone) return code;
    return ok ? kExitDone : kExitFailed;
}

}  // namespace swc::ctl
