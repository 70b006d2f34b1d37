#pragma once
// The commands of swcctl: each takes the parsed options, talks to the box through CtlBox
// and returns the process's exit code.
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/LoopRuntime.h"

namespace swc {
class HidBackend;
}

namespace swc::ctl {

enum ExitCode : int {
    kExitDone = 0,         // done; for a write: verified
    kExitFailed = 1,       // refused by the box, verification failed, link lost, update failed
    kExitUsage = 2,        // the command line is wrong
    kExitNoInterface = 3,  // no box found
    kExitRefused = 4,      // refused before anything was sent
    kExitNotVerified = 5,  // a write went out but was never read back: the box may hold either
};

struct Options {
    std::optional<double> wait;  // none: the box must be there now; 0: for ever
    bool json = false;
    bool verbose = false;
    // Opens the selected device afresh (production mode meets one box after another).
    std::function<std::unique_ptr<HidBackend>()> backend;
    // The device choice behind backend (--device, --simulate or SWC_DEVICE): list names each box with it.
    std::string deviceChoice;

    // Per command.
    std::string row, press, feature, file;
    bool force = false, dryRun = false, repeat = false, noKeepConfig = false, watch = false, csv = false;
    std::optional<double> seconds;
    std::string out;
    // --headunit: the position in the database's head-unit list, chosen as the window's list does.
    std::optional<int> headunit;
};

struct Io {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    bool errIsTerminal = false;
    // What the command told the user, shared by every copy of this Io.
    struct Told {
        std::vector<std::string> errors;  // each message given on err, without "swcctl: "
        bool barOpen = false;             // a progress bar's line waits for its end
        bool summarized = false;          // out holds the outcome, also of a failure
    };
    std::shared_ptr<Told> told = std::make_shared<Told>();
};

// A message on err (ending a progress bar's line first), kept for the JSON error object.
void Error(const Io& io, const std::string& text);
// Whether out could take everything written so far (a full disk or a closed pipe cannot).
bool OutputIntact(const Io& io);
// Whether out is a pipe or socket whose reader has gone: not an error, only the end of output.
bool ReaderGone(std::FILE* out);
// The end of a command: its exit code, with the output checked. On failure with --json,
// the messages given also go to out as one JSON error object.
int Finish(const Options& o, const Io& io, int code);

using Command = int (*)(const Options&, LoopRuntime&, const Io&);
// The command of that name ("info", "show", ...); null for none.
Command FindCommand(std::string_view name);

int RunInfo(const Options& o, LoopRuntime& loop, const Io& io);
int RunList(const Options& o, LoopRuntime& loop, const Io& io);
int RunShow(const Options& o, LoopRuntime& loop, const Io& io);
int RunHeadunits(const Options& o, LoopRuntime& loop, const Io& io);
int RunSet(const Options& o, LoopRuntime& loop, const Io& io);
int RunReset(const Options& o, LoopRuntime& loop, const Io& io);
int RunBackup(const Options& o, LoopRuntime& loop, const Io& io);
int RunRestore(const Options& o, LoopRuntime& loop, const Io& io);
int RunUpdate(const Options& o, LoopRuntime& loop, const Io& io);
int RunDiag(const Options& o, LoopRuntime& loop, const Io& io);
int RunJ1850(const Options& o, LoopRuntime& loop, const Io& io);
int RunReport(const Options& o, LoopRuntime& loop, const Io& io);

}  // namespace swc::ctl
