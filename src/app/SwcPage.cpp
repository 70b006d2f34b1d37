/*
 * Lays out the steering wheel page and links its controls to the code that decides what they show.
 * Setters fill the rows, labels, head unit list and picture; clicks go out through handlers_ and
 * the optional before... and on... callbacks, which are looked up at the click and may be empty.
 * Coordinates are those of the 974 by 660 drawing, and PageAnchors shifts them when the page gets
 * another size. dip_ keeps the picture between paints, and headunitShown_ the selection to return
 * to when a change is refused.
 */
#include "app/SwcPage.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/PageAnchors.h"
#include "app/SwcComboDelegate.h"

namespace swc {

namespace {

constexpr int kPageWidth = 974;
constexpr int kPageHeight = 660;
constexpr int kItemHeight = 19;
constexpr int kRowWidth = 169;
constexpr int kRowHeight = 22;
constexpr int kLeftColumn = 233;
constexpr int kRightColumn = 582;
constexpr int kLabelLeft = 408;
constexpr int kLabelBelowRow = 5;
// Tops of the rows in either column, and the base for the labels between them. The steps are
// uneven (27 to 29 pixels), so a position has to be looked up here, not multiplied out.
constexpr std::array<int, kSwcColumnRows> kRowTops = {197, 224, 253, 282, 311, 340, 368, 397,
                                                      426, 455, 484, 512, 541, 570, 599, 628};

// Where a named face is missing, the nearest sans face stands in.
QFont PageFont(const QStringList& families, int pixels, bool bold = false) {
    QFont font;
    font.setFamilies(families);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QFont Tahoma(int pixels, bool bold = false) {
    return PageFont({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")}, pixels, bold);
}

// The digits' height is a character cell height (leading included), not an em size.
QFont DipFont(const std::string& family, int cellHeight) {
    const QStringList families = {QString::fromStdString(family), QStringLiteral("Carlito"),
                                  QStringLiteral("DejaVu Sans")};
    QFont font = PageFont(families, cellHeight);
    // Starts at the cell height and shrinks until the whole line, ascent and descent, fits in it.
    // It gives up at 5 pixels, so a very small cell can still be overrun.
    for (int px = cellHeight; px > 4; --px) {
        font.setPixelSize(px);
        if (QFontMetrics(font).height() <= cellHeight) break;
    }
    return font;
}

QColor ToQColor(Rgb c) { return QColor(c.r, c.g, c.b); }

QPixmap Background() {
    QPixmap pixmap(kPageWidth, kPageHeight);
    QPainter painter(&pixmap);
    QLinearGradient gradient(0, 0, 0, kPageHeight);
    gradient.setColorAt(0, QColor(0x4A, 0x4E, 0x55));
    gradient.setColorAt(1, QColor(0x1C, 0x1E, 0x22));
    painter.fillRect(pixmap.rect(), gradient);
    return pixmap;
}

QLabel* Warning(QWidget* parent, const char* name, int x, int y) {
    auto* label = new QLabel(QStringLiteral("!"), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(Tahoma(24, true));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Qt::yellow);
    label->setPalette(p);
    label->adjustSize();
    label->move(x, y);
    label->hide();
    return label;
}

QLabel* Heading(QWidget* parent, const char* name, const char* caption, int x, int y) {
    auto* label = new QLabel(QString::fromLatin1(caption), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignCenter);
    label->adjustSize();
    label->move(x, y);
    return label;
}

QPushButton* Button(QWidget* parent, const char* name, const char* caption, int y) {
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(831, y, 130, 48);
    return button;
}

}  // namespace

SwcPage::SwcPage(QWidget* sheet) : QWidget(sheet) {
    setObjectName(QStringLiteral("SwcPage"));

    // Created first so that it lies beneath the controls: later siblings are stacked above earlier
    // ones.
    Image3 = new QLabel(this);
    Image3->setGeometry(0, 0, kPageWidth, kPageHeight);
    Image3->setPixmap(Background());
    Image3->setScaledContents(true);

    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(357, 5, kDipWidth, kDipHeight);
    // The lasting canvas that PaintDip draws on; the label only shows a copy of it.
    dip_ = QPixmap(Image2->size());
    dip_.fill(ToQColor(kDipBackground));
    Image2->setPixmap(dip_);

    vehicleTypeEdit = new QLineEdit(this);
    vehicleTypeEdit->setObjectName(QStringLiteral("vehicleTypeEdit"));
    vehicleTypeEdit->setGeometry(357, 116, 270, 27);
    vehicleTypeEdit->setReadOnly(true);
    vehicleTypeEdit->setAlignment(Qt::AlignCenter);
    vehicleTypeEdit->setFont(Tahoma(16));
    vehicleTypeEdit->setFocusPolicy(Qt::ClickFocus);
    VehicleSelectionWarningLbl = Warning(this, "VehicleSelectionWarningLbl", 633, 114);

    headunitCombo = new CenteredComboBox(kItemHeight, this);
    headunitCombo->setObjectName(QStringLiteral("headunitCombo"));
    headunitCombo->setGeometry(357, 145, 270, 25);
    headunitCombo->SetListFont(Tahoma(16));
    HeadunitWarningLbl = Warning(this, "HeadunitWarningLbl", 633, 142);

    ShortPressLbl = Heading(this, "ShortPressLbl", "Short press", 290, 178);
    LongPressLbl = Heading(this, "LongPressLbl", "Long press", 632, 177);

    // Rows below kSwcColumnRows fill the left column, the others the right one, where k starts
    // again from 0. Object names count from 1, so row 0 is LabeledEdit1.
    for (int r = 0; r < kSwcRowCount; ++r) {
        const int k = r % kSwcColumnRows;
        auto* list = new CenteredComboBox(kItemHeight, this);
        list->setObjectName(QStringLiteral("LabeledEdit%1").arg(r + 1));
        // The first row of the right column sits one pixel higher than its left neighbour, at 196
        // instead of 197.
        const int top = r == kSwcColumnRows ? kRowTops[0] - 1 : kRowTops[static_cast<std::size_t>(k)];
        list->setGeometry(r < kSwcColumnRows ? kLeftColumn : kRightColumn, top, kRowWidth, kRowHeight);
        list->hide();
        Rows[static_cast<std::size_t>(r)] = list;
    }
    Rows[0]->SetTextColour(Qt::yellow);
    for (int l = 0; l < kSwcLabelCount; ++l) {
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("Label%1").arg(l + 3));
        label->move(kLabelLeft, kRowTops[static_cast<std::size_t>(l)] + kLabelBelowRow);
        label->hide();
        Labels[static_cast<std::size_t>(l)] = label;
    }

    SaveToFileBtn = Button(this, "SaveToFileBtn", "Save to file...", 382);
    LoadFromFileBtn = Button(this, "LoadFromFileBtn", "Load from file...", 436);
    ReloadConfigBtn = Button(this, "ReloadConfigBtn", "Reload from interface", 490);
    UpdateConfigurationBtn = Button(this, "UpdateConfigurationBtn", "Save to interface", 544);
    ResetToDefaultsBtn = Button(this, "ResetToDefaultsBtn", "Reset to defaults", 598);

    // The rows spread over the height the page gets, the buttons stay in the corner and
    // the vehicle and head unit in the middle.
    auto* anchors = new PageAnchors(this, kSheetDrawnFor);
    // Add records the geometry a widget has now, so this must come after everything has been
    // placed.
    anchors->Add(Image3, kFollowAll);
    for (QWidget* top :
         std::initializer_list<QWidget*>{Image2, vehicleTypeEdit, VehicleSelectionWarningLbl, headunitCombo,
                                         HeadunitWarningLbl, ShortPressLbl, LongPressLbl})
        anchors->Add(top, kFollowCentre);
    // A row moves down by its distance from the first row, as a share of the 453 pixels from the
    // first row's top to the last row's bottom. On a page 100 pixels higher the first row stays
    // put and the last, at 628, moves by 431/453, that is 95 pixels. Heights do not change; only
    // the gaps widen.
    const auto spread = [](int top) {
        const double first = kRowTops.front(), last = kRowTops.back();
        return Follow{0.5, (top - first) / (last - first + kRowHeight), 0, 0};
    };
    for (CenteredComboBox* row : Rows) anchors->Add(row, spread(row->y()));
    // Taking the offset off again gives the label the same share as its row, so the two stay
    // level.
    for (QLabel* label : Labels) anchors->Add(label, spread(label->y() - kLabelBelowRow));
    for (QWidget* button : std::initializer_list<QWidget*>{SaveToFileBtn, LoadFromFileBtn, ReloadConfigBtn,
                                                           UpdateConfigurationBtn, ResetToDefaultsBtn})
        anchors->Add(button, kFollowCorner);

    // Only the user's choice is an event: selections set by TSwc raise nothing.
    connect(headunitCombo, &QComboBox::activated, this, [this] {
        // The list already shows the new entry when this runs, so a refusal has to put the earlier
        // one back. setCurrentIndex does not emit activated, so the question is not asked again.
        if (beforeHeadunit && !beforeHeadunit()) {
            headunitCombo->setCurrentIndex(headunitShown_);
            return;
        }
        // Recorded before the handler runs, so that a selection the handler makes through
        // SetHeadunitSelection is the one that stays.
        headunitShown_ = headunitCombo->currentIndex();
        if (handlers_.headunitSelect) handlers_.headunitSelect();
    });
    connect(ReloadConfigBtn, &QPushButton::clicked, this, [this] {
        if (beforeReload && !beforeReload()) return;
        if (handlers_.reloadConfig) handlers_.reloadConfig();
    });
    connect(UpdateConfigurationBtn, &QPushButton::clicked, this, [this] {
        // When onSave is set it takes over the whole click: neither beforeSave nor the
        // updateConfiguration handler is called from here.
        if (onSave) {
            onSave();
            return;
        }
        if (beforeSave && !beforeSave()) return;
        if (handlers_.updateConfiguration) handlers_.updateConfiguration();
    });
    connect(SaveToFileBtn, &QPushButton::clicked, this, [this] {
        if (onSaveToFile) onSaveToFile();
    });
    connect(LoadFromFileBtn, &QPushButton::clicked, this, [this] {
        if (onLoadFromFile) onLoadFromFile();
    });
    connect(ResetToDefaultsBtn, &QPushButton::clicked, this, [this] {
        if (handlers_.resetToDefaults) handlers_.resetToDefaults();
    });

    if (sheet != nullptr) {
        // A layout already on the sheet is kept with its margins; a new one gets none, so the page
        // fills the sheet and its resize sets off the anchors.
        if (sheet->layout() == nullptr) {
            auto* layout = new QVBoxLayout(sheet);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        sheet->layout()->addWidget(this);
    }
}

SwcPage::~SwcPage() = default;

// Replaces the whole set: a handler left empty in the new one makes its control do nothing more
// than its before... check.
void SwcPage::SetHandlers(SwcHandlers handlers) { handlers_ = std::move(handlers); }

// A row out of range, negative ones included, throws std::out_of_range from at(), as in the other
// row and label setters.
void SwcPage::SetRowItems(int row, const std::vector<std::string>& items) {
    CenteredComboBox* list = Rows.at(static_cast<std::size_t>(row));
    list->clear();
    for (const std::string& item : items) list->addItem(QString::fromStdString(item));
    // Adding the first item to an empty list selects it, so the selection is cleared for the
    // caller to set.
    list->setCurrentIndex(-1);
}

void SwcPage::SetRowSelection(int row, int index) {
    Rows.at(static_cast<std::size_t>(row))->setCurrentIndex(index);
}

int SwcPage::RowSelection(int row) const { return Rows.at(static_cast<std::size_t>(row))->currentIndex(); }

void SwcPage::SetRowVisible(int row, bool visible) {
    Rows.at(static_cast<std::size_t>(row))->setVisible(visible);
}

void SwcPage::SetRowEnabled(int row, bool enabled, const std::string& tooltip) {
    CenteredComboBox* list = Rows.at(static_cast<std::size_t>(row));
    list->setEnabled(enabled);
    list->setToolTip(QString::fromStdString(tooltip));
}

// Saving and resetting are switched together; loading, reloading and saving to a file stay
// available.
void SwcPage::SetSaveEnabled(bool enabled) {
    UpdateConfigurationBtn->setEnabled(enabled);
    ResetToDefaultsBtn->setEnabled(enabled);
}

void SwcPage::SetLabelCaption(int label, const std::string& caption) {
    QLabel* l = Labels.at(static_cast<std::size_t>(label));
    l->setText(QString::fromStdString(caption));
    l->setAlignment(Qt::AlignCenter);
    // The width is fixed, so captions of different length stay centred between the columns: 408 to
    // 577, where the left rows end at 402 and the right ones begin at 582. Only the size changes,
    // which leaves the position set by the anchors alone.
    l->resize(kRowWidth, l->sizeHint().height());
}

void SwcPage::SetLabelVisible(int label, bool visible) {
    Labels.at(static_cast<std::size_t>(label))->setVisible(visible);
}

void SwcPage::SetColumnHeadingsVisible(bool visible) {
    ShortPressLbl->setVisible(visible);
    LongPressLbl->setVisible(visible);
}

void SwcPage::SetVehicleText(const std::string& text) {
    vehicleTypeEdit->setText(QString::fromStdString(text));
}

void SwcPage::SetVehicleWarningVisible(bool visible) { VehicleSelectionWarningLbl->setVisible(visible); }

void SwcPage::SetHeadunitItems(const std::vector<std::string>& names) {
    headunitCombo->clear();
    for (const std::string& name : names) headunitCombo->addItem(QString::fromStdString(name));
    // Goes through the setter so that headunitShown_ does not keep an index into the old list.
    SetHeadunitSelection(-1);
}

// Selections made by the program belong here, not on the list itself; otherwise a refused change
// would return to an outdated entry.
void SwcPage::SetHeadunitSelection(int index) {
    headunitCombo->setCurrentIndex(index);
    headunitShown_ = index;
}

int SwcPage::HeadunitSelection() const { return headunitCombo->currentIndex(); }

void SwcPage::SetHeadunitWarningVisible(bool visible) { HeadunitWarningLbl->setVisible(visible); }

int SwcPage::DipWidth() const { return dip_.width(); }

int SwcPage::DipHeight() const { return dip_.height(); }

// Steps are drawn in the order given, on top of what earlier calls left, so a caller need only
// send what changes.
void SwcPage::PaintDip(const std::vector<DipPrimitive>& steps) {
    QPainter painter(&dip_);
    for (const DipPrimitive& step : steps) {
        if (step.kind == DipPrimitive::Kind::FillRect) {
            // right and bottom are exclusive: left 10 and right 30 fill 20 pixels, columns 10 to
            // 29.
            painter.fillRect(QRect(step.left, step.top, step.right - step.left, step.bottom - step.top),
                             ToQColor(step.colour));
            continue;
        }
        painter.setFont(DipFont(step.fontName, step.fontHeight));
        const QFontMetrics metrics(painter.font());
        const QString text = QString::fromStdString(step.text);
        // The text's own box is filled first, which wipes out what stood there, but only as wide
        // as the new text.
        painter.fillRect(QRect(step.left, step.top, metrics.horizontalAdvance(text), metrics.height()),
                         ToQColor(step.background));
        painter.setPen(ToQColor(step.colour));
        // drawText takes the baseline, whereas step.top is the top of the cell, hence the ascent.
        painter.drawText(QPoint(step.left, step.top + metrics.ascent()), text);
    }
    painter.end();
    // The label holds its own copy of the pixmap, so the new drawing appears only once it is
    // handed over again.
    Image2->setPixmap(dip_);
}

}  // namespace swc
