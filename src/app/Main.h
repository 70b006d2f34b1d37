#pragma once
// TMainFrm: the main window. It carries the tab pages, the log list and the version fields
// and shows what the session decides.
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "session/MainView.h"
#include "session/Session.h"
#include "version/Version.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QMovie;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace swc {

class BoxOps;
class ConfigFiles;
class DiagsPlots;
class SwcPage;
class TUpdateDlg;

// The main window: the tab pages, the log list and the version fields. It shows what the
// session says (MainView); the session owns the subsystems and outlives the window.
class TMainFrm : public QWidget, public MainView {
    Q_OBJECT

public:
    // args are the positional command-line arguments: unlock code, debug mask, debug options.
    TMainFrm(Session& session, const QStringList& args, const DebugKeys& keys = DebugKeys{},
             QWidget* parent = nullptr);
    ~TMainFrm() override;

    // MainView
    void AppendLog(const std::string& line) override;
    int LogLineCount() const override;
    void ShowLog() override;
    void ShowDebugControls() override;
    void RemoveLogScrollBar() override;
    void MarkDebugOptionsApplied() override;
    void GrowForJ1850() override;
    void SetSheetVisible(Sheet sheet, bool visible) override;
    Sheet CurrentSheet() const override;
    void SetCurrentSheet(Sheet sheet) override;
    void SetInterfaceVersion(const std::string& text) override;
    void SetIdentity(const InterfaceIdentity& identity) override;
    void SetSearchPicture(bool shown) override;
    void ShowProgress(std::uint32_t total, std::uint32_t position) override;
    void HideProgress() override;
    void SetUpdateEnabled(bool enabled) override;
    // The event loop quits and the owner destroys the window.
    void EndProgram() override;

    // A service report stands in for the box: the title and the About page say so.
    void ShowReport(const std::string& text);
    // The lines of the log list, oldest first.
    std::vector<std::string> LogLines() const;

    // Window events.
    void FormShow();
    void versionEditKeyPress(char key);
    void versionEditExit();
    void ClearListBtnClick();
    void SheetDiagsShow();
    void SheetDiagsHide();
    void SheetJ1850Show();
    void SheetJ1850Hide();

    TUpdateDlg* UpdateDlg() { return updateDlg_; }
    DiagsPlots* Plots() { return diagsPlots_; }
    // The operations on the window's session: what the service report and the plots read.
    BoxOps& Ops();
    Session& session() { return session_; }
    bool Terminated() const { return session_.Terminated(); }
    bool IsSheetVisible(QWidget* sheet) const;
    QWidget* SheetWidget(Sheet sheet) const;

    // Controls, named as the pages and the tests know them.
    QTabWidget* PageControl = nullptr;
    QWidget* SheetAbout = nullptr;
    QWidget* SheetSWC = nullptr;
    QWidget* SheetDiags = nullptr;
    QWidget* SheetJ1850 = nullptr;
    QWidget* SheetMiscDiags = nullptr;
    QWidget* SheetStoredData = nullptr;

    QLabel* Image4 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* ClearListBtn = nullptr;
    QPushButton* SaveReportBtn = nullptr;
    QLabel* ReportLabel = nullptr;  // shown only for a report opened as the box
    QGroupBox* GroupBox6 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* versionEdit = nullptr;
    QLineEdit* InterfaceVersionEdit = nullptr;
    QPushButton* UpdateInterfaceSoftwareBtn = nullptr;
    QLabel* Image1 = nullptr;
    QMovie* Image1Movie = nullptr;
    QProgressBar* FlashProgressBar = nullptr;

    // "Identification" group of the "Diags" page.
    QGroupBox* GroupBox5 = nullptr;
    QLineEdit* AISEdit = nullptr;
    QLineEdit* UCSEdit = nullptr;
    QLineEdit* PIDEdit = nullptr;
    QLineEdit* SVEdit = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    // Asks before the changes not saved go with the window.
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void CreateAboutPage();
    void CreateIdentificationGroup();
    void CreatePages();
    void ActiveSheetChanged();

    Session& session_;
    DebugKeys keys_;
    SwcPage* swcPage_ = nullptr;
    DiagsPlots* diagsPlots_ = nullptr;  // a child of the "Diags" sheet
    TUpdateDlg* updateDlg_ = nullptr;   // a child of the window
    // Configuration files; holds references to the SWC page and the session's subsystems.
    std::unique_ptr<ConfigFiles> configFiles_;
    std::string versionText_;
    QWidget* activeSheet_ = nullptr;
    bool shown_ = false;
    bool ending_ = false;  // the session ends the program: nothing is asked
};

}  // namespace swc
