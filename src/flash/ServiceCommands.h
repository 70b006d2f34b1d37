#pragma once
// The service commands of the "Misc Diags" page, without the widgets.
#include <array>
#include <cstdint>
#include <string>

#include "core/Dialogs.h"
#include "link/Hid.h"

namespace swc {

struct ServiceButton {
    int tag;
    const char* name;
    int x, y;
    const char* caption;  // at start
};
constexpr int kServiceButtonWidth = 153;
constexpr int kServiceButtonHeight = 33;

// The twelve buttons in page order (no button has tag 6).
constexpr std::array<ServiceButton, 12> kServiceButtons = {{
    {1, "Button1", 331, 217, "Enable Flash Programming"},
    {2, "Button2", 331, 256, "Erase Application Flash"},
    {3, "Button3", 331, 295, "Read Application Id - 1"},
    {13, "Button6", 331, 334, "Read Application Id - 2"},
    {4, "Button4", 331, 373, "CRC Check"},
    {5, "Button5", 331, 412, "Start App"},
    {8, "Button8", 490, 217, "Assert ACC"},
    {9, "Button9", 490, 256, "Assert ILL"},
    {10, "Button10", 490, 295, "Assert PBrake"},
    {11, "Button11", 490, 334, "Assert Speed"},
    {12, "Button12", 490, 373, "Assert Reverse"},
    {7, "Button7", 490, 412, "Data Flash Erase"},
}};

// What a link too busy to take a command shows.
inline constexpr const char* kServiceRefusedText = "FAIL! Try again!";

// What the last command came to, as far as this page can tell: whether it went out, whether
// the box's answer says it failed, and the texts of the message boxes it showed.
struct ServiceAnswer {
    bool sent = false;
    bool failed = false;
    std::string text;
};

class TServiceCommands {
public:
    TServiceCommands(THID& link, Dialogs& dialogs);
    ~TServiceCommands();
    TServiceCommands(const TServiceCommands&) = delete;
    TServiceCommands& operator=(const TServiceCommands&) = delete;

    // Click handler shared by the twelve buttons; tag is the clicked button's.
    void miscDiagsBtns(int tag);
    // Reply handler: sees every Reply before TFlash does.
    void ServiceReply(const ReceivedData& reply);

    std::int32_t ServiceTag() const { return serviceTag_; }
    // The last command's, since its button was clicked.
    const ServiceAnswer& LastAnswer() const { return answer_; }
    // The button's current caption (an assert button turns into its release button and back);
    // empty for an unknown tag.
    std::string Caption(int tag) const;

private:
    void Toggle(std::size_t button, std::uint8_t signal);
    void Refused();
    void Show(const std::string& text, MsgKind kind);

    THID& link_;
    Dialogs& dialogs_;
    std::int32_t serviceTag_ = 0;
    ServiceAnswer answer_;
    std::array<std::string, kServiceButtons.size()> captions_;
};

}  // namespace swc
