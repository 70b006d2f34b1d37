#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "app/MiscDiagsPage.h"
#include "core/ManualRuntime.h"
#include "link/Hid.h"
#include "link/HidTransport.h"
#include "support/Fakes.h"

namespace swc {
namespace {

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
    for (std::size_t i = 0; i < kServiceButtons.size(); ++i) {
        const ServiceButton& b = kServiceButtons[i];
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
