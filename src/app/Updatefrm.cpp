#include "app/Updatefrm.h"

#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <algorithm>

namespace swc {

namespace {
constexpr int kCaptionPixels = 40;
constexpr int kSmallestCaptionPixels = 8;
constexpr int kSideMargin = 8;
const QRect kUpdatingPlace(70, 68, 296, 40);
const QRect kOKPlace(196, 68, 42, 40);

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(kCaptionPixels);
    label->setFont(font);
    return label;
}

// The places were drawn for one font; the one the system falls back to may run wider or
// taller. The label grows around the centre of its place to hold its caption, and the
// caption's font shrinks only where it would otherwise leave the window.
void FitLabel(QLabel* label, const QRect& place, int maxWidth) {
    QFont font = label->font();
    font.setPixelSize(kCaptionPixels);
    QSize need;
    for (;;) {
        const QFontMetrics metrics(font);
        // Italic and overhanging glyphs can ink past the advance.
        need = QSize(
            std::max(metrics.horizontalAdvance(label->text()), metrics.boundingRect(label->text()).width()) +
                2,
            metrics.height());
        if (need.width() <= maxWidth || font.pixelSize() <= kSmallestCaptionPixels) break;
        font.setPixelSize(font.pixelSize() - 1);
    }
    label->setFont(font);
    QRect fitted(0, 0, std::max(place.width(), need.width()), std::max(place.height(), need.height()));
    fitted.moveCenter(place.center());
    label->setGeometry(fitted);
}
}  // namespace

TUpdateDlg::TUpdateDlg(Runtime& runtime, QWidget* parent)
    // A titled, framed box without a close button: it closes itself once it has told the outcome.
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("UpdateDlg"));
    // It follows "Save to interface"; the software update has progress of its own.
    setWindowTitle(QStringLiteral("Save to interface"));
    setFixedSize(435, 175);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    Panel = new QFrame(this);
    Panel->setObjectName(QStringLiteral("Panel"));
    Panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    Panel->setGeometry(rect().adjusted(kSideMargin, kSideMargin, -kSideMargin, -kSideMargin));

    UpdatingLbl = MakeLabel(this, "UpdatingLbl", QStringLiteral("Updating interface..."));
    OKLbl = MakeLabel(this, "OKLbl", QStringLiteral("OK"));
    OKLbl->hide();
    // Says what happened: repeating "Updating interface..." here read as a save that went through.
    FailLbl = MakeLabel(this, "FailLbl", QStringLiteral("Saving failed!"));
    FailLbl->hide();
    // Blocks went out and were never read back: the box may hold either configuration.
    NotVerifiedLbl = MakeLabel(this, "NotVerifiedLbl", QStringLiteral("Not verified"));
    NotVerifiedLbl->hide();
    FitCaptions();

    Timer1 = runtime.CreateTimer(kTickMs, [this] { Timer1Timer(); });
}

void TUpdateDlg::FitCaptions() {
    const int maxWidth = width() - 2 * kSideMargin;
    FitLabel(UpdatingLbl, kUpdatingPlace, maxWidth);
    FitLabel(OKLbl, kOKPlace, maxWidth);
    FitLabel(FailLbl, kUpdatingPlace, maxWidth);
    FitLabel(NotVerifiedLbl, kUpdatingPlace, maxWidth);
}

void TUpdateDlg::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TUpdateDlg::FormShow() {
    UpdatingLbl->show();
    FailLbl->hide();
    NotVerifiedLbl->hide();
    OKLbl->hide();
    NotVerified = false;
}

void TUpdateDlg::ShowModal() { exec(); }

void TUpdateDlg::ShowResult(bool succeeded) {
    Timer1->SetEnabled(true);
    Succeeded = succeeded;
    ResultShown = false;
}

void TUpdateDlg::ShowNotVerified() {
    // It may come before or after the result, and after the result has been shown.
    NotVerified = true;
    if (ResultShown) ShowOutcome();
}

void TUpdateDlg::ShowOutcome() {
    UpdatingLbl->hide();
    FailLbl->setVisible(!Succeeded && !NotVerified);
    NotVerifiedLbl->setVisible(!Succeeded && NotVerified);
    OKLbl->setVisible(Succeeded);
}

void TUpdateDlg::Timer1Timer() {
    if (!ResultShown) {
        ResultShown = true;
        ShowOutcome();
        return;
    }
    Timer1->SetEnabled(false);
    done(QDialog::Accepted);
}

}  // namespace swc
