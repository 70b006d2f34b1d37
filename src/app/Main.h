#pragma once
// TMainFrm: the main window. It owns every other object, carries the tab pages, the log
// list and the version fields, routes the link's replies, and supervises the connection.
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "app/AppSettings.h"
#include "core/AppLog.h"
#include "core/Dialogs.h"
#include "core/Runtime.h"
#include "flash/UpdateCommand.h"
#include "link/Hid.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QMovie;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace swc {

class ConfigFiles;
class TDiags;
class TJ1850;
class TFlash;
class TFlashNvm;
class TServiceCommands;
class TSwc;
class SwcView;
class TUpdateDlg;

enum class InterfaceModes { NotIdentified = 0, Configurable = 1, DiagnosticsOnly = 2 };

inline constexpr const char* kToolVersion = "V1.2 - Sep 2018";

class TMainFrm : public QWidget, public AppLog, public UpdateView {
    Q_OBJECT

public:
    // args are the positional command-line arguments: unlock code, debug mask, debug options.
    TMainFrm(Runtime& runtime, Dialogs& dialogs, std::unique_ptr<HidBackend> backend, const QStringList& args,
             const DebugKeys& keys = DebugKeys{}, QWidget* parent = nullptr);
    ~TMainFrm() override;

    // AppLog
    void AppendLog(const std::string& line) override;
    bool DebugEnabled(std::int32_t mask) const override;

    void ShowSwcPage(bool show);
    void ApplyDebugOptions(std::int32_t options);

    // Window events.
    void FormShow();
    void versionEditKeyPress(char key);
    void versionEditExit();
    void ClearListBtnClick();
    void SheetDiagsShow();
    void SheetDiagsHide();
    void SheetJ1850Show();
    void SheetJ1850Hide();

    // Connection supervisor and the link's callbacks.
    void ConnectTimerTick();
    void IdentifyInterface();
    void LinkTimeout();
    void DeviceLost();
    void DataReceived();

    // Starts a new search: a fresh connect timer, enabled, and the attempt count reset.
    void StartSearching() override;

    // The "Update" command and its progress display.
    void UpdateInterfaceSoftwareBtnClick();
    void ShowFlashProgress(std::uint32_t total, std::uint32_t position) override;
    void HideFlashProgress() override;
    TUpdateDlg* UpdateDlg() { return updateDlg_; }

    // Ends the program from inside a handler: nothing more runs here, the event loop quits
    // and the owner destroys the window (which closes the device).
    void Terminate();
    bool Terminated() const { return terminated_; }

    bool debugMode() const { return debugMode_; }
    std::int32_t debugMask() const { return debugMask_; }
    InterfaceModes InterfaceMode() const { return interfaceMode_; }
    int connectAttempts() const { return connectAttempts_; }
    int lostCount() const { return lostCount_; }
    bool Searching() const;
    int MemoLineCount() const;
    bool IsSheetVisible(QWidget* sheet) const;
    // Every sheet but About.
    void HideWorkSheets();
    void SetSheetVisible(QWidget* sheet, bool visible);

    THID& Link() { return *link_; }
    TDiags& Diags() { return *diags_; }
    TJ1850& J1850() { return *j1850_; }
    TFlash& Flash() { return *flash_; }
    TFlashNvm& FlashNvm() { return *flashNvm_; }
    TServiceCommands& ServiceCommands() { return *service_; }
    TSwc* Swc() { return swc_.get(); }
    Runtime& runtime() { return runtime_; }
    Dialogs& dialogs() { return dialogs_; }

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
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void CreateAboutPage();
    void CreateIdentificationGroup();
    // Page widgets of the other subsystems go onto their sheets here. Runs after the owned
    // objects exist (so pages can be given them) and before TSwc is created (so the SWC
    // page can be its view).
    void CreatePages();
    void ReadCommandLine(const QStringList& args);
    void CreateSwc();
    void SetLinkCallbacks();
    void ActiveSheetChanged();
    const std::string& Text(std::uint32_t id) const;

    Runtime& runtime_;
    Dialogs& dialogs_;
    DebugKeys keys_;

    std::unique_ptr<THID> link_;
    std::unique_ptr<TDiags> diags_;
    std::unique_ptr<TJ1850> j1850_;
    std::unique_ptr<TServiceCommands> service_;
    std::unique_ptr<TFlash> flash_;
    std::unique_ptr<TFlashNvm> flashNvm_;
    std::unique_ptr<SwcView> ownSwcView_;
    SwcView* swcView_ = nullptr;
    std::unique_ptr<TSwc> swc_;
    // Holds references to the link and TFlash, so it goes before them.
    std::unique_ptr<UpdateCommand> update_;
    TUpdateDlg* updateDlg_ = nullptr;  // a child of the window
    // Configuration files; holds references to the SWC page, the link and the update command.
    std::unique_ptr<ConfigFiles> configFiles_;

    std::string versionText_;
    bool debugMode_ = false;
    std::int32_t debugMask_ = 0;
    InterfaceModes interfaceMode_ = InterfaceModes::NotIdentified;
    int connectAttempts_ = 0;
    int lostCount_ = 0;
    std::unique_ptr<Timer> connectTimer_;
    // A connect timer freed from inside its own tick waits here until it is off the stack.
    std::unique_ptr<Timer> retiredTimer_;

    QWidget* activeSheet_ = nullptr;
    bool shown_ = false;
    bool terminated_ = false;
    // Link callbacks still queued when the window goes must not reach it.
    std::shared_ptr<TMainFrm*> alive_;
};

}  // namespace swc
