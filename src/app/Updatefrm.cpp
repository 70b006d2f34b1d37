#include "app/Updatefrm.h"

#include <QFont>
#include <QLabel>
#include <QTimer>

namespace swc {

namespace {
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, const QRect& place) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(40);
    label->setFont(font);
    label->setGeometry(place);
    return label;
}
}  // namespace

TUpdateDlg::TUpdateDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("UpdateDlg"));
    setWindowTitle(QStringLiteral("Update"));
    setFixedSize(435, 175);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);

    const QString updating = QStringLiteral("Updating interface...");
    UpdatingLbl = MakeLabel(this, "UpdatingLbl", updating, QRect(70, 68, 296, 40));
    OKLbl = MakeLabel(this, "OKLbl", QStringLiteral("OK"), QRect(196, 68, 42, 40));
    OKLbl->hide();
    // Same caption as UpdatingLbl: only which one is visible differs.
    FailLbl = MakeLabel(this, "FailLbl", updating, QRect(70, 68, 296, 40));
    FailLbl->hide();

    Timer1 = new QTimer(this);
    Timer1->setInterval(kTickMs);
    Timer1->setTimerType(Qt::PreciseTimer);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

void TUpdateDlg::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TUpdateDlg::FormShow() {
    UpdatingLbl->show();
    FailLbl->hide();
    OKLbl->hide();
}

void TUpdateDlg::ShowModal() { exec(); }

void TUpdateDlg::ShowResult(bool succeeded) {
    Timer1->start();
    Succeeded = succeeded;
    ResultShown = false;
}

void TUpdateDlg::Timer1Timer() {
    if (!ResultShown) {
        ResultShown = true;
        UpdatingLbl->hide();
        FailLbl->setVisible(!Succeeded);
        OKLbl->setVisible(Succeeded);
        return;
    }
    Timer1->stop();
    done(QDialog::Accepted);
}

}  // namespace swc
