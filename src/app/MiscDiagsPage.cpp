/*
 * Turns a click on one of the service buttons into a BoxOps::Service command and redraws the row
 * of buttons from its outcome. The command number travels in the button's "tag" property. pending_
 * spans the time from the click to the callback; while it is set, further clicks are dropped and
 * ShowButtons keeps the buttons disabled.
 */
#include "app/MiscDiagsPage.h"

#include <QPointer>
#include <QPushButton>

#include "app/DiagsPageWidgets.h"

namespace swc {

MiscDiagsPage::MiscDiagsPage(QWidget* sheet, BoxOps& ops) : QWidget(sheet), ops_(ops) {
    setObjectName(QStringLiteral("MiscDiagsPage"));
    for (std::size_t i = 0; i < kServiceButtons.size(); ++i) {
        const ServiceButton& b = kServiceButtons[i];
        auto* button = new QPushButton(this);
        button->setObjectName(QString::fromLatin1(b.name));
        button->setGeometry(b.x, b.y, kServiceButtonWidth, kServiceButtonHeight);
        button->setProperty("tag", b.tag);
        connect(button, &QPushButton::clicked, this, [this, button] { miscDiagsBtns(button); });
        Buttons[i] = button;
    }
    ShowButtons();
    FillSheet(sheet, this);
}

void MiscDiagsPage::miscDiagsBtns(QObject* sender) {
    auto* button = qobject_cast<QPushButton*>(sender);
    if (button == nullptr || pending_) return;
    // Set before Service is called, so a callback that runs at once still leaves it false.
    pending_ = true;
    outcome_.reset();
    // The message boxes of the command are the session's; the page follows the outcome.
    ops_.Service(button->property("tag").toInt(),
                 [page = QPointer<MiscDiagsPage>(this)](const ServiceOutcome& o) {
                     // The QPointer is null once the page is destroyed, so a late outcome touches
                     // nothing.
                     if (!page) return;
                     page->pending_ = false;
                     page->outcome_ = o;
                     page->ShowButtons();
                 });
    // An assert button has turned into its release button already.
    ShowButtons();
}

void MiscDiagsPage::ShowButtons() {
    for (QPushButton* button : Buttons) {
        button->setText(QString::fromStdString(ops_.ServiceCaption(button->property("tag").toInt())));
        button->setEnabled(!pending_);
    }
}

}  // namespace swc
