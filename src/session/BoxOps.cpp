#include "session/BoxOps.h"

#include <algorithm>

#include "cfgfile/ConfigFile.h"
#include "cfgfile/ConfigTransfer.h"
#include "cfgfile/UpdateConfigKeeper.h"
#include "core/Dialogs.h"
#include "diag/Diags.h"
#include "flash/Flash.h"
#include "flash/Flashnvm.h"
#include "flash/ServiceCommands.h"
#include "flash/UpdateCommand.h"
#include "link/Hid.h"
#include "link/HidTransport.h"
#include "session/Session.h"
#include "swc/Swc.h"

namespace swc {

namespace {

constexpr const char* kNotConfirmedMessage =
    "The write failed, or the interface does not read back what was written.";
constexpr const char* kNotConfigurableMessage =
    "The interface must run its bootloader with a valid application for this.";

const std::string& Text(std::uint32_t id) { return GetLangText(GetConfig().Language, id); }

// The main window as the session sees it: status lines to the caller's sink, the rest
// kept only where an operation needs it.
class OpsWindow : public PlainMainView {
public:
    explicit OpsWindow(BoxOps::Lines& sink) : sink_(sink) {}
    void AppendLog(const std::string& line) override {
        ++lines_;
        if (sink_) sink_(line);
    }
    int LogLineCount() const override { return lines_; }
    void SetIdentity(const InterfaceIdentity& shown) override { identity = shown; }
    void ShowProgress(std::uint32_t total, std::uint32_t position) override {
        if (progress) progress(total, position);
    }
    void EndProgram() override { ended = true; }

    InterfaceIdentity identity;
    bool ended = false;
    std::function<void(std::uint32_t, std::uint32_t)> progress;

private:
    BoxOps::Lines& sink_;
    int lines_ = 0;
};

// Boxes become messages. Questions were asked before the operation, and the plans carry
// their consents, so a question that still comes is nobody's Yes. The update's file
// chooser answers with the file the caller named.
class OpsDialogs : public Dialogs {
public:
    explicit OpsDialogs(BoxOps::Messages show) : show_(std::move(show)) {}
    MsgResult ShowMessage(const std::string& original, MsgKind kind, MsgButtons buttons) override {
        const std::string text = map ? map(original) : original;
        last = text;
        switch (buttons) {
            case MsgButtons::Ok:
                if (!quiet) show_(text, kind);
                return MsgResult::Ok;
            case MsgButtons::AbortRetry:
                if (!quiet) show_(text, kind);
                return MsgResult::Abort;
            case MsgButtons::YesNo:
                break;
        }
        return MsgResult::No;
    }
    bool ConfirmTable(const std::string&, const std::vector<std::string>&,
                      const std::vector<std::vector<std::string>>&) override {
        return false;
    }
    std::optional<std::string> OpenFile(const std::string&, const std::string&) override { return openPath; }
    std::optional<std::string> SaveFile(const std::string&, const std::string&) override { return {}; }

    void Begin(bool silent) {
        quiet = silent;
        last.clear();
    }

    // The last box, for the update file's check: the loader's own box says more.
    std::string last;
    std::optional<std::string> openPath;
    bool quiet = false;
    std::function<std::string(const std::string&)> map;

private:
    BoxOps::Messages show_;
};

// The "SWC" page as plain data.
class PageModel : public SwcView {
public:
    struct Row {
        std::vector<std::string> items;
        int selection = -1;
        bool visible = false;
    };

    void SetRowItems(int row, const std::vector<std::string>& items) override {
        rows[Index(row)].items = items;
    }
    void SetRowSelection(int row, int index) override { rows[Index(row)].selection = index; }
    int RowSelection(int row) const override { return rows[Index(row)].selection; }
    void SetRowVisible(int row, bool visible) override { rows[Index(row)].visible = visible; }
    void SetLabelCaption(int label, const std::string& caption) override { labels[Label(label)] = caption; }
    void SetLabelVisible(int label, bool visible) override { labelVisible[Label(label)] = visible; }
    void SetVehicleText(const std::string& text) override { vehicleText = text; }
    void SetHeadunitItems(const std::vector<std::string>& names) override { headunits = names; }
    void SetHeadunitSelection(int index) override { headunit = index; }
    int HeadunitSelection() const override { return headunit; }

    void Clear() { *this = PageModel(); }

    std::string SelectedText(int row) const {
        const Row& r = rows[Index(row)];
        if (!r.visible || r.selection < 0 || static_cast<std::size_t>(r.selection) >= r.items.size())
            return {};
        return r.items[static_cast<std::size_t>(r.selection)];
    }

    std::array<Row, kSwcRowCount> rows{};
    std::array<std::string, kSwcLabelCount> labels{};
    std::array<bool, kSwcLabelCount> labelVisible{};
    std::vector<std::string> headunits;
    int headunit = -1;
    std::string vehicleText;

private:
    static std::size_t Index(int row) {
        return static_cast<std::size_t>(std::clamp(row, 0, kSwcRowCount - 1));
    }
    static std::size_t Label(int label) {
        return static_cast<std::size_t>(std::clamp(label, 0, kSwcLabelCount - 1));
    }
};

class ReadingsSink : public DiagsView {
public:
    void ShowReadings(const DiagReadings& readings) override {
        if (onReadings) onReadings(readings);
    }
    std::function<void(const DiagReadings&)> onReadings;
};

// The write dialog: its outcome kept.
class UpdateSide : public UpdateDialogPort {
public:
    void ShowModal() override { writeStarted = true; }
    void ShowResult(bool succeeded) override {
        writeResult = succeeded;
        if (onResult) onResult();
    }

    bool writeStarted = false;
    std::optional<bool> writeResult;
    std::function<void()> onResult;
};

// The long version text is "V1.2 - 21 Sep 2018" when the box has a build date.
std::string BuildDate(const std::string& longVersion) {
    const auto dash = longVersion.find(" - ");
    return dash == std::string::npos ? std::string() : longVersion.substr(dash + 3);
}

}  // namespace

const char* BoxModeName(BoxMode mode) {
    switch (mode) {
        case BoxMode::Bootloader:
            return "bootloader";
        case BoxMode::Application:
            return "application";
        case BoxMode::Recovery:
            return "recovery";
        case BoxMode::None:
            break;
    }
    return "none";
}

bool NothingSent(BoxSaveResult result) {
    switch (result) {
        case BoxSaveResult::Verified:
        case BoxSaveResult::Failed:
        case BoxSaveResult::Lost:
        case BoxSaveResult::TimedOut:
            return false;
        case BoxSaveResult::Unchanged:
        case BoxSaveResult::NoBackup:
        case BoxSaveResult::NeedsConsent:
        case BoxSaveResult::NoHeadunit:
        case BoxSaveResult::Refused:
            break;
    }
    return true;
}

class BoxOps::Parts {
public:
    Parts(BoxOps& box, std::unique_ptr<HidBackend> backend, std::filesystem::path backupFolder,
          const std::vector<std::string>& args, const std::string& unlockCode)
        : window(box.log_),
          dialogs([&box](const std::string& text, MsgKind kind) { box.Message(text, kind); }),
          session(box.runtime_, dialogs, std::move(backend)),
          transfer([this] { return session.Swc(); }, session.Link(), dialogs, box.runtime_, GetConfig(),
                   std::move(backupFolder)) {
        session.Attach(window, page, &updateSide);
        // The database loads here, its trouble told through the session.
        session.Start(args, unlockCode);
        session.Diags().SetView(&readings);
        // No write without its backup, no update without its kept buttons: no question
        // (the caller answered them before), the operation ends with nothing sent.
        transfer.backupPolicy = cfgfile::FailedBackup::Refuse;
    }

    TSwc& swc() { return *session.Swc(); }

    OpsWindow window;
    OpsDialogs dialogs;
    PageModel page;
    ReadingsSink readings;
    UpdateSide updateSide;
    std::function<void(const TJ1850Frame&)> onFrame;
    // Last but one: it goes before the views it was given.
    Session session;
    cfgfile::ConfigTransfer transfer;
    cfgfile::UpdateConfigKeeper keeper{transfer, session.runtime()};
};

BoxOps::BoxOps(Runtime& runtime, std::unique_ptr<HidBackend> backend, std::filesystem::path backupFolder,
               Messages messages, Lines log, const std::vector<std::string>& args,
               const std::string& unlockCode)
    : runtime_(runtime), messages_(std::move(messages)), log_(std::move(log)) {
    parts_ = std::make_unique<Parts>(*this, std::move(backend), std::move(backupFolder), args, unlockCode);
    parts_->updateSide.onResult = [this] { Settle(); };
    Routing();
}

BoxOps::~BoxOps() {
    parts_->session.Unsubscribe();
    alive_.reset();
    pending_.reset();
    parts_.reset();
}

void BoxOps::Message(const std::string& text, MsgKind kind) {
    if (messages_) messages_(text, kind);
}

bool BoxOps::Connected() const { return parts_->session.Link().IsOpen() && identified_ && !lost_; }

bool BoxOps::Busy() const { return connectDone_ || readDone_ || saveDone_ || updateDone_; }

void BoxOps::Close() {
    parts_->session.Diags().StopPolling();
    parts_->session.J1850().StopPolling();
    parts_->session.CloseInterface();
    identified_ = false;
}

Session& BoxOps::session() { return parts_->session; }
const TSwc& BoxOps::Swc() const { return parts_->swc(); }
void BoxOps::SetMessageMap(std::function<std::string(const std::string&)> map) {
    parts_->dialogs.map = std::move(map);
}
const SwcView& BoxOps::View() const { return parts_->page; }
THID& BoxOps::Link() { return parts_->session.Link(); }

void BoxOps::Finish(std::function<void()> call) {
    // Completions run from the loop, never inside the step that caused them.
    runtime_.Post([weak = std::weak_ptr<bool>(pending_), call = std::move(call)] {
        if (!weak.expired()) call();
    });
}

void BoxOps::Guard(int limitMs, std::function<void()> onExpired) {
    timedOut_ = false;
    if (!guard_) guard_ = runtime_.CreateTimer(limitMs, {});
    guard_->SetEnabled(false);
    guard_->SetInterval(limitMs);
    guard_->SetOnTick([this, onExpired = std::move(onExpired)] {
        guard_->SetEnabled(false);
        timedOut_ = true;
        // The handler may guard the next step, replacing this one.
        const auto expired = onExpired;
        expired();
    });
    guard_->SetEnabled(true);
}

void BoxOps::StopGuard() {
    if (guard_) guard_->SetEnabled(false);
}

void BoxOps::Abandon() {
    Parts& p = *parts_;
    // Queued completions go too: nobody waits for them any more.
    pending_ = std::make_shared<bool>(true);
    connectDone_ = nullptr;
    readDone_ = nullptr;
    saveDone_ = nullptr;
    if (updateDone_) {
        p.session.Flash().ReportHandler = nullptr;
        p.window.progress = nullptr;
        updateDone_ = nullptr;
    }
    StopGuard();
    Close();
}

void BoxOps::Routing() {
    // Replies take the session's routing and the box is identified as the window does;
    // a lost box ends the operation instead of starting the session's own search.
    Session::LinkEvents events;
    events.ready = [this] {
        Identified();
        Settle();
    };
    events.data = [this] {
        Parts& p = *parts_;
        p.session.DataReceived();
        // Frames go to the caller as they come; the log keeps none of them.
        TJ1850& j1850 = p.session.J1850();
        const J1850FrameRing& frames = j1850.FrameLog();
        if (p.onFrame && frames.Count() > 0) {
            for (std::int32_t i = 0; i < frames.Count(); ++i) p.onFrame(frames.At(i));
            j1850.BtnClearListClick();
        }
        Settle();
    };
    events.lost = [this](bool timeout) {
        LinkLost(timeout);
        Settle();
    };
    parts_->session.Subscribe(std::move(events));
}

void BoxOps::Connect(std::function<void(ConnectResult)> done, ConnectOptions options) {
    Close();
    info_ = BoxInfo{};
    lost_ = connectFailed_ = awaitingUnplug_ = found_ = false;
    keptVerdict_ = cfgfile::KeptVerdict::Nothing;
    offeredFile_.clear();
    parts_->page.Clear();
    THID& link = parts_->session.Link();
    if (!link.OpenDevice(kVendorId, kProductId)) {
        if (options.tellAbsent) Message(Text(1));
        Finish([done = std::move(done)] { done(ConnectResult::NoInterface); });
        return;
    }
    found_ = true;
    readConfig_ = options.readConfig;
    parts_->session.AppendLog(Text(0));
    connectDone_ = std::move(done);
    // The link's own timeout ends a silent box; this bounds a connect that never settles.
    Guard(limits_.connectMs, [this] {
        connectFailed_ = true;
        Settle();
    });
    link.StartLink();
}

void BoxOps::Identified() {
    Session& session = parts_->session;
    session.IdentifyInterface();
    THID& link = session.Link();
    const std::uint16_t version = link.GetSoftwareVersion();
    info_.commName = link.GetUSBCommString();
    info_.product = link.GetApplicationInfoString();
    info_.softwareVersion = version;
    info_.productId = link.GetUSBCommProductId();
    info_.version = Format("V%d.%d", version >> 8, version & 0xFF);
    info_.date = BuildDate(parts_->window.identity.sv);
    switch (session.InterfaceMode()) {
        case InterfaceModes::DiagnosticsOnly:
            info_.mode = BoxMode::Application;
            break;
        case InterfaceModes::Configurable:
            info_.mode = info_.product ? BoxMode::Bootloader : BoxMode::Recovery;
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
    session.Update().LinkLost();
    if (TSwc* swc = session.Swc()) swc->LinkLost();
    going_ = false;
    session.Diags().StopPolling();
    session.J1850().StopPolling();
    if (!identified_) {
        if (timeout) Message(Text(7));
        connectFailed_ = true;
        session.Link().CloseDevice();
        return;
    }
    session.Link().CloseDevice();
    const bool told = lost_;
    if (!lost_ && !awaitingUnplug_) Message(timeout ? Text(8) : Text(1));
    lost_ = true;
    // A box that went has no identity any more, as in the window.
    identified_ = false;
    info_ = BoxInfo{};
    if (!told && OnLost) OnLost(timeout);
}

void BoxOps::Settle() {
    Parts& p = *parts_;
    if (readDone_) {
        const TSwc& swc = p.swc();
        if (swc.ReadState() == TSwc::Done || lost_ || p.window.ended || connectFailed_ || timedOut_)
            ReadFinished();
    }
    if (connectDone_ && !readDone_) {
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
    if (saveDone_ && (p.updateSide.writeResult.has_value() || lost_)) {
        BoxSaveResult result = BoxSaveResult::Verified;
        if (lost_ || going_) {
            result = BoxSaveResult::Lost;
        } else if (p.swc().WriteTimedOut()) {
            result = BoxSaveResult::TimedOut;  // the write has said so
        } else if (p.updateSide.writeResult != true) {
            Message(kNotConfirmedMessage);
            result = BoxSaveResult::Failed;
        }
        auto done = std::move(saveDone_);
        saveDone_ = nullptr;
        if (OnRowsChanged) OnRowsChanged();
        Finish([done = std::move(done), result] { done(result); });
    }
    if (updateDone_ && (updateOutcome_ || timedOut_ || (lost_ && !p.session.Update().Running()))) {
        StopGuard();
        const BoxUpdateResult result =
            updateOutcome_ == FlashStatusDone ? BoxUpdateResult::Done : BoxUpdateResult::Failed;
        p.session.Flash().ReportHandler = nullptr;
        p.window.progress = nullptr;
        // After the update the box starts afresh: a new Connect finds it.
        identified_ = false;
        Close();
        auto done = std::move(updateDone_);
        updateDone_ = nullptr;
        Finish([done = std::move(done), result] { done(result); });
    }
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
        if (!lost_ && !ended) Message(Text(8));
        Finish([done = std::move(done)] { done(false); });
        return;
    }
    info_.notUsable = swc.NotUsable();
    info_.vehicleId = swc.VehicleId();
    info_.vehicleName = ShownName(GetVehicleName(GetConfig(), info_.vehicleId));
    info_.headunit = swc.SelectedHeadunit();
    const auto dump = swc.GetRawDump();
    const StoredDataCounts counts =
        p.session.FlashNvm().CountRecords(dump.data(), static_cast<std::int32_t>(dump.size()));
    info_.storedData = TFlashNvm::StoredDataLine(counts);
    info_.valid = counts.valid;
    info_.deleted = counts.deleted;
    info_.empty = counts.empty;
    info_.invalid = counts.invalid;
    // A box on its defaults for which an update kept the buttons: the offer becomes an
    // event (a page cannot block on a question), the restore a call of its own.
    restoreOffered_ = false;
    kept_.reset();
    const cfgfile::KeptCheck check = cfgfile::CheckKept(p.transfer.BackupFolder(), swc);
    keptVerdict_ = check.verdict;
    offeredFile_ = check.kept ? check.kept->path : std::filesystem::path();
    if (check.verdict == cfgfile::KeptVerdict::OtherVersion) Message(check.message);
    if (check.verdict == cfgfile::KeptVerdict::Restore && check.kept) {
        kept_ = std::make_unique<cfgfile::KeptConfig>(*check.kept);
        restoreOffered_ = true;
        Finish([this] {
            if (restoreOffered_ && OnRestoreOffer) OnRestoreOffer();
        });
    }
    if (OnRowsChanged) OnRowsChanged();
    Finish([done = std::move(done)] { done(true); });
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

const THeadunit* BoxOps::Headunit() const { return parts_->swc().SelectedHeadunit(); }

std::vector<BoxRow> BoxOps::Rows() const {
    const PageModel& page = parts_->page;
    const TSwc& swc = parts_->swc();
    const auto& buttons = swc.RowButton();
    const int storable = swc.StorableButtons();
    std::vector<BoxRow> rows;
    // A page the window hides shows no rows.
    if (Headunit() == nullptr || !info_.notUsable.empty()) return rows;
    for (int r = 0; r < kSwcColumnRows; ++r) {
        const int l = r + kSwcColumnRows;
        const auto ri = static_cast<std::size_t>(r), li = static_cast<std::size_t>(l);
        const bool left = page.rows[ri].visible;
        const bool right = page.rows[li].visible;
        if (!left && !right) continue;
        BoxRow view;
        view.shortRow = left ? r : -1;
        view.longRow = right ? l : -1;
        view.button = left ? buttons[ri] : buttons[li];
        view.longButton = right ? buttons[li] : -1;
        if (left && page.labelVisible[ri])
            view.label = page.labels[ri];
        else if (const auto& all = GetConfig().Buttons;
                 view.button >= 0 && static_cast<std::size_t>(view.button) < all.size())
            view.label = all[static_cast<std::size_t>(view.button)].Text;
        view.label = ShownName(view.label);
        view.shortFeature = ShownName(page.SelectedText(r));
        view.longFeature = ShownName(page.SelectedText(l));
        view.shortPosition = left ? page.rows[ri].selection : -1;
        view.longPosition = right ? page.rows[li].selection : -1;
        // A stored feature the head unit lacks is the entry after its features.
        const int offered = static_cast<int>(Headunit()->Features.size());
        auto notOffered = [&](int row, NotOffered& out) {
            const PageModel::Row& shown = page.rows[static_cast<std::size_t>(row)];
            const int id = swc.RowFeatureNotOffered(row);
            if (id == 0 || static_cast<int>(shown.items.size()) <= offered) return;
            out.id = id;
            out.entry = ShownName(shown.items[static_cast<std::size_t>(offered)]);
            std::string name = out.entry;
            const std::string_view suffix = TSwc::kNotOfferedSuffix;
            if (name.ends_with(suffix)) name.resize(name.size() - suffix.size());
            out.name = ShownName(name);
            out.selected = shown.selection == offered;
        };
        if (left) notOffered(r, view.shortNotOffered);
        if (right) notOffered(l, view.longNotOffered);
        if (view.button >= storable)
            view.reason = Format("the interface stores settings for its first %d buttons only", storable);
        rows.push_back(std::move(view));
    }
    return rows;
}

std::string BoxOps::SetRow(const BoxRow& row, bool longPress, int position) {
    const int r = longPress ? row.longRow : row.shortRow;
    const THeadunit* hu = Headunit();
    const TSwc& swc = parts_->swc();
    // One past the features is the row's stored feature the head unit lacks, where it has one.
    const int entries =
        hu == nullptr ? 0
                      : static_cast<int>(hu->Features.size()) + (swc.RowFeatureNotOffered(r) != 0 ? 1 : 0);
    if (!info_.notUsable.empty()) return info_.notUsable;
    if (r < 0 || hu == nullptr || position < 0 || position >= entries)
        return "the row '" + row.label + "' has no " + (longPress ? "long" : "short") + " press";
    // The save would leave the choice out while the page showed it.
    if (const int storable = swc.StorableButtons(); swc.RowButton()[static_cast<std::size_t>(r)] >= storable)
        return Format(
            "the row '%s' keeps its default: the interface stores settings for its first %d "
            "buttons only",
            row.label.c_str(), storable);
    parts_->page.SetRowSelection(r, position);
    if (OnRowsChanged) OnRowsChanged();
    return {};
}

void BoxOps::ResetRows() {
    if (!info_.notUsable.empty()) return;
    parts_->swc().ResetToDefaults();
    if (OnRowsChanged) OnRowsChanged();
}

void BoxOps::Save(std::function<void(BoxSaveResult)> done) {
    Write([this] { return parts_->transfer.Save(); }, std::move(done));
}

void BoxOps::WritePayload(std::span<const std::uint8_t> payload, std::function<void(BoxSaveResult)> done) {
    Write(
        [this, payload] {
            if (!parts_->transfer.BackupBeforeSave()) return cfgfile::WriteStart::NoBackup;
            switch (parts_->swc().WritePayload(payload)) {
                case TSwc::PayloadWrite::Started:
                    return cfgfile::WriteStart::Started;
                case TSwc::PayloadWrite::Unchanged:
                    return cfgfile::WriteStart::Unchanged;
                case TSwc::PayloadWrite::NotReady:
                    break;
            }
            return cfgfile::WriteStart::NotReady;
        },
        std::move(done));
}

std::string BoxOps::WhyNotConfigurable() const {
    if (!info_.notUsable.empty()) return info_.notUsable;
    if (!CanConfigure() || !Connected()) return kNotConfigurableMessage;
    if (Busy()) return "another operation is still running";
    return {};
}

void BoxOps::Write(const std::function<cfgfile::WriteStart()>& write, std::function<void(BoxSaveResult)> done) {
    Parts& p = *parts_;
    if (const std::string why = WhyNotConfigurable(); !why.empty()) {
        Message(why);
        Finish([done = std::move(done)] { done(BoxSaveResult::Refused); });
        return;
    }
    p.updateSide.writeStarted = false;
    p.updateSide.writeResult.reset();
    p.dialogs.Begin(false);
    // The write bounds itself, for the window as for every other front end.
    p.swc().SetWriteLimit(limits_.writeMs);
    const cfgfile::WriteStart started = write();
    backupError_ = started == cfgfile::WriteStart::NoBackup ? p.transfer.BackupError() : std::string();
    if (started != cfgfile::WriteStart::Started || !p.updateSide.writeStarted) {
        BoxSaveResult result = BoxSaveResult::Refused;
        switch (started) {
            case cfgfile::WriteStart::Unchanged:
                result = BoxSaveResult::Unchanged;
                break;
            case cfgfile::WriteStart::NoBackup:
                result = BoxSaveResult::NoBackup;
                break;
            case cfgfile::WriteStart::NeedsConsent:
                result = BoxSaveResult::NeedsConsent;
                break;
            case cfgfile::WriteStart::NoHeadunit:
                result = BoxSaveResult::NoHeadunit;
                break;
            case cfgfile::WriteStart::Started:  // started without its dialog: nothing to wait for
                result = BoxSaveResult::Failed;
                break;
            case cfgfile::WriteStart::NotRead:
            case cfgfile::WriteStart::NoRows:
            case cfgfile::WriteStart::NotReady:
                break;
        }
        Finish([done = std::move(done), result] { done(result); });
        return;
    }
    // TSwc reads the record back after the write; its result says whether it holds.
    saveDone_ = std::move(done);
    Settle();
}

BoxOps::BoxFile BoxOps::FileOfBox() const {
    Parts& p = *parts_;
    BoxFile file;
    const cfgfile::BuildResult current = p.transfer.Current();
    if (!current.data) {
        file.error = current.error.empty() ? cfgfile::kNotReadMessage : current.error;
        return file;
    }
    file.name = cfgfile::SuggestedFileName(current.data->vehicleId);
    file.text = cfgfile::WriteConfigFile(*current.data);
    return file;
}

FileCheck BoxOps::Check(const cfgfile::ConfigFileData& data, bool sameBox) const {
    const cfgfile::FilePlan plan = parts_->transfer.Plan(data, sameBox);
    FileCheck check;
    if (plan.status == cfgfile::FilePlan::Status::NotRead) {
        check.error = cfgfile::kNotReadMessage;
        return check;
    }
    check.ok = true;
    check.unchanged = plan.status == cfgfile::FilePlan::Status::Unchanged;
    check.consents = plan.consents;
    check.kept = sameBox;
    check.changes = plan.restore.changes;
    check.also = plan.restore.otherChanges;
    check.question = cfgfile::ChangesQuestion(plan.restore);
    return check;
}

bool BoxOps::IsKept(const std::filesystem::path& path) const {
    if (path.empty() || !restoreOffered_ || !kept_) return false;
    std::error_code ec;
    return std::filesystem::equivalent(path, kept_->path, ec);
}

FileCheck BoxOps::CheckFile(const std::string& text, const std::filesystem::path& path) {
    const cfgfile::ConfigFileParse parsed = cfgfile::ParseConfigFile(text);
    if (!parsed.data) {
        FileCheck check;
        check.error = "The file cannot be loaded: " + parsed.error + ". Nothing was changed.";
        return check;
    }
    return CheckFile(*parsed.data, path);
}

FileCheck BoxOps::CheckFile(const cfgfile::ConfigFileData& data, const std::filesystem::path& path) {
    if (!info_.notUsable.empty() || !CanConfigure() || !Connected()) {
        FileCheck check;
        check.error = info_.notUsable.empty() ? cfgfile::kNotReadMessage : info_.notUsable;
        return check;
    }
    return Check(data, IsKept(path));
}

FileCheck BoxOps::RestoreCheck() {
    if (!restoreOffered_ || !kept_ || !CanConfigure() || !Connected()) return {};
    return Check(kept_->data, true);
}

void BoxOps::ApplyFile(const std::string& text, const std::vector<cfgfile::ConsentKind>& given,
                       std::function<void(BoxSaveResult)> done, const std::filesystem::path& path) {
    const cfgfile::ConfigFileParse parsed = cfgfile::ParseConfigFile(text);
    if (!parsed.data) {
        Message("The file cannot be loaded: " + parsed.error + ". Nothing was changed.");
        Finish([done = std::move(done)] { done(BoxSaveResult::Refused); });
        return;
    }
    ApplyFile(*parsed.data, given, std::move(done), path);
}

void BoxOps::ApplyFile(const cfgfile::ConfigFileData& data, const std::vector<cfgfile::ConsentKind>& given,
                       std::function<void(BoxSaveResult)> done, const std::filesystem::path& path) {
    if (IsKept(path)) {
        RestoreKept(std::move(done));
        return;
    }
    Write(
        [&] {
            const cfgfile::WriteStart started = parts_->transfer.Write(data, false, given);
            if (OnRowsChanged) OnRowsChanged();
            return started;
        },
        std::move(done));
}

void BoxOps::RestoreKept(std::function<void(BoxSaveResult)> done) {
    if (!restoreOffered_ || !kept_) {
        Finish([done = std::move(done)] { done(BoxSaveResult::Refused); });
        return;
    }
    restoreOffered_ = false;
    const cfgfile::KeptConfig kept = *kept_;
    // This box stored it, so it can store it again: exactly, whatever the page can show.
    Write(
        [&] {
            const cfgfile::WriteStart started = parts_->transfer.Write(kept.data, true, {});
            if (OnRowsChanged) OnRowsChanged();
            return started;
        },
        [this, path = kept.path, done = std::move(done)](BoxSaveResult result) {
            // Kept under its own name until the box holds it: the next read offers it again.
            if (result == BoxSaveResult::Verified || result == BoxSaveResult::Unchanged) {
                cfgfile::RetireKept(path);
                kept_.reset();
            } else {
                restoreOffered_ = true;
            }
            done(result);
        });
}

void BoxOps::DeclineKept() {
    if (!kept_) return;
    // Declined: the file stays as an ordinary backup and is not offered again.
    cfgfile::RetireKept(kept_->path);
    kept_.reset();
    restoreOffered_ = false;
}

void BoxOps::Update(const std::string& path, bool keepConfig,
                    std::function<void(std::uint32_t, std::uint32_t)> progress,
                    std::function<void(BoxUpdateResult)> done) {
    Parts& p = *parts_;
    if (!CanUpdate() || !Connected() || Busy()) {
        Message(kNotConfigurableMessage);
        Finish([done = std::move(done)] { done(BoxUpdateResult::Refused); });
        return;
    }
    UpdateCommand& update = p.session.Update();
    TFlash& flash = p.session.Flash();
    backupError_.clear();
    keptForUpdate_.clear();
    // The buttons go to a file once the update file has passed its checks, so a file that
    // cannot be used leaves none behind.
    update.OnCodeSequenceStart = [this, keepConfig] {
        if (!keepConfig) return true;
        const bool go = parts_->keeper.BeforeUpdate();
        keptForUpdate_ = parts_->keeper.KeptPath();
        if (!go) backupError_ = parts_->keeper.KeepError();
        return go;
    };
    p.dialogs.Begin(false);
    p.dialogs.openPath = path;
    p.window.progress = std::move(progress);
    update.Run();
    if (!update.Running()) {
        p.window.progress = nullptr;
        const BoxUpdateResult result =
            backupError_.empty() ? BoxUpdateResult::Refused : BoxUpdateResult::NotKept;
        Finish([done = std::move(done), result] { done(result); });
        return;
    }
    // The command's own handler closes the link and tells the outcome; this one keeps it.
    updateOutcome_.reset();
    updateDone_ = std::move(done);
    Guard(limits_.updateMs, [this] { Settle(); });
    flash.ReportHandler = [this, inner = flash.ReportHandler](std::uint32_t total, std::uint32_t position,
                                                              std::int32_t status) {
        if (status != FlashStatusProgress) updateOutcome_ = status;
        inner(total, position, status);
        if (status != FlashStatusProgress) {
            // Settle after the command has finished with the link.
            runtime_.Post([this, weak = std::weak_ptr<bool>(alive_)] {
                if (!weak.expired()) Settle();
            });
        }
    };
}

bool BoxOps::StartDiag(std::function<void(const DiagReadings&)> onReadings) {
    if (!Connected()) return false;
    parts_->readings.onReadings = std::move(onReadings);
    parts_->session.Diags().StartPolling();
    return true;
}

void BoxOps::StopDiag() {
    parts_->session.Diags().StopPolling();
    parts_->readings.onReadings = nullptr;
}

bool BoxOps::StartJ1850(std::function<void(const TJ1850Frame&)> onFrame) {
    if (!Connected()) return false;
    parts_->onFrame = std::move(onFrame);
    parts_->session.J1850().StartPolling();
    return true;
}

void BoxOps::StopJ1850() {
    parts_->session.J1850().StopPolling();
    parts_->onFrame = nullptr;
}

std::string BoxOps::CheckUpdateFile(const std::string& path) {
    Parts& p = *parts_;
    // The loader's own box (a CRC failure) says more than the summary; it comes first.
    p.dialogs.Begin(true);
    const UpdateCommand::FileCheck check = p.session.Update().Check(path);
    if (!check.loaded && !p.dialogs.last.empty()) return p.dialogs.last;
    return check.refusal;
}

bool BoxOps::Service(int tag) {
    Session& s = parts_->session;
    if (!Connected() || !s.debugMode()) return false;
    parts_->dialogs.Begin(false);
    s.ServiceCommands().miscDiagsBtns(tag);
    return true;
}

std::string BoxOps::SelectHeadunit(int index) {
    const auto& all = GetConfig().Headunits;
    if (index < 0 || static_cast<std::size_t>(index) >= all.size())
        return Format("there is no head unit %d (0 to %d)", index, static_cast<int>(all.size()) - 1);
    if (const std::string why = WhyNotConfigurable(); !why.empty()) return why;
    // The handler the window's list raises reads the choice from the page.
    parts_->page.SetHeadunitSelection(index);
    parts_->swc().HeadunitSelect();
    info_.headunit = parts_->swc().SelectedHeadunit();
    if (OnRowsChanged) OnRowsChanged();
    return {};
}

}  // namespace swc
