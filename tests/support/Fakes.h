#pragma once
// Test doubles of the core ports.
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/AppLog.h"
#include "core/DebugLog.h"
#include "core/Dialogs.h"

namespace swc::test {

struct ShownMessage {
    std::string text;
    MsgKind kind;
    MsgButtons buttons;
};

// Records every box; answers from a script (default: Ok, Retry for Abort/Retry, Yes for Yes/No).
class ScriptedDialogs : public Dialogs {
public:
    MsgResult ShowMessage(const std::string& text, MsgKind kind, MsgButtons buttons) override;
    std::optional<std::string> OpenFile(const std::string& title, const std::string& filter) override;
    std::optional<std::string> SaveFile(const std::string& title, const std::string& filter) override;
    std::optional<std::string> SaveFileAs(const std::string& title, const std::string& filter,
                                          const std::string& suggestedName) override;
    // Recorded in tables; answered from answers (Yes goes on, anything else does not).
    bool ConfirmTable(const std::string& question, const std::vector<std::string>& columns,
                      const std::vector<std::vector<std::string>>& rows) override;

    std::vector<ShownMessage> shown;
    std::deque<MsgResult> answers;                 // consumed by ShowMessage
    std::deque<std::optional<std::string>> files;  // consumed by OpenFile/SaveFile
    std::vector<std::string> fileTitles;           // "title|filter" of each chooser shown
    std::vector<std::string> suggestedNames;       // of each SaveFileAs
    std::vector<std::string> Texts() const;

    struct ShownTable {
        std::string question;
        std::vector<std::string> columns;
        std::vector<std::vector<std::string>> rows;
    };
    std::vector<ShownTable> tables;
};

// Collects AppendLog lines; DebugEnabled follows debugMode and mask as the main window does.
class MemoryAppLog : public AppLog {
public:
    void AppendLog(const std::string& line) override { lines.push_back(line); }
    bool DebugEnabled(std::int32_t m) const override { return debugMode && (mask & m) != 0; }
    bool Contains(const std::string& line) const;
    int Count(const std::string& line) const;

    std::vector<std::string> lines;
    bool debugMode = true;
    std::int32_t mask = kDebugAll;
};

// Installs itself as the DebugLog sink for its lifetime and keeps the lines (thread-safe).
class DebugLogCapture {
public:
    DebugLogCapture();
    ~DebugLogCapture();
    std::vector<std::string> Lines() const;
    bool Contains(const std::string& line) const;
    int Count(const std::string& line) const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    DebugLogSink previous_;
};

}  // namespace swc::test
