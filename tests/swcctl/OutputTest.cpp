// What a command tells on a terminal and when Ctrl-C comes, in one process on the virtual
// interface.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "flash/FlashFile.h"
#include "link/Hid.h"
#include "sim/SimFlash.h"
#include "support/SimFiles.h"
#include "swcctl/ProductionLine.h"

namespace swc::ctl::test {
namespace {

namespace fs = std::filesystem;

struct Told {
    int code = -1;
    std::string out, err;
};

Told RunCommand(std::shared_ptr<SimDevice> device, Options o,
                int (*command)(const Options&, LoopRuntime&, const Io&), LoopRuntime& loop,
                bool terminal = false) {
    Capture out, err;
    Io io;
    io.out = out.File();
    io.err = err.File();
    io.errIsTerminal = terminal;
    o.backend = [device] { return std::make_unique<SimBackend>(device); };
    Told told;
    told.code = Finish(o, io, command(o, loop, io));
    told.out = out.Text();
    told.err = err.Text();
    return told;
}

TEST(OutputTest, ProgressBarEndsItsLineBeforeAnythingElse) {
    const fs::path file = fs::temp_directory_path() / ("swcctl-bar-" + std::to_string(::getpid()) + ".flsh");
    WriteUpdateFile(file, {2, 0, SimAppInfoBlock("RVT339 updated", "Jan0226")}, PatternCode(3000));
    Options o;
    o.file = file.string();
    o.noKeepConfig = true;
    o.verbose = true;  // status lines come while the bar is up
    // At its own pace: the box's restart after the update takes real time.
    LoopRuntime loop;
    const Told told = RunCommand(std::make_shared<SimDevice>(), o, RunUpdate, loop, true);
    fs::remove(file);
    ASSERT_EQ(told.code, kExitDone) << told.err;
    ASSERT_NE(told.err.find("100%"), std::string::npos) << told.err;
    // Every message starts a line of its own: none is glued to the bar.
    for (auto at = told.err.find("swcctl: "); at != std::string::npos; at = told.err.find("swcctl: ", at + 1))
        EXPECT_TRUE(at == 0 || told.err[at - 1] == '\n') << told.err;
    EXPECT_EQ(told.err.back(), '\n');
}

TEST(OutputTest, CtrlCDuringTheReadEndsInterruptedNotLost) {
    auto box = std::make_shared<SimDevice>();
    LoopRuntime loop(10);
    box->AddHandler(ReadConfig, [&loop](SimDevice&, const SimRequest&) {
        loop.Interrupt();
        return false;
    });
    Options o;
    o.json = true;
    const Told told = RunCommand(box, o, RunShow, loop);
    EXPECT_EQ(told.code, kExitFailed);
    EXPECT_EQ(told.err, "swcctl: interrupted\n");
    EXPECT_EQ(told.out, "{\"error\":\"interrupted\",\"exitCode\":1,\"messages\":[\"interrupted\"]}\n");
}

}  // namespace
}  // namespace swc::ctl::test
