#include "app/Main.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>

#include "app/ConfigFiles.h"
#include "app/DiagsPage.h"
#include "app/DiagsPageWidgets.h"
#include "app/J1850Page.h"
#include "app/MiscDiagsPage.h"
#include "app/StoredDataPage.h"
#include "app/SwcPage.h"
#include "app/Updatefrm.h"
#include "config/Config.h"
#include "config/IntConv.h"
#include "diag/Diags.h"
#include "diag/J1850.h"
#include "flash/Flash.h"
#include "flash/Flashnvm.h"
#include "flash/ServiceCommands.h"
#include "link/HidTransport.h"
#include "swc/Swc.h"

static void InitAppResources() { Q_INIT_RESOURCE(swcapp); }

namespace swc {

namespace {

constexpr int kClientWidth = 1006;
constexpr int kClientHeight = 702;
constexpr int kDebugExtraHeight = 32;
constexpr int kConnectPeriodMs = 1000;
constexpr int kSearchSpeedPercent = 125;

// Tabs all 99 pixels wide, as the page layouts expect.
class FixedTabBar : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    QSize tabSizeHint(int index) const override {
        QSize size = QTabBar::tabSizeHint(index);
        // 99 pixels as the layouts expect, wider only where a caption would be cut.
        size.setWidth(std::max(99, size.width()));
        return size;
    }
};

class FixedTabWidget : public QTabWidget {
public:
    explicit FixedTabWidget(QWidget* parent) : QTabWidget(parent) { setTabBar(new FixedTabBar(this)); }
};

// Until the SWC page exists, TSwc reaches the window through this.
class WindowSwcView : public SwcView {
public:
    explicit WindowSwcView(TMainFrm& frm) : frm_(frm) {}
    void ShowSwcPage(bool show) override { frm_.ShowSwcPage(show); }
    void TerminateApplication() override { frm_.Terminate(); }

private:
    TMainFrm& frm_;
};

// The layouts were made for Tahoma; where it is missing a condensed sans keeps the
// captions inside their places.
QFont TahomaFont(int pixelSize) {
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                      QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Sans Serif")});
    font.setPixelSize(pixelSize);
    return font;
}

// A read-only, centred, digits-only version field: grey background, silver text.
void SetUpVersionEdit(QLineEdit* edit) {
    edit->setReadOnly(true);
    edit->setAlignment(Qt::AlignCenter);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    edit->setFont(TahomaFont(13));
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, QColor(128, 128, 128));
    p.setColor(QPalette::Text, QColor(192, 192, 192));
    edit->setPalette(p);
}

bool StartsWith(const std::string& text, const char* prefix) { return text.starts_with(prefix); }

}  // namespace

TMainFrm::TMainFrm(Runtime& runtime, Dialogs& dialogs, std::unique_ptr<HidBackend> backend,
                   const QStringList& args, const DebugKeys& keys, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      runtime_(runtime),
      dialogs_(dialogs),
      keys_(keys),
      alive_(std::make_shared<TMainFrm*>(this)) {
    InitAppResources();
    CreateControls();
    link_ = std::make_unique<THID>(runtime_, std::move(backend));
    diags_ = std::make_unique<TDiags>(*link_, runtime_, *this);
    j1850_ = std::make_unique<TJ1850>(*link_, runtime_, dialogs_);
    service_ = std::make_unique<TServiceCommands>(*link_, dialogs_);
    versionText_.clear();
    debugMode_ = false;
    interfaceMode_ = InterfaceModes::NotIdentified;
    lostCount_ = 0;
    flash_ = std::make_unique<TFlash>(*link_, runtime_, *this);
    flashNvm_ = std::make_unique<TFlashNvm>(*flash_, *this);
    CreatePages();
    GroupBox5->raise();  // the Diags page fills its sheet; the identification group stays on top
    if (!swcView_) {
        ownSwcView_ = std::make_unique<WindowSwcView>(*this);
        swcView_ = ownSwcView_.get();
    }
    Memo1->hide();
    versionText_ = versionEdit->text().toStdString();
    HideWorkSheets();
    PageControl->setCurrentWidget(SheetAbout);
    activeSheet_ = SheetAbout;
    connect(PageControl, &QTabWidget::currentChanged, this, [this] { ActiveSheetChanged(); });
    ReadCommandLine(args);
    // The database loads now, after the debug settings, so its debug lines can show.
    SetConfigPorts(&dialogs_, this);
    GetConfig();
    if (!swc_) CreateSwc();
}

TMainFrm::~TMainFrm() {
    terminated_ = true;
    alive_.reset();
    configFiles_.reset();
    if (swc_) {
        swc_->Detach();
        swc_.reset();
    }
    connectTimer_.reset();
    retiredTimer_.reset();
    update_.reset();
    flashNvm_.reset();
    flash_.reset();
    versionText_.clear();
    service_.reset();
    j1850_.reset();
    diags_.reset();
    // Last: stops the I/O worker and closes the device.
    link_.reset();
    // The config database keeps the ports until exit; this window is going.
    SetConfigPorts(nullptr, nullptr);
}

void TMainFrm::CreateControls() {
    setWindowTitle(QStringLiteral("SWC Configuration"));
    setFont(TahomaFont(11));
    setFixedSize(kClientWidth, kClientHeight);

    PageControl = new FixedTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    PageControl->setGeometry(8, 8, 982, 691);
    const std::pair<QWidget**, const char*> sheets[] = {
        {&SheetAbout, "About"},          {&SheetSWC, "SWC"},
        {&SheetDiags, "Diags"},          {&SheetJ1850, "J1850"},
        {&SheetMiscDiags, "Misc Diags"}, {&SheetStoredData, "Int. Stored Data"}};
    for (auto [sheet, caption] : sheets) {
        *sheet = new QWidget;
        PageControl->addTab(*sheet, QString::fromLatin1(caption));
    }
    SheetAbout->setObjectName(QStringLiteral("SheetAbout"));
    SheetSWC->setObjectName(QStringLiteral("SheetSWC"));
    SheetDiags->setObjectName(QStringLiteral("SheetDiags"));
    SheetJ1850->setObjectName(QStringLiteral("SheetJ1850"));
    SheetMiscDiags->setObjectName(QStringLiteral("SheetMiscDiags"));
    SheetStoredData->setObjectName(QStringLiteral("SheetStoredData"));
    CreateAboutPage();
    CreateIdentificationGroup();
}

void TMainFrm::CreateAboutPage() {
    Image4 = new QLabel(SheetAbout);
    Image4->setGeometry(0, 0, 974, 660);
    Image4->setPixmap(QPixmap(QStringLiteral(":/pictures/about-background.png")));
    Image4->setScaledContents(true);

    Memo1 = new QPlainTextEdit(SheetAbout);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(16, 144, 953, 281);
    Memo1->setReadOnly(true);
    Memo1->setFont(TahomaFont(15));
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);

    ClearListBtn = new QPushButton(QStringLiteral("Clear"), SheetAbout);
    ClearListBtn->setGeometry(896, 431, 75, 25);
    ClearListBtn->hide();
    connect(ClearListBtn, &QPushButton::clicked, this, [this] { ClearListBtnClick(); });

    GroupBox6 = new QGroupBox(QStringLiteral("Software Versions"), SheetAbout);
    GroupBox6->setGeometry(16, 431, 369, 82);
    Label1 = new QLabel(QStringLiteral("This software:"), GroupBox6);
    Label1->move(16, 20);
    Label2 = new QLabel(QStringLiteral("Interface software:"), GroupBox6);
    Label2->move(15, 52);
    versionEdit = new QLineEdit(GroupBox6);
    versionEdit->setObjectName(QStringLiteral("versionEdit"));
    versionEdit->setGeometry(116, 17, 117, 24);
    SetUpVersionEdit(versionEdit);
    versionEdit->setText(QString::fromLatin1(kToolVersion));
    InterfaceVersionEdit = new QLineEdit(GroupBox6);
    InterfaceVersionEdit->setObjectName(QStringLiteral("InterfaceVersionEdit"));
    InterfaceVersionEdit->setGeometry(116, 47, 117, 24);
    SetUpVersionEdit(InterfaceVersionEdit);
    for (QLineEdit* edit : {versionEdit, InterfaceVersionEdit}) edit->installEventFilter(this);

    UpdateInterfaceSoftwareBtn = new QPushButton(QStringLiteral("Update"), GroupBox6);
    UpdateInterfaceSoftwareBtn->setGeometry(254, 46, 75, 25);
    UpdateInterfaceSoftwareBtn->setEnabled(false);

    Image1 = new QLabel(SheetAbout);
    Image1->setGeometry(444, 504, 100, 100);
    Image1->setScaledContents(true);
    Image1->setAttribute(Qt::WA_TranslucentBackground);
    Image1Movie = new QMovie(QStringLiteral(":/pictures/searching.gif"), QByteArray(), Image1);
    Image1->setMovie(Image1Movie);

    FlashProgressBar = new QProgressBar(SheetAbout);
    FlashProgressBar->setGeometry(400, 610, 188, 17);
    FlashProgressBar->hide();
}

void TMainFrm::CreateIdentificationGroup() {
    GroupBox5 = new QGroupBox(QStringLiteral("Identification"), SheetDiags);
    GroupBox5->setGeometry(680, 16, 289, 194);
    AISEdit = CaptionedEdit(GroupBox5, "AISEdit", QStringLiteral("AIS"), 16, 40, 257, 21);
    UCSEdit = CaptionedEdit(GroupBox5, "UCSEdit", QStringLiteral("UCS"), 16, 91, 257, 21);
    PIDEdit = CaptionedEdit(GroupBox5, "PIDEdit", QStringLiteral("PID"), 16, 142, 125, 21);
    SVEdit = CaptionedEdit(GroupBox5, "SVEdit", QStringLiteral("SV"), 148, 142, 125, 21);
}

void TMainFrm::CreatePages() {
    auto* swcPage = new SwcPage(SheetSWC);
    swcPage->onShowSwcPage = [this](bool show) { ShowSwcPage(show); };
    swcPage->onTerminate = [this] { Terminate(); };
    swcView_ = swcPage;
    new DiagsPage(SheetDiags, *diags_);
    new J1850Page(SheetJ1850, *j1850_);
    new MiscDiagsPage(SheetMiscDiags, *service_);
    // TSwc can be replaced while the program runs, so the page asks for the dump each time.
    new StoredDataPage(SheetStoredData, *flashNvm_, [this] {
        return swc_ ? swc_->GetRawDump() : std::span<const std::uint8_t>{};
    });
    updateDlg_ = new TUpdateDlg(this);
    update_ = std::make_unique<UpdateCommand>(*flash_, *link_, dialogs_, *this);
    configFiles_ = std::make_unique<ConfigFiles>(
        *swcPage, [this] { return swc_.get(); }, *link_, dialogs_, runtime_, *update_,
        ConfigFiles::DefaultBackupFolder());
    connect(UpdateInterfaceSoftwareBtn, &QPushButton::clicked, this, [this] { UpdateInterfaceSoftwareBtnClick(); });
}

void TMainFrm::UpdateInterfaceSoftwareBtnClick() { update_->Run(); }

void TMainFrm::ShowFlashProgress(std::uint32_t total, std::uint32_t position) {
    Image1->show();
    if (Image1Movie) Image1Movie->start();
    FlashProgressBar->show();
    FlashProgressBar->setRange(0, static_cast<int>(total));
    FlashProgressBar->setValue(static_cast<int>(position));
    HideWorkSheets();
    UpdateInterfaceSoftwareBtn->setEnabled(false);
}

void TMainFrm::HideFlashProgress() {
    Image1->hide();
    FlashProgressBar->hide();
}

void TMainFrm::CreateSwc() {
    swc_ = std::make_unique<TSwc>(*link_, *flashNvm_, runtime_, *this, dialogs_, *swcView_);
    swc_->SetUpdateDialog(updateDlg_);
    if (configFiles_) configFiles_->Attach(*swc_);
}

void TMainFrm::ReadCommandLine(const QStringList& args) {
    if (args.isEmpty() || args[0].toStdString() != keys_.unlockCode) {
        Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        return;
    }
    debugMode_ = true;
    Memo1->show();
    ClearListBtn->show();
    if (args.size() > 1) {
        if (auto mask = StrToInt(args[1].toStdString())) debugMask_ = *mask;
    }
    if (args.size() > 2) {
        if (auto options = StrToInt(args[2].toStdString())) ApplyDebugOptions(*options);
    }
}

void TMainFrm::AppendLog(const std::string& line) { Memo1->appendPlainText(QString::fromStdString(line)); }

bool TMainFrm::DebugEnabled(std::int32_t mask) const { return debugMode_ && (debugMask_ & mask) != 0; }

int TMainFrm::MemoLineCount() const {
    return Memo1->document()->isEmpty() ? 0 : Memo1->document()->blockCount();
}

bool TMainFrm::IsSheetVisible(QWidget* sheet) const {
    return PageControl->isTabVisible(PageControl->indexOf(sheet));
}

void TMainFrm::HideWorkSheets() {
    for (QWidget* sheet : {SheetSWC, SheetDiags, SheetJ1850, SheetMiscDiags, SheetStoredData})
        SetSheetVisible(sheet, false);
}

void TMainFrm::SetSheetVisible(QWidget* sheet, bool visible) {
    PageControl->setTabVisible(PageControl->indexOf(sheet), visible);
}

void TMainFrm::ShowSwcPage(bool show) {
    if (show) {
        SetSheetVisible(SheetSWC, true);
        if (!debugMode_) PageControl->setCurrentWidget(SheetSWC);
    }
    Image1->hide();
}

void TMainFrm::ApplyDebugOptions(std::int32_t options) {
    QPalette p = versionEdit->palette();
    p.setColor(QPalette::Text, QColor(255, 255, 0));
    versionEdit->setPalette(p);

    if (options & 0x01) SetSheetVisible(SheetDiags, true);
    if (options & 0x02) {
        SetSheetVisible(SheetJ1850, true);
        setFixedSize(width(), height() + kDebugExtraHeight);
        PageControl->resize(PageControl->width(), PageControl->height() + kDebugExtraHeight);
    }
    if (options & 0x04) {
        debugMode_ = true;
        Memo1->show();
        ClearListBtn->show();
    }
    if (options & 0x08) {
        if (swc_) {
            swc_->Detach();
            swc_.reset();
        }
        CreateSwc();
        swc_->StartRead();
    }
    if (options & 0x10) SetSheetVisible(SheetMiscDiags, true);
    if (options & 0x20) SetSheetVisible(SheetStoredData, true);
}

void TMainFrm::versionEditKeyPress(char key) {
    if (key != 27) return;
    versionEdit->clear();
    versionEdit->setReadOnly(false);
}

void TMainFrm::versionEditExit() {
    const std::string typed = versionEdit->text().toStdString();
    versionEdit->setText(QString::fromStdString(versionText_));
    versionEdit->setReadOnly(true);
    const auto v = StrToInt(typed);
    if (!v) return;
    const auto b0 = static_cast<std::uint8_t>(*v & 0xFF);
    const auto b1 = static_cast<std::uint8_t>((*v >> 8) & 0xFF);
    if (b1 == VersionCheckByte(b0, keys_)) ApplyDebugOptions(b0);
}

void TMainFrm::ClearListBtnClick() { Memo1->clear(); }

void TMainFrm::SheetDiagsShow() { diags_->StartPolling(); }
void TMainFrm::SheetDiagsHide() { diags_->StopPolling(); }
void TMainFrm::SheetJ1850Show() { j1850_->StartPolling(); }
void TMainFrm::SheetJ1850Hide() { j1850_->StopPolling(); }

void TMainFrm::ActiveSheetChanged() {
    QWidget* now = PageControl->currentWidget();
    if (now == activeSheet_) return;
    if (activeSheet_ == SheetDiags) SheetDiagsHide();
    if (activeSheet_ == SheetJ1850) SheetJ1850Hide();
    activeSheet_ = now;
    if (now == SheetDiags) SheetDiagsShow();
    if (now == SheetJ1850) SheetJ1850Show();
}

bool TMainFrm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == versionEdit || watched == InterfaceVersionEdit) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            versionEditKeyPress(27);
            return true;
        }
        if (event->type() == QEvent::FocusOut) versionEditExit();
    }
    return QWidget::eventFilter(watched, event);
}

void TMainFrm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shown_) return;
    shown_ = true;
    if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
    FormShow();
}

void TMainFrm::DataReceived() {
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
            service_->ServiceReply(reply);
            flash_->ReplyIn(reply);
            break;
        case DataType::ConfigImage:
        case DataType::NoData:
            break;
    }
}

const std::string& TMainFrm::Text(std::uint32_t id) const { return GetLangText(GetConfig().Language, id); }

// ---- Connection supervisor ----

namespace {

struct VersionTexts {
    std::string shortText;  // InterfaceVersionEdit
    std::string longText;   // SVEdit
};

// With a build date (bytes 49, 50 = 0, 1) the texts carry it, the long one with the day.
VersionTexts MakeVersionTexts(int major, int minor, const std::array<std::uint8_t, 60>& a) {
    if (a[49] == 0 && a[50] == 1) {
        return {Format("V%d.%d - %c%c%c 20%c%c", major, minor, a[51], a[52], a[53], a[56], a[57]),
                Format("V%d.%d - %c%c %c%c%c 20%c%c", major, minor, a[54], a[55], a[51], a[52], a[53], a[56],
                       a[57])};
    }
    const std::string plain = Format("V%d.%d", major, minor);
    return {plain, plain};
}

}  // namespace

bool TMainFrm::Searching() const { return connectTimer_ && connectTimer_->Enabled(); }

void TMainFrm::FormShow() {
    StartSearching();
    if (Image1Movie->isValid()) {
        Image1Movie->setSpeed(kSearchSpeedPercent);
        Image1Movie->start();
    }
}

void TMainFrm::StartSearching() {
    retiredTimer_.reset();
    connectTimer_ = runtime_.CreateTimer(kConnectPeriodMs, [this] { ConnectTimerTick(); });
    connectTimer_->SetEnabled(true);
    connectAttempts_ = 0;
}

void TMainFrm::SetLinkCallbacks() {
    // Each callback checks that the window still exists when the queued call runs.
    auto guarded = [weak = std::weak_ptr<TMainFrm*>(alive_)](void (TMainFrm::*handler)()) {
        return [weak, handler] {
            if (auto frm = weak.lock(); frm && !(*frm)->terminated_) ((*frm)->*handler)();
        };
    };
    link_->OnDataReceived = guarded(&TMainFrm::DataReceived);
    link_->OnLinkReady = guarded(&TMainFrm::IdentifyInterface);
    link_->OnTimeout = guarded(&TMainFrm::LinkTimeout);
    link_->OnDeviceLost = guarded(&TMainFrm::DeviceLost);
}

void TMainFrm::ConnectTimerTick() {
    if (terminated_ || !connectTimer_) return;
    connectTimer_->SetEnabled(false);
    if (link_->OpenDevice(kVendorId, kProductId)) {
        AppendLog(Text(0));
        SetLinkCallbacks();
        link_->StartLink();
        retiredTimer_ = std::move(connectTimer_);
        return;
    }
    if (MemoLineCount() == 0) AppendLog(Text(1));
    if (connectAttempts_++ >= 4) {
        Image1->hide();
        if (dialogs_.ShowMessage(Text(1), MsgKind::Warning, MsgButtons::AbortRetry) != MsgResult::Retry) {
            Terminate();
            return;
        }
        // Searching again: the picture says so, as after an unplug.
        Image1->show();
        connectAttempts_ = 0;
    }
    connectTimer_->SetEnabled(true);
}

void TMainFrm::IdentifyInterface() {
    const std::string name = link_->GetUSBCommString();
    const std::optional<std::string> info = link_->GetApplicationInfoString();
    const std::uint16_t version = link_->GetSoftwareVersion();
    const std::int32_t productId = link_->GetUSBCommProductId();
    const int major = version >> 8;
    const int minor = version & 0xFF;

    UCSEdit->setText(QString::fromStdString(name));
    PIDEdit->setText(QString::number(productId));
    AISEdit->setText(info ? QString::fromStdString(*info) : QStringLiteral("<None>"));
    LogDebug(*this, 0x01, "- UCS: %s", name.c_str());
    LogDebug(*this, 0x01, "- SV: %d PID: %d", version, productId);
    if (info)
        LogDebug(*this, 0x01, "- AIS: %s", info->c_str());
    else
        LogDebug(*this, 0x01, "- AIS: None!");

    const bool rightProduct = info && StartsWith(*info, "RVT339");
    if (StartsWith(name, "ZQ AppConfig")) {
        if (rightProduct) {
            AppendLog(Format(Text(2).c_str(), major, minor));
            AppendLog(Text(3));
            AppendLog(Text(4));
            interfaceMode_ = InterfaceModes::DiagnosticsOnly;
        } else {
            AppendLog(Text(5));
        }
        Memo1->show();
        Image1->hide();
    } else if (StartsWith(name, "ZQ USB Bootloader")) {
        if (!info) {
            AppendLog(Text(14));
            Memo1->show();
            Image1->hide();
            dialogs_.ShowMessage(Text(14), MsgKind::Warning, MsgButtons::Ok);
            interfaceMode_ = InterfaceModes::Configurable;
            for (QWidget* sheet : {SheetSWC, SheetDiags, SheetJ1850, SheetStoredData})
                SetSheetVisible(sheet, false);
            UpdateInterfaceSoftwareBtn->setEnabled(true);
        } else if (rightProduct) {
            interfaceMode_ = InterfaceModes::Configurable;
            AppendLog(Format(Text(6).c_str(), major, minor));
            if (swc_) swc_->StartRead();
            const VersionTexts texts = MakeVersionTexts(major, minor, link_->AppInfoBlock());
            InterfaceVersionEdit->setText(QString::fromStdString(texts.shortText));
            SVEdit->setText(QString::fromStdString(texts.longText));
            UpdateInterfaceSoftwareBtn->setEnabled(true);
        }
    }
    if (interfaceMode_ == InterfaceModes::NotIdentified) {
        dialogs_.ShowMessage(Text(7), MsgKind::Error, MsgButtons::Ok);
        Image1->hide();
    }
}

void TMainFrm::LinkTimeout() {
    // A programming sequence waiting for this reply ends as failed first.
    if (update_) update_->LinkLost();
    if (interfaceMode_ == InterfaceModes::NotIdentified) {
        dialogs_.ShowMessage(Text(7), MsgKind::Error, MsgButtons::Ok);
        Terminate();
        return;
    }
    link_->CloseDevice();
    interfaceMode_ = InterfaceModes::NotIdentified;
    dialogs_.ShowMessage(Text(8), MsgKind::Error, MsgButtons::Ok);
    if (++lostCount_ >= 3) {
        Terminate();
        return;
    }
    AppendLog(Text(9));
    StartSearching();
    Memo1->show();
    Image1->show();
}

void TMainFrm::DeviceLost() {
    if (update_) update_->LinkLost();
    if (PageControl->currentWidget() != SheetSWC) return;
    if (swc_) swc_->ClearPage();
    if (!debugMode_) {
        PageControl->setCurrentWidget(SheetAbout);
        SetSheetVisible(SheetSWC, false);
    }
    if (dialogs_.ShowMessage(Text(1), MsgKind::Warning, MsgButtons::AbortRetry) != MsgResult::Retry) {
        Terminate();
        return;
    }
    Image1->show();
    StartSearching();
}

void TMainFrm::Terminate() {
    if (terminated_) return;
    terminated_ = true;
    if (connectTimer_) connectTimer_->SetEnabled(false);
    close();
    QCoreApplication::quit();
}

}  // namespace swc
