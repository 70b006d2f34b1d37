/*
 * Drives a J1850Page over a TJ1850 core with hand-made frames on a manual clock, and checks what
 * its lists, labels and window title show. A frame enters the core through Feed, and the models
 * take up the new row counts at the next Tick, so a test feeds, ticks and then reads cells through
 * Cell. Clicks travel the other way, from the page's buttons and static list into the core. The
 * page is reached by pointer, while the core and the window belong to the fixture.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "app/J1850Models.h"
#include "app/J1850Page.h"
#include "core/ManualRuntime.h"
#include "link/Hid.h"
#include "link/HidTransport.h"
#include "support/Fakes.h"

namespace swc {
namespace {

// Member order matters here, because destruction runs backwards: the window goes first and takes
// the sheet and page with it as child widgets, while the core, its link and the runtime still
// exist.
class J1850PageTest : public testing::Test {
protected:
    J1850PageTest() {
        // The window as it grows for this page, and the sheet the page is drawn for.
        window.resize(1006, 734);
        sheet = new QWidget(&window);
        sheet->setGeometry(8, 30, 974, 692);
        page = new J1850Page(sheet, *j1850);
        // The window has to be shown, since isVisible() on the filter icon is true only when its
        // ancestors are visible as well.
        window.show();
        j1850->StartPolling();
    }
    void Feed(std::uint8_t key, std::uint8_t value, std::uint32_t time) {
        // Key and value land in columns D0 and D1 and 0xC3 in CRC. Only the low byte of the time
        // is sent, so times above 255 would wrap; 6 is displayed as "0.006".
        const std::uint8_t p[19] = {
            3, 1, 0, key, value, 0xC3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(time)};
        j1850->DataIn(p, 19);
    }
    // One empty delivery, then exactly one poll interval on the virtual clock.
    void Tick() {
        j1850->DataIn(nullptr, 0);
        runtime.Advance(TJ1850::kPollIntervalMs);
    }
    // An invalid variant turns into an empty string, so "" means that the model has nothing for
    // the cell, whereas a column the frame does not fill gives a single space.
    QString Cell(QAbstractItemModel* m, int row, int column, int role = Qt::DisplayRole) {
        return m->data(m->index(row, column), role).toString();
    }

    ManualRuntime runtime;
    THID link{runtime, nullptr};
    test::ScriptedDialogs dialogs;
    std::unique_ptr<TJ1850> j1850 = std::make_unique<TJ1850>(link, runtime, dialogs);
    QWidget window;
    QWidget* sheet = nullptr;
    J1850Page* page = nullptr;
};

TEST_F(J1850PageTest, LayoutAndColumns) {
    EXPECT_EQ(page->geometry(), sheet->rect());
    EXPECT_EQ(page->DataListView1->geometry(), QRect(16, 24, 945, 353));
    EXPECT_EQ(page->StaticListView->geometry(), QRect(16, 383, 945, 258));
    EXPECT_EQ(page->BtnClearList->geometry(), QRect(16, 655, 75, 25));
    EXPECT_EQ(page->BtnClearStatic->geometry(), QRect(108, 655, 75, 25));
    EXPECT_EQ(page->BtnSaveList->geometry(), QRect(200, 656, 75, 25));
    EXPECT_EQ(page->iconFilter->geometry(), QRect(672, 647, 32, 32));
    EXPECT_FALSE(page->iconFilter->isVisible());
    const QImage icon = page->iconFilter->pixmap().toImage();
    EXPECT_EQ(icon.size(), QSize(32, 32));
    EXPECT_NE(icon.pixelColor(16, 10).alpha(), 0);  // drawn, not blank

    const char* titles[] = {"D0", "D1", "D2", "D3",  "D4",  "D5",  "D6",
                            "D7", "D8", "D9", "D10", "CRC", "IFR", "TIME"};
    const int widths[] = {30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 31, 35, 30, 100};
    // Both tables hold 14 entries, so a larger kJ1850Columns needs them extended first, or the
    // loop reads past their ends.
    for (int c = 0; c < kJ1850Columns; ++c) {
        EXPECT_EQ(page->DataModel->headerData(c, Qt::Horizontal).toString(), titles[c]);
        EXPECT_EQ(page->DataListView1->columnWidth(c), widths[c]) << c;
        if (c > 0) {
            EXPECT_EQ(page->StaticListView->columnWidth(c), widths[c]) << c;
        }
    }
}

TEST_F(J1850PageTest, ListsFollowTheCountsTheCoreSets) {
    Feed(0x48, 1, 5);
    Feed(0x68, 2, 6);
    // Owner data: rows appear at the tick, not when frames arrive.
    EXPECT_EQ(page->DataModel->rowCount(), 0);
    Tick();
    EXPECT_EQ(page->DataModel->rowCount(), 2);
    EXPECT_EQ(page->StaticModel->rowCount(), 2);
    EXPECT_EQ(window.windowTitle(), "2");
    EXPECT_EQ(Cell(page->DataModel, 1, 0), "68");
    EXPECT_EQ(Cell(page->DataModel, 1, 1), "02");
    EXPECT_EQ(Cell(page->DataModel, 1, 2), " ");
    EXPECT_EQ(Cell(page->DataModel, 1, kJ1850CrcColumn), "C3");
    EXPECT_EQ(Cell(page->DataModel, 1, kJ1850TimeColumn), "0.006");

    // Static rows: red text on the dark background; the data list keeps the palette's colours.
    auto colour = [&](QAbstractItemModel* m, int role) {
        return m->data(m->index(0, 0), role).value<QColor>();
    };
    EXPECT_EQ(colour(page->StaticModel, Qt::ForegroundRole), QColor(255, 0, 0));
    EXPECT_EQ(colour(page->StaticModel, Qt::BackgroundRole), QColor(0x17, 0x17, 0x17));
    EXPECT_FALSE(page->DataModel->data(page->DataModel->index(0, 0), Qt::ForegroundRole).isValid());
    // 176 ticks without a new frame are enough for the red of a fresh static row to have turned
    // white.
    for (int i = 0; i < 11 * 16; ++i) Tick();
    EXPECT_EQ(colour(page->StaticModel, Qt::ForegroundRole), QColor(255, 255, 255));

    // Cleared in the core: the rows not yet re-counted show nothing rather than stale frames.
    j1850->BtnClearListClick();
    EXPECT_EQ(Cell(page->DataModel, 0, 0), "");
    Tick();
    EXPECT_EQ(page->DataModel->rowCount(), 0);
}

// Static rows are kept per first byte: the two 0x48 frames share row 0. Filtering on it leaves two
// of the three data rows, the second with value 02, and a second double click lifts the filter
// again.
TEST_F(J1850PageTest, DoubleClickOnAStaticRowFilters) {
    Feed(0x48, 1, 1);
    Feed(0x68, 1, 2);
    Feed(0x48, 2, 3);
    Tick();
    QTableView* list = page->StaticListView;
    const QRect row0 = list->visualRect(page->StaticModel->index(0, 1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row0.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row0.center());
    Tick();
    EXPECT_TRUE(j1850->FilterOn());
    EXPECT_TRUE(page->iconFilter->isVisible());
    EXPECT_EQ(page->DataModel->rowCount(), 2);
    EXPECT_EQ(Cell(page->DataModel, 1, 1), "02");

    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row0.center());
    Tick();
    EXPECT_FALSE(page->iconFilter->isVisible());
    EXPECT_EQ(page->DataModel->rowCount(), 3);
}

TEST_F(J1850PageTest, ButtonsReachTheCore) {
    Feed(0x48, 1, 1);
    Tick();
    QTest::mouseClick(page->BtnClearStatic, Qt::LeftButton);
    Tick();
    EXPECT_EQ(page->StaticModel->rowCount(), 0);
    EXPECT_EQ(window.windowTitle(), "0");
    // The scripted answer carries no file name, so no file is needed on disk; the recorded title
    // proves that the click got as far as the dialog.
    dialogs.files = {std::nullopt};
    QTest::mouseClick(page->BtnSaveList, Qt::LeftButton);
    EXPECT_EQ(dialogs.fileTitles, std::vector<std::string>{"Save to disk|"});
    QTest::mouseClick(page->BtnClearList, Qt::LeftButton);
    Tick();
    EXPECT_EQ(page->DataModel->rowCount(), 0);
}

TEST_F(J1850PageTest, NewestFrameIsWhollyVisible) {
    for (int n = 0; n < 100; ++n) Feed(0x48, static_cast<std::uint8_t>(n), n);
    Tick();
    // Layout and scrolling may be waiting as events, so they run before the row is measured. The
    // whole rectangle of row 99 must fit, which a row cut off at the lower edge would fail.
    QCoreApplication::processEvents();
    QTableView* list = page->DataListView1;
    const QRect last = list->visualRect(page->DataModel->index(99, 0));
    EXPECT_TRUE(list->viewport()->rect().contains(last)) << last.y() << " in " << list->viewport()->height();
}

// The main window frees its objects before its controls.
// The session outlives the pages: a page that goes unhooks itself from its subsystem.
TEST_F(J1850PageTest, PageGoesBeforeItsSubsystem) {
    Feed(0x48, 1, 1);
    Tick();
    // Deleting a child widget also removes it from its parent, so the window's destructor does not
    // free the page a second time.
    delete page;
    page = nullptr;
    Feed(0x49, 2, 2);  // must not reach the freed page
    Tick();
    EXPECT_EQ(j1850->DataCount(), 2);
}

}  // namespace
}  // namespace swc
