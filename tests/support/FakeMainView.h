#pragma once
// A window for the session that records what it was told, as TMainFrm would show it.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "session/MainView.h"
#include "support/Fakes.h"

namespace swc::test {

class FakeMainView : public MainView {
public:
    void AppendLog(const std::string& line) override { log.lines.push_back(line); }
    int LogLineCount() const override { return static_cast<int>(log.lines.size()); }
    void ShowLog() override { logShown = true; }
    void ShowDebugControls() override { logShown = clearShown = true; }
    void RemoveLogScrollBar() override { logScrollBar = false; }
    void MarkDebugOptionsApplied() override { optionsMarked = true; }
    void GrowForJ1850() override { extraHeight += 32; }
    void SetSheetVisible(Sheet sheet, bool visible) override {
        visibleSheets[sheet] = visible;
        if (sheet == Sheet::Swc && visible) ++swcShows;
        // Like a tab control: hiding the current tab moves to the first visible one.
        if (!visible && current == sheet) current = Sheet::About;
    }
    Sheet CurrentSheet() const override { return current; }
    void SetCurrentSheet(Sheet sheet) override { current = sheet; }
    void SetInterfaceVersion(const std::string& text) override { interfaceVersion = text; }
    void SetIdentity(const InterfaceIdentity& id) override { identity = id; }
    void SetSearchPicture(bool shown) override { searchPicture = shown; }
    void ShowProgress(std::uint32_t total, std::uint32_t position) override {
        progressShown = true;
        progress.push_back({total, position});
        if (onProgress) onProgress();
    }
    void HideProgress() override { progressShown = false; }
    void SetUpdateEnabled(bool enabled) override { updateEnabled = enabled; }
    void EndProgram() override { ++ended; }

    bool SheetVisible(Sheet sheet) const {
        const auto it = visibleSheets.find(sheet);
        return sheet == Sheet::About || (it != visibleSheets.end() && it->second);
    }

    // The lines as the log list holds them; the session filters debug lines itself.
    MemoryAppLog log;
    bool logShown = false;
    bool clearShown = false;
    bool logScrollBar = true;
    bool optionsMarked = false;
    int extraHeight = 0;
    std::map<Sheet, bool> visibleSheets;
    int swcShows = 0;  // times the "SWC" tab was shown
    Sheet current = Sheet::About;
    std::string interfaceVersion;
    InterfaceIdentity identity;
    bool searchPicture = true;  // shown with the window
    bool progressShown = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> progress;
    std::function<void()> onProgress;  // runs after each progress step is recorded
    bool updateEnabled = false;
    int ended = 0;
};

}  // namespace swc::test
