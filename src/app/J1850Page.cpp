/*
 * Lays the J1850 frame log, the static table, their buttons and the filter icon on a sheet and
 * ties them to a TJ1850 core in both directions. Clicks go straight to the core, which answers
 * through the J1850View overrides; these hand row counts and redraw requests to two list models.
 * The models hold no frames and read the core whenever a cell is painted, so the core has to
 * outlive the page. The page registers as the core's view at the end of its constructor and
 * withdraws in its destructor.
 */
#include "app/J1850Page.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTableView>

#include "app/DiagsPageWidgets.h"
#include "app/J1850Models.h"
#include "app/PageAnchors.h"

namespace swc {

namespace {

constexpr int kRowHeight = 17;
constexpr int kIconSize = 32;

QTableView* ListView(QWidget* parent, const char* name, J1850ListModel* model, bool staticList, int x, int y,
                     int w, int h) {
    auto* view = new QTableView(parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setGeometry(x, y, w, h);
    // The model goes in before the column widths are set below: the header has no sections until
    // then, and setting the width of a missing column does nothing.
    view->setModel(model);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setShowGrid(false);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    // Fixed rows keep one height for the whole list, so neither the user nor a cell's contents can
    // change it.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(kRowHeight);
    view->horizontalHeader()->setHighlightSections(false);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    view->horizontalHeader()->setMinimumSectionSize(20);
    for (int c = 0; c < kJ1850Columns; ++c) view->setColumnWidth(c, J1850ColumnWidth(c, staticList));
    return view;
}

QPushButton* Button(QWidget* parent, const char* name, const char* caption, int x, int y) {
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(x, y, 75, 25);
    return button;
}

}  // namespace

QPixmap FilterIconPixmap() {
    QPixmap pixmap(kIconSize, kIconSize);
    // A new pixmap starts with undefined pixels; clearing it keeps the area around the funnel
    // see-through.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath funnel;
    funnel.moveTo(3, 4);
    funnel.lineTo(29, 4);
    funnel.lineTo(19, 16);
    funnel.lineTo(19, 27);
    funnel.lineTo(13, 30);
    funnel.lineTo(13, 16);
    funnel.closeSubpath();
    // The gradient spans y 4 to y 30, the funnel's top edge and its lowest point, so it has to
    // move with the outline.
    QLinearGradient fill(0, 4, 0, 30);
    fill.setColorAt(0, QColor(0xFF, 0xD5, 0x4F));
    fill.setColorAt(1, QColor(0xE0, 0x8E, 0x0B));
    p.setBrush(fill);
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1.5));
    p.drawPath(funnel);
    p.setPen(QPen(QColor(0xFF, 0xF3, 0xC4), 1.5));
    p.drawLine(QPointF(7, 7), QPointF(25, 7));
    return pixmap;
}

J1850Page::J1850Page(QWidget* sheet, TJ1850& j1850) : QWidget(sheet), j1850_(j1850) {
    setObjectName(QStringLiteral("J1850Page"));
    DataModel = new J1850ListModel(j1850, false, this);
    StaticModel = new J1850ListModel(j1850, true, this);
    DataListView1 = ListView(this, "DataListView1", DataModel, false, 16, 24, 945, 353);
    StaticListView = ListView(this, "StaticListView", StaticModel, true, 16, 383, 945, 258);
    QPalette dark = StaticListView->palette();
    // Only the base colour changes, on a copy of the list's own palette, so the other colour roles
    // stay as they were.
    dark.setColor(QPalette::Base, ColourFromBgr(kJ1850StaticBackground));
    StaticListView->setPalette(dark);

    BtnClearList = Button(this, "BtnClearList", "Clear List", 16, 655);
    BtnClearStatic = Button(this, "BtnClearStatic", "Clear Static", 108, 655);
    BtnSaveList = Button(this, "BtnSaveList", "Save List", 200, 656);
    iconFilter = new QLabel(this);
    iconFilter->setObjectName(QStringLiteral("iconFilter"));
    iconFilter->setGeometry(672, 647, kIconSize, kIconSize);
    iconFilter->setPixmap(FilterIconPixmap());
    iconFilter->setToolTip(QStringLiteral("Filtered: double click the static list to show all frames"));
    iconFilter->hide();

    connect(BtnClearList, &QPushButton::clicked, this, [this] { j1850_.BtnClearListClick(); });
    connect(BtnClearStatic, &QPushButton::clicked, this, [this] { j1850_.BtnClearStaticClick(); });
    connect(BtnSaveList, &QPushButton::clicked, this, [this] { j1850_.BtnSaveListClick(); });
    connect(StaticListView, &QTableView::doubleClicked, this, [this] { StaticListViewDblClick(); });

    // Drawn for the sheet of the window grown for this page (its buttons sit below 660).
    auto* anchors = new PageAnchors(this, kSheetDrawnFor + QSize(0, 32));
    // The static list starts at the 0.6 where the log's share ends, and 0.6 and 0.4 add up to 1;
    // change these numbers together, or the lists stop meeting when the window is resized.
    anchors->Add(DataListView1, {0, 0, 1, 0.6});
    anchors->Add(StaticListView, {0, 0.6, 1, 0.4});
    for (QWidget* bottom : {static_cast<QWidget*>(BtnClearList), static_cast<QWidget*>(BtnClearStatic),
                            static_cast<QWidget*>(BtnSaveList), static_cast<QWidget*>(iconFilter)})
        anchors->Add(bottom, kFollowBottom);
    FillSheet(sheet, this);
    // Last, because from here on the core may call the overrides, and they use the models, lists
    // and icon without checking them.
    j1850_.SetView(this);
}

// Runs before QWidget deletes the children, so the core lets go of the view while its lists and
// models still exist.
J1850Page::~J1850Page() { j1850_.SetView(nullptr); }

void J1850Page::StaticListViewDblClick() {
    const QModelIndexList rows = StaticListView->selectionModel()->selectedRows();
    // Single selection of whole rows gives at most one entry; -1 tells the core that no row is
    // selected.
    j1850_.StaticListDblClick(rows.isEmpty() ? -1 : rows.front().row());
}

void J1850Page::SetDataItemCount(int count) { DataModel->SetItemCount(count); }

void J1850Page::MakeDataItemVisible(int item) {
    // The view lays inserted rows out later; without this the scroll stops short of them.
    DataListView1->doItemsLayout();
    // The row count has to be set first: an item at or past it gives an invalid index, and the
    // view then does not scroll.
    DataListView1->scrollTo(DataModel->index(item, 0), QAbstractItemView::EnsureVisible);
}

void J1850Page::RedrawDataList() { DataModel->RedrawAll(); }

void J1850Page::ShowFilterIcon(bool shown) { iconFilter->setVisible(shown); }

void J1850Page::SetStaticItemCount(int count) { StaticModel->SetItemCount(count); }

void J1850Page::RedrawStaticList() { StaticModel->RedrawAll(); }

void J1850Page::RedrawStaticRow(int row) { StaticModel->RedrawRow(row); }

void J1850Page::SetWindowCaption(const std::string& caption) {
    // The sheet's top-level window takes the caption. In TMainFrm that is the same title
    // ShowReport writes, so the later call replaces the earlier one.
    window()->setWindowTitle(QString::fromStdString(caption));
}

}  // namespace swc
