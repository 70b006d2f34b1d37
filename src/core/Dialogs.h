#pragma once
// Modal message boxes and file choosers, so the core can ask the user without a toolkit.
#include <optional>
#include <string>
#include <vector>

namespace swc {

enum class MsgKind { Plain, Information, Warning, Error };
enum class MsgButtons { Ok, AbortRetry, YesNo };
enum class MsgResult { Ok, Abort, Retry, Yes, No };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Shows a modal box and returns the button pressed.
    virtual MsgResult ShowMessage(const std::string& text, MsgKind kind,
                                  MsgButtons buttons = MsgButtons::Ok) = 0;
    // filter in Qt form, e.g. "Update files (*.flsh)"; empty for none. No value when cancelled.
    virtual std::optional<std::string> OpenFile(const std::string& title, const std::string& filter) = 0;
    virtual std::optional<std::string> SaveFile(const std::string& title, const std::string& filter) = 0;
    // SaveFile starting with a suggested file name; a port without a way to suggest one ignores it.
    virtual std::optional<std::string> SaveFileAs(const std::string& title, const std::string& filter,
                                                  const std::string& /*suggestedName*/) {
        return SaveFile(title, filter);
    }
    // Shows a table (one string per column in each row) under a question; true to go on.
    // Without a table widget of its own, a port asks with the rows as lines of text.
    virtual bool ConfirmTable(const std::string& question, const std::vector<std::string>& columns,
                              const std::vector<std::vector<std::string>>& rows) {
        std::string text = question + "\n";
        for (const auto& row : rows) {
            text += "\n";
            for (std::size_t c = 0; c < row.size(); ++c)
                text += (c == 0 ? "" : " | ") + (c < columns.size() ? columns[c] + ": " : "") + row[c];
        }
        return ShowMessage(text, MsgKind::Plain, MsgButtons::YesNo) == MsgResult::Yes;
    }
};

}  // namespace swc
