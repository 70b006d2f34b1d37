// Connecting: open, identify, read; a box that goes; closing and abandoning.
#include "cfgfile/UpdateConfigKeeper.h"
#include "flash/Flash.h"
#include "flash/Flashnvm.h"
#include "link/Hid.h"
#include "session/BoxContext.h"
#include "session/BoxOps.h"
#include "session/BoxOpsRole.h"
#include "session/BoxRestore.h"
#include "session/BoxService.h"
#include "session/BoxUpdate.h"
#include "session/BoxWrites.h"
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
    ctx_->page.Clear();
    if (!ctx_->session.OpenBox()) {
        if (options.tellAbsent) Message(Text(TextId::NoInterface));
        Finish([done = std::move(done)] { done(ConnectResult::NoInterface); });
        return;
    }
    found_ = true;
    readConfig_ = options.readConfig;
    connectDone_ = std::move(done);
    // The link's own timeout ends a silent box; this bounds a connect that never settles.
    ctx_->Guard(ctx_->limits.connectMs, [this] {
        connectFailed_ = true;
        Settle();
    });
    ctx_->session.Link().StartLink();
}

void BoxOps::ForgetBox() {
    ctx_->info = BoxInfo{};
    ctx_->lost = awaitingUnplug_ = false;
    restore_->Forget();
}

void BoxOps::Identified() {
    Session& session = ctx_->session;
    role_->Identify(*this);
    THID& link = session.Link();
    const std::uint16_t version = link.GetSoftwareVersion();
    ctx_->info.commName = link.GetUSBCommString();
    ctx_->info.product = link.GetApplicationInfoString();
    ctx_->info.softwareVersion = version;
    ctx_->info.productId = link.GetUSBCommProductId();
    ctx_->info.version = Format("V%d.%d", version >> 8, version & 0xFF);
    ctx_->info.date = BuildDate(session.Identity().sv);
    ctx_->info.identity = session.Identity();
    switch (session.InterfaceMode()) {
        case InterfaceModes::DiagnosticsOnly:
            ctx_->info.mode = BoxMode::Application;
            break;
        case InterfaceModes::Configurable:
            ctx_->info.mode = ctx_->info.product ? BoxMode::Bootloader : BoxMode::Recovery;
            break;
        case InterfaceModes::OtherProduct:
            ctx_->info.mode = BoxMode::OtherProduct;
            break;
        case InterfaceModes::NotIdentified:
            // The session has said so.
            connectFailed_ = true;
            return;
    }
    ctx_->identified = true;
    // The identification started the read of a configurable box.
    if (ctx_->info.mode == BoxMode::Bootloader && connectDone_ && readConfig_) {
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
    Session& session = ctx_->session;
    // A programming sequence or a read-back waiting for a reply ends as failed first,
    // because the box went.
    ctx_->going = true;
    session.EndOnLoss();
    ctx_->going = false;
    session.Diags().StopPolling();
    session.J1850().StopPolling();
    if (!ctx_->identified) {
        if (timeout) Message(Text(TextId::Incompatible));
        connectFailed_ = true;
        session.Link().CloseDevice();
        return;
    }
    session.Link().CloseDevice();
    const bool told = ctx_->lost;
    if (!ctx_->lost && !awaitingUnplug_)
        Message(timeout ? Text(TextId::LostCommunication) : Text(TextId::NoInterface));
    ctx_->lost = true;
    // A box that went has no identity any more, as in the window.
    ctx_->identified = false;
    ctx_->info = BoxInfo{};
    if (!told && OnLost) OnLost(timeout);
}

void BoxOps::CountStoredData() {
    BoxContext& p = *ctx_;
    const auto dump = p.swc().GetRawDump();
    const StoredDataCounts counts =
        p.session.FlashNvm().CountRecords(dump.data(), static_cast<std::int32_t>(dump.size()));
    ctx_->info.storedData = TFlashNvm::StoredDataLine(counts);
    ctx_->info.valid = counts.valid;
    ctx_->info.deleted = counts.deleted;
    ctx_->info.empty = counts.empty;
    ctx_->info.invalid = counts.invalid;
}

void BoxOps::SettleConnect() {
    std::optional<ConnectResult> result;
    if (connectFailed_ || ctx_->lost)
        result = ConnectResult::Failed;
    else if (ctx_->identified)
        result = ConnectResult::Ready;
    if (result) {
        ctx_->StopGuard();
        if (*result == ConnectResult::Failed) Close();
        auto done = std::move(connectDone_);
        connectDone_ = nullptr;
        Finish([done = std::move(done), r = *result] { done(r); });
    }
}

void BoxOps::SettleRead() {
    BoxContext& p = *ctx_;
    const TSwc& swc = p.swc();
    if (swc.ReadState() == TSwc::Done || ctx_->lost || p.window.ended || connectFailed_ || ctx_->timedOut)
        ReadFinished();
}

void BoxOps::ReadFinished() {
    BoxContext& p = *ctx_;
    TSwc& swc = p.swc();
    const bool ended = p.window.ended;
    ctx_->StopGuard();
    ctx_->info.configRead =
        !ctx_->lost && !ended && !connectFailed_ && !ctx_->timedOut && swc.ReadState() == TSwc::Done;
    auto done = std::move(readDone_);
    readDone_ = nullptr;
    if (!ctx_->info.configRead) {
        if (!ctx_->lost && !ended) Message(Text(TextId::LostCommunication));
        Finish([done = std::move(done)] { done(false); });
        return;
    }
    TakeRead();
    Finish([done = std::move(done)] { done(true); });
}

void BoxOps::TakeRead() {
    BoxContext& p = *ctx_;
    const TSwc& swc = p.swc();
    ctx_->info.configRead = true;
    ctx_->info.notUsable = swc.NotUsable();
    ctx_->info.vehicleId = swc.VehicleId();
    ctx_->info.vehicleName = ShownName(GetVehicleName(GetConfig(), ctx_->info.vehicleId));
    ctx_->info.headunit = swc.SelectedHeadunit();
    CountStoredData();
    restore_->TakeRead();
    if (OnRowsChanged) OnRowsChanged();
}

void BoxOps::ReadSwc(std::function<void(bool)> done) {
    if (!Connected() || Busy()) {
        Finish([done = std::move(done)] { done(false); });
        return;
    }
    ctx_->page.headunit = -1;  // a fresh read: no earlier choice of head unit to keep
    readDone_ = std::move(done);
    GuardRead();
    ctx_->swc().StartRead();
}

void BoxOps::GuardRead() {
    ctx_->Guard(ctx_->limits.readMs, [this] { Settle(); });
}

void BoxOps::Close() {
    ctx_->session.Diags().StopPolling();
    ctx_->session.J1850().StopPolling();
    ctx_->session.CloseInterface();
    ctx_->identified = false;
}

void BoxOps::Abandon() {
    // Queued completions go too: nobody waits for them any more.
    ctx_->pending = std::make_shared<bool>(true);
    connectDone_ = nullptr;
    readDone_ = nullptr;
    writes_->Abandon();
    service_->Abandon();
    update_->Abandon();
    ctx_->StopGuard();
    Close();
}

}  // namespace swc
