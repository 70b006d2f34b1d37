#include "CtlBox.h"

#include <algorithm>

#include "core/Dialogs.h"
#include "diag/Diags.h"
#include "flash/Flash.h"
#include "flash/Flashnvm.h"
#include "flash/UpdateCommand.h"
#include "link/Hid.h"
#include "link/HidTransport.h"
#include "session/Session.h"
#include "swc/Swc.h"

namespace swc::ctl {

namespace {

using namespace std::chrono_literals;

constexpr auto kSearchStep = 250ms;
constexpr auto kConnectLimit = 30s;
constexpr auto kReadLimit = 60s;
constexpr auto kWriteLimit = 120s;
constexpr auto kUpdateLimit = 30min;
constexpr const char* kNotConfirmedMessage =
    "The write failed, or the interface does not read back what was written.";
constexpr const char* kNotConfigurableMessage =
    "The interface must run its bootloader with a valid application for this.";

const std::string& Text(std::uint32_t id) { return GetLangText(GetConfig().Language, id); }

// The main window as the session sees it: status lines to the caller's sink, the rest
// kept only where a command needs it.
class CtlWindow : public PlainMainView {
public:
    explicit CtlWindow(LineSink& sink) : sink_(sink) {}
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
    LineSink& sink_;
    int lines_ = 0;
};

// Boxes become lines; a question gets Abort (no option answers one here); the update's
// file chooser answers with the file named on the command line.
class CtlDialogs : public Dialogs {
public:
    explicit CtlDialogs(std::function<void(const std::string&)> show) : show_(std::move(show)) {}
    MsgResult ShowMessage(const std::string& text, MsgKind, MsgButtons buttons) override {
        last = text;
        show_(text);
        return buttons == MsgButtons::AbortRetry ? MsgResult::Abort : MsgResult::Ok;
    }
    std::optional<std::string> OpenFile(const std::string&, const std::string&) override { return openPath; }
    std::optional<std::string> SaveFile(const std::string&, const std::string&) override { return {}; }

    std::string last;
    std::optional<std::string> openPath;

private:
    std::function<void(const std::string&)> show_;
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
        ++count;
    }
    std::function<void(const DiagReadings&)> onReadings;
    int count = 0;
};

// The write dialog: its outcome kept.
class UpdateSide : public UpdateDialogPort {
public:
    void ShowModal() override { writeStarted = true; }
    void ShowResult(bool succeeded) override { writeResult = succeeded; }

    bool writeStarted = false;
    std::optional<bool> writeResult;
};

// The long version text is "V1.2 - 21 Sep 2018" when the box has a build date.
std::string BuildDate(const std::string& longVersion) {
    const auto dash = longVersion.find(" - ");
    return dash == std::string::npos ? std::string() : longVersion.substr(dash + 3);
}

}  // namespace


class CtlBox::Parts {
public:
    Parts(CtlBox& box, std::unique_ptr<HidBackend> backend)
        : window(box.log_),
          dialogs([&box](const std::string& text) { box.Message(text); }),
          session(box.loop_, dialogs, std::move(backend)) {
        session.Attach(window, page, &updateSide);
        // The database loads here, its trouble told through the session.
        session.Start({}, "");
        session.Diags().SetView(&readings);
    }

    TSwc& swc() { return *session.Swc(); }

    CtlWindow window;
    CtlDialogs dialogs;
    PageModel page;
    ReadingsSink readings;
    UpdateSide updateSide;
    std::function<void(const TJ1850Frame&)> onFrame;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    // Last: it goes before the views it was given.
    Session session;
};

CtlBox::CtlBox(std::unique_ptr<HidBackend> backend, LoopRuntime& loop, LineSink errors, LineSink log)
    : loop_(loop), errors_(std::move(errors)), log_(std::move(log)) {
    parts_ = std::make_unique<Parts>(*this, std::move(backend));
    Routing();
}

CtlBox::~CtlBox() = default;

void CtlBox::Message(const std::string& text) {
    if (errors_) errors_(text);
}

bool CtlBox::Connected() const { return parts_->session.Link().IsOpen() && identified_ && !lost_; }

void CtlBox::Close() {
    parts_->session.CloseInterface();
    identified_ = false;
}

void CtlBox::Routing() {
    THID& link = parts_->session.Link();
    // Replies take the session's routing and the box is identified as the window does;
    // a lost box ends the command instead of starting a new search. A callback still
    // queued when this object goes must not reach it.
    link.OnLinkReady = [this, weak = std::weak_ptr<bool>(parts_->alive)] {
        if (!weak.expired()) Identified();
    };
    link.OnDataReceived = [this, weak = std::weak_ptr<bool>(parts_->alive)] {
        if (weak.expired()) return;
        Parts& p = *parts_;
        p.session.DataReceived();
        // Frames go to the command as they come; the log keeps none of them.
        TJ1850& j1850 = p.session.J1850();
        const J1850FrameRing& frames = j1850.FrameLog();
        if (!p.onFrame || frames.Count() == 0) return;
        for (std::int32_t i = 0; i < frames.Count(); ++i) p.onFrame(frames.At(i));
        j1850.BtnClearListClick();
    };
    link.OnTimeout = [this, weak = std::weak_ptr<bool>(parts_->alive)] {
        if (!weak.expired()) LinkLost(true);
    };
    link.OnDeviceLost = [this, weak = std::weak_ptr<bool>(parts_->alive)] {
        if (!weak.expired()) LinkLost(false);
    };
}

ConnectResult CtlBox::Connect(std::optional<double> waitSeconds, bool readConfig) {
    Close();
    info_ = BoxInfo{};
    lost_ = connectFailed_ = awaitingUnplug_ = found_ = false;
    parts_->page.Clear();
    THID& link = parts_->session.Link();
    const auto start = LoopRuntime::Clock::now();
    const auto limit = std::chrono::duration_cast<LoopRuntime::Clock::duration>(
        std::chrono::duration<double>(waitSeconds.value_or(0)));
    while (!link.OpenDevice(kVendorId, kProductId)) {
        const bool forever = waitSeconds && *waitSeconds == 0;
        if (loop_.Stopping()) return ConnectResult::Interrupted;
        if (!waitSeconds || (!forever && LoopRuntime::Clock::now() - start >= limit)) {
            Message(Text(1));
            return ConnectResult::NoInterface;
        }
        loop_.RunFor(kSearchStep);
    }
    found_ = true;
    parts_->session.AppendLog(Text(0));
    link.StartLink();
    if (!loop_.RunUntil([this] { return identified_ || connectFailed_ || lost_; }, kConnectLimit) ||
        !identified_) {
        Close();
        return loop_.Stopping() && !connectFailed_ && !lost_ ? ConnectResult::Interrupted
                                                                : ConnectResult::Failed;
    }
    // The identification started the read of a configurable box.
    if (info_.mode == BoxMode::Bootloader && readConfig && !AwaitRead()) {
        if (!loop_.Stopping() || lost_ || parts_->window.ended) return ConnectResult::Failed;
        Close();
        return ConnectResult::Interrupted;
    }
    return ConnectResult::Ready;
}

void CtlBox::Identified() {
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
}

void CtlBox::LinkLost(bool timeout) {
    Session& session = parts_->session;
    // A programming sequence or a read-back waiting for a reply ends as failed first.
    session.Update().LinkLost();
    if (TSwc* swc = session.Swc()) swc->LinkLost();
    if (!identified_) {
        if (timeout) Message(Text(7));
        connectFailed_ = true;
        session.Link().CloseDevice();
        return;
    }
    session.Link().CloseDevice();
    if (!lost_ && !awaitingUnplug_) Message(timeout ? Text(8) : Text(1));
    lost_ = true;
}

bool CtlBox::WaitUntilGone() {
    THID& link = parts_->session.Link();
    // Taking the box away is what is asked for here, not a fault to report.
    awaitingUnplug_ = true;
    if (link.IsOpen()) return loop_.RunUntil([&] { return lost_ || !link.IsOpen(); });
    // A box that failed its connection is still plugged in: it is gone once it cannot
    // be opened any more.
    while (!loop_.Stopping() && link.OpenDevice(kVendorId, kProductId)) {
        link.CloseDevice();
        loop_.RunFor(kSearchStep);
    }
    return !loop_.Stopping();
}

bool CtlBox::ReadSwc() {
    parts_->page.headunit = -1;  // a fresh read: no earlier choice of head unit to keep
    parts_->swc().StartRead();
    return AwaitRead();
}

bool CtlBox::AwaitRead() {
    Parts& p = *parts_;
    TSwc& swc = p.swc();
    // The read ends the program where the window would end it (a database or a box it
    // cannot serve); the message has been given then.
    const auto ended = [&] { return p.window.ended; };
    const bool done =
        loop_.RunUntil([&] { return swc.ReadState() == TSwc::Done || lost_ || ended(); }, kReadLimit);
    info_.configRead = done && !lost_ && !ended() && swc.ReadState() == TSwc::Done;
    if (!info_.configRead) {
        // Ctrl-C is the user's doing, not a lost link.
        if (!lost_ && !ended() && !loop_.Stopping()) Message(Text(8));
        return false;
    }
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
    return true;
}

const THeadunit* CtlBox::Headunit() const { return parts_->swc().SelectedHeadunit(); }

std::vector<RowView> CtlBox::Rows() const {
    const PageModel& page = parts_->page;
    const auto& buttons = parts_->swc().RowButton();
    std::vector<RowView> rows;
    if (Headunit() == nullptr) return rows;
    for (int r = 0; r < kSwcColumnRows; ++r) {
        const int l = r + kSwcColumnRows;
        const bool left = page.rows[static_cast<std::size_t>(r)].visible;
        const bool right = page.rows[static_cast<std::size_t>(l)].visible;
        if (!left && !right) continue;
        RowView view;
        view.row.shortRow = left ? r : -1;
        view.row.longRow = right ? l : -1;
        view.row.button = left ? buttons[static_cast<std::size_t>(r)] : buttons[static_cast<std::size_t>(l)];
        view.row.longButton = right ? buttons[static_cast<std::size_t>(l)] : -1;
        if (left && page.labelVisible[static_cast<std::size_t>(r)])
            view.row.label = page.labels[static_cast<std::size_t>(r)];
        else if (const auto& all = GetConfig().Buttons;
                 view.row.button >= 0 && static_cast<std::size_t>(view.row.button) < all.size())
            view.row.label = all[static_cast<std::size_t>(view.row.button)].Text;
        view.row.label = ShownName(view.row.label);
        view.shortFeature = ShownName(page.SelectedText(r));
        view.longFeature = ShownName(page.SelectedText(l));
        const std::size_t offered = Headunit()->Features.size();
        auto notOffered = [&](int row, NotOffered& out) {
            const int id = parts_->swc().RowFeatureNotOffered(row);
            if (id == 0 || page.rows[static_cast<std::size_t>(row)].selection != static_cast<int>(offered))
                return;
            out.id = id;
            std::string text = page.SelectedText(row);
            const std::string suffix = TSwc::kNotOfferedSuffix;
            if (text.ends_with(suffix)) text.resize(text.size() - suffix.size());
            out.name = ShownName(text);
        };
        if (left) notOffered(r, view.shortNotOffered);
        if (right) notOffered(l, view.longNotOffered);
        rows.push_back(std::move(view));
    }
    return rows;
}

std::string CtlBox::SetRow(const ShownRow& row, Press press, int position) {
    const bool shortPress = press == Press::Short;
    const int r = shortPress ? row.shortRow : row.longRow;
    const THeadunit* hu = Headunit();
    if (r < 0 || hu == nullptr || position < 0 || static_cast<std::size_t>(position) >= hu->Features.size())
        return "the row '" + row.label + "' has no " + (shortPress ? "short" : "long") + " press";
    // The save would leave the choice out while the page showed it.
    const TSwc& swc = parts_->swc();
    if (const int storable = swc.StorableButtons(); swc.RowButton()[static_cast<std::size_t>(r)] >= storable)
        return Format(
            "the row '%s' keeps its default: the interface stores settings for its first %d "
            "buttons only",
            row.label.c_str(), storable);
    parts_->page.SetRowSelection(r, position);
    return {};
}

void CtlBox::ResetRows() { parts_->swc().ResetToDefaults(); }

SaveResult CtlBox::Save() {
    return Write([](Parts& p) -> std::optional<SaveResult> {
        p.swc().UpdateConfiguration();
        if (p.updateSide.writeStarted) return std::nullopt;
        return p.dialogs.last == TSwc::kNoChangesMessage ? SaveResult::Unchanged : SaveResult::Failed;
    });
}

SaveResult CtlBox::WritePayload(std::span<const std::uint8_t> payload) {
    return Write([payload](Parts& p) -> std::optional<SaveResult> {
        switch (p.swc().WritePayload(payload)) {
            case TSwc::PayloadWrite::Unchanged:
                return SaveResult::Unchanged;
            case TSwc::PayloadWrite::NotReady:
                return SaveResult::Failed;
            case TSwc::PayloadWrite::Started:
                break;
        }
        return std::nullopt;
    });
}

SaveResult CtlBox::Write(const std::function<std::optional<SaveResult>(Parts&)>& start) {
    Parts& p = *parts_;
    if (!CanConfigure() || !Connected()) {
        Message(kNotConfigurableMessage);
        return SaveResult::Failed;
    }
    // Once the first block is out, the write and its read-back run to the end.
    LoopRuntime::Shield shield(loop_);
    p.updateSide.writeStarted = false;
    p.updateSide.writeResult.reset();
    p.dialogs.last.clear();
    if (const std::optional<SaveResult> early = start(p)) return *early;
    // TSwc reads the record back after the write; its result says whether it holds.
    loop_.RunUntil([&] { return p.updateSide.writeResult.has_value() || lost_; }, kWriteLimit);
    if (lost_) return SaveResult::Failed;
    if (p.updateSide.writeResult != true) {
        Message(kNotConfirmedMessage);
        return SaveResult::Failed;
    }
    return SaveResult::Verified;
}

UpdateResult CtlBox::Update(const std::string& path,
                            const std::function<void(std::uint32_t, std::uint32_t)>& progress) {
    Parts& p = *parts_;
    if ((info_.mode != BoxMode::Bootloader && info_.mode != BoxMode::Recovery) || !Connected()) {
        Message(kNotConfigurableMessage);
        return UpdateResult::Refused;
    }
    LoopRuntime::Shield shield(loop_);
    UpdateCommand& update = p.session.Update();
    TFlash& flash = p.session.Flash();
    p.dialogs.openPath = path;
    p.window.progress = progress;
    update.Run();
    if (!update.Running()) {
        p.window.progress = nullptr;
        return UpdateResult::Refused;
    }
    // The command's own handler closes the link and tells the outcome; this one keeps it.
    std::optional<std::int32_t> outcome;
    flash.ReportHandler = [&, inner = flash.ReportHandler](std::uint32_t total, std::uint32_t position,
                                                           std::int32_t status) {
        if (status != FlashStatusProgress) outcome = status;
        inner(total, position, status);
    };
    loop_.RunUntil([&] { return outcome.has_value(); }, kUpdateLimit);
    flash.ReportHandler = nullptr;
    p.window.progress = nullptr;
    // After the update the box starts afresh: a new Connect finds it, not the session's
    // own search.
    identified_ = false;
    Close();
    return outcome == FlashStatusDone ? UpdateResult::Done : UpdateResult::Failed;
}

bool CtlBox::PollDiag(const std::function<void(const DiagReadings&)>& onReadings,
                      const std::function<bool()>& until, LoopRuntime::Clock::time_point deadline) {
    Parts& p = *parts_;
    if (!Connected()) return false;
    p.readings.onReadings = onReadings;
    p.readings.count = 0;
    p.session.Diags().StartPolling();
    loop_.RunUntil([&] { return lost_ || (p.readings.count > 0 && until()); }, deadline);
    p.session.Diags().StopPolling();
    p.readings.onReadings = nullptr;
    return !lost_ && p.readings.count > 0;
}

bool CtlBox::PollJ1850(const std::function<void(const TJ1850Frame&)>& onFrame,
                       const std::function<bool()>& until, LoopRuntime::Clock::time_point deadline) {
    Parts& p = *parts_;
    if (!Connected()) return false;
    p.onFrame = onFrame;
    p.session.J1850().StartPolling();
    loop_.RunUntil([&] { return lost_ || until(); }, deadline);
    p.session.J1850().StopPolling();
    p.onFrame = nullptr;
    return !lost_;
}

const TSwc& CtlBox::Swc() const { return parts_->swc(); }
const SwcView& CtlBox::View() const { return parts_->page; }
SwcView& CtlBox::View() { return parts_->page; }
THID& CtlBox::Link() { return parts_->session.Link(); }

}  // namespace swc::ctl
