// Connecting: open, identify, read; a box that goes; closing and abandoning.
#include "session/BoxConnect.h"

#include "cfgfile/UpdateConfigKeeper.h"
#include "diag/J1850.h"
#include "flash/Flash.h"
#include "flash/Flashnvm.h"
#include "link/Hid.h"
#include "session/BoxContext.h"
#include "session/BoxRestore.h"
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

void BoxConnect::Connect(std::function<void(ConnectResult)> done, ConnectOptions options) {
    Close();
    Forget();
    found_ = false;
    ctx_.page.Clear();
    if (!ctx_.session.OpenBox()) {
        if (options.tellAbsent) ctx_.Message(Text(TextId::NoInterface));
        ctx_.Finish([done = std::move(done)] { done(ConnectResult::NoInterface); });
        return;
    }
    found_ = true;
    readConfig_ = options.readConfig;
    connectDone_ = std::move(done);
    ctx_.Start(Underway::Kind::Connect);
    // The link's own timeout ends a silent box; this bounds a connect that never settles.
    ctx_.Guard(ctx_.limits.connectMs, [this] {
        ctx_.underway.failed = true;
        ctx_.Settle();
    });
    ctx_.session.Link().StartLink();
}

void BoxConnect::Forget() {
    ctx_.info = BoxInfo{};
    ctx_.lost = awaitingUnplug_ = false;
    restore_.Forget();
}

void BoxConnect::Identified() {
    Session& session = ctx_.session;
    identify_();
    THID& link = session.Link();
    const std::uint16_t version = link.GetSoftwareVersion();
    ctx_.info.commName = link.GetUSBCommString();
    ctx_.info.product = link.GetApplicationInfoString();
    ctx_.info.softwareVersion = version;
    ctx_.info.productId = link.GetUSBCommProductId();
    ctx_.info.version = Format("V%d.%d", version >> 8, version & 0xFF);
    ctx_.info.date = BuildDate(session.Identity().sv);
    ctx_.info.identity = session.Identity();
    switch (session.InterfaceMode()) {
        case InterfaceModes::DiagnosticsOnly:
            ctx_.info.mode = BoxMode::Application;
            break;
        case InterfaceModes::Configurable:
            ctx_.info.mode = ctx_.info.product ? BoxMode::Bootloader : BoxMode::Recovery;
            break;
        case InterfaceModes::OtherProduct:
            ctx_.info.mode = BoxMode::OtherProduct;
            break;
        case InterfaceModes::NotIdentified:
            // The session has said so.
            ctx_.underway.failed = true;
            return;
    }
    ctx_.identified = true;
    // The identification started the read of a configurable box, which ends the connect.
    if (ctx_.info.mode == BoxMode::Bootloader && ctx_.underway.kind == Underway::Kind::Connect &&
        readConfig_) {
        ctx_.Start(Underway::Kind::Read);
        ctx_.underway.ofConnect = true;
        GuardRead();
    }
}

void BoxConnect::LinkLost(bool timeout) {
    Session& session = ctx_.session;
    // A programming sequence or a read-back waiting for a reply ends as failed first,
    // because the box went.
    ctx_.underway.going = true;
    session.EndOnLoss();
    ctx_.underway.going = false;
    session.Diags().StopPolling();
    session.J1850().StopPolling();
    if (!ctx_.identified) {
        if (timeout) ctx_.Message(Text(TextId::Incompatible));
        ctx_.underway.failed = true;
        session.Link().CloseDevice();
        return;
    }
    session.Link().CloseDevice();
    const bool told = ctx_.lost;
    if (!ctx_.lost && !awaitingUnplug_)
        ctx_.Message(timeout ? Text(TextId::LostCommunication) : Text(TextId::NoInterface));
    ctx_.lost = true;
    // A box that went has no identity any more, as in the window.
    ctx_.identified = false;
    ctx_.info = BoxInfo{};
    if (!told) ctx_.TellLost(timeout);
}

void BoxConnect::CountStoredData() {
    // Before a read the dump holds nothing of the box: no counts rather than counts of nothing.
    if (!ctx_.info.configRead) return;
    BoxContext& p = ctx_;
    const auto dump = p.swc().GetRawDump();
    const StoredDataCounts counts =
        p.session.FlashNvm().CountRecords(dump.data(), static_cast<std::int32_t>(dump.size()));
    ctx_.info.storedData = TFlashNvm::StoredDataLine(counts);
    ctx_.info.valid = counts.valid;
    ctx_.info.deleted = counts.deleted;
    ctx_.info.empty = counts.empty;
    ctx_.info.invalid = counts.invalid;
}

void BoxConnect::SettleConnect() {
    if (ctx_.underway.failed || ctx_.lost) {
        ctx_.StopGuard();
        EndConnect(ConnectResult::Failed);
    } else if (ctx_.identified) {
        ctx_.StopGuard();
        EndConnect(ConnectResult::Ready);
    }
}

void BoxConnect::EndConnect(ConnectResult result) {
    if (result == ConnectResult::Failed) Close();
    auto done = std::move(connectDone_);
    connectDone_ = nullptr;
    ctx_.End();
    ctx_.Finish([done = std::move(done), result] { done(result); });
}

void BoxConnect::SettleRead() {
    BoxContext& p = ctx_;
    const TSwc& swc = p.swc();
    const Underway& now = ctx_.underway;
    if (swc.ReadState() == TSwc::Done || ctx_.lost || p.window.ended || now.failed || now.timedOut)
        ReadFinished();
}

void BoxConnect::ReadFinished() {
    BoxContext& p = ctx_;
    TSwc& swc = p.swc();
    const bool ended = p.window.ended;
    const Underway now = ctx_.underway;
    ctx_.StopGuard();
    ctx_.info.configRead =
        !ctx_.lost && !ended && !now.failed && !now.timedOut && swc.ReadState() == TSwc::Done;
    const bool ok = ctx_.info.configRead;
    // A read of its own has ended before the front end hears of it; a connect's read ends
    // with the connect, once what was read is told.
    auto done = std::move(readDone_);
    readDone_ = nullptr;
    if (!now.ofConnect) ctx_.End();
    if (!ok && !ctx_.lost && !ended) ctx_.Message(Text(TextId::LostCommunication));
    if (ok) TakeRead();
    if (now.ofConnect)
        EndConnect(ok ? ConnectResult::Ready : ConnectResult::Failed);
    else
        ctx_.Finish([done = std::move(done), ok] { done(ok); });
}

void BoxConnect::TakeRead() {
    BoxContext& p = ctx_;
    const TSwc& swc = p.swc();
    ctx_.info.configRead = true;
    ctx_.info.notUsable = swc.NotUsable();
    ctx_.info.vehicleId = swc.VehicleId();
    ctx_.info.vehicleName = ShownName(GetVehicleName(GetConfig(), ctx_.info.vehicleId));
    ctx_.info.headunit = swc.SelectedHeadunit();
    CountStoredData();
    restore_.TakeRead();
    ctx_.RowsChanged();
}

void BoxConnect::ReadSwc(std::function<void(bool)> done) {
    if (!ctx_.Connected() || ctx_.Busy()) {
        ctx_.Finish([done = std::move(done)] { done(false); });
        return;
    }
    ctx_.page.headunit = -1;  // a fresh read: no earlier choice of head unit to keep
    readDone_ = std::move(done);
    ctx_.Start(Underway::Kind::Read);
    GuardRead();
    ctx_.swc().StartRead();
}

void BoxConnect::GuardRead() {
    ctx_.Guard(ctx_.limits.readMs, [this] { ctx_.Settle(); });
}

void BoxConnect::Close() {
    ctx_.session.Diags().StopPolling();
    ctx_.session.J1850().StopPolling();
    ctx_.session.CloseInterface();
    ctx_.identified = false;
}

void BoxConnect::Abandon() {
    connectDone_ = nullptr;
    readDone_ = nullptr;
}

void BoxConnect::Settle() {
    if (ctx_.underway.kind == Underway::Kind::Read)
        SettleRead();
    else if (ctx_.underway.kind == Underway::Kind::Connect)
        SettleConnect();
}

void BoxConnect::Seen() {
    Forget();
    found_ = true;
    if (ctx_.session.InterfaceMode() != InterfaceModes::NotIdentified) Identified();
}

void BoxConnect::Gone(bool timeout) {
    const bool told = ctx_.lost;
    ctx_.lost = true;
    ctx_.identified = false;
    ctx_.info = BoxInfo{};
    if (!told) ctx_.TellLost(timeout);
}

void BoxConnect::WindowRead() {
    if (!ctx_.identified || ctx_.underway.kind == Underway::Kind::Read) return;
    TakeRead();
}

}  // namespace swc
