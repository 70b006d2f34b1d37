#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <optional>
#include <vector>

#include "MainFixture.h"
#include "app/MiscDiagsPage.h"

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
    const char* shown = "";  // what the message boxes of the press say
    ServiceResult result = ServiceResult::Answered;
};
const Bytes kGuard = [] {
    const char text[] = "ZQ-BOOT:UNLOCK-FLASH-WRITE/ERASE#1";
    return Bytes(std::begin(text), std::end(text));
}();
const Button kButtons[] = {
    {1, "Button1", 331, 217, "Enable Flash Programming", 0x02, kGuard, "Enable Flash Programming"},
    {3,
     "Button3",
     331,
     295,
     "Read Application Id - 1",
     0x05,
     {0x00},
     "Read Application Id - 1",
     -1,
     "RVT339 SWC interface"},
    {13, "Button6", 331, 334, "Read Application Id - 2", 0x05, {0x01}, "Read Application Id - 2", -1, "1.2"},
    {4, "Button4", 331, 373, "CRC Check", 0x09, Bytes(13, 0), "CRC Check", -1, "OK!"},
    {8, "Button8", 490, 217, "Assert ACC", 0x0E, {0x01}, "Release ACC", 0x11},
    {9, "Button9", 490, 256, "Assert ILL", 0x0E, {0x02}, "Release ILL", 0x12},
    {10, "Button10", 490, 295, "Assert PBrake", 0x0E, {0x03}, "Release PBrake", 0x13},
    {11, "Button11", 490, 334, "Assert Speed", 0x0E, {0x04}, "Release Speed", 0x14},
    {12, "Button12", 490, 373, "Assert Reverse", 0x0E, {0x05}, "Release Reverse", 0x15},
    {7, "Button7", 490, 412, "Data Flash Erase", 0x0E, {0x50}, "Data Flash Erase"},
    {2, "Button2", 331, 256, "Erase Application Flash", 0x03, {0x00}, "Erase Application Flash"},
    // The box restarts into its application: it goes before it answers.
    {5, "Button5", 331, 412, "Start App", 0x07, {}, "Start App", -1, "", ServiceResult::Gone},
};

// The window in service mode with the "Misc Diags" page, on a box.
class MiscDiagsPageTest : public test::MainFrmFixture {
protected:
    void SetUp() override {
        Make({"jqyxwbpr", "0", "16"});
        Connect();
        page = dynamic_cast<MiscDiagsPage*>(frm->SheetMiscDiags->findChild<QWidget*>("MiscDiagsPage"));
        ASSERT_NE(page, nullptr);
    }
    QPushButton* ButtonNamed(const char* name) const {
        return frm->SheetMiscDiags->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    bool AllEnabled(bool enabled) const {
        return std::all_of(page->Buttons.begin(), page->Buttons.end(),
                           [enabled](const QPushButton* b) { return b->isEnabled() == enabled; });
    }
    // Presses a button and waits for the outcome of its command; no button is offered
    // until it has come. What the message boxes said for it, joined as the outcome's text is.
    std::optional<std::string> Press(const char* name) {
        const std::size_t shownBefore = dialogs.shown.size();
        QTest::mouseClick(ButtonNamed(name), Qt::LeftButton);
        EXPECT_TRUE(AllEnabled(false)) << name;
        if (!DriveUntil([&] { return page->LastOutcome().has_value(); })) return std::nullopt;
        EXPECT_TRUE(AllEnabled(true)) << name;
        const std::vector<std::string> texts = dialogs.Texts();
        std::string shown;
        for (std::size_t i = shownBefore; i < texts.size(); ++i)
            shown += (shown.empty() ? "" : "\n") + texts[i];
        return shown;
    }

    MiscDiagsPage* page = nullptr;
};

// Each button sends its own command to the box, the assert buttons turn into release
// buttons and back, and what the window shows for a press is the outcome the core gave.
TEST_F(MiscDiagsPageTest, EachButtonSendsItsCommandAndShowsItsOutcome) {
    for (const Button& b : kButtons) {
        SCOPED_TRACE(b.caption);
        std::size_t before = sim->Requests().size();
        auto shown = Press(b.name);
        ASSERT_TRUE(shown);
        ASSERT_GT(sim->Requests().size(), before);
        EXPECT_EQ(sim->Requests()[before].command, b.command);
        EXPECT_EQ(sim->Requests()[before].payload, b.payload);
        EXPECT_EQ(ButtonNamed(b.name)->text(), b.captionAfter);
        EXPECT_EQ(page->LastOutcome()->result, b.result);
        EXPECT_EQ(page->LastOutcome()->text, b.shown);
        EXPECT_EQ(*shown, b.shown);
        if (b.release < 0) continue;
        before = sim->Requests().size();
        ASSERT_TRUE(Press(b.name));
        ASSERT_GT(sim->Requests().size(), before);
        EXPECT_EQ(sim->Requests()[before].payload, Bytes{static_cast<std::uint8_t>(b.release)});
        EXPECT_EQ(ButtonNamed(b.name)->text(), b.caption);
    }
}

TEST_F(MiscDiagsPageTest, TwelveButtonsAsDrawn) {
    frm->SheetMiscDiags->resize(974, 660);
    ASSERT_EQ(page->Buttons.size(), 12u);
    for (const Button& b : kButtons) {
        QPushButton* button = ButtonNamed(b.name);
        ASSERT_NE(button, nullptr) << b.name;
        EXPECT_EQ(button->geometry(), QRect(b.x, b.y, 153, 33)) << b.name;
        EXPECT_EQ(button->text(), b.caption);
        EXPECT_EQ(button->property("tag").toInt(), b.tag);
    }
    const std::size_t shown = dialogs.shown.size();
    page->miscDiagsBtns(frm->SheetMiscDiags);  // not a button: nothing
    EXPECT_EQ(session->ServiceCommands().ServiceTag(), 0);
    EXPECT_EQ(dialogs.shown.size(), shown);
    EXPECT_TRUE(AllEnabled(true));
}

// With the box gone nothing is sent: the caption stays, and the buttons are offered again.
TEST_F(MiscDiagsPageTest, NoBoxNothingSent) {
    sim->Unplug();
    ASSERT_TRUE(DriveUntil([&] { return !session->Link().IsOpen(); }));
    const std::size_t sent = sim->Requests().size();
    ASSERT_TRUE(Press("Button8"));
    EXPECT_EQ(page->LastOutcome()->result, ServiceResult::NotSent);
    EXPECT_EQ(ButtonNamed("Button8")->text(), "Assert ACC");
    EXPECT_EQ(sim->Requests().size(), sent);
}

}  // namespace
}  // namespace swc
