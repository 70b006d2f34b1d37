#pragma once
// The pages are drawn for one size of the window. PageAnchors shows a page at another:
// each widget given follows the page's edges by its shares of the change in width and
// height, so a bottom row of buttons stays at the bottom and a list or a plot takes the room.
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <vector>

namespace swc {

// Shares of the page's change in width (x) and height (y): moved by, grown by.
struct Follow {
    double moveX = 0, moveY = 0, growX = 0, growY = 0;
};
inline constexpr Follow kFollowBottom{0, 1, 0, 0};
inline constexpr Follow kFollowRight{1, 0, 0, 0};
inline constexpr Follow kFollowCorner{1, 1, 0, 0};
inline constexpr Follow kFollowCentre{0.5, 0, 0, 0};
inline constexpr Follow kFollowBottomCentre{0.5, 1, 0, 0};
inline constexpr Follow kFollowAll{0, 0, 1, 1};

// The sheet of the window at its first size, which the pages are drawn for.
inline constexpr QSize kSheetDrawnFor{974, 660};

class PageAnchors : public QObject {
public:
    // drawnFor: the page's size the widgets' geometry was drawn for.
    PageAnchors(QWidget* page, QSize drawnFor);
    // The widget's geometry now is where it is drawn; it follows from the page's next
    // resize on. A widget that does not grow keeps the size it is given later (a label
    // fitted to its caption).
    void Add(QWidget* widget, Follow follow);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Apply();

    struct Item {
        QPointer<QWidget> widget;
        QRect drawn;
        Follow follow;
    };
    QWidget* page_;
    QSize drawn_;
    std::vector<Item> items_;
};

}  // namespace swc
