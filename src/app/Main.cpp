/*
 * Builds the main window with its six tabs and connects it to the session, which drives it through
 * the view methods while clicks, tab changes and key presses go back to the session or to
 * ConfigFiles. The constructor's order matters: controls, then pages on their sheets, then Attach,
 * then Start. A tab change stops the polling of the sheet left and starts that of the sheet
 * entered, with activeSheet_ remembering which one was last active. Closing asks ConfigFiles first
 * unless EndProgram has set ending_. The first show fits the window to the screen before it tells
 * the session.
 */
#include "app/Main.h"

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
#include <QVBoxLayout>
#include <algorithm>

#include "app/ConfigFiles.h"
#include "app/DiagsPage.h"
#include "app/DiagsPageWidgets.h"
#include "app/DiagsPlots.h"
#include "app/J1850Page.h"
#include "app/MiscDiagsPage.h"
#include "app/PageAnchors.h"
#include "app/StoredDataPage.h"
#include "app/SwcPage.h"
#include "app/Updatefrm.h"
#include "cfgfile/Backup.h"
#include "diag/Diags.h"
#include "diag/J1850.h"
#include "session/VersionCode.h"

// Stands outside namespace swc because Q_INIT_RESOURCE declares the resource's init function where
// it is used, and inside a namespace that name would not link.
static void InitAppResources() { Q_INIT_RESOURCE(swcapp); }

namespace swc {

namespace {

constexpr int kClientWidth = 1006;
constexpr int kClientHeight = 702;
// Small enough for a 1024 x 768 screen with a panel and the window's frame.
constexpr int kMinClientWidth = 1000;
constexpr int kMinClientHeight = 640;
// J1850Page adds the same 32 pixels to the sheet size its anchors start from, so the two values
// have to change together.
constexpr int kDebugExtraHeight = 32;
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
    // setTabBar is protected in QTabWidget, hence this subclass, and Qt requires the call before
    // the first tab is added.
    explicit FixedTabWidget(QWidget* parent) : QTabWidget(parent) { setTabBar(new FixedTabBar(this)); }
};

// The layouts were made for Tahoma; where it is missing a condensed sans keeps the
// captions inside their places.
QFont TahomaFont(int pixelSize) {
    QFont font;
    // The families are tried in this order, so a later one serves only where the earlier ones are
    // missing.
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                      QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Sans Serif")});
    // Pixels rather than points: the controls have fixed pixel places, and point sizes would grow
    // with the screen's DPI and overflow them.
    font.setPixelSize(pixelSize);
    return font;
}

// A read-only, centred, digits-only version field: grey background, silver text.
void SetUpVersionEdit(QLineEdit* edit) {
    edit->setReadOnly(true);
    edit->setAlignment(Qt::AlignCenter);
    // The validator limits typing only; setText is not checked against it, so version texts set by
    // the program may hold other characters. The star also admits an empty field.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    edit->setFont(TahomaFont(13));
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, QColor(128, 128, 128));
    p.setColor(QPalette::Text, QColor(192, 192, 192));
    edit->setPalette(p);
}

}  // namespace

TMainFrm::TMainFrm(Session& session, const QStringList& args, const DebugKeys& keys, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      session_(session),
      keys_(keys) {
    // Before CreateControls, which loads its pictures from the ":/pictures" resources.
    InitAppResources();
    CreateControls();
    CreatePages();
    GroupBox5->raise();  // the Diags page fills its sheet; the identification group stays on top
    Memo1->hide();
    // Kept so that versionEditExit can put the real version back after something else was typed in
    // the field.
    versionText_ = versionEdit->text().toStdString();
    for (Sheet sheet : kWorkSheets) SetSheetVisible(sheet, false);
    PageControl->setCurrentWidget(SheetAbout);
    activeSheet_ = SheetAbout;
    // Connected only after the work sheets are hidden and About is selected, so this setup cannot
    // start or stop any polling; activeSheet_ is set by hand for the same reason.
    connect(PageControl, &QTabWidget::currentChanged, this, [this] { ActiveSheetChanged(); });
    // Needs swcPage_ and updateDlg_, which CreatePages makes, and comes before Start so that the
    // session has its views by the time it runs.
    session_.Attach(*this, *swcPage_, updateDlg_);
    std::vector<std::string> positional;
    for (const QString& arg : args) positional.push_back(arg.toStdString());
    session_.Start(positional, keys_.unlockCode);
}

TMainFrm::~TMainFrm() {
    // TSwc goes with its page; nothing of the session reaches the window from here on.
    configFiles_.reset();
    // The child widgets are still alive here, as QWidget's destructor deletes them after this
    // body. J1850Page then calls its TJ1850 once more, so the session must outlive the window.
    session_.Detach();
}

void TMainFrm::CreateControls() {
    setWindowTitle(QStringLiteral("SWC Configuration"));
    setFont(TahomaFont(11));
    setMinimumSize(kMinClientWidth, kMinClientHeight);
    resize(kClientWidth, kClientHeight);

    PageControl = new FixedTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 16, 3);
    layout->addWidget(PageControl);
    // Runs the layout now instead of at the first show, so the tab widget has its size before the
    // sheets go in: 1006 x 702 less the margins leaves 982 x 691.
    layout->activate();
    // The order here is the order of the tabs. Other methods look a sheet up by its pointer, not
    // by its index, so reordering the rows does not affect them.
    const std::pair<QWidget**, const char*> sheets[] = {
        {&SheetAbout, "About"},          {&SheetSWC, "SWC"},
        {&SheetDiags, "Diags"},          {&SheetJ1850, "J1850"},
        {&SheetMiscDiags, "Misc Diags"}, {&SheetStoredData, "Int. Stored Data"}};
    for (auto [sheet, caption] : sheets) {
        *sheet = new QWidget;
        // The tab widget becomes the sheet's parent and so deletes it, together with whatever was
        // built on it.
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
    // Created first because later siblings are stacked above earlier ones; made after them, the
    // picture would cover the page.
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

    ReportLabel = new QLabel(SheetAbout);
    ReportLabel->setObjectName(QStringLiteral("ReportLabel"));
    ReportLabel->setGeometry(16, 118, 953, 22);
    ReportLabel->setStyleSheet(QStringLiteral("font-weight: bold"));
    ReportLabel->hide();

    SaveReportBtn = new QPushButton(QStringLiteral("Save service report..."), SheetAbout);
    SaveReportBtn->setObjectName(QStringLiteral("SaveReportBtn"));
    SaveReportBtn->setGeometry(400, 477, 160, 25);
    // configFiles_ does not exist yet at this point; the lambda reads the member at the click,
    // after CreatePages has filled it.
    connect(SaveReportBtn, &QPushButton::clicked, this, [this] { configFiles_->SaveReport(LogLines()); });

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
    // Both fields send their events through eventFilter, which handles Escape and the loss of
    // focus.
    for (QLineEdit* edit : {versionEdit, InterfaceVersionEdit}) edit->installEventFilter(this);

    UpdateInterfaceSoftwareBtn = new QPushButton(QStringLiteral("Update"), GroupBox6);
    UpdateInterfaceSoftwareBtn->setGeometry(254, 46, 75, 25);
    UpdateInterfaceSoftwareBtn->setEnabled(false);

    Image1 = new QLabel(SheetAbout);
    Image1->setGeometry(444, 504, 100, 100);
    Image1->setScaledContents(true);
    Image1->setAttribute(Qt::WA_TranslucentBackground);
    Image1Movie = new QMovie(QStringLiteral(":/pictures/searching.gif"), QByteArray(), Image1);
    // Only attached here; FormShow and SetSearchPicture start the movie.
    Image1->setMovie(Image1Movie);

    FlashProgressBar = new QProgressBar(SheetAbout);
    FlashProgressBar->setGeometry(400, 610, 188, 17);
    FlashProgressBar->hide();

    auto* anchors = new PageAnchors(SheetAbout, kSheetDrawnFor);
    anchors->Add(Image4, kFollowAll);
    anchors->Add(Memo1, kFollowAll);
    anchors->Add(ClearListBtn, kFollowCorner);
    anchors->Add(GroupBox6, kFollowBottom);
    anchors->Add(SaveReportBtn, kFollowBottom);
    anchors->Add(Image1, kFollowBottomCentre);
    anchors->Add(FlashProgressBar, kFollowBottomCentre);
}

void TMainFrm::CreateIdentificationGroup() {
    GroupBox5 = new QGroupBox(QStringLiteral("Identification"), SheetDiags);
    GroupBox5->setGeometry(680, 16, 289, 194);
    AISEdit = CaptionedEdit(GroupBox5, "AISEdit", QStringLiteral("AIS"), 16, 40, 257, 21);
    UCSEdit = CaptionedEdit(GroupBox5, "UCSEdit", QStringLiteral("UCS"), 16, 91, 257, 21);
    PIDEdit = CaptionedEdit(GroupBox5, "PIDEdit", QStringLiteral("PID"), 16, 142, 125, 21);
    SVEdit = CaptionedEdit(GroupBox5, "SVEdit", QStringLiteral("SV"), 148, 142, 125, 21);
    (new PageAnchors(SheetDiags, kSheetDrawnFor))->Add(GroupBox5, kFollowRight);
}

void TMainFrm::CreatePages() {
    swcPage_ = new SwcPage(SheetSWC);
    // Takes the SWC page, so it follows it, and the plots and the Misc Diags page below take its
    // Ops(). It is no Qt child, so the destructor releases it explicitly.
    configFiles_ = std::make_unique<ConfigFiles>(*swcPage_, session_, cfgfile::DefaultBackupFolder());
    auto* diagsPage = new DiagsPage(SheetDiags, session_.Diags());
    // One recording, the operations': the report and "Save recording" hold the same readings.
    // TDiags tells its recorder before the page, so a reading is in it when the page passes it on.
    diagsPlots_ = new DiagsPlots(SheetDiags, session_.dialogs(), configFiles_->Ops().Recording());
    diagsPage->OnReadings = [plots = diagsPlots_](const DiagReadings&) { plots->Recorded(); };
    // No pointer is kept: the sheet is the page's parent and deletes it.
    new J1850Page(SheetJ1850, session_.J1850());
    new StoredDataPage(SheetStoredData, session_);
    updateDlg_ = new TUpdateDlg(session_.runtime(), this);
    new MiscDiagsPage(SheetMiscDiags, configFiles_->Ops());
    connect(UpdateInterfaceSoftwareBtn, &QPushButton::clicked, this, [this] { configFiles_->Update(); });
}

// ---- MainView ----

void TMainFrm::AppendLog(const std::string& line) { Memo1->appendPlainText(QString::fromStdString(line)); }

std::vector<std::string> TMainFrm::LogLines() const {
    std::vector<std::string> out;
    // Empty lines are dropped, so this can return fewer lines than LogLineCount: "a", an empty
    // line and "b" give two here and three there.
    for (const QString& line : Memo1->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        out.push_back(line.toStdString());
    return out;
}

void TMainFrm::ShowReport(const std::string& text) {
    setWindowTitle(QStringLiteral("SWC Configuration - ") + QString::fromStdString(text));
    ReportLabel->setText(QString::fromStdString(text));
    ReportLabel->show();
}

int TMainFrm::LogLineCount() const {
    // An empty document still has one block, so without the check a cleared log would count as one
    // line.
    return Memo1->document()->isEmpty() ? 0 : Memo1->document()->blockCount();
}

void TMainFrm::ShowLog() { Memo1->show(); }

void TMainFrm::ShowDebugControls() {
    Memo1->show();
    ClearListBtn->show();
}

void TMainFrm::RemoveLogScrollBar() { Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff); }

void TMainFrm::MarkDebugOptionsApplied() {
    // Starting from the field's current palette keeps the grey background from SetUpVersionEdit;
    // only the text turns yellow.
    QPalette p = versionEdit->palette();
    p.setColor(QPalette::Text, QColor(255, 255, 0));
    versionEdit->setPalette(p);
}

// Raises both the minimum and the current height by 32 pixels, for example 640 to 672 and 702 to
// 734. Each call adds the amount again, so one call per window is enough.
void TMainFrm::GrowForJ1850() {
    // The debug rows of the "J1850" page need the room below its buttons.
    setMinimumHeight(minimumHeight() + kDebugExtraHeight);
    resize(width(), height() + kDebugExtraHeight);
    // Laid out now, also before the window is shown.
    layout()->invalidate();
    layout()->activate();
}

QWidget* TMainFrm::SheetWidget(Sheet sheet) const {
    switch (sheet) {
        case Sheet::About:
            return SheetAbout;
        case Sheet::Swc:
            return SheetSWC;
        case Sheet::Diags:
            return SheetDiags;
        case Sheet::J1850:
            return SheetJ1850;
        case Sheet::MiscDiags:
            return SheetMiscDiags;
        case Sheet::StoredData:
            return SheetStoredData;
    }
    // Reached only by a value outside the cases above; About is the fallback, as in CurrentSheet.
    return SheetAbout;
}

bool TMainFrm::IsSheetVisible(QWidget* sheet) const {
    return PageControl->isTabVisible(PageControl->indexOf(sheet));
}

void TMainFrm::SetSheetVisible(Sheet sheet, bool visible) {
    // The tab is hidden, not removed, so the page keeps its contents and the other tabs keep their
    // indices.
    PageControl->setTabVisible(PageControl->indexOf(SheetWidget(sheet)), visible);
}

Sheet TMainFrm::CurrentSheet() const {
    // Only the work sheets are compared; whatever else is in front counts as About.
    for (Sheet sheet : kWorkSheets)
        if (PageControl->currentWidget() == SheetWidget(sheet)) return sheet;
    return Sheet::About;
}

// A real change of tab raises currentChanged, so polling switches here just as it does after a
// click by the user.
void TMainFrm::SetCurrentSheet(Sheet sheet) { PageControl->setCurrentWidget(SheetWidget(sheet)); }

void TMainFrm::SetInterfaceVersion(const std::string& text) {
    InterfaceVersionEdit->setText(QString::fromStdString(text));
}

void TMainFrm::SetIdentity(const InterfaceIdentity& identity) {
    UCSEdit->setText(QString::fromStdString(identity.ucs));
    PIDEdit->setText(QString::fromStdString(identity.pid));
    AISEdit->setText(QString::fromStdString(identity.ais));
    SVEdit->setText(QString::fromStdString(identity.sv));
}

void TMainFrm::SetSearchPicture(bool shown) {
    Image1->setVisible(shown);
    if (shown && Image1Movie) Image1Movie->start();
}

void TMainFrm::ShowProgress(std::uint32_t total, std::uint32_t position) {
    FlashProgressBar->show();
    // A total of 0 gives the range 0 to 0, which Qt shows as a busy bar without a percentage.
    FlashProgressBar->setRange(0, static_cast<int>(total));
    FlashProgressBar->setValue(static_cast<int>(position));
}

void TMainFrm::HideProgress() { FlashProgressBar->hide(); }

void TMainFrm::SetUpdateEnabled(bool enabled) { UpdateInterfaceSoftwareBtn->setEnabled(enabled); }

void TMainFrm::EndProgram() {
    // Set before close(), because closeEvent reads it to skip the MayClose question; otherwise a
    // refusal could keep the window open while the program quits.
    ending_ = true;
    close();
    QCoreApplication::quit();
}

// ---- Window events ----

void TMainFrm::versionEditKeyPress(char key) {
    // 27 is the code of Escape, the one key eventFilter passes on. It empties the version field
    // and opens it for typing until the focus leaves.
    if (key != 27) return;
    versionEdit->clear();
    versionEdit->setReadOnly(false);
}

void TMainFrm::versionEditExit() {
    // Read before the next line overwrites it. This also runs when nothing was typed; the text is
    // then the version itself, and options are applied only if VersionCodeOptions returns some.
    const std::string typed = versionEdit->text().toStdString();
    versionEdit->setText(QString::fromStdString(versionText_));
    versionEdit->setReadOnly(true);
    if (const auto options = VersionCodeOptions(typed, {keys_.k1, keys_.k2, keys_.k3}))
        session_.ApplyDebugOptions(*options);
}

void TMainFrm::ClearListBtnClick() { Memo1->clear(); }

BoxOps& TMainFrm::Ops() { return configFiles_->Ops(); }

void TMainFrm::SheetDiagsShow() { session_.Diags().StartPolling(); }
void TMainFrm::SheetDiagsHide() { session_.Diags().StopPolling(); }
void TMainFrm::SheetJ1850Show() { session_.J1850().StartPolling(); }
void TMainFrm::SheetJ1850Hide() { session_.J1850().StopPolling(); }

void TMainFrm::ActiveSheetChanged() {
    QWidget* now = PageControl->currentWidget();
    // Compares widgets, so a signal that leaves the same sheet in front does not restart its
    // polling.
    if (now == activeSheet_) return;
    // The old sheet stops before the new one starts: going from Diags to J1850 calls StopPolling
    // on the first, then StartPolling on the second, so this window never asks both to poll at
    // once.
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
            // Escape is used up here, so neither the field nor the window sees it.
            return true;
        }
        // Not swallowed: the field still gets its FocusOut below, which it needs to end its own
        // focus state.
        if (event->type() == QEvent::FocusOut) versionEditExit();
    }
    return QWidget::eventFilter(watched, event);
}

void TMainFrm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt sends a show event again whenever a hidden window reappears; placing the window and
    // calling FormShow belong to the first one only.
    if (shown_) return;
    shown_ = true;
    if (QScreen* screen = this->screen()) {
        // A screen smaller than the first size gets the window as large as it holds.
        const QRect room = screen->availableGeometry();
        const QSize frame = frameGeometry().size() - size();
        // The minimum is applied last and wins. With 690 pixels of height left inside the frame,
        // 702 shrinks to 690; with 620 left, the height stays at the minimum of 640 and the window
        // is taller than the room.
        resize(size().boundedTo(room.size() - frame).expandedTo(minimumSize()));
        move(room.center() - rect().center());
    }
    FormShow();
}

void TMainFrm::closeEvent(QCloseEvent* event) {
    // configFiles_ is tested because the destructor empties it. A false from MayClose cancels the
    // close and leaves the window as it was.
    if (!ending_ && configFiles_ && !configFiles_->MayClose()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TMainFrm::FormShow() {
    session_.FormShow();
    // An animation that cannot be read, because the picture or its image format plugin is missing,
    // is not started.
    if (Image1Movie->isValid()) {
        Image1Movie->setSpeed(kSearchSpeedPercent);
        Image1Movie->start();
    }
}

}  // namespace swc
