#pragma once
// The window's views as plain data, for the shared operations that run the session without
// a window: the status lines go to a sink, message boxes become messages, the "SWC" page is
// kept as rows. There is no write dialog: the session's events say how a write ended.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Dialogs.h"
#include "diag/DiagRecording.h"
#include "diag/Diags.h"
#include "flash/UpdateCommand.h"
#include "session/MainView.h"
#include "swc/Swc.h"

namespace swc::headless {

using Lines = std::function<void(const std::string&)>;
using Messages = std::function<void(const std::string&, MsgKind)>;

// The main window as the session sees it: status lines to the caller's sink, the rest
// kept only where an operation needs it.
class Window : public PlainMainView {
public:
    explicit Window(Lines& sink) : sink_(sink) {}
    void AppendLog(const std::string& line) override {
        ++lines_;
        if (sink_) sink_(line);
    }
    int LogLineCount() const override { return lines_; }
    void SetSheetVisible(Sheet sheet, bool visible) override {
        sheets[static_cast<std::size_t>(sheet)] = visible;
    }
    void ShowProgress(std::uint32_t total, std::uint32_t position) override {
        if (progress) progress(total, position);
    }
    void EndProgram() override { ended = true; }

    // The pages the window would show, by Sheet.
    std::array<bool, kWorkSheets.size() + 1> sheets{};
    bool ended = false;
    std::function<void(std::uint32_t, std::uint32_t)> progress;

private:
    Lines& sink_;
    int lines_ = 0;
};

// Boxes become messages. Questions were asked before the operation, and the plans carry
// their consents, so a question that still comes is nobody's Yes. The update's file
// chooser answers with the file the caller named.
class MessageDialogs : public Dialogs {
public:
    explicit MessageDialogs(Messages show) : show_(std::move(show)) {}
    MsgResult ShowMessage(const std::string& original, MsgKind kind, MsgButtons buttons) override {
        const std::string text = map ? map(original) : original;
        last = text;
        switch (buttons) {
            case MsgButtons::Ok:
                if (!quiet) show_(text, kind);
                return MsgResult::Ok;
            case MsgButtons::AbortRetry:
                if (!quiet) show_(text, kind);
                return MsgResult::Abort;
            case MsgButtons::YesNo:
                break;
        }
        return MsgResult::No;
    }
    bool ConfirmTable(const std::string&, const std::vector<std::string>&,
                      const std::vector<std::vector<std::string>>&) override {
        return false;
    }
    std::optional<std::string> OpenFile(const std::string&, const std::string&) override { return openPath; }
    std::optional<std::string> SaveFile(const std::string&, const std::string&) override { return {}; }

    void Begin(bool silent) {
        quiet = silent;
        last.clear();
    }

    // The last box, for the update file's check: the loader's own box says more.
    std::string last;
    std::optional<std::string> openPath;
    bool quiet = false;
    // Every text passes through it first (tests reword them all).
    std::function<std::string(const std::string&)> map;

private:
    Messages show_;
};

// The "SWC" page as plain data.
class Page : public SwcView {
public:
    struct Row {
        std::vector<std::string> items;
        int selection = -1;
        bool visible = false;
    };

    void SetRowItems(int row, const std::vector<std::string>& items) override {
        rows[Index(row)].items = items;
    }
    void SetRowSelection(int row, int index) override { rows[Index(row)].selection = index; }
    int RowSelection(int row) const override { return rows[Index(row)].selection; }
    void SetRowVisible(int row, bool visible) override { rows[Index(row)].visible = visible; }
    void SetLabelCaption(int label, const std::string& caption) override { labels[Label(label)] = caption; }
    void SetLabelVisible(int label, bool visible) override { labelVisible[Label(label)] = visible; }
    void SetVehicleText(const std::string& text) override { vehicleText = text; }
    void SetHeadunitItems(const std::vector<std::string>& names) override { headunits = names; }
    void SetHeadunitSelection(int index) override { headunit = index; }
    int HeadunitSelection() const override { return headunit; }
    void SetVehicleWarningVisible(bool visible) override { vehicleWarning = visible; }
    void SetHeadunitWarningVisible(bool visible) override { headunitWarning = visible; }

    void Clear() { *this = Page(); }
    // The choices as the page shown holds them: there the user makes them.
    void TakeChoices(const SwcView& shown) {
        for (int r = 0; r < kSwcRowCount; ++r) rows[Index(r)].selection = shown.RowSelection(r);
        headunit = shown.HeadunitSelection();
    }

    std::string SelectedText(int row) const {
        const Row& r = rows[Index(row)];
        if (!r.visible || r.selection < 0 || static_cast<std::size_t>(r.selection) >= r.items.size())
            return {};
        return r.items[static_cast<std::size_t>(r.selection)];
    }

    std::array<Row, kSwcRowCount> rows{};
    std::array<std::string, kSwcLabelCount> labels{};
    std::array<bool, kSwcLabelCount> labelVisible{};
    std::vector<std::string> headunits;
    int headunit = -1;
    std::string vehicleText;
    // The page's "!" beside an unknown vehicle or head unit.
    bool vehicleWarning = false;
    bool headunitWarning = false;

private:
    static std::size_t Index(int row) {
        return static_cast<std::size_t>(std::clamp(row, 0, kSwcRowCount - 1));
    }
    static std::size_t Label(int label) {
        return static_cast<std::size_t>(std::clamp(label, 0, kSwcLabelCount - 1));
    }
};

// The "Diags" page: every reading recorded, then passed on.
class Readings : public DiagsView {
public:
    void ShowReadings(const DiagReadings& readings) override {
        recording.Add(readings.payload, clock());
        if (onReadings) onReadings(readings);
    }
    std::function<void(const DiagReadings&)> onReadings;
    DiagRecording recording;
    std::function<DiagStamp()> clock = DiagStampNow;
};

}  // namespace swc::headless
