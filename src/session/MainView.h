#pragma once
// What the session asks of the main window: the window keeps the widgets, the session
// decides what they show.
#include <array>
#include <cstdint>
#include <string>

namespace swc {

enum class Sheet { About, Swc, Diags, J1850, MiscDiags, StoredData };
// Every sheet but "About": each shows something of the box.
inline constexpr std::array kWorkSheets = {Sheet::Swc, Sheet::Diags, Sheet::J1850, Sheet::MiscDiags,
                                           Sheet::StoredData};

// The identification group of the "Diags" page, as one snapshot; empty fields clear it.
struct InterfaceIdentity {
    std::string ucs;  // USB communication name
    std::string pid;  // product id in decimal
    std::string ais;  // application information, or "<None>"
    std::string sv;   // long version text
};

class MainView {
public:
    virtual ~MainView() = default;

    // The log list (Memo1).
    virtual void AppendLog(const std::string& line) = 0;
    virtual int LogLineCount() const = 0;
    virtual void ShowLog() = 0;
    // Debug mode: the log list and its "Clear" button shown.
    virtual void ShowDebugControls() = 0;
    // Normal mode: the log list has no scroll bar.
    virtual void RemoveLogScrollBar() = 0;
    // Debug options were applied: the tool's version turns yellow.
    virtual void MarkDebugOptionsApplied() = 0;
    // The "J1850" option: window and page control 32 pixels taller.
    virtual void GrowForJ1850() = 0;

    virtual void SetSheetVisible(Sheet sheet, bool visible) = 0;
    virtual Sheet CurrentSheet() const = 0;
    virtual void SetCurrentSheet(Sheet sheet) = 0;

    // InterfaceVersionEdit and the identification group.
    virtual void SetInterfaceVersion(const std::string& text) = 0;
    virtual void SetIdentity(const InterfaceIdentity& identity) = 0;

    // The animated search picture (Image1).
    virtual void SetSearchPicture(bool shown) = 0;
    // The progress display of an update: shown at position within 0..total, or hidden.
    virtual void ShowProgress(std::uint32_t total, std::uint32_t position) = 0;
    virtual void HideProgress() = 0;
    virtual void SetUpdateEnabled(bool enabled) = 0;

    // Ends the program from inside a handler; nothing more of the window runs.
    virtual void EndProgram() = 0;
};

// A window that shows nothing: stands in where there is none, and is the base of
// stand-ins that keep only what they need.
class PlainMainView : public MainView {
public:
    void AppendLog(const std::string&) override {}
    int LogLineCount() const override { return 0; }
    void ShowLog() override {}
    void ShowDebugControls() override {}
    void RemoveLogScrollBar() override {}
    void MarkDebugOptionsApplied() override {}
    void GrowForJ1850() override {}
    void SetSheetVisible(Sheet, bool) override {}
    Sheet CurrentSheet() const override { return Sheet::About; }
    void SetCurrentSheet(Sheet) override {}
    void SetInterfaceVersion(const std::string&) override {}
    void SetIdentity(const InterfaceIdentity&) override {}
    void SetSearchPicture(bool) override {}
    void ShowProgress(std::uint32_t, std::uint32_t) override {}
    void HideProgress() override {}
    void SetUpdateEnabled(bool) override {}
    void EndProgram() override {}
};

}  // namespace swc
