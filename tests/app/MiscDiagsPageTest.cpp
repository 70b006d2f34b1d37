#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <optional>
#include <vector>

#include "app/MiscDiagsPage.h"
#include "core/ManualRuntime.h"
#include "link/Hid.h"
#include "link/HidTransport.h"
#include "sim/SimBackend.h"
#include "support/Fakes.h"

namespace swc {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The page as the user sees it, written out rather than taken from the table the page is
// built from: each button's place, caption, the command and payload its press sends, and
// for the assert buttons the release byte of the second press. Listed in the order the
// test presses them: reads first, and the application erased and started last.
struct Button {
    int tag;
    const char* name;
    int x, y;
    const char* caption;
    std::uint8_t command;
    Bytes payload;
    const char* captionAfter;
    int release = -1;
};
const Bytes kGuard = [] {
    const char text[] = "ZQ-BOOT:UNLOCK-FLASH-WRITE/ERASE#1";
    return Bytes(std::begin(text), std::end(text));
}();
const Button kButtons[] = {
    {1, "Button1", 331, 217, "Enable Flash Programming", 0x02, kGuard, "Enable Flash Programming"},
    {3, "Button3", 331, 295, "Read Application Id - 1", 0x05, {0x00}, "Read Application Id - 1"},
    {13, "Button6", 331, 334, "Read Application Id - 2", 0x05, {0x01}, "Read Application Id - 2"},
    {4, "Button4", 331, 373, "CRC Check", 0x09, Bytes(13, 0), "CRC Check"},
    {8, "Button8", 490, 217, "Assert ACC", 0x0E, {0x01}, "Release ACC", 0x11},
    {9, "Button9", 490, 256, "Assert ILL", 0x0E, {0x02}, "Release ILL", 0x12},
    {10, "Button10", 490, 295, "Assert PBrake", 0x0E, {0x03}, "Release PBrake", 0x13},
    {11, "Button11", 490, 334, "Assert Speed", 0x0E, {0x04}, "Release Speed", 0x14},
    {12, "Button12", 490, 373, "Assert Reverse", 0x0E, {0x05}, "Release Reverse", 0x15},
    {7, "Button7", 490, 412, "Data Flash Erase", 0x0E, {0x50}, "Data Flash Erase"},
    {2, "Button2", 331, 256, "Erase Application Flash", 0x03, {0x00}, "Erase Application Flash"},
    {5, "Button5", 331, 412, "Start App", 0x07, {}, "Start App"},
};

// Each button sends its own command to a box, and the assert buttons turn into release
// buttons and back.
TEST(MiscDiagsPageTest, EachButtonSendsItsCommand) {
    ManualRuntime runtime;
    auto box = std::make_shared<SimDevice>();
    THID link(runtime, std::make_unique<SimBackend>(box));
    test::ScriptedDialogs dialogs;
    TServiceCommands service(link, dialogs);
    QWidget sheet;
    MiscDiagsPage page(&sheet, service);
    ASSERT_TRUE(link.OpenDevice(kVendorId, kProductId));
    link.OnDataReceived = [&] { service.ServiceReply(link.GetReceivedData()); };
    auto button = [&](const char* name) { return sheet.findChild<QPushButton*>(QString::fromLatin1(name)); };

    // Presses a button and waits until the box's answer has been handled (or the box
    // went, as it does when it starts its application); the request the box saw.
    auto press = [&](const char* name) -> std::optional<SimFrame> {
        const std::size_t before = box->Requests().size();
        QTest::mouseClick(button(name), Qt::LeftButton);
        const bool answered = runtime.RunUntil([&] {
            const bool quiet = !link.IsOpen() || link.GetHIDState() == Idle;
            return box->Requests().size() > before && quiet && runtime.PendingPosts() == 0;
        });
        if (!answered) return std::nullopt;
        return box->Requests().back();
    };
    for (const Button& b : kButtons) {
        SCOPED_TRACE(b.caption);
        auto sent = press(b.name);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->command, b.command);
        EXPECT_EQ(sent->payload, b.payload);
        EXPECT_EQ(button(b.name)->text(), b.captionAfter);
        if (b.release < 0) continue;
        sent = press(b.name);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->payload, Bytes{static_cast<std::uint8_t>(b.release)});
        EXPECT_EQ(button(b.name)->text(), b.caption);
    }
    EXPECT_EQ(dialogs.Texts(), (std::vector<std::string>{"RVT339 SWC interface", "1.2", "OK!"}));
    link.CloseDevice();
}

TEST(MiscDiagsPageTest, TwelveButtonsToggleThroughTheCore) {
    ManualRuntime runtime;
    THID link(runtime, nullptr);  // never opened: the first request is accepted, then it stays busy
    test::ScriptedDialogs dialogs;
    TServiceCommands service(link, dialogs);
    QWidget sheet;
    sheet.resize(974, 660);
    MiscDiagsPage page(&sheet, service);
    sheet.show();

    ASSERT_EQ(page.Buttons.size(), 12u);
    for (const Button& b : kButtons) {
        QPushButton* button = sheet.findChild<QPushButton*>(QString::fromLatin1(b.name));
        ASSERT_NE(button, nullptr) << b.name;
        EXPECT_EQ(button->geometry(), QRect(b.x, b.y, 153, 33)) << b.name;
        EXPECT_EQ(button->text(), b.caption);
        EXPECT_EQ(button->property("tag").toInt(), b.tag);
    }

    QPushButton* acc = sheet.findChild<QPushButton*>(QStringLiteral("Button8"));
    QTest::mouseClick(acc, Qt::LeftButton);
    EXPECT_EQ(acc->text(), "Release ACC");
    EXPECT_EQ(service.ServiceTag(), 8);

    // The link now waits for an answer: refused, the caption stays.
    QTest::mouseClick(acc, Qt::LeftButton);
    EXPECT_EQ(acc->text(), "Release ACC");
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"FAIL! Try again!"});

    page.miscDiagsBtns(&sheet);  // not a button: nothing
    EXPECT_EQ(dialogs.shown.size(), 1u);
}

}  // namespace
}  // namespace swc
