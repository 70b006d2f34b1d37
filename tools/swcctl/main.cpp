// swcctl: the SWC interface box from the command line, for scripts, workshops and production.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>

#include "CommandLine.h"
#include "Commands.h"
#include "report/ReportBox.h"
#include "sim/SimBackend.h"
#include "sim/SimOption.h"

namespace {

swc::LoopRuntime* interruptible = nullptr;

void OnInterrupt(int) {
    if (interruptible != nullptr) interruptible->Interrupt();
}

// The in-process virtual interface takes swc-emulator's options from SWC_SIM_OPTIONS
// (for example "--usb-timing --vehicle 246").
std::string ApplySimOptions(swc::SimDevice& device, const char* text) {
    if (text == nullptr) return {};
    std::istringstream words(text);
    return swc::ApplySimOptions(device, {std::istream_iterator<std::string>(words), {}});
}

}  // namespace

int main(int argc, char** argv) {
    using namespace swc::ctl;
    // A reader that goes away must not kill the program in the middle of a write to the box:
    // the write fails with EPIPE instead, and the command ends as it would have (Finish).
    std::signal(SIGPIPE, SIG_IGN);
    CommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc),
                                        std::getenv(swc::kDeviceEnvironmentVariable), std::cout, std::cerr);
    std::cout.flush();
    if (line.exit) return std::cout.good() || ReaderGone(stdout) ? *line.exit : kExitFailed;
    Options& o = line.options;
    const std::string deviceChoice = line.deviceChoice;
    std::optional<std::string> shownReport;  // what a report standing in for the box is
    {
        // Checked once here, so a mistyped device is a usage error and not "no interface".
        swc::report::ReportSelection chosen = swc::report::SelectDevice(deviceChoice);
        swc::DeviceSelection& probe = chosen.device;
        if (chosen.report) shownReport = swc::report::ReportShownText(*chosen.report);
        if (!probe.backend) {
            std::fprintf(stderr, "swcctl: %s\n", probe.error.c_str());
            return kExitUsage;
        }
        if (probe.sim) {
            if (std::string error = ApplySimOptions(*probe.sim, std::getenv("SWC_SIM_OPTIONS"));
                !error.empty()) {
                std::fprintf(stderr, "swcctl: SWC_SIM_OPTIONS: %s\n", error.c_str());
                return kExitUsage;
            }
        }
    }
    o.deviceChoice = deviceChoice;
    o.backend = [deviceChoice] {
        swc::DeviceSelection selection = swc::report::SelectDevice(deviceChoice).device;
        if (selection.sim) ApplySimOptions(*selection.sim, std::getenv("SWC_SIM_OPTIONS"));
        return std::move(selection.backend);
    };

    swc::LoopRuntime loop;
    interruptible = &loop;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    Io io;
    io.errIsTerminal = ::isatty(STDERR_FILENO) != 0;
    // Whoever reads the output must not take a report for a box on the desk.
    if (shownReport) Note(io, *shownReport);
    const Command run = FindCommand(line.command);
    const int code = run != nullptr ? Finish(o, io, run(o, loop, io)) : kExitUsage;
    interruptible = nullptr;
    return code;
}
