/*
 * Switches the application to Qt's Fusion style and gives it dark grey surfaces with light text.
 * Fusion draws its controls from the palette, so the colours are applied only when that style
 * could be created.
 */
#include "app/GraphiteStyle.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace swc {

void ApplyGraphiteStyle(QApplication& app) {
    QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    if (!fusion) return;
    // The application takes ownership of the style. It is set before the palette because a change
    // of style can bring the default colours back.
    app.setStyle(fusion);

    const QColor window(0x3A, 0x3D, 0x42), base(0x26, 0x28, 0x2C), text(0xE2, 0xE4, 0xE7);
    const QColor button(0x44, 0x48, 0x4E), highlight(0x6B, 0x8C, 0xAE), dim(0x80, 0x84, 0x8A);
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, dim);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(0xFF, 0x70, 0x70));
    // The factors are percentages: 140 makes the button colour 1.4 times as bright and 170 divides
    // its brightness by 1.7, so the frame shades follow the button colour.
    p.setColor(QPalette::Light, button.lighter(140));
    p.setColor(QPalette::Midlight, button.lighter(115));
    p.setColor(QPalette::Mid, button.darker(130));
    p.setColor(QPalette::Dark, button.darker(170));
    p.setColor(QPalette::Shadow, QColor(0x10, 0x10, 0x12));
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, highlight.lighter(130));
    // These have to come after the calls above: setColor without a group writes the Disabled group
    // too and would undo them.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, dim);
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    app.setPalette(p);
}

}  // namespace swc
