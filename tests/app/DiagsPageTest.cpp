/*
 * Checks a DiagsPage built on a bare sheet, with a real TDiags behind it and no device. The
 * fixture puts the main window's group on the sheet first, then the page, then shows it. One test
 * compares the positions and enabled states of the controls with a table; the other hands a raw
 * payload to DataIn and reads the results back from the controls, so decoding and display are
 * tested together.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include "app/DiagsPage.h"
#include "core/ManualRuntime.h"
#include "link/Hid.h"
#include "link/HidTransport.h"
#include "support/Fakes.h"

namespace swc {
namespace {

// Member order matters: diags holds on to link, runtime and log, so they come before it, and sheet
// comes after it so that the widgets are destroyed while diags still exists. The two raw pointers
// belong to sheet through Qt's parent ownership.
class DiagsPageTest : public testing::Test {
protected:
    DiagsPageTest() {
        sheet.resize(974, 660);
        // The main window's own group on the same sheet, made before the page.
        identification = new QGroupBox(QStringLiteral("Identification"), &sheet);
        identification->setGeometry(680, 16, 289, 194);
        page = new DiagsPage(&sheet, diags);
        sheet.show();
    }
    template <typename W>
    W* Find(const char* name) {
        // An ASSERT cannot be used in a function that returns a value, so a missing control is
        // recorded as a failure and the caller gets null.
        auto* w = sheet.findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Position inside the page, for comparing with the layout table.
    QRect PageRect(QWidget* w) { return QRect(w->mapTo(page, QPoint(0, 0)), w->size()); }

    ManualRuntime runtime;
    THID link{runtime, nullptr};
    test::MemoryAppLog log;
    TDiags diags{link, runtime, log};
    QWidget sheet;
    QGroupBox* identification = nullptr;
    DiagsPage* page = nullptr;
};

TEST_F(DiagsPageTest, ControlsAtTheirPlaces) {
    EXPECT_EQ(page->geometry(), sheet.rect());
    struct Place {
        const char* name;
        QRect rect;  // inside the page
    };
    // Positions are written as group origin plus offset, with check box rows 23 pixels apart:
    // CheckBox19 is row 18, so its y is 16 + 24 + 414 = 454.
    const Place places[] = {
        {"GroupBox4", {19, 16, 112, 465}},
        {"GroupBox3", {138, 16, 112, 465}},
        {"GroupBox2", {257, 16, 417, 194}},
        {"GroupBox1", {257, 247, 417, 232}},
        {"CheckBox1", {19 + 16, 16 + 24, 97, 17}},
        {"CheckBox19", {19 + 16, 16 + 24 + 23 * 18, 97, 17}},
        {"cbAN2PU1", {138 + 16, 16 + 24 + 23 * 7, 97, 17}},
        {"VehicleEdit", {257 + 16, 16 + 38, 121, 21}},
        {"SpeedEdit", {257 + 16, 16 + 157, 121, 21}},
        {"StalkReleaseDelayEdit", {257 + 152, 16 + 119, 121, 21}},
        {"IgnSenseEdit", {257 + 293, 247 + 35, 121, 21}},
        {"S48Edit", {257 + 152, 247 + 156, 121, 21}},
    };
    for (const Place& p : places) {
        auto* w = Find<QWidget>(p.name);
        // Find has already reported a missing control; skipping it lets the rest of the table be
        // checked.
        if (w) {
            EXPECT_EQ(PageRect(w), p.rect) << p.name;
        }
    }
    // Only the corner is compared, not the label's size.
    EXPECT_EQ(PageRect(Find<QLabel>("AN4PULbl")).topLeft(), QPoint(257 + 296, 247 + 169));

    // Requested: only the pull-up boxes take clicks, tagged 1 to 12.
    for (int n = 1; n <= 19; ++n) {
        auto* box = Find<QCheckBox>(QByteArray("CheckBox" + QByteArray::number(n)).constData());
        // CheckBox5 has tag 1 and CheckBox16 has tag 12, hence n - 4 below.
        const bool pullUp = n >= 5 && n <= 16;
        EXPECT_EQ(box->isEnabled(), pullUp) << n;
        if (pullUp) {
            EXPECT_EQ(box->property("tag").toInt(), n - 4);
        }
    }
    // The main window's group stays visible above the page.
    EXPECT_EQ(sheet.childAt(700, 100)->window(), &sheet);
    // The point lies inside the group's rectangle (680 to 968 across, 16 to 209 down). childAt
    // returns the topmost widget there, which may be the group or something in it; the page on top
    // would give neither.
    EXPECT_TRUE(identification->isAncestorOf(sheet.childAt(700, 100)) ||
                sheet.childAt(700, 100) == identification);
}

TEST_F(DiagsPageTest, ReadingsReachTheirControls) {
    // Bytes not set below stay zero, which the unchecked boxes rely on.
    std::array<std::uint8_t, kDiagnosticsPayloadSize> p{};
    p[0] = 12;
    p[3] = 0x41;
    // Two-byte values have the high byte first: 0x00 and 88 give 88, as 0x04 and 0xD2 give 4 * 256
    // + 210 = 1234.
    p[4] = 0x00, p[5] = 88;
    p[17] = 0x04, p[18] = 0xD2;  // AN5 1234
    p[27] = 0x0C, p[28] = 0xE4;  // VRef 3300
    p[29] = 0xA4;
    p[31] = 3;
    p[32] = 0x08, p[33] = 0x00;  // 2048
    diags.StartPolling();
    diags.DataIn(p.data(), static_cast<std::int32_t>(p.size()));

    EXPECT_EQ(page->VehicleEdit->text(), "12");
    EXPECT_EQ(page->SpeedEdit->text(), "88");
    EXPECT_EQ(page->AN5Edit->text(), "12.34v");
    EXPECT_EQ(page->VRefEdit->text(), "3.30v");
    EXPECT_EQ(page->an_pv_lbl->text(), "2048 / 2.64v");
    EXPECT_EQ(page->RadioTypeEdit->text(), "3");
    EXPECT_EQ(page->PULabels[0]->text(), "AN1PU: 10000");
    EXPECT_EQ(page->PULabels[1]->text(), "AN2PU: 470");
    EXPECT_TRUE(page->cbAccessory->isChecked());
    EXPECT_TRUE(page->cbReversegear->isChecked());
    EXPECT_FALSE(page->cbIllumination->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("cbAN1PU3")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("cbAN1PU2")->isChecked());
    EXPECT_TRUE(page->cbJ2->isChecked());

    // What the box reported is not for the user to change.
    // Through the window, as a user's click is routed.
    const QPoint centre = page->cbAccessory->mapTo(&sheet, page->cbAccessory->rect().center());
    // The window handle exists because the fixture has shown the sheet. The box was checked before
    // the click, so a click that got through would uncheck it.
    QTest::mouseClick(sheet.windowHandle(), Qt::LeftButton, {}, centre);
    EXPECT_TRUE(page->cbAccessory->isChecked());
}

}  // namespace
}  // namespace swc
