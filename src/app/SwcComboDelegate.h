#pragma once
// Drop-down lists of the "SWC" page draw each entry centred, and never left of its
// rectangle, however long the text: the popup's items through SwcComboDelegate, the
// closed list's current entry through CenteredComboBox.
#include <QComboBox>
#include <QStyledItemDelegate>

class QPainter;

namespace swc {

// The text's left edge: centred in [left, right), but never left of left.
int CenteredTextX(int left, int right, int textWidth);

// Fills rect with brush and writes text centred at the rectangle's top, unclipped.
void DrawComboItem(QPainter& painter, const QRect& rect, const QBrush& brush, const QColor& textColour,
                   const QString& text);

class SwcComboDelegate : public QStyledItemDelegate {
public:
    SwcComboDelegate(int itemHeight, QObject* parent);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int itemHeight_;
};

class CenteredComboBox : public QComboBox {
public:
    // Gives the list a SwcComboDelegate with this fixed item height.
    CenteredComboBox(int itemHeight, QWidget* parent);
    // Font and text colours for the list and its popup alike.
    void SetListFont(const QFont& font);
    void SetTextColour(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace swc
