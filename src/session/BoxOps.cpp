// The facade: the parts made on one context, the link events they hear, and the public
// operations forwarded to the part that holds each.
#include "session/BoxOps.h"

#include "cfgfile/ConfigFile.h"
#include "link/Hid.h"
#include "session/BoxConnect.h"
#include "session/BoxContext.h"
#include "session/BoxOpsRole.h"
#include "session/BoxRestore.h"
#include "session/BoxRows.h"
#include "session/BoxService.h"
#include "session/BoxStreams.h"
#include "session/BoxUpdate.h"
#include "session/BoxWrites.h"
#include "swc/Swc.h"

namespace swc {

BoxOps::BoxOps(Runtime& runtime, std::unique_ptr<HidBackend> backend, std::filesystem::path backupFolder,
               Messages messages, Lines log, const std::vector<std::string>& args,
               const std::string& unlockCode) {
    ctx_ = std::make_unique<BoxContext>(*this, runtime, std::move(messages), std::move(log),
                                        std::move(backend), std::move(backupFolder), args, unlockCode);
    MakeParts(Role::OwnSession());
}

BoxOps::BoxOps(Session& session, std::filesystem::path backupFolder, Messages messages) {
    ctx_ = std::make_unique<BoxContext>(*this, session, std::move(messages), std::move(backupFolder));
    MakeParts(Role::WindowSession());
}

void BoxOps::MakeParts(std::unique_ptr<Role> role) {
    streams_ = std::make_unique<BoxStreams>(*ctx_);
    service_ = std::make_unique<BoxService>(*ctx_);
    rows_ = std::make_unique<BoxRows>(*ctx_);
    writes_ = std::make_unique<BoxWrites>(*ctx_, [this] { role_->WriteNotConfirmed(*this); });
    restore_ = std::make_unique<BoxRestore>(*ctx_, *writes_);
    connect_ = std::make_unique<BoxConnect>(*ctx_, *restore_, [this] { role_->Identify(*this); });
    update_ =
        std::make_unique<BoxUpdate>(*ctx_, BoxUpdate::Steps{
                                               [this] { return role_->RefuseUpdate(*this); },
                                               [this](const std::string& path, BoxUpdate::Progress progress) {
                                                   role_->StartUpdate(*this, path, std::move(progress));
                                               },
                                               [this] { role_->GuardUpdate(*this); },
                                               [this] { role_->UpdateEnded(*this); },
                                           });
    ctx_->settle = [this] { Settle(); };
    role_ = std::move(role);
    role_->Subscribe(*this);
}

BoxOps::~BoxOps() {
    ctx_->session.Unsubscribe();
    if (ctx_->session.SwcPage().Copy() == &ctx_->page) ctx_->session.CopySwcPage(nullptr);
    if (ctx_->session.Diags().Recorder() == &ctx_->readings) ctx_->session.Diags().SetRecorder(nullptr);
    ctx_->alive.reset();
    ctx_->pending.reset();
    connect_.reset();
    update_.reset();
    restore_.reset();
    writes_.reset();
    rows_.reset();
    service_.reset();
    streams_.reset();
    ctx_.reset();
}

void BoxOps::SetMessageMap(std::function<std::string(const std::string&)> map) {
    ctx_->dialogs.map = std::move(map);
}

void BoxOps::Message(const std::string& text, MsgKind kind) { ctx_->Message(text, kind); }

bool BoxOps::Connected() const { return ctx_->Connected(); }

bool BoxOps::Lost() const { return ctx_->lost; }

const BoxInfo& BoxOps::Info() const { return ctx_->info; }

bool BoxOps::CanConfigure() const { return ctx_->CanConfigure(); }

bool BoxOps::CanUpdate() const {
    const BoxMode mode = ctx_->info.mode;
    return mode == BoxMode::Bootloader || mode == BoxMode::Recovery || mode == BoxMode::OtherProduct;
}

bool BoxOps::UpdateAllowed() const { return CanUpdate() && Connected(); }

bool BoxOps::Busy() const { return ctx_->Busy(); }

const TSwc& BoxOps::Swc() const { return ctx_->swc(); }

THID& BoxOps::Link() { return ctx_->session.Link(); }

bool BoxOps::StartDiag(std::function<void(const DiagReadings&)> onReadings) {
    return streams_->StartDiag(std::move(onReadings));
}

void BoxOps::StopDiag() { streams_->StopDiag(); }

const DiagRecording& BoxOps::Recording() const { return streams_->Recording(); }

void BoxOps::ClearRecording() { streams_->ClearRecording(); }

void BoxOps::SetRecordingClock(std::function<DiagStamp()> clock) {
    streams_->SetRecordingClock(std::move(clock));
}

bool BoxOps::StartJ1850(std::function<void(const TJ1850Frame&)> onFrame) {
    return streams_->StartJ1850(std::move(onFrame));
}

bool BoxOps::StartJ1850(J1850View& view, std::function<void(const TJ1850Frame&)> onFrame) {
    return streams_->StartJ1850(view, std::move(onFrame));
}

void BoxOps::StopJ1850() { streams_->StopJ1850(); }

TJ1850& BoxOps::J1850() { return ctx_->session.J1850(); }

void BoxOps::Service(int tag, std::function<void(const ServiceOutcome&)> done) {
    service_->Send(tag, std::move(done));
}

std::string BoxOps::ServiceCaption(int tag) const { return service_->Caption(tag); }

bool BoxOps::DebugMode() const { return service_->DebugMode(); }

bool BoxOps::Unlock(const std::vector<std::string>& args, const std::string& unlockCode) {
    return service_->Unlock(args, unlockCode);
}

void BoxOps::ApplyDebugOptions(std::int32_t options) { service_->ApplyDebugOptions(options); }

bool BoxOps::SheetVisible(Sheet sheet) const { return ctx_->window.sheets[static_cast<std::size_t>(sheet)]; }

bool BoxOps::VehicleWarning() const { return rows_->VehicleWarning(); }

bool BoxOps::HeadunitWarning() const { return rows_->HeadunitWarning(); }

const THeadunit* BoxOps::Headunit() const { return rows_->Headunit(); }

std::vector<BoxRow> BoxOps::Rows() const { return rows_->Rows(); }

std::string BoxOps::SetRow(const BoxRow& row, bool longPress, int position) {
    return rows_->SetRow(row, longPress, position);
}

std::string BoxOps::SetRow(int index, bool longPress, int position) {
    return rows_->SetRow(index, longPress, position);
}

void BoxOps::ResetRows() { rows_->ResetRows(); }

std::string BoxOps::SelectHeadunit(int index) { return rows_->SelectHeadunit(index); }

SaveBlock BoxOps::SaveBlocked() const { return ctx_->SaveBlocked(); }

std::string BoxOps::WhyNotConfigurable() const { return ctx_->WhyNotConfigurable(); }

bool BoxOps::RestoreOffered() const { return restore_->Offered(); }

cfgfile::KeptVerdict BoxOps::KeptAfterRead() const { return restore_->Verdict(); }

const std::filesystem::path& BoxOps::OfferedFile() const { return restore_->OfferedFile(); }

FileCheck BoxOps::RestoreCheck() { return restore_->Check(); }

void BoxOps::RestoreKept(std::function<void(BoxSaveResult)> done) { restore_->RestoreKept(std::move(done)); }

void BoxOps::DeclineKept() { restore_->Decline(); }

bool BoxOps::Updating() const { return ctx_->underway.kind == Underway::Kind::Update; }

void BoxOps::Update(const std::string& path, bool keepConfig,
                    std::function<void(std::uint32_t, std::uint32_t)> progress,
                    std::function<void(BoxUpdateResult)> done, const std::vector<UpdateConsent>& given) {
    update_->Update(path, keepConfig, std::move(progress), std::move(done), given);
}

const std::filesystem::path& BoxOps::KeptForUpdate() const { return update_->KeptPath(); }

std::string BoxOps::CheckUpdateFile(const std::string& path) { return CheckUpdate(path).error; }

BoxOps::UpdateCheck BoxOps::CheckUpdate(const std::string& path) { return update_->Check(path); }

void BoxOps::Connect(std::function<void(ConnectResult)> done, ConnectOptions options) {
    EndUnderway();
    connect_->Connect(std::move(done), options);
}

void BoxOps::EndUnderway() {
    if (!Busy()) return;
    // The connect closes the link: what was under way ends as if the box had gone, and its
    // caller hears so, instead of waiting for a completion that would never come.
    ctx_->lost = true;
    // Programming does not end by itself on a closed link.
    if (ctx_->underway.kind == Underway::Kind::Update) ctx_->underway.timedOut = true;
    Settle();
}

bool BoxOps::Found() const { return connect_->Found(); }

void BoxOps::ExpectUnplug() { connect_->ExpectUnplug(); }

void BoxOps::ReadSwc(std::function<void(bool)> done) { connect_->ReadSwc(std::move(done)); }

void BoxOps::CountStoredData() { connect_->CountStoredData(); }

void BoxOps::Close() { connect_->Close(); }

void BoxOps::Abandon() {
    // Queued completions go too: nobody waits for them any more.
    ctx_->pending = std::make_shared<bool>(true);
    connect_->Abandon();
    writes_->Abandon();
    service_->Abandon();
    update_->Abandon();
    ctx_->End();
    ctx_->StopGuard();
    connect_->Close();
}

void BoxOps::SetLimits(const BoxLimits& limits) { ctx_->limits = limits; }

void BoxOps::Save(std::function<void(BoxSaveResult)> done) { writes_->Save(std::move(done)); }

void BoxOps::WritePayload(std::span<const std::uint8_t> payload, std::function<void(BoxSaveResult)> done) {
    writes_->WritePayload(payload, std::move(done));
}

const std::string& BoxOps::BackupError() const { return ctx_->backupError; }

cfgfile::BuildResult BoxOps::CurrentFile() const { return writes_->CurrentFile(); }

bool BoxOps::ReadDone() const { return writes_->ReadDone(); }

bool BoxOps::Unsaved() const { return writes_->Unsaved(); }

BoxOps::BoxFile BoxOps::FileOfBox() const { return writes_->FileOfBox(); }

FileCheck BoxOps::CheckFile(const std::string& text, const std::filesystem::path& path) {
    const cfgfile::ConfigFileParse parsed = cfgfile::ParseConfigFile(text);
    if (!parsed.data) {
        FileCheck check;
        check.error = cfgfile::CannotLoadText(parsed.error);
        return check;
    }
    return CheckFile(*parsed.data, path);
}

FileCheck BoxOps::CheckFile(const cfgfile::ConfigFileData& data, const std::filesystem::path& path) {
    return writes_->CheckFile(data, restore_->IsKept(path));
}

void BoxOps::ApplyFile(const std::string& text, const std::vector<cfgfile::ConsentKind>& given,
                       std::function<void(BoxSaveResult)> done, const std::filesystem::path& path) {
    const cfgfile::ConfigFileParse parsed = cfgfile::ParseConfigFile(text);
    if (!parsed.data) {
        writes_->RefuseFile(parsed.error, std::move(done));
        return;
    }
    ApplyFile(*parsed.data, given, std::move(done), path);
}

void BoxOps::ApplyFile(const cfgfile::ConfigFileData& data, const std::vector<cfgfile::ConsentKind>& given,
                       std::function<void(BoxSaveResult)> done, const std::filesystem::path& path) {
    // The kept file of an update goes back exactly, as the box stored it.
    if (restore_->IsKept(path)) {
        RestoreKept(std::move(done));
        return;
    }
    writes_->ApplyFile(data, given, std::move(done));
}

void BoxOps::Routing() {
    // Replies take the session's routing and the box is identified as the window does;
    // a lost box ends the operation instead of starting the session's own search.
    Session::LinkEvents events;
    events.ready = [this] {
        connect_->Identified();
        Settle();
    };
    events.data = [this] {
        ctx_->session.DataReceived();
        streams_->FramesArrived();
        Settle();
    };
    events.lost = [this](bool timeout) {
        connect_->LinkLost(timeout);
        Settle();
    };
    events.writeEnded = [this](bool verified) {
        writes_->WriteEnded(verified);
        Settle();
    };
    ctx_->session.Subscribe(std::move(events));
}

void BoxOps::Following() {
    // The window's session searches, identifies, reads and says so itself; the operations
    // keep what they need of it and settle on its events.
    Session::LinkEvents events;
    events.ready = [this] {
        connect_->Seen();
        Settle();
    };
    events.data = [this] { Settle(); };
    events.lost = [this](bool timeout) {
        // Told before the session acts on it: a write it ends now ends as lost.
        connect_->Gone(timeout);
        Settle();
    };
    events.readDone = [this] { connect_->WindowRead(); };
    events.writeEnded = [this](bool verified) {
        writes_->WriteEnded(verified);
        Settle();
    };
    ctx_->session.Subscribe(std::move(events), Session::Hearing::Beside);
}

// Completes what the last event finished: the operation under way is the part's that started it.
void BoxOps::Settle() {
    switch (ctx_->underway.kind) {
        case Underway::Kind::Connect:
        case Underway::Kind::Read:
            connect_->Settle();
            break;
        case Underway::Kind::Write:
            writes_->Settle();
            break;
        case Underway::Kind::Update:
            update_->Settle();
            break;
        case Underway::Kind::None:
            break;
    }
}

}  // namespace swc
