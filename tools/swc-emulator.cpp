// swc-emulator: serves the virtual interface on a Unix socket until stopped.
//   swc-emulator --listen PATH [options]
// SIGUSR1 unplugs the device, SIGUSR2 plugs it in again; SIGINT or SIGTERM stop.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "sim/SimDevice.h"
#include "sim/SimOption.h"
#include "sim/SimSocketServer.h"

namespace {

// The rows after the fixed text come from the table main matches arguments against, so a new table
// entry appears here by itself. --listen and --help are handled by main outside that table and
// therefore stand in the literal text.
void PrintHelp(const swc::SimOptionTable& options) {
    std::printf(
        "Usage: swc-emulator --listen PATH [options]\n"
        "Serves the virtual steering-wheel-control interface on the Unix socket PATH.\n"
        "SIGUSR1 unplugs the interface, SIGUSR2 plugs it in again, SIGINT/SIGTERM stop.\n\n"
        "  --listen PATH                socket to serve on (required)\n"
        "  --help                       this text\n");
    for (const auto& option : options) {
        std::string left = option.name + (option.argName.empty() ? "" : " " + option.argName);
        std::printf("  %-28s %s\n", left.c_str(), option.help.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const swc::SimOptionTable options = swc::AllSimOptions();
    auto device = std::make_shared<swc::SimDevice>();
    std::string path;

    // Options act on the device at once, in the order typed, before anything is served. An error
    // or --help further along ends the program with the earlier options already applied to a
    // device that is then dropped.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            PrintHelp(options);
            return 0;
        }
        if (arg == "--listen") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "swc-emulator: --listen needs a PATH\n");
                return 2;
            }
            // The extra step over i consumes PATH whatever it looks like, even with leading
            // dashes. When --listen is repeated, the last one wins.
            path = argv[++i];
            continue;
        }
        const swc::SimOption* match = nullptr;
        for (const auto& option : options)
            if (option.name == arg) match = &option;
        if (match == nullptr) {
            std::fprintf(stderr, "swc-emulator: unknown option %s (see --help)\n", argv[i]);
            return 2;
        }
        std::string value;
        // An empty argName marks an option without a value; apply then gets an empty string and
        // the next word is parsed as an option of its own.
        if (!match->argName.empty()) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "swc-emulator: %s needs %s\n", argv[i], match->argName.c_str());
                return 2;
            }
            value = argv[++i];
        }
        // An empty result means success; otherwise it is the rest of the sentence printed behind
        // the option's name.
        const std::string error = match->apply(*device, value);
        if (!error.empty()) {
            std::fprintf(stderr, "swc-emulator: %s %s\n", match->name.c_str(), error.c_str());
            return 2;
        }
    }
    if (path.empty()) {
        std::fprintf(stderr, "swc-emulator: --listen PATH is required (see --help)\n");
        return 2;
    }

    // Signals are taken by one thread with sigwait, so their handling may lock the device.
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2}) sigaddset(&signals, s);
    // This has to come before any thread starts, because a new thread inherits the mask. A thread
    // with SIGUSR1 unblocked could receive it with the default action, which ends the process.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    swc::SimSocketServer server(device, path);
    std::string error;
    if (!server.Listen(error)) {
        std::fprintf(stderr, "swc-emulator: %s\n", error.c_str());
        return 1;
    }
    std::printf("swc-emulator: listening on %s\n", path.c_str());
    // Into a pipe or file stdout is block buffered, so without the flush a script waiting for this
    // line would not see it while the server runs.
    std::fflush(stdout);

    // The lambda refers to signals, device and server on main's stack, so the thread must be
    // joined before main returns.
    std::thread signalThread([&] {
        for (;;) {
            int s = 0;
            if (sigwait(&signals, &s) != 0) continue;
            if (s == SIGUSR1) {
                device->Unplug();
            } else if (s == SIGUSR2) {
                device->Replug();
            } else {
                server.Stop();
                return;
            }
            server.Poke();
        }
    });
    server.Run();
    // Run ends only on a stop signal or a failed re-listen; release the signal thread.
    pthread_kill(signalThread.native_handle(), SIGTERM);
    // If Run ended by itself, the thread still sits in sigwait; the SIGTERM sent to it takes the
    // stop branch and lets this join finish.
    signalThread.join();
    return 0;
}
