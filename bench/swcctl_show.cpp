// `swcctl --simulate show` as a whole process, from start to exit, against the virtual
// interface with USB timing modelled (one report per millisecond each way), beside the
// protocol's floor for the same connect and read, measured in the same run.
//
// usage: bench_swcctl_show [RUNS] (default 5)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "CtlBox.h"
#include "ReadFloor.h"
#include "sim/SimBackend.h"

// Times a child process from spawn to exit, then the same connect inside this process, and prints
// both beside a floor worked out from the simulated device's request list. Each run calls
// RunProcess and then ReadInProcess, and an empty result from either ends the program with exit
// code 1 before any figures are printed. The medians are then held against a target built from the
// floor. Missing that target changes only the printed verdict, as the exit code is still 0.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kTiming = "SWC_SIM_OPTIONS=--usb-timing";

// Start to exit of one swcctl process, in ms; none when it failed.
std::optional<double> RunProcess() {
    // The timing setting goes in first and an inherited SWC_SIM_OPTIONS is left out, so the child
    // sees one value whatever the caller's shell had set.
    std::vector<std::string> env{kTiming};
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "SWC_SIM_OPTIONS=", 16) != 0) env.emplace_back(*e);
    std::vector<char*> envp;
    // The pointers are taken only once env is complete, because a growing vector moves its strings
    // and would leave earlier pointers dangling.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = SWCCTL_PATH, simulate = "--simulate", show = "show";
    char* argv[] = {program.data(), simulate.data(), show.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

    const auto start = Clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto end = Clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// The same connect and read in this process: its time and the floor of its requests.
std::optional<std::pair<double, double>> ReadInProcess() {
    auto device = std::make_shared<swc::SimDevice>();
    device->core.timing = swc::SimTiming::FullSpeedUsb;
    swc::LoopRuntime loop;
    swc::ctl::CtlBox box(std::make_unique<swc::SimBackend>(device), loop,
                         [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    const auto start = Clock::now();
    if (box.Connect(std::nullopt) != swc::ctl::ConnectResult::Ready) return std::nullopt;
    // Read before Close, so the closing is not part of the figure.
    const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    box.Ops().Close();
    return std::pair{elapsed, swc::bench::ReadFloorMs(swc::bench::CountReadTrips(device->Requests()))};
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // With an even count this is the upper of the two middle values: 1, 2, 3, 4 gives 3. The list
    // must not be empty.
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to 1, which keeps the sample lists
    // non-empty for Median.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<double> process, inProcess, floors;
    for (int i = 0; i < runs; ++i) {
        const auto p = RunProcess();
        const auto in = ReadInProcess();
        if (!p || !in) {
            std::fprintf(stderr, "swcctl show did not finish\n");
            return 1;
        }
        process.push_back(*p);
        inProcess.push_back(in->first);
        floors.push_back(in->second);
    }
    const double floor = Median(floors), whole = Median(process);
    // A floor of 200 ms gives a target of 270 ms.
    const double target = 1.10 * floor + 50.0;
    std::printf("swcctl_show: swcctl --simulate show, start to exit, %d runs, USB timing 1 ms per report\n",
                runs);
    std::printf("  process (median)    %9.1f ms (best %.1f, worst %.1f)\n", whole,
                *std::min_element(process.begin(), process.end()),
                *std::max_element(process.begin(), process.end()));
    std::printf("  in process (median) %9.1f ms (connect and read only)\n", Median(inProcess));
    std::printf("  floor               %9.1f ms (2 ms a round trip + read timer waits)\n", floor);
    std::printf("  ratio               %9.3f x floor; target <= 1.10 x floor + 50 ms = %.1f ms: %s\n",
                whole / floor, target, whole <= target ? "met" : "not met");
    return 0;
}
