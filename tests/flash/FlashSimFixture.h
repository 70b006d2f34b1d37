#pragma once
// TFlash of the real session on a link to the virtual interface, replies taking the
// session's routing. The supervisor stays out: the link is opened here, and a timeout or
// a lost box reaches only what a test sets.
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "flash/Flash.h"
#include "flash/FlashFile.h"
#include "flash/UpdateCommand.h"
#include "support/SimSessionTest.h"

namespace swc::test {

struct FlashReport {
    std::uint32_t total, position;
    std::int32_t status;
    bool operator==(const FlashReport&) const = default;
};

// The main window's side of the "Update" command.
struct FakeUpdateView : UpdateView {
    void ShowFlashProgress(std::uint32_t total, std::uint32_t position) override {
        progress.push_back({total, position, 0});
        shown = true;
    }
    void HideFlashProgress() override { shown = false; }
    void StartSearching() override { ++searches; }
    std::vector<FlashReport> progress;
    bool shown = false;
    int searches = 0;
};

// Writes an update file holding one code frame; returns its path.
inline std::string WriteCodeFile(const std::string& name, const std::vector<std::uint8_t>& code) {
    const FlashFileFrame frame{.bytes = code};
    const auto file = BuildFlashFile("test", {&frame, 1});
    const std::string path = testing::TempDir() + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return path;
}

// An application of exactly `size` bytes that the virtual interface accepts.
inline std::vector<std::uint8_t> ValidApplication(std::size_t size, std::uint8_t major = 2,
                                                  std::uint8_t minor = 7) {
    std::vector<std::uint8_t> code(size - kSimAppHeaderSize - 4);
    for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<std::uint8_t>(i * 13 + 1);
    SimApplication app{major, minor, SimAppInfoBlock("RVT339 updated", "Jan0226")};
    return SimBuildApplication(app, code);
}

class FlashSimTest : public SimSessionTest {
protected:
    using Bytes = std::vector<std::uint8_t>;

    void SetUp() override {
        SimSessionTest::SetUp();
        flash.ReportHandler = [this](std::uint32_t total, std::uint32_t position, std::int32_t status) {
            reports.push_back({total, position, status});
        };
    }
    // Writes an update file with this code frame and loads it.
    void LoadCode(const Bytes& code) {
        const std::string path = WriteCodeFile("flash_sim_test.flsh", code);
        ASSERT_TRUE(flash.LoadFlashFile(path, dialogs));
        std::remove(path.c_str());
    }

    bool Finished() const { return !reports.empty() && reports.back().status != 0; }
    bool RunToEnd() {
        return runtime.AdvanceUntil([this] { return Finished(); }, 100, 600000);
    }

    TFlash& flash = session->Flash();
    std::vector<FlashReport> reports;
};

}  // namespace swc::test
