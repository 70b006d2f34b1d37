#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include "app/SwcComboDelegate.h"
#include "app/SwcPage.h"
#include "core/ManualRuntime.h"
#include "session/Session.h"
#include "sim/SimBackend.h"
#include "sim/SimConfig.h"
#include "support/FakeMainView.h"
#include "support/Fakes.h"

namespace swc {
namespace {

TEST(SwcComboItem, TextIsCentredButNeverStartsLeftOfTheItem) {
    struct Case {
        int left, right, textWidth, x;
    };
    const std::vector<Case> cases = {
        {0, 169, 69, 50},   // 84 - 34
        {10, 179, 70, 59},  // 10 + 84 - 35
        {0, 169, 169, 0},   // exactly as wide
        {5, 174, 400, 5},   // wider than the item: starts at its left edge
        {0, 170, 71, 50},   // 85 - 35: both halves truncate
    };
    for (const Case& c : cases) EXPECT_EQ(CenteredTextX(c.left, c.right, c.textWidth), c.x);
}

TEST(SwcComboItem, LongTextIsDrawnWholeFromTheLeftEdge) {
    QImage image(300, 19, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    const QRect item(20, 0, 60, 19);
    DrawComboItem(painter, item, QBrush(Qt::blue), Qt::white, QStringLiteral("A rather long head unit name"));
    painter.end();
    auto textPixels = [&](int from, int to) {
        int n = 0;
        for (int x = from; x < to; ++x)
            for (int y = 0; y < image.height(); ++y)
                n += qRed(image.pixel(x, y)) > 100 ? 1 : 0;  // text, not fill or background
        return n;
    };
    EXPECT_EQ(textPixels(0, 20), 0);    // nothing left of the item
    EXPECT_GT(textPixels(20, 26), 0);   // starts at its edge
    EXPECT_GT(textPixels(90, 300), 0);  // and runs on past it, not shortened
}

// The whole page after a read from the virtual interface: vehicle 246, patch lead "JVC".
TEST(SwcPageWidget, ShowsTheReadOnItsControls) {
    ManualRuntime runtime;
    test::ScriptedDialogs dialogs;
    auto sim = std::make_shared<SimDevice>();
    sim->swc.nvmSource = SimNvmSource::Nothing;
    Session session(runtime, dialogs, std::make_unique<SimBackend>(sim));
    test::FakeMainView window;
    QWidget sheet;
    sheet.resize(974, 660);
    SwcPage page(&sheet);
    session.Attach(window, page, nullptr);
    session.Start({}, "");
    TSwc* swc = session.Swc();
    ASSERT_TRUE(session.Link().OpenDevice(kVendorId, kProductId));
    sheet.show();
    for (QWidget* w : page.Rows) EXPECT_FALSE(w->isVisible());

    swc->StartRead();
    ASSERT_TRUE(runtime.AdvanceUntil([&] { return swc->ReadState() == TSwc::Done; }));
    EXPECT_EQ(window.swcShows, 1);
    EXPECT_EQ(page.vehicleTypeEdit->text(), QStringLiteral(" Honda Sedan  (246)"));
    EXPECT_EQ(page.headunitCombo->currentText(), QStringLiteral("JVC"));
    EXPECT_FALSE(page.VehicleSelectionWarningLbl->isVisible());
    EXPECT_FALSE(page.HeadunitWarningLbl->isVisible());
    EXPECT_TRUE(page.ShortPressLbl->isVisible());

    // Vehicle 246 of the virtual interface: nine short presses, long presses of track and source.
    const std::vector<std::pair<int, QString>> rows = {
        {0, "Volume Up"}, {1, "Volume Down"},       {2, "Track Up"},  {5, "Mute"},
        {6, "Pickup"},    {8, "Voice Recognition"}, {18, "Track Up"}, {20, "Source"}};
    for (const auto& [row, text] : rows) {
        EXPECT_TRUE(page.Rows[row]->isVisible()) << row;
        EXPECT_EQ(page.Rows[row]->currentText(), text) << row;
        EXPECT_EQ(page.Rows[row]->count(), 11);
    }
    EXPECT_FALSE(page.Rows[9]->isVisible());
    EXPECT_FALSE(page.Rows[16]->isVisible());  // placeholder beside "Volume up"
    EXPECT_EQ(page.Rows[0]->geometry(), QRect(233, 197, 169, 22));
    EXPECT_EQ(page.Rows[18]->geometry(), QRect(582, 253, 169, 22));
    EXPECT_EQ(page.Labels[3]->text(), QStringLiteral("Track down"));
    EXPECT_EQ(page.Labels[3]->geometry().topLeft(), QPoint(408, 287));
    EXPECT_EQ(page.Labels[3]->width(), 169);

    // The DIP picture: frame, and switch 1 (bit 7 of 0xF6 set) with its lever down.
    const QImage dip = page.Image2->pixmap().toImage();
    EXPECT_EQ(dip.size(), QSize(270, 105));
    EXPECT_EQ(dip.pixelColor(0, 0), QColor(1, 0, 0));
    EXPECT_EQ(dip.pixelColor(30, 60), QColor(255, 255, 255));
    EXPECT_EQ(dip.pixelColor(30, 30), QColor(0, 0, 0));
    EXPECT_EQ(dip.pixelColor(150, 30), QColor(255, 255, 255));  // switch 5 up

    // The user picks another head unit: only that raises the event, and the rows follow it.
    page.headunitCombo->setCurrentIndex(3);  // "Clarion"
    EXPECT_EQ(swc->SelectedHeadunit()->Name, "JVC");
    emit page.headunitCombo->activated(3);
    EXPECT_EQ(swc->SelectedHeadunit()->Name, "Clarion");
    EXPECT_EQ(page.Rows[0]->count(), 9);
    // "Voice" holds a feature this head unit lacks: shown as such, not as an empty box.
    EXPECT_EQ(page.Rows[8]->currentText(), QString("Voice Recognition (not on this head unit)"));

    swc->ClearPage();
    EXPECT_EQ(page.vehicleTypeEdit->text(), QString());
    EXPECT_EQ(page.headunitCombo->currentIndex(), -1);
    for (QWidget* w : page.Rows) EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(page.Image2->pixmap().toImage(), dip);

    page.ReloadConfigBtn->click();
    EXPECT_EQ(swc->ReadState(), TSwc::Start);
    session.Detach();  // TSwc goes before its page
    EXPECT_EQ(session.Swc(), nullptr);
    page.headunitCombo->setCurrentIndex(1);
    emit page.headunitCombo->activated(1);  // nothing wired any more
}

TEST(SwcPageWidget, RowsAndButtonsThatCannotSaveAreDisabled) {
    ManualRuntime runtime;
    test::ScriptedDialogs dialogs;
    auto sim = std::make_shared<SimDevice>();
    sim->core.dataFlash.fill(0xFF);
    SimPutRecord(sim->core.dataFlash, 0, 1, SimDefaultConfigImage(4));  // a box that stores 4 buttons
    Session session(runtime, dialogs, std::make_unique<SimBackend>(sim));
    test::FakeMainView window;
    QWidget sheet;
    SwcPage page(&sheet);
    session.Attach(window, page, nullptr);
    session.Start({}, "");
    TSwc& swc = *session.Swc();
    ASSERT_TRUE(session.Link().OpenDevice(kVendorId, kProductId));
    EXPECT_FALSE(page.UpdateConfigurationBtn->isEnabled());
    EXPECT_FALSE(page.ResetToDefaultsBtn->isEnabled());

    swc.StartRead();
    ASSERT_TRUE(runtime.AdvanceUntil([&] { return swc.ReadState() == TSwc::Done; }));
    EXPECT_TRUE(page.UpdateConfigurationBtn->isEnabled());
    EXPECT_TRUE(page.ResetToDefaultsBtn->isEnabled());
    // Rows 0 to 3 show buttons 0 to 3; "Mute" (button 5) is beyond the stored count.
    EXPECT_TRUE(page.Rows[3]->isEnabled());
    EXPECT_TRUE(page.Rows[3]->toolTip().isEmpty());
    EXPECT_FALSE(page.Rows[5]->isEnabled());
    EXPECT_EQ(page.Rows[5]->toolTip(), QStringLiteral("The interface stores settings for its first 4 buttons "
                                                      "only; this one keeps its default."));

    swc.LinkLost();
    EXPECT_FALSE(page.UpdateConfigurationBtn->isEnabled());
    EXPECT_FALSE(page.ResetToDefaultsBtn->isEnabled());
    session.Detach();
    session.Link().CloseDevice();
}

}  // namespace
}  // namespace swc
