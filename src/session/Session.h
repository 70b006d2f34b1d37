#pragma once
// Session: owns the subsystems, routes the link's replies and supervises the connection:
// searching, identifying the box, lost communication and unplugging. The window shows
// what it says through MainView; rigs, benchmarks and tools build the same Session.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/Config.h"
#include "core/AppLog.h"
#include "core/Dialogs.h"
#include "core/Runtime.h"
#include "flash/UpdateCommand.h"
#include "link/Hid.h"
#include "session/MainView.h"
#include "session/SwcViewTee.h"
#include "swc/Swc.h"

namespace swc {

class TDiags;
class TJ1850;
class TFlash;
class TFlashNvm;
class TServiceCommands;

// OtherProduct: this interface's bootloader with another product's application; it can
// only be updated (with the user's Yes).
enum class InterfaceModes { NotIdentified = 0, Configurable = 1, DiagnosticsOnly = 2, OtherProduct = 3 };

class Session : public AppLog, public SwcHost, public UpdateView {
public:
    static constexpr int kConnectPeriodMs = 1000;

    // The database is GetConfig() unless one is given (tests, tools).
    Session(Runtime& runtime, Dialogs& dialogs, std::unique_ptr<HidBackend> backend,
            const TConfig* config = nullptr);
    ~Session() override;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The window (or a stand-in) with the SWC page and the update dialog; once, before
    // Start. TSwc is created here, so the page must outlive it: call Detach first when
    // the window goes.
    void Attach(MainView& view, SwcView& swcView, UpdateDialogPort* updateDialog);
    // The window is going: TSwc goes with its page, and nothing reaches the window again.
    void Detach();
    // The page TSwc draws on: what is set on it reaches the page attached and the copy.
    SwcViewTee& SwcPage() { return swcPage_; }
    // A copy of the page for the shared operations over the window's session, or none.
    void CopySwcPage(SwcView* copy) { swcPage_.SetCopy(copy); }
    // TSwc's last write sent an erase or program block and was never read back: the box
    // may hold the old record or the new one.
    bool WriteSentNotReadBack() const;
    // Reads the positional command-line arguments (unlock code, debug mask, debug option
    // bits), loads the database and creates TSwc unless the options already did.
    void Start(const std::vector<std::string>& args, const std::string& unlockCode);

    // AppLog: status texts always, debug lines per category, into the window's log list.
    void AppendLog(const std::string& line) override;
    bool DebugEnabled(std::int32_t mask) const override;

    void ApplyDebugOptions(std::int32_t options);
    // Debug mode and categories without a command line (tools, rigs).
    void SetDebug(bool mode, std::int32_t mask);

    // Called with each TSwc the session creates (at start, and for debug option bit 3).
    std::function<void(TSwc&)> OnSwcCreated;

    // The link's and the box's events, as the owner of the box's operations hears them.
    // The session alone holds the link's callbacks.
    struct LinkEvents {
        std::function<void()> ready;
        std::function<void()> data;
        std::function<void(bool timeout)> lost;
        std::function<void()> readDone;                 // TSwc's read has finished
        std::function<void(bool verified)> writeEnded;  // TSwc's write has ended
    };
    // Instead: the subscriber handles the link's events and the supervisor hears none (no
    // search of its own). Beside: the supervisor goes on (search, identification, losses)
    // and the subscriber follows: told of a box that went before the supervisor acts on it,
    // of the rest after.
    enum class Hearing { Instead, Beside };
    void Subscribe(LinkEvents events, Hearing hearing = Hearing::Instead);
    void Unsubscribe();
    // The identification group as last shown.
    const InterfaceIdentity& Identity() const { return identity_; }

    // Connection supervisor.
    void FormShow();
    void ConnectTimerTick();
    void IdentifyInterface();
    void LinkTimeout();
    void DeviceLost();
    void DataReceived();
    // The search picture, a fresh connect timer, enabled, attempts 0, "Update" disabled.
    void StartSearching() override;
    // For tools that open the link themselves: the box closed and forgotten, no search.
    void CloseInterface();
    // Opens the box and gives the link's callbacks to the session, as every search does;
    // the caller starts the link's connect sequence. False when there is nothing to open.
    bool OpenBox();
    // The box went: a programming sequence or a read-back waiting for a reply ends as failed.
    void EndOnLoss();

    // The "Update" button; does nothing unless the identification armed it.
    void UpdateInterfaceSoftwareBtnClick(const std::string& path = {});
    // The "Int. Stored Data" page is shown: the counts of the dump last read.
    void StoredDataShow();

    // Ends the program; nothing more runs here.
    void Terminate();
    bool Terminated() const { return terminated_; }

    bool debugMode() const { return debugMode_; }
    std::int32_t debugMask() const { return debugMask_; }
    InterfaceModes InterfaceMode() const { return interfaceMode_; }
    int connectAttempts() const { return connectAttempts_; }
    int lostCount() const { return lostCount_; }
    bool Searching() const;
    bool UpdateArmed() const { return updateArmed_; }

    THID& Link() { return *link_; }
    TDiags& Diags() { return *diags_; }
    TJ1850& J1850() { return *j1850_; }
    TFlash& Flash() { return *flash_; }
    TFlashNvm& FlashNvm() { return *flashNvm_; }
    TServiceCommands& ServiceCommands() { return *service_; }
    UpdateCommand& Update() { return *update_; }
    TSwc* Swc() { return swc_.get(); }
    Runtime& runtime() { return runtime_; }
    Dialogs& dialogs() { return dialogs_; }

    // SwcHost: the "SWC" tab shown (and made current outside debug mode), the search
    // picture hidden.
    void ShowSwcPage(bool show) override;
    void TerminateApplication() override { Terminate(); }
    // UpdateView: the progress display of the "Update" command.
    void ShowFlashProgress(std::uint32_t total, std::uint32_t position) override;
    void SwcReadDone() override;
    void SwcWriteEnded(bool verified) override;
    void HideFlashProgress() override;

private:
    void CreateSwc();
    void SetLinkCallbacks();
    // The link says the box went (timeout: a request without a reply).
    void Lost(bool timeout);
    void SetUpdateArmed(bool armed);
    void HideWorkSheets();
    // A sheet a debug option shows, again with each box identified after one was forgotten.
    void ShowOptionSheet(Sheet sheet);
    // The box is gone: the link closed, its identification cleared, the work pages hidden.
    void ForgetInterface();
    void ShowIdentity(const InterfaceIdentity& identity);
    const std::string& Text(TextId id) const;

    Runtime& runtime_;
    Dialogs& dialogs_;
    const TConfig* config_;
    MainView* view_;
    SwcView* swcView_ = nullptr;
    SwcViewTee swcPage_;
    UpdateDialogPort* updateDialog_ = nullptr;

    std::unique_ptr<THID> link_;
    std::unique_ptr<TDiags> diags_;
    std::unique_ptr<TJ1850> j1850_;
    std::unique_ptr<TServiceCommands> service_;
    std::unique_ptr<TFlash> flash_;
    std::unique_ptr<TFlashNvm> flashNvm_;
    std::unique_ptr<TSwc> swc_;
    // Holds references to the link and TFlash, so it goes before them.
    std::unique_ptr<UpdateCommand> update_;

    bool debugMode_ = false;
    std::int32_t debugMask_ = 0;
    InterfaceModes interfaceMode_ = InterfaceModes::NotIdentified;
    int connectAttempts_ = 0;
    int lostCount_ = 0;
    bool updateArmed_ = false;
    std::vector<Sheet> optionSheets_;
    std::unique_ptr<Timer> connectTimer_;
    // A connect timer freed from inside its own tick waits here until it is off the stack.
    std::unique_ptr<Timer> retiredTimer_;
    bool terminated_ = false;
    // Link callbacks still queued when the session goes must not reach it.
    std::shared_ptr<Session*> alive_;
    std::optional<LinkEvents> subscriber_;
    Hearing hearing_ = Hearing::Instead;
    InterfaceIdentity identity_;
};

}  // namespace swc
