/*
 * Draws combo box entries with centred text, both in the popup and in the closed box. The two
 * paths share CenteredTextX, so an entry too long for its space starts at the left edge in either
 * place. The delegate paints popup items through DrawComboItem, while CenteredComboBox lets the
 * style draw the frame and arrow and then writes the text itself.
 */
#include "app/SwcComboDelegate.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStylePainter>

namespace swc {

// From 10 to 110, a text 40 wide starts at 10 + 50 - 20 = 40. One 120 wide would start at 0, so 10
// is returned and the excess runs out on the right.
int CenteredTextX(int left, int right, int textWidth) {
    const int x = left + (right - left) / 2 - textWidth / 2;
    return x < left ? left : x;
}

void DrawComboItem(QPainter& painter, const QRect& rect, const QBrush& brush, const QColor& textColour,
                   const QString& text) {
    painter.fillRect(rect, brush);
    const QFontMetrics metrics(painter.font());
    // QRect::right() is one less than left plus width, so the exclusive right edge is worked out
    // here.
    const int x = CenteredTextX(rect.left(), rect.left() + rect.width(), metrics.horizontalAdvance(text));
    painter.setPen(textColour);
    painter.drawText(QPoint(x, rect.top() + metrics.ascent()), text);
}

SwcComboDelegate::SwcComboDelegate(int itemHeight, QObject* parent)
    : QStyledItemDelegate(parent), itemHeight_(itemHeight) {}

void SwcComboDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QPalette& palette = option.palette;
    painter->save();
    painter->setFont(option.font);
    DrawComboItem(*painter, option.rect, selected ? palette.highlight() : palette.base(),
                  palette.color(selected ? QPalette::HighlightedText : QPalette::Text),
                  index.data(Qt::DisplayRole).toString());
    painter->restore();
}

QSize SwcComboDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return {QStyledItemDelegate::sizeHint(option, index).width(), itemHeight_};
}

CenteredComboBox::CenteredComboBox(int itemHeight, QWidget* parent) : QComboBox(parent) {
    setItemDelegate(new SwcComboDelegate(itemHeight, this));
}

void CenteredComboBox::SetListFont(const QFont& font) {
    setFont(font);
    view()->setFont(font);
}

void CenteredComboBox::SetTextColour(const QColor& colour) {
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(view())}) {
        QPalette p = w->palette();
        // Without a colour group this sets the active, inactive and disabled colours alike.
        p.setColor(QPalette::Text, colour);
        p.setColor(QPalette::ButtonText, colour);
        w->setPalette(p);
    }
}

void CenteredComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QString text = option.currentText;
    // With the text removed from the option, the style draws the box without it; otherwise the
    // entry would appear twice.
    option.currentText.clear();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    if (text.isEmpty()) return;
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    const QFontMetrics metrics(font());
    const int x = CenteredTextX(field.left(), field.left() + field.width(), metrics.horizontalAdvance(text));
    painter.setClipRect(field);  // the closed list shows what fits in its field
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    // drawText takes the baseline: half the spare height puts the line in the middle, and the
    // ascent leads down from its top.
    painter.drawText(QPoint(x, field.top() + (field.height() - metrics.height()) / 2 + metrics.ascent()),
                     text);
}

}  // namespace swc
