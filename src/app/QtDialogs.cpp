/*
 * Implements the program's dialogs with Qt's modal ones, so each call blocks until the user has
 * answered. Strings are converted between std::string and QString at this boundary. A cancelled
 * file dialog comes back as an empty optional, and a closed message box as one of the results its
 * buttons allow.
 */
#include "app/QtDialogs.h"

#include <QFileDialog>
#include <QMessageBox>

#include "app/ChangeListDialog.h"

namespace swc {

MsgResult QtDialogs::ShowMessage(const std::string& text, MsgKind kind, MsgButtons buttons) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (kind) {
        case MsgKind::Plain:
            icon = QMessageBox::NoIcon;
            break;
        case MsgKind::Information:
            icon = QMessageBox::Information;
            break;
        case MsgKind::Warning:
            icon = QMessageBox::Warning;
            break;
        case MsgKind::Error:
            icon = QMessageBox::Critical;
            break;
    }
    // Any set other than the two named here gets a single OK button, and the default button and
    // fallback result below follow the same split.
    const auto standard = buttons == MsgButtons::AbortRetry ? QMessageBox::Abort | QMessageBox::Retry
                          : buttons == MsgButtons::YesNo    ? QMessageBox::Yes | QMessageBox::No
                                                            : QMessageBox::Ok;
    QMessageBox box(icon, QStringLiteral("SWC Configuration"), QString::fromStdString(text), standard,
                    parent_.data());
    // The default button is the one Enter presses: No for a question, so confirming takes a
    // deliberate choice, and Retry for Abort/Retry.
    box.setDefaultButton(buttons == MsgButtons::AbortRetry ? QMessageBox::Retry
                         : buttons == MsgButtons::YesNo    ? QMessageBox::No
                                                           : QMessageBox::Ok);
    switch (box.exec()) {
        case QMessageBox::Yes:
            return MsgResult::Yes;
        case QMessageBox::No:
            return MsgResult::No;
        case QMessageBox::Abort:
            return MsgResult::Abort;
        case QMessageBox::Retry:
            return MsgResult::Retry;
        // OK has no case of its own and ends up here too, giving MsgResult::Ok.
        default:
            // Closing an Abort/Retry box with Escape or the title bar counts as Abort, a Yes/No box as No.
            return buttons == MsgButtons::AbortRetry ? MsgResult::Abort
                   : buttons == MsgButtons::YesNo    ? MsgResult::No
                                                     : MsgResult::Ok;
    }
}

std::optional<std::string> QtDialogs::OpenFile(const std::string& title, const std::string& filter) {
    const QString path = QFileDialog::getOpenFileName(parent_.data(), QString::fromStdString(title),
                                                      QString(), QString::fromStdString(filter));
    // Qt returns an empty path when the user cancels.
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

std::optional<std::string> QtDialogs::SaveFile(const std::string& title, const std::string& filter) {
    return SaveFileAs(title, filter, {});
}

std::optional<std::string> QtDialogs::SaveFileAs(const std::string& title, const std::string& filter,
                                                 const std::string& suggestedName) {
    // The third argument is a start path; a bare name is offered as the file name, and an empty
    // one suggests nothing.
    const QString path =
        QFileDialog::getSaveFileName(parent_.data(), QString::fromStdString(title),
                                     QString::fromStdString(suggestedName), QString::fromStdString(filter));
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

bool QtDialogs::ConfirmTable(const std::string& question, const std::vector<std::string>& columns,
                             const std::vector<std::vector<std::string>>& rows) {
    ChangeListDialog dialog(question, columns, rows, parent_.data());
    // True only if the dialog was accepted; closing or rejecting it counts as a refusal.
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace swc
