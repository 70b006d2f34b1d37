/*
 * Moves and stretches a page's widgets whenever the page is resized, by filtering the page's own
 * events. Placement starts from the geometry stored by Add, not from the current one, so rounding
 * does not build up over many resizes.
 */
#include "app/PageAnchors.h"

#include <QEvent>
#include <cmath>

namespace swc {

PageAnchors::PageAnchors(QWidget* page, QSize drawnFor) : QObject(page), page_(page), drawn_(drawnFor) {
    page_->installEventFilter(this);
}

void PageAnchors::Add(QWidget* widget, Follow follow) {
    // Placed when the page gets its size: a page not yet shown has none of its own.
    items_.push_back({widget, widget->geometry(), follow});
}

bool PageAnchors::eventFilter(QObject* watched, QEvent* event) {
    if (watched == page_ && event->type() == QEvent::Resize) Apply();
    return QObject::eventFilter(watched, event);
}

void PageAnchors::Apply() {
    const int dx = page_->width() - drawn_.width();
    const int dy = page_->height() - drawn_.height();
    // With the page 101 pixels wider, a share of 0.5 gives 50.5, rounded to 51.
    const auto share = [](double part, int change) { return static_cast<int>(std::lround(part * change)); };
    for (const Item& item : items_) {
        if (!item.widget) continue;
        const Follow& f = item.follow;
        const QPoint at = item.drawn.topLeft() + QPoint(share(f.moveX, dx), share(f.moveY, dy));
        if (f.growX == 0 && f.growY == 0) {
            item.widget->move(at);
            continue;
        }
        const QSize size = item.drawn.size() + QSize(share(f.growX, dx), share(f.growY, dy));
        // On a page shrunk far enough the computed size would turn negative; it stops at zero.
        item.widget->setGeometry(QRect(at, size.expandedTo(QSize(0, 0))));
    }
}

}  // namespace swc
