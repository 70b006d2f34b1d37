/*
 * Replays scripted answers to dialogs and collects log lines for tests to inspect. ShowMessage and
 * ConfirmTable take from the same answers queue, and the three file choosers share the files
 * queue, so a script must list entries in the order the dialogs appear. DebugLogCapture swaps
 * itself in as the log sink and puts the earlier one back when it goes.
 */
#include "support/Fakes.h"

#include <algorithm>

namespace swc::test {

MsgResult ScriptedDialogs::ShowMessage(const std::string& text, MsgKind kind, MsgButtons buttons) {
    shown.push_back({text, kind, buttons});
    if (!answers.empty()) {
        MsgResult r = answers.front();
        answers.pop_front();
        return r;
    }
    return buttons == MsgButtons::AbortRetry ? MsgResult::Retry
           : buttons == MsgButtons::YesNo    ? MsgResult::Yes
                                             : MsgResult::Ok;
}

bool ScriptedDialogs::ConfirmTable(const std::string& question, const std::vector<std::string>& columns,
                                   const std::vector<std::vector<std::string>>& rows) {
    tables.push_back({question, columns, rows});
    if (answers.empty()) return true;
    const MsgResult r = answers.front();
    answers.pop_front();
    // Any scripted answer but Yes refuses the table, even Ok; an empty script accepts it.
    return r == MsgResult::Yes;
}

std::optional<std::string> ScriptedDialogs::OpenFile(const std::string& title, const std::string& filter) {
    fileTitles.push_back(title + "|" + filter);
    // An empty script acts like a cancelled chooser, the same as a queued nullopt.
    if (files.empty()) return std::nullopt;
    auto f = files.front();
    files.pop_front();
    return f;
}

std::optional<std::string> ScriptedDialogs::SaveFile(const std::string& title, const std::string& filter) {
    return OpenFile(title, filter);
}

std::optional<std::string> ScriptedDialogs::SaveFileAs(const std::string& title, const std::string& filter,
                                                       const std::string& suggestedName) {
    suggestedNames.push_back(suggestedName);
    return OpenFile(title, filter);
}

std::vector<std::string> ScriptedDialogs::Texts() const {
    std::vector<std::string> out;
    for (const auto& m : shown) out.push_back(m.text);
    return out;
}

bool MemoryAppLog::Contains(const std::string& line) const { return Count(line) > 0; }

int MemoryAppLog::Count(const std::string& line) const {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

DebugLogCapture::DebugLogCapture() {
    // The sink holds this object's address, so captures that overlap must end in reverse order, or
    // a restored sink would point to a destroyed one.
    previous_ = SetDebugLogSink([this](std::string_view line) {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    });
}

DebugLogCapture::~DebugLogCapture() { SetDebugLogSink(std::move(previous_)); }

std::vector<std::string> DebugLogCapture::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

// Takes no lock itself, because Count locks the same non-recursive mutex.
bool DebugLogCapture::Contains(const std::string& line) const { return Count(line) > 0; }

int DebugLogCapture::Count(const std::string& line) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(lines_.begin(), lines_.end(), line));
}

void DebugLogCapture::Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

}  // namespace swc::test
