/*
 * Creates one button per entry of kServiceButtons and connects them to the service. The command
 * number travels in the "tag" property: a click sends it down, and a new caption from the service
 * finds its button by it.
 */
#include "app/MiscDiagsPage.h"

#include <QPushButton>

#include "app/DiagsPageWidgets.h"

namespace swc {

MiscDiagsPage::MiscDiagsPage(QWidget* sheet, TServiceCommands& service) : QWidget(sheet), service_(service) {
    setObjectName(QStringLiteral("MiscDiagsPage"));
    for (std::size_t i = 0; i < kServiceButtons.size(); ++i) {
        const ServiceButton& b = kServiceButtons[i];
        auto* button = new QPushButton(QString::fromStdString(service_.Caption(b.tag)), this);
        button->setObjectName(QString::fromLatin1(b.name));
        button->setGeometry(b.x, b.y, kServiceButtonWidth, kServiceButtonHeight);
        button->setProperty("tag", b.tag);
        connect(button, &QPushButton::clicked, this, [this, button] { miscDiagsBtns(button); });
        Buttons[i] = button;
    }
    FillSheet(sheet, this);
    // Registered once Buttons is filled, because SetButtonCaption dereferences every entry.
    service_.SetView(this);
}

// The service must outlive the page.
MiscDiagsPage::~MiscDiagsPage() { service_.SetView(nullptr); }

void MiscDiagsPage::miscDiagsBtns(QObject* sender) {
    auto* button = qobject_cast<QPushButton*>(sender);
    if (button == nullptr) return;
    service_.miscDiagsBtns(button->property("tag").toInt());
}

void MiscDiagsPage::SetButtonCaption(int tag, const std::string& caption) {
    // Goes through all the buttons; an unknown tag changes nothing.
    for (QPushButton* button : Buttons)
        if (button->property("tag").toInt() == tag) button->setText(QString::fromStdString(caption));
}

}  // namespace swc
