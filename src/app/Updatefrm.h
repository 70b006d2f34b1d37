#pragma once
// TUpdateDlg: the small modal window shown while a configuration is written to the box;
// it shows the outcome for a moment and closes itself.
#include <QDialog>
#include <memory>

#include "core/Runtime.h"
#include "flash/UpdateCommand.h"

class QFrame;
class QLabel;

namespace swc {

class TUpdateDlg : public QDialog, public UpdateDialogPort {
    Q_OBJECT

public:
    static constexpr int kTickMs = 1500;

    // The outcome's timer comes from runtime, so tests run it on a virtual clock.
    explicit TUpdateDlg(Runtime& runtime, QWidget* parent = nullptr);

    void FormShow();
    // Sizes each label to its caption in the font it got (see Updatefrm.cpp).
    void FitCaptions();
    void Timer1Timer();
    // UpdateDialogPort
    void ShowModal() override;
    void ShowResult(bool succeeded) override;
    void ShowNotVerified() override;

    QFrame* Panel = nullptr;  // the frame around the captions
    QLabel* UpdatingLbl = nullptr;
    QLabel* OKLbl = nullptr;
    QLabel* FailLbl = nullptr;
    QLabel* NotVerifiedLbl = nullptr;
    std::unique_ptr<Timer> Timer1;
    bool Succeeded = false;
    bool NotVerified = false;
    bool ResultShown = false;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowOutcome();
};

}  // namespace swc
