// Connecting: open, identify, read; a box that goes; closing and abandoning.
#include "cfgfile/UpdateConfigKeeper.h"
#include "flash/Flash.h"
#include "flash/Flashnvm.h"
#include "link/Hid.h"
#include "session/BoxOps.h"
#include "session/BoxOpsParts.h"
#include "session/BoxOpsRole.h"
#include "swc/Swc.h"

namespace swc {

namespace {

const std::string& Text(TextId id) { return GetLangText(GetConfig().Language, id); }

// The long version text is "V1.2 - 21 Sep 2018" when the box has a build date.
std::string BuildDate(const std::string& longVersion) {
    const auto dash = longVersion.find(" - ");
    return dash == std::string::npos ? std::string() : longVersion.substr(dash + 3);
}

}  // namespace

void BoxOps::Connect(std::function<void(ConnectResult)> done, ConnectOptions options) {
    Close();
    ForgetBox();
    connectFailed_ = found_ = false;
    parts_->page.Clear();
    if (!parts_->session.OpenBox()) {
        if (options.tellAbsent) Message(Text(TextId::NoInterface));
        Finish([done = std::move(done)] { done(ConnectResult::NoInterface); });
        return;
    }
    found_ = true;
    readConfig_ = options.readConfig;
    connectDone_ = std::move(done);
    // The link's own timeout ends a silent box; this bounds a connect that never settles.
    Guard(limits_.connectMs, [this] {
        connectFailed_ = true;
        Settle();
    });
    parts_->session.Link().StartLink();
}

void BoxOps::ForgetBox() {
    info_ = BoxInfo{};
    lost_ = awaitingUnplug_ = false;
    keptVerdict_ = cfgfile::KeptVerdict::Nothing;
    offeredFile_.clear();
}

void BoxOps::Identified() {
    Session& session = parts_->session;
    role_->Identify(*this);
    THID& link = session.Link();
    const std::uint16_t version = link.GetSoftwareVersion();
    info_.commName = link.GetUSBCommString();
    info_.product = link.GetApplicationInfoString();
    info_.softwareVersion = version;
    info_.productId = link.GetUSBCommProductId();
    info_.version = Format("V%d.%d", version >> 8, version & 0xFF);
    info_.date = BuildDate(session.Identity().sv);
    info_.identity = session.Identity();
    switch (session.InterfaceMode()) {
        case InterfaceModes::DiagnosticsOnly:
            info_.mode = BoxMode::Application;
            break;
        case InterfaceModes::Configurable:
            info_.mode = info_.product ? BoxMode::Bootloader : BoxMode::Recovery;
            break;
        case InterfaceModes::OtherProduct:
            info_.mode = BoxMode::OtherProduct;
            break;
        case InterfaceModes::NotIdentified:
            // The session has said so.
            connectFailed_ = true;
            return;
    }
    identified_ = true;
    // The identification started the read of a configurable box.
    if (info_.mode == BoxMode::Bootloader && connectDone_ && readConfig_) {
        GuardRead();
        readDone_ = [this](bool ok) {
            if (!ok) Close();
            auto done = std::move(connectDone_);
            connectDone_ = nullptr;
            if (done) done(ok ? ConnectResult::Ready : ConnectResult::Failed);
        };
    }
}

void BoxOps::LinkLost(bool timeout) {
    Session& session = parts_->session;
    // A programming sequence or a read-back waiting for a reply ends as failed first,
    // because the box went.
    going_ = true;
    session.EndOnLoss();
    going_ = false;
    session.Diags().StopPolling();
    session.J1850().StopPolling();
    if (!identified_) {
        if (timeout) Message(Text(TextId::Incompatible));
        connectFailed_ = true;
        session.Link().CloseDevice();
        return;
    }
    session.Link().CloseDevice();
    const bool told = lost_;
    if (!lost_ && !awaitingUnplug_)
        Message(timeout ? Text(TextId::LostCommunication) : Text(TextId::NoInterface));
    lost_ = true;
    // A box that went has no identity any more, as in the window.
    identified_ = false;
    info_ = BoxInfo{};
    if (!told && OnLost) OnLost(timeout);
}

void BoxOps::CountStoredData() {
    Parts& p = *parts_;
    const auto dump = p.swc().GetRawDump();
    const StoredDataCounts counts =
        p.session.FlashNvm().CountRecords(dump.data(), static_cast<std::int32_t>(dump.size()));
    info_.storedData = TFlashNvm::StoredDataLine(counts);
    info_.valid = counts.valid;
    info_.deleted = counts.deleted;
    info_.empty = counts.empty;
    info_.invalid = counts.invalid;
}

void BoxOps::SettleConnect() {
    std::optional<ConnectResult> result;
    if (connectFailed_ || lost_)
        result = ConnectResult::Failed;
    else if (identified_)
        result = ConnectResult::Ready;
    if (result) {
        StopGuard();
        if (*result == ConnectResult::Failed) Close();
        auto done = std::move(connectDone_);
        connectDone_ = nullptr;
        Finish([done = std::move(done), r = *result] { done(r); });
    }
}

void BoxOps::SettleRead() {
    Parts& p = *parts_;
    const TSwc& swc = p.swc();
    if (swc.ReadState() == TSwc::Done || lost_ || p.window.ended || connectFailed_ || timedOut_)
        ReadFinished();
}

void BoxOps::ReadFinished() {
    Parts& p = *parts_;
    TSwc& swc = p.swc();
    const bool ended = p.window.ended;
    StopGuard();
    info_.configRead = !lost_ && !ended && !connectFailed_ && !timedOut_ && swc.ReadState() == TSwc::Done;
    auto done = std::move(readDone_);
    readDone_ = nullptr;
    if (!info_.configRead) {
        if (!lost_ && !ended) Message(Text(TextId::LostCommunication));
        Finish([done = std::move(done)] { done(false); });
        return;
    }
    TakeRead();
    Finish([done = std::move(done)] { done(true); });
}

void BoxOps::TakeRead() {
    Parts& p = *parts_;
    const TSwc& swc = p.swc();
    info_.configRead = true;
    info_.notUsable = swc.NotUsable();
    info_.vehicleId = swc.VehicleId();
    info_.vehicleName = ShownName(GetVehicleName(GetConfig(), info_.vehicleId));
    info_.headunit = swc.SelectedHeadunit();
    CountStoredData();
    // A box on its defaults for which an update kept the buttons: the offer becomes an
    // event (a page cannot block on a question), the restore a call of its own.
    restoreOffered_ = false;
    kept_.reset();
    const cfgfile::KeptCheck check = cfgfile::CheckKept(p.transfer.BackupFolder(), swc);
    keptVerdict_ = check.verdict;
    offeredFile_ = check.kept ? check.kept->path : std::filesystem::path();
    if (check.verdict == cfgfile::KeptVerdict::OtherVersion) Message(check.message, MsgKind::Information);
    if (check.verdict == cfgfile::KeptVerdict::Restore && check.kept) {
        kept_ = std::make_unique<cfgfile::KeptConfig>(*check.kept);
        restoreOffered_ = true;
        Finish([this] {
            if (restoreOffered_ && OnRestoreOffer) OnRestoreOffer();
        });
    }
    if (OnRowsChanged) OnRowsChanged();
}

void BoxOps::ReadSwc(std::function<void(bool)> done) {
    if (!Connected() || Busy()) {
        Finish([done = std::move(done)] { done(false); });
        return;
    }
    parts_->page.headunit = -1;  // a fresh read: no earlier choice of head unit to keep
    readDone_ = std::move(done);
    GuardRead();
    parts_->swc().StartRead();
}

void BoxOps::GuardRead() {
    Guard(limits_.readMs, [this] { Settle(); });
}

void BoxOps::Close() {
    parts_->session.Diags().StopPolling();
    parts_->session.J1850().StopPolling();
    parts_->session.CloseInterface();
    identified_ = false;
}

void BoxOps::Abandon() {
    Parts& p = *parts_;
    // Queued completions go too: nobody waits for them any more.
    pending_ = std::make_shared<bool>(true);
    connectDone_ = nullptr;
    readDone_ = nullptr;
    saveDone_ = nullptr;
    serviceDone_ = nullptr;
    if (serviceTimer_) serviceTimer_->SetEnabled(false);
    if (updateDone_) {
        p.session.Flash().ReportHandler = nullptr;
        p.window.progress = nullptr;
        updateDone_ = nullptr;
    }
    StopGuard();
    Close();
}

}  // namespace swc
