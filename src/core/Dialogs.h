#pragma once
// Modal message boxes and file choosers, so the core can ask the user without a toolkit.
#include <optional>
#include <string>

namespace swc {

enum class MsgKind { Plain, Information, Warning, Error };
enum class MsgButtons { Ok, AbortRetry };
enum class MsgResult { Ok, Abort, Retry };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Shows a modal box and returns the button pressed.
    virtual MsgResult ShowMessage(const std::string& text, MsgKind kind,
                                  MsgButtons buttons = MsgButtons::Ok) = 0;
    // filter in Qt form, e.g. "Update files (*.flsh)"; empty for none. No value when cancelled.
    virtual std::optional<std::string> OpenFile(const std::string& title, const std::string& filter) = 0;
    virtual std::optional<std::string> SaveFile(const std::string& title, const std::string& filter) = 0;
};

}  // namespace swc
