/*
 * Creates labels, checkboxes and read-only edits at given pixel positions with common sizes, and
 * lays a page over its sheet. Each control is owned by the parent passed in, so callers can keep
 * plain pointers and delete nothing.
 */
#include "app/DiagsPageWidgets.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace swc {

namespace {
constexpr int kCaptionAbove = 16;
constexpr int kCaptionHeight = 14;
constexpr int kLabelWidth = 110;
constexpr int kCheckBoxWidth = 97;
constexpr int kCheckBoxHeight = 17;
}  // namespace

void FillSheet(QWidget* sheet, QWidget* page) {
    // A widget can have only one layout, so one that is already there is reused, with its own
    // margins.
    if (sheet->layout() == nullptr) {
        auto* layout = new QVBoxLayout(sheet);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    sheet->layout()->addWidget(page);
    // Controls the main window put on the sheet itself stay visible above the page.
    page->lower();
}

QLineEdit* CaptionedEdit(QWidget* parent, const char* name, const QString& caption, int x, int y, int w,
                         int h) {
    auto* label = new QLabel(caption, parent);
    // y is the top of the edit, not of the caption: for y = 38 the caption covers 22 to 36, and a
    // y below 16 would cut it off at the parent's top edge.
    label->setGeometry(x, y - kCaptionAbove, w, kCaptionHeight);
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(x, y, w, h);
    edit->setReadOnly(true);
    label->setBuddy(edit);
    return edit;
}

QCheckBox* NamedCheckBox(QWidget* parent, const char* name, const QString& caption, int x, int y) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(x, y, kCheckBoxWidth, kCheckBoxHeight);
    return box;
}

QLabel* NamedLabel(QWidget* parent, const char* name, const QString& caption, int x, int y) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    // Wide enough for the longest value it will show.
    label->setGeometry(x, y, kLabelWidth, kCaptionHeight);
    return label;
}

}  // namespace swc
