#include "CtlBox.h"

#include <algorithm>

#include "core/AppLog.h"
#include "core/Dialogs.h"
#include "diag/Diags.h"
#include "flash/Flash.h"
#include "flash/Flashnvm.h"
#include "flash/UpdateCommand.h"
#include "link/Hid.h"
#include "link/HidTransport.h"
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

// The window's status list: nowhere, or the caller's sink.
class CtlLog : public AppLog {
public:
    explicit CtlLog(LineSink& sink) : sink_(sink) {}
    void AppendLog(const std::string& line) override {
        if (sink_) sink_(line);
    }
    bool DebugEnabled(std::int32_t) const override { return false; }

private:
    LineSink& sink_;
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
class PageModel : public SwcView, public SwcHost {
public:
    struct Row {
        std::vector<std::string> items;
        int selection = -1;
        bool visible = false;
    };

    void ShowSwcPage(bool) override {}
    void TerminateApplication() override { terminated = true; }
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
    bool terminated = false;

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

// The update's window side: progress to the caller, the write dialog's outcome kept.
class UpdateSide : public UpdateView, public UpdateDialogPort {
public:
    void ShowFlashProgress(std::uint32_t total, std::uint32_t position) override {
        if (progress) progress(total, position);
    }
    void HideFlashProgress() override {}
    void StartSearching() override {}
    void ShowModal() override { writeStarted = true; }
    void ShowResult(bool succeeded) override { writeResult = succeeded; }

    std::function<void(std::uint32_t, std::uint32_t)> progress;
    bool writeStarted = false;
    std::optional<bool> writeResult;
};

// With a build date (bytes 49, 50 = 0, 1) the interface's version carries it.
std::string BuildDate(const std::array<std::uint8_t, 60>& a) {
    if (a[49] != 0 || a[50] != 1) return {};
    return Format("%c%c %c%c%c 20%c%c", a[54], a[55], a[51], a[52], a[53], a[56], a[57]);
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

class CtlBox::Parts {
public:
    Parts(CtlBox& box, std::unique_ptr<HidBackend> backend)
        : log(box.log_),
          dialogs([&box](const std::string& text) { box.Message(text); }),
          link(box.loop_, std::move(backend)),
          diags(link, box.loop_, log),
          j1850(link, box.loop_, dialogs),
          flash(link, box.loop_, log),
          nvm(flash, log),
          swc(link, nvm, box.loop_, log, dialogs, page, page),
          update(flash, link, dialogs, updateSide) {
        diags.SetView(&readings);
        swc.SetUpdateDialog(&updateSide);
    }
    ~Parts() { swc.Detach(); }

    CtlLog log;
    CtlDialogs dialogs;
    PageModel page;
    ReadingsSink readings;
    UpdateSide updateSide;
    std::function<void(const TJ1850Frame&)> onFrame;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    // In the order the window creates them; the link goes last.
    THID link;
    TDiags diags;
    TJ1850 j1850;
    TFlash flash;
    TFlashNvm nvm;
    TSwc swc;
    UpdateCommand update;
};

CtlBox::CtlBox(std::unique_ptr<HidBackend> backend, LoopRuntime& loop, LineSink errors, LineSink log)
    : loop_(loop), errors_(std::move(errors)), log_(std::move(log)) {
    // The database reports its own trouble through the first ports it is given.
    CtlLog configLog(log_);
    CtlDialogs configDialogs([this](const std::string& text) { Message(text); });
    SetConfigPorts(&configDialogs, &configLog);
    GetConfig();
    SetConfigPorts(nullptr, nullptr);
    parts_ = std::make_unique<Parts>(*this, std::move(backend));
}

CtlBox::~CtlBox() = default;

void CtlBox::Message(const std::string& text) {
    if (errors_) errors_(text);
}

bool CtlBox::RunFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return loop_.RunUntil(done, LoopRuntime::Clock::now() + limit);
}

bool CtlBox::Connected() const { return parts_->link.IsOpen() && identified_ && !lost_; }

void CtlBox::Close() {
    parts_->link.CloseDevice();
    identified_ = false;
}

void CtlBox::Routing() {
    THID& link = parts_->link;
    // A callback still queued when this object goes must not reach it.
    link.OnLinkReady = [this, weak = std::weak_ptr<bool>(parts_->alive)] {
        if (!weak.expired()) IdentifyInterface();
    };
    link.OnDataReceived = [this, weak = std::weak_ptr<bool>(parts_->alive)] {
        if (weak.expired()) return;
        Parts& p = *parts_;
        const ReceivedData reply = p.link.GetReceivedData();
        switch (reply.dataType) {
            case DataType::Diagnostics:
                p.diags.DataIn(reply.data, reply.length);
                break;
            case DataType::J1850Frames:
                p.j1850.DataIn(reply.data, reply.length);
                if (p.onFrame) {
                    const J1850FrameRing& frames = p.j1850.FrameLog();
                    for (std::int32_t i = 0; i < frames.Count(); ++i) p.onFrame(frames.At(i));
                }
                p.j1850.BtnClearListClick();
                break;
            case DataType::ConfigBlock:
            case DataType::ResultFlag:
                p.swc.DataIn(reply.dataType, reply.data, reply.command, reply.length);
                break;
            case DataType::Reply:
                p.flash.ReplyIn(reply);
                break;
            case DataType::ConfigImage:
            case DataType::NoData:
                break;
        }
    };
    link.OnTimeout = [this, weak = std::weak_ptr<bool>(parts_->alive)] {
        if (!weak.expired()) LinkLost(true);
    };
    link.OnDeviceLost = [this, weak = std::weak_ptr<bool>(parts_->alive)] {
        if (!weak.expired()) LinkLost(false);
    };
}

ConnectResult CtlBox::Connect(std::optional<double> waitSeconds) {
    Close();
    info_ = BoxInfo{};
    lost_ = connectFailed_ = awaitingUnplug_ = false;
    parts_->page.Clear();
    const auto start = LoopRuntime::Clock::now();
    const auto limit = std::chrono::duration_cast<LoopRuntime::Clock::duration>(
        std::chrono::duration<double>(waitSeconds.value_or(0)));
    while (!parts_->link.OpenDevice(kVendorId, kProductId)) {
        const bool forever = waitSeconds && *waitSeconds == 0;
        if (!waitSeconds || loop_.Interrupted() || (!forever && LoopRuntime::Clock::now() - start >= limit)) {
            Message(Text(1));
            return ConnectResult::NoInterface;
        }
        loop_.RunFor(kSearchStep);
    }
    if (log_) log_(Text(0));
    Routing();
    parts_->link.StartLink();
    if (!RunFor([this] { return identified_ || connectFailed_ || lost_; }, kConnectLimit) || !identified_) {
        Close();
        return ConnectResult::Failed;
    }
    if (info_.mode == BoxMode::Bootloader && !ReadSwc()) return ConnectResult::Failed;
    return ConnectResult::Ready;
}

// As the window's supervisor classifies the box; its boxes are lines here.
void CtlBox::IdentifyInterface() {
    THID& link = parts_->link;
    const std::string name = link.GetUSBCommString();
    const std::optional<std::string> product = link.GetApplicationInfoString();
    const std::uint16_t version = link.GetSoftwareVersion();
    const int major = version >> 8;
    const int minor = version & 0xFF;
    info_.commName = name;
    info_.product = product;
    info_.softwareVersion = version;
    info_.productId = link.GetUSBCommProductId();
    info_.version = Format("V%d.%d", major, minor);

    auto log = [this](const std::string& line) {
        if (log_) log_(line);
    };
    const bool rightProduct = product && product->starts_with("RVT339");
    if (name.starts_with("ZQ AppConfig")) {
        if (rightProduct) {
            log(Format(Text(2).c_str(), major, minor));
            log(Text(3));
            log(Text(4));
            info_.mode = BoxMode::Application;
        } else {
            log(Text(5));
        }
    } else if (name.starts_with("ZQ USB Bootloader")) {
        if (!product) {
            log(Text(14));
            Message(Text(14));
            info_.mode = BoxMode::Recovery;
        } else if (rightProduct) {
            log(Format(Text(6).c_str(), major, minor));
            info_.mode = BoxMode::Bootloader;
            info_.date = BuildDate(link.AppInfoBlock());
        }
    }
    if (info_.mode == BoxMode::None) {
        Message(Text(7));
        connectFailed_ = true;
        return;
    }
    identified_ = true;
}

void CtlBox::LinkLost(bool timeout) {
    // A programming sequence or a read-back waiting for a reply ends as failed first.
    parts_->update.LinkLost();
    parts_->swc.LinkLost();
    if (!identified_) {
        if (timeout) Message(Text(7));
        connectFailed_ = true;
        parts_->link.CloseDevice();
        return;
    }
    parts_->link.CloseDevice();
    if (!lost_ && !awaitingUnplug_) Message(timeout ? Text(8) : Text(1));
    lost_ = true;
}

bool CtlBox::WaitUntilGone() {
    THID& link = parts_->link;
    // Taking the box away is what is asked for here, not a fault to report.
    awaitingUnplug_ = true;
    if (link.IsOpen()) return loop_.RunUntil([&] { return lost_ || !link.IsOpen(); });
    // A box that failed its connection is still plugged in: it is gone once it cannot
    // be opened any more.
    while (!loop_.Interrupted() && link.OpenDevice(kVendorId, kProductId)) {
        link.CloseDevice();
        loop_.RunFor(kSearchStep);
    }
    return !loop_.Interrupted();
}

bool CtlBox::ReadSwc() {
    Parts& p = *parts_;
    p.page.headunit = -1;  // a fresh read: no earlier choice of head unit to keep
    p.page.terminated = false;
    p.swc.StartRead();
    const bool done =
        RunFor([&] { return p.swc.ReadState() == TSwc::Done || lost_ || p.page.terminated; }, kReadLimit);
    info_.configRead = done && !lost_ && !p.page.terminated && p.swc.ReadState() == TSwc::Done;
    if (!info_.configRead) {
        if (!lost_ && !p.page.terminated) Message(Text(8));
        return false;
    }
    info_.vehicleId = p.swc.VehicleId();
    info_.vehicleName = GetVehicleName(GetConfig(), info_.vehicleId);
    info_.headunit = p.swc.SelectedHeadunit();
    const auto dump = p.swc.GetRawDump();
    const StoredDataCounts counts = p.nvm.CountRecords(dump.data(), static_cast<std::int32_t>(dump.size()));
    info_.storedData = TFlashNvm::StoredDataLine(counts);
    info_.valid = counts.valid;
    info_.deleted = counts.deleted;
    info_.empty = counts.empty;
    info_.invalid = counts.invalid;
    return true;
}

const THeadunit* CtlBox::Headunit() const { return parts_->swc.SelectedHeadunit(); }

std::vector<RowView> CtlBox::Rows() const {
    const PageModel& page = parts_->page;
    const auto& buttons = parts_->swc.RowButton();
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
        view.shortFeature = page.SelectedText(r);
        view.longFeature = page.SelectedText(l);
        rows.push_back(std::move(view));
    }
    return rows;
}

bool CtlBox::SetRow(const ShownRow& row, Press press, int position) {
    const int r = press == Press::Short ? row.shortRow : row.longRow;
    const THeadunit* hu = Headunit();
    if (r < 0 || hu == nullptr || position < 0 || static_cast<std::size_t>(position) >= hu->Features.size())
        return false;
    parts_->page.SetRowSelection(r, position);
    return true;
}

void CtlBox::ResetRows() { parts_->swc.ResetToDefaults(); }

SaveResult CtlBox::Save() {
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
    p.swc.UpdateConfiguration();
    if (!p.updateSide.writeStarted)
        return p.dialogs.last == TSwc::kNoChangesMessage ? SaveResult::Unchanged : SaveResult::Failed;
    // TSwc reads the record back after the write; its result says whether it holds.
    RunFor([&] { return p.updateSide.writeResult.has_value() || lost_; }, kWriteLimit);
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
    p.dialogs.openPath = path;
    p.updateSide.progress = progress;
    p.update.Run();
    if (!p.update.Running()) return UpdateResult::Refused;
    // The command's own handler closes the link and tells the outcome; this one keeps it.
    std::optional<std::int32_t> outcome;
    p.flash.ReportHandler = [&, inner = p.flash.ReportHandler](std::uint32_t total, std::uint32_t position,
                                                               std::int32_t status) {
        if (status != FlashStatusProgress) outcome = status;
        inner(total, position, status);
    };
    RunFor([&] { return outcome.has_value(); }, kUpdateLimit);
    p.flash.ReportHandler = nullptr;
    p.updateSide.progress = nullptr;
    // After the update the box starts afresh: a new Connect finds it.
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
    p.diags.StartPolling();
    loop_.RunUntil([&] { return lost_ || (p.readings.count > 0 && until()); }, deadline);
    p.diags.StopPolling();
    p.readings.onReadings = nullptr;
    return !lost_ && p.readings.count > 0;
}

bool CtlBox::PollJ1850(const std::function<void(const TJ1850Frame&)>& onFrame,
                       const std::function<bool()>& until, LoopRuntime::Clock::time_point deadline) {
    Parts& p = *parts_;
    if (!Connected()) return false;
    p.onFrame = onFrame;
    p.j1850.StartPolling();
    loop_.RunUntil([&] { return lost_ || until(); }, deadline);
    p.j1850.StopPolling();
    p.onFrame = nullptr;
    return !lost_;
}

const TSwc& CtlBox::Swc() const { return parts_->swc; }
const SwcView& CtlBox::View() const { return parts_->page; }
SwcView& CtlBox::View() { return parts_->page; }
THID& CtlBox::Link() { return parts_->link; }

}  // namespace swc::ctl
