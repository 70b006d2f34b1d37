#pragma once
// What a command is asked to do (the parsed command line) and the exit codes it ends with.
#include <functional>
#include <memory>
#include <optional>
#include <string>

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

}  // namespace swc::ctl
