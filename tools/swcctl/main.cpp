// swcctl: the SWC interface box from the command line, for scripts, workshops and production.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdlib>
#include <sstream>

#include "Args.h"
#include "Commands.h"
#include "sim/SimBackend.h"
#include "sim/SimOption.h"
#include "version/Version.h"

namespace {

swc::LoopRuntime* interruptible = nullptr;

void OnInterrupt(int) {
    if (interruptible != nullptr) interruptible->Interrupt();
}

// The in-process virtual interface takes swc-emulator's options from SWC_SIM_OPTIONS
// (for example "--usb-timing --vehicle 246").
std::string ApplySimOptions(swc::SimDevice& device, const char* text) {
    if (text == nullptr) return {};
    const swc::SimOptionTable options = swc::AllSimOptions();
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        const swc::SimOption* match = nullptr;
        for (const auto& option : options)
            if (option.name == word) match = &option;
        if (match == nullptr) return "unknown option " + word;
        std::string value;
        if (!match->argName.empty() && !(words >> value)) return word + " needs " + match->argName;
        if (std::string error = match->apply(device, value); !error.empty()) return word + " " + error;
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    using namespace swc::ctl;
    CLI::App app{"The SWC interface box from the command line.", "swcctl"};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("swcctl ") + swc::kVersion, "Print the version and exit");
    app.footer(
        "Exit codes: 0 done (a write: verified), 1 failed, 2 usage, 3 no interface found,\n"
        "4 refused before anything was sent.\n\n"
        "Example:\n"
        "  swcctl --wait=10 show\n"
        "  swcctl --json info");

    Options o;
    std::string device, waitText;
    bool simulate = false;
    app.add_option("--device", device,
                   "Interface: 'sim', 'unix:PATH', or empty for the USB box (default: $SWC_DEVICE)");
    app.add_flag("--simulate", simulate, "Use the built-in virtual interface (same as --device sim)");
    auto* wait = app.add_flag("--wait{0}", waitText,
                              "Wait for a box: for ever, or --wait=SECONDS (default: it must be there now)");
    app.add_flag("--json", o.json,
                 "Machine-readable output (info, show, diag: one object; j1850: one a line)");
    app.add_flag("-v,--verbose", o.verbose, "Status lines of the connection on standard error");

    auto example = [](CLI::App* sub, const std::string& text) { sub->footer("Example:\n  " + text); };
    auto* info = app.add_subcommand("info", "Identification, vehicle, head unit and the stored-data counts");
    example(info, "swcctl --json info");
    auto* show = app.add_subcommand("show", "The button rows: label, short-press and long-press feature");
    example(show, "swcctl show");
    auto* backup = app.add_subcommand("backup", "Write the button configuration to a file");
    backup->add_option("FILE", o.file, "The configuration file to write (*.swc.json)")->required();
    example(backup, "swcctl backup car.swc.json");
    auto* restore =
        app.add_subcommand("restore", "Write a configuration file's rows to the box, then verify");
    restore->add_option("FILE", o.file, "The configuration file to read")->required();
    restore->add_flag("--force", o.force, "Also for another vehicle or head unit");
    restore->add_flag("--dry-run", o.dryRun, "Only print the rows that would change");
    restore->add_flag("--repeat", o.repeat,
                      "Production: with --wait, one box after another until interrupted, then a summary");
    example(restore, "swcctl --wait restore --repeat fleet.swc.json");
    auto* set = app.add_subcommand("set", "Set one press of one row, then write and verify");
    set->add_option("ROW", o.row, "The row's label (any case) or button index, as 'show' prints them")
        ->required();
    set->add_option("PRESS", o.press, "short or long")->required();
    set->add_option("FEATURE", o.feature, "A feature name of the box's head unit (any case) or its id")
        ->required();
    example(set, "swcctl set 'Volume +' long mute");
    auto* reset = app.add_subcommand("reset", "Every shown row to its default, then write and verify");
    example(reset, "swcctl reset");
    auto* update = app.add_subcommand("update", "Update the box's software from an update file");
    update->add_option("FILE", o.file, "The update file (*.flsh)")->required();
    update->add_flag("--no-keep-config", o.noKeepConfig,
                     "Do not put the button configuration back afterwards");
    example(update, "swcctl update firmware.flsh");
    auto* diag = app.add_subcommand("diag", "The decoded diagnostic readings");
    diag->add_flag("--watch", o.watch, "Every 333 ms until interrupted");
    example(diag, "swcctl diag --watch");
    auto* j1850 = app.add_subcommand("j1850", "J1850 bus frames, a line each, until interrupted");
    std::string secondsText;
    j1850->add_option("--seconds", secondsText, "Stop after N seconds")->type_name("N");
    j1850->add_option("--out", o.out, "Write the lines to FILE instead")->type_name("FILE");
    example(j1850, "swcctl j1850 --seconds 10 --out bus.txt");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kExitUsage;
    }

    if (wait->count() > 0) {
        o.wait = ParseSeconds(waitText);
        if (!o.wait) {
            std::fprintf(stderr, "swcctl: --wait takes whole or decimal SECONDS, not '%s'\n",
                         waitText.c_str());
            return kExitUsage;
        }
    }
    if (!secondsText.empty() || j1850->get_option("--seconds")->count() > 0) {
        o.seconds = ParseSeconds(secondsText);
        if (!o.seconds) {
            std::fprintf(stderr, "swcctl: --seconds takes whole or decimal SECONDS, not '%s'\n",
                         secondsText.c_str());
            return kExitUsage;
        }
    }
    if (o.repeat && !o.wait) {
        std::fprintf(stderr, "swcctl: restore --repeat needs --wait\n");
        return kExitUsage;
    }

    std::string deviceSpec;
    if (const char* env = std::getenv(swc::kDeviceEnvironmentVariable)) deviceSpec = env;
    if (!device.empty() || app.get_option("--device")->count() > 0) deviceSpec = device;
    if (simulate) deviceSpec = "sim";
    {
        // Checked once here, so a mistyped device is a usage error and not "no interface".
        swc::DeviceSelection probe = swc::SelectHidBackend(deviceSpec);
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
    o.backend = [deviceSpec] {
        swc::DeviceSelection selection = swc::SelectHidBackend(deviceSpec);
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
    using Command = int (*)(const Options&, swc::LoopRuntime&, const Io&);
    const std::pair<CLI::App*, Command> commands[] = {
        {info, RunInfo},   {show, RunShow},     {backup, RunBackup}, {restore, RunRestore}, {set, RunSet},
        {reset, RunReset}, {update, RunUpdate}, {diag, RunDiag},     {j1850, RunJ1850},
    };
    int code = kExitUsage;
    for (const auto& [sub, run] : commands)
        if (*sub) code = run(o, loop, io);
    interruptible = nullptr;
    return code;
}
