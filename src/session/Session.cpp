#include "session/Session.h"

#include <algorithm>
#include <array>

#include "config/IntConv.h"
#include "diag/Diags.h"
#include "diag/J1850.h"
#include "flash/Flash.h"
#include "flash/Flashnvm.h"
#include "flash/ServiceCommands.h"
#include "link/HidTransport.h"
#include "session/DebugOptions.h"

namespace swc {

namespace {

// Stands in for the window until one is attached and after it has gone.
PlainMainView noMainView;

struct VersionTexts {
    std::string shortText;  // InterfaceVersionEdit
    std::string longText;   // SVEdit
};

// With a build date (bytes 49, 50 = 0, 1) the texts carry it, the long one with the day.
VersionTexts MakeVersionTexts(int major, int minor, const std::array<std::uint8_t, 60>& a) {
    if (a[49] == 0 && a[50] == 1) {
        // For version 1.2 with 'J','a','n' in bytes 51 to 53, '0','5' in 54 and 55 and '2','4' in
        // 56 and 57, the short text is "V1.2 - Jan 2024" and the long one "V1.2 - 05 Jan 2024".
        return {Format("V%d.%d - %c%c%c 20%c%c", major, minor, a[51], a[52], a[53], a[56], a[57]),
                Format("V%d.%d - %c%c %c%c%c 20%c%c", major, minor, a[54], a[55], a[51], a[52], a[53], a[56],
                       a[57])};
    }
    const std::string plain = Format("V%d.%d", major, minor);
    return {plain, plain};
}

}  // namespace

// The order of creation follows the references: the link first, since nearly everything else takes
// it, and TFlash before TFlashNvm and the update command. TSwc is missing here because it needs
// the page that Attach brings.
Session::Session(Runtime& runtime, Dialogs& dialogs, std::unique_ptr<HidBackend> backend,
                 const TConfig* config)
    : runtime_(runtime),
      dialogs_(dialogs),
      config_(config),
      view_(&noMainView),
      alive_(std::make_shared<Session*>(this)) {
    link_ = std::make_unique<THID>(runtime_, std::move(backend));
    diags_ = std::make_unique<TDiags>(*link_, runtime_, *this);
    j1850_ = std::make_unique<TJ1850>(*link_, runtime_, dialogs_);
    service_ = std::make_unique<TServiceCommands>(*link_, dialogs_);
    flash_ = std::make_unique<TFlash>(*link_, runtime_, *this);
    flashNvm_ = std::make_unique<TFlashNvm>(*flash_, *this);
    update_ = std::make_unique<UpdateCommand>(*flash_, *link_, dialogs_, static_cast<UpdateView&>(*this));
    // Relies on alive_, which the initializer list has already set; the callbacks keep a weak
    // pointer to it.
    SetLinkCallbacks();
    // Before the command line: an early TSwc (option bit 3) loads the database, and its
    // lines and boxes must not be lost.
    if (!config_) SetConfigPorts(&dialogs_, this);
}

Session::~Session() {
    // The flag and alive_ go first, so a link callback that runs during or after the teardown
    // finds no session. The subsystems then go before the objects they refer to.
    terminated_ = true;
    alive_.reset();
    Detach();
    connectTimer_.reset();
    retiredTimer_.reset();
    update_.reset();
    flashNvm_.reset();
    flash_.reset();
    service_.reset();
    j1850_.reset();
    diags_.reset();
    // Last: stops the I/O worker and closes the device.
    link_.reset();
    // The database keeps its ports until exit; this session is going.
    if (!config_) SetConfigPorts(nullptr, nullptr);
}

void Session::Attach(MainView& view, SwcView& swcView, UpdateDialogPort* updateDialog) {
    view_ = &view;
    swcView_ = &swcView;
    swcPage_.SetShown(&swcView);
    updateDialog_ = updateDialog;
}

void Session::Detach() {
    if (swc_) {
        swc_->Detach();
        swc_.reset();
    }
    if (connectTimer_) connectTimer_->SetEnabled(false);
    swcView_ = nullptr;
    swcPage_.SetShown(nullptr);
    updateDialog_ = nullptr;
    view_ = &noMainView;
}

// The first argument must equal the unlock code, or the others are ignored. With the code followed
// by "3" and "8", the mask becomes 3 and option bit 3 creates TSwc at once. Text that is not a
// number leaves its setting as it was.
void Session::Start(const std::vector<std::string>& args, const std::string& unlockCode) {
    if (args.empty() || args[0] != unlockCode) {
        view_->RemoveLogScrollBar();
    } else {
        debugMode_ = true;
        view_->ShowDebugControls();
        if (args.size() > 1) {
            if (auto mask = StrToInt(args[1])) debugMask_ = *mask;
        }
        if (args.size() > 2) {
            if (auto options = StrToInt(args[2])) ApplyDebugOptions(*options);
        }
    }
    // The database loads now, after the debug settings, so its debug lines can show.
    if (!config_) GetConfig();
    // Option bit 3 may have created TSwc already; a second one would replace it while its read is
    // under way.
    if (!swc_) CreateSwc();
}

void Session::CreateSwc() {
    if (!swcView_) return;
    const TConfig& config = config_ ? *config_ : GetConfig();
    swc_ = std::make_unique<TSwc>(*link_, *flashNvm_, runtime_, *this, dialogs_, swcPage_,
                                  static_cast<SwcHost&>(*this), config);
    swc_->SetUpdateDialog(updateDialog_);
    if (OnSwcCreated) OnSwcCreated(*swc_);
}

void Session::AppendLog(const std::string& line) { view_->AppendLog(line); }

void Session::SetDebug(bool mode, std::int32_t mask) {
    debugMode_ = mode;
    debugMask_ = mask;
}

// One common bit is enough: with mask 0x05, category 0x01 shows and 0x02 does not. Outside debug
// mode the mask has no effect.
bool Session::DebugEnabled(std::int32_t mask) const { return debugMode_ && (debugMask_ & mask) != 0; }

void Session::ApplyDebugOptions(std::int32_t options) {
    view_->MarkDebugOptionsApplied();
    if (options & debug_option::kDiagsSheet) ShowOptionSheet(Sheet::Diags);
    if (options & debug_option::kJ1850) {
        ShowOptionSheet(Sheet::J1850);
        view_->GrowForJ1850();
    }
    if (options & debug_option::kDebugMode) {
        debugMode_ = true;
        view_->ShowDebugControls();
    }
    if (options & debug_option::kNewSwc) {
        if (swc_) {
            swc_->Detach();
            swc_.reset();
        }
        CreateSwc();
        if (swc_) swc_->StartRead();
    }
    if (options & debug_option::kMiscDiags) ShowOptionSheet(Sheet::MiscDiags);
    if (options & debug_option::kStoredData) ShowOptionSheet(Sheet::StoredData);
}

void Session::ShowOptionSheet(Sheet sheet) {
    // Each sheet is remembered once, however often its option is applied, for IdentifyInterface to
    // show again.
    if (std::find(optionSheets_.begin(), optionSheets_.end(), sheet) == optionSheets_.end())
        optionSheets_.push_back(sheet);
    view_->SetSheetVisible(sheet, true);
}

// A call with false does not hide the tab; it only takes the search picture away.
void Session::ShowSwcPage(bool show) {
    if (show) {
        view_->SetSheetVisible(Sheet::Swc, true);
        if (!debugMode_) view_->SetCurrentSheet(Sheet::Swc);
    }
    view_->SetSearchPicture(false);
}

void Session::HideWorkSheets() {
    for (Sheet sheet : kWorkSheets) view_->SetSheetVisible(sheet, false);
}

void Session::StoredDataShow() {
    // Before TSwc exists an empty span stands for the dump.
    flashNvm_->ShowStoredData(swc_ ? swc_->GetRawDump() : std::span<const std::uint8_t>{});
}

// ---- Routing ----

void Session::DataReceived() {
    // The reply is taken once and then passed by type, so each subsystem sees only its own kind of
    // data.
    const ReceivedData reply = link_->GetReceivedData();
    switch (reply.dataType) {
        case DataType::Diagnostics:
            diags_->DataIn(reply.data, reply.length);
            break;
        case DataType::J1850Frames:
            j1850_->DataIn(reply.data, reply.length);
            break;
        case DataType::ConfigBlock:
        case DataType::ResultFlag:
            if (swc_) swc_->DataIn(reply.dataType, reply.data, reply.command, reply.length);
            break;
        case DataType::Reply:
            // Both get each reply, the service commands first; this switch does not know which of
            // them sent the request.
            service_->ServiceReply(reply);
            flash_->ReplyIn(reply);
            break;
        // These two types have no receiver here and are dropped.
        case DataType::ConfigImage:
        case DataType::NoData:
            break;
    }
}

// ---- The "Update" command ----

void Session::SetUpdateArmed(bool armed) {
    // Flag and button change together, so the test made on a click agrees with what the window
    // shows.
    updateArmed_ = armed;
    view_->SetUpdateEnabled(armed);
}

void Session::UpdateInterfaceSoftwareBtnClick(const std::string& path) {
    // Armed only by the identification of the box that is open now.
    if (!updateArmed_ || !link_->IsOpen()) return;
    update_->Run(path);
}

// Each report hides the work sheets and disarms "Update" again. HideFlashProgress brings neither
// back; that is left to the next identification. With a total of 1000, a position of 1024 is shown
// as 1000.
void Session::ShowFlashProgress(std::uint32_t total, std::uint32_t position) {
    view_->SetSearchPicture(true);
    // The last block's report lies past a code size that is not a whole number of blocks.
    view_->ShowProgress(total, std::min(position, total));
    HideWorkSheets();
    SetUpdateArmed(false);
}

void Session::HideFlashProgress() {
    view_->SetSearchPicture(false);
    view_->HideProgress();
}

// ---- Connection supervisor ----

const std::string& Session::Text(TextId id) const {
    return GetLangText((config_ ? *config_ : GetConfig()).Language, id);
}

// Also false while a tick is running, since the tick disables its timer first, and after a
// successful open, which leaves connectTimer_ null.
bool Session::Searching() const { return connectTimer_ && connectTimer_->Enabled(); }

void Session::FormShow() { StartSearching(); }

void Session::StartSearching() {
    // Nothing of the last box stays shown: after an update it may come back in recovery mode.
    view_->SetInterfaceVersion("");
    ShowIdentity({});
    retiredTimer_.reset();
    connectTimer_ = runtime_.CreateTimer(kConnectPeriodMs, [this] { ConnectTimerTick(); });
    connectTimer_->SetEnabled(true);
    connectAttempts_ = 0;
    SetUpdateArmed(false);
    view_->SetSearchPicture(true);
}

void Session::SetLinkCallbacks() {
    // Each callback checks that the session still exists when the queued call runs, then
    // goes to the subscriber, or to the supervisor when there is none.
    auto guarded = [weak = std::weak_ptr<Session*>(alive_)](void (*handler)(Session&)) {
        // The handler is a plain function pointer, so the lambdas below can capture nothing and
        // reach the session only through their argument.
        return [weak, handler] {
            if (auto session = weak.lock(); session && !(*session)->terminated_) handler(**session);
        };
    };
    link_->OnDataReceived = guarded([](Session& s) {
        // In Instead mode the reply is left in the link for the subscriber to fetch. In Beside
        // mode DataReceived has already taken it when the subscriber is called.
        if (!s.subscriber_ || s.hearing_ == Hearing::Beside) s.DataReceived();
        if (s.subscriber_ && s.subscriber_->data) s.subscriber_->data();
    });
    link_->OnLinkReady = guarded([](Session& s) {
        if (!s.subscriber_ || s.hearing_ == Hearing::Beside) s.IdentifyInterface();
        if (s.subscriber_ && s.subscriber_->ready) s.subscriber_->ready();
    });
    link_->OnTimeout = guarded([](Session& s) { s.Lost(true); });
    link_->OnDeviceLost = guarded([](Session& s) { s.Lost(false); });
}

void Session::Lost(bool timeout) {
    // The subscriber first: what ends while the supervisor acts on the loss ends as lost.
    if (subscriber_ && subscriber_->lost) subscriber_->lost(timeout);
    // The subscriber is tested again because its lost handler may have unsubscribed; the
    // supervisor then takes over this loss.
    if (subscriber_ && hearing_ == Hearing::Instead) return;
    timeout ? LinkTimeout() : DeviceLost();
}

// Not tied to the hearing mode: a subscriber learns the end of a read or write in both.
void Session::SwcReadDone() {
    if (subscriber_ && subscriber_->readDone) subscriber_->readDone();
}

bool Session::WriteSentNotReadBack() const { return swc_ && !swc_->WriteReadBack() && flash_->ChangeSent(); }

void Session::SwcWriteEnded(bool verified) {
    // The write dialog is still up: it shows this outcome before it closes.
    if (!verified && updateDialog_ != nullptr && WriteSentNotReadBack()) updateDialog_->ShowNotVerified();
    if (subscriber_ && subscriber_->writeEnded) subscriber_->writeEnded(verified);
}

// There is one subscriber at a time; a new one replaces the old without telling it.
void Session::Subscribe(LinkEvents events, Hearing hearing) {
    subscriber_ = std::move(events);
    hearing_ = hearing;
}

void Session::Unsubscribe() { subscriber_.reset(); }

bool Session::OpenBox() {
    if (!link_->OpenDevice(kVendorId, kProductId)) return false;
    AppendLog(Text(TextId::Checking));
    SetLinkCallbacks();
    return true;
}

void Session::EndOnLoss() {
    update_->LinkLost();
    if (swc_) swc_->LinkLost();
}

void Session::ConnectTimerTick() {
    if (terminated_ || !connectTimer_) return;
    connectTimer_->SetEnabled(false);
    if (OpenBox()) {
        link_->StartLink();
        retiredTimer_ = std::move(connectTimer_);
        return;
    }
    // A box that is there but cannot be opened is said once, in words the user can act on.
    if (const auto notice = link_->TakeOpenFailureNotice()) {
        AppendLog(*notice);
        view_->ShowLog();
        dialogs_.ShowMessage(*notice, MsgKind::Warning, MsgButtons::Ok);
    }
    if (view_->LogLineCount() == 0) AppendLog(Text(TextId::NoInterface));
    if (connectAttempts_++ >= 4) {
        view_->SetSearchPicture(false);
        if (dialogs_.ShowMessage(Text(TextId::NoInterface), MsgKind::Warning, MsgButtons::AbortRetry) !=
            MsgResult::Retry) {
            Terminate();
            return;
        }
        // Searching again: the picture says so, as after an unplug.
        view_->SetSearchPicture(true);
        connectAttempts_ = 0;
    }
    connectTimer_->SetEnabled(true);
}

void Session::IdentifyInterface() {
    // The pages the debug options asked for come back with a box; what follows may hide
    // some again for this one.
    for (Sheet sheet : optionSheets_) view_->SetSheetVisible(sheet, true);
    const std::string name = link_->GetUSBCommString();
    const std::optional<std::string> info = link_->GetApplicationInfoString();
    const std::uint16_t version = link_->GetSoftwareVersion();
    const std::int32_t productId = link_->GetUSBCommProductId();
    const int major = version >> 8;
    const int minor = version & 0xFF;

    InterfaceIdentity identity{name, std::to_string(productId), info ? *info : "<None>", ""};
    ShowIdentity(identity);
    LogDebug(*this, kDebugIdentity, "- UCS: %s", name.c_str());
    LogDebug(*this, kDebugIdentity, "- SV: %d PID: %d", version, productId);
    if (info)
        LogDebug(*this, kDebugIdentity, "- AIS: %s", info->c_str());
    else
        LogDebug(*this, kDebugIdentity, "- AIS: None!");

    const bool rightProduct = info && info->starts_with(kProductCode);
    if (name.starts_with("ZQ AppConfig")) {
        if (rightProduct) {
            AppendLog(Format(Text(TextId::ConnectedApplication).c_str(), major, minor));
            AppendLog(Text(TextId::DiagnosticsOnly));
            AppendLog(Text(TextId::RemovePower));
            interfaceMode_ = InterfaceModes::DiagnosticsOnly;
        } else {
            AppendLog(Text(TextId::NotSupported));
        }
        view_->ShowLog();
        view_->SetSearchPicture(false);
    } else if (name.starts_with("ZQ USB Bootloader")) {
        if (!info) {
            AppendLog(Text(TextId::RecoveryMode));
            view_->ShowLog();
            view_->SetSearchPicture(false);
            dialogs_.ShowMessage(Text(TextId::RecoveryMode), MsgKind::Warning, MsgButtons::Ok);
            interfaceMode_ = InterfaceModes::Configurable;
            for (Sheet sheet : {Sheet::Swc, Sheet::Diags, Sheet::J1850, Sheet::StoredData})
                view_->SetSheetVisible(sheet, false);
            SetUpdateArmed(link_->IsOpen());
        } else if (rightProduct) {
            interfaceMode_ = InterfaceModes::Configurable;
            AppendLog(Format(Text(TextId::ConnectedBootloader).c_str(), major, minor));
            if (swc_) swc_->StartRead();
            const VersionTexts texts = MakeVersionTexts(major, minor, link_->AppInfoBlock());
            view_->SetInterfaceVersion(texts.shortText);
            identity.sv = texts.longText;
            ShowIdentity(identity);
            SetUpdateArmed(link_->IsOpen());
        } else {
            // The bootloader is ours, so programming through it is what the box expects:
            // the right software brings it back, and nothing else is offered.
            const std::string told = Format(kOtherProductBoxMessage, info->c_str());
            AppendLog(told);
            view_->ShowLog();
            view_->SetSearchPicture(false);
            dialogs_.ShowMessage(told, MsgKind::Warning, MsgButtons::Ok);
            interfaceMode_ = InterfaceModes::OtherProduct;
            for (Sheet sheet : {Sheet::Swc, Sheet::Diags, Sheet::J1850, Sheet::StoredData})
                view_->SetSheetVisible(sheet, false);
            SetUpdateArmed(link_->IsOpen());
        }
    }
    if (interfaceMode_ == InterfaceModes::NotIdentified) {
        dialogs_.ShowMessage(Text(TextId::Incompatible), MsgKind::Error, MsgButtons::Ok);
        view_->SetSearchPicture(false);
    }
}

void Session::ShowIdentity(const InterfaceIdentity& identity) {
    identity_ = identity;
    view_->SetIdentity(identity);
}

void Session::ForgetInterface() {
    link_->CloseDevice();
    interfaceMode_ = InterfaceModes::NotIdentified;
    SetUpdateArmed(false);
    view_->SetInterfaceVersion("");
    ShowIdentity({});
    if (swc_) {
        swc_->StopRead();
        swc_->ClearPage();
    }
    view_->SetCurrentSheet(Sheet::About);
    HideWorkSheets();
}

void Session::CloseInterface() {
    // Stopped before the close, so no tick opens the device again.
    if (connectTimer_) connectTimer_->SetEnabled(false);
    ForgetInterface();
}

void Session::LinkTimeout() {
    SetUpdateArmed(false);
    // A programming sequence waiting for this reply ends as failed first.
    EndOnLoss();
    if (interfaceMode_ == InterfaceModes::NotIdentified) {
        dialogs_.ShowMessage(Text(TextId::Incompatible), MsgKind::Error, MsgButtons::Ok);
        Terminate();
        return;
    }
    // Nothing of the silent box stays on the window: the next one found may be another.
    ForgetInterface();
    dialogs_.ShowMessage(Text(TextId::LostCommunication), MsgKind::Error, MsgButtons::Ok);
    if (++lostCount_ >= 3) {
        Terminate();
        return;
    }
    AppendLog(Text(TextId::Reconnecting));
    StartSearching();
    view_->ShowLog();
}

void Session::DeviceLost() {
    SetUpdateArmed(false);
    EndOnLoss();
    if (view_->CurrentSheet() == Sheet::Swc) {
        if (swc_) swc_->ClearPage();
        if (!debugMode_) {
            view_->SetCurrentSheet(Sheet::About);
            view_->SetSheetVisible(Sheet::Swc, false);
        }
        if (dialogs_.ShowMessage(Text(TextId::NoInterface), MsgKind::Warning, MsgButtons::AbortRetry) !=
            MsgResult::Retry) {
            Terminate();
            return;
        }
    }
    // Not one of the losses that end the program: the box was taken away, not silent.
    ForgetInterface();
    StartSearching();
}

void Session::Terminate() {
    if (terminated_) return;
    // Set before EndProgram, so a call that comes back here returns at the first test and the view
    // is told once.
    terminated_ = true;
    if (connectTimer_) connectTimer_->SetEnabled(false);
    view_->EndProgram();
}

}  // namespace swc
