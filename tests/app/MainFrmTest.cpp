// The window, its command line, the version-field code and the settings behind them.
#include <QGroupBox>
#include <QLoggingCategory>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>

#include "app/AppSettings.h"
#include "app/DiagsPlots.h"
#include "app/J1850Page.h"
#include "app/LinkLogCategory.h"
#include "app/MainFixture.h"
#include "app/SwcComboDelegate.h"
#include "app/SwcPage.h"
#include "core/DebugLog.h"
#include "flash/ServiceCommands.h"
#include "swc/Swc.h"

namespace swc::test {
namespace {

using MainFrmTest = MainFrmFixture;

// The window is built but not shown, so no search has started and the interface fields are still
// in their initial state.
TEST_F(MainFrmTest, WindowAndAboutPageAsLaidOut) {
    TMainFrm& f = Make();
    EXPECT_EQ(f.windowTitle(), "SWC Configuration");
    EXPECT_EQ(f.size(), QSize(1006, 702));
    EXPECT_EQ(f.PageControl->geometry(), QRect(8, 8, 982, 691));
    const QStringList captions = {"About", "SWC", "Diags", "J1850", "Misc Diags", "Int. Stored Data"};
    ASSERT_EQ(f.PageControl->count(), captions.size());
    for (int i = 0; i < captions.size(); ++i) EXPECT_EQ(f.PageControl->tabText(i), captions[i]);
    EXPECT_EQ(f.PageControl->currentWidget(), f.SheetAbout);

    EXPECT_EQ(f.Memo1->geometry(), QRect(16, 144, 953, 281));
    EXPECT_EQ(f.versionEdit->geometry(), QRect(116, 17, 117, 24));
    EXPECT_EQ(f.InterfaceVersionEdit->geometry(), QRect(116, 47, 117, 24));
    EXPECT_EQ(f.UpdateInterfaceSoftwareBtn->geometry(), QRect(254, 46, 75, 25));
    EXPECT_EQ(f.Image1->geometry(), QRect(444, 504, 100, 100));
    EXPECT_EQ(f.versionEdit->text(), "V1.2 - Sep 2018");
    EXPECT_TRUE(f.versionEdit->isReadOnly());
    EXPECT_TRUE(f.InterfaceVersionEdit->text().isEmpty());
    EXPECT_FALSE(f.UpdateInterfaceSoftwareBtn->isEnabled());
    // Hiding is tested with isHidden(), which reports a widget's own hidden state. In a window
    // that has not been shown, isVisible() would be false for each widget and prove nothing.
    EXPECT_TRUE(f.FlashProgressBar->isHidden());
    EXPECT_TRUE(f.Image1Movie->isValid()) << "search picture missing from the resources";
    EXPECT_EQ(f.GroupBox5->parentWidget(), f.SheetDiags);
    EXPECT_EQ(f.GroupBox5->geometry(), QRect(680, 16, 289, 194));
}

// The window shrinks to fit a 1024 x 768 screen with a panel and grows on a larger one:
// at its smallest every page's controls stay on their sheet, and the room it gains goes
// to the rows, the lists, the log and the plots.
TEST_F(MainFrmTest, WindowShrinksToASmallScreenAndGrows) {
    TMainFrm& f = Make({"jqyxwbpr", "255", "63"});
    Connect();
    // The SWC sheet joins the others only after the box has been read, and its rows can be
    // measured only when it is there, so the test waits for both conditions.
    ASSERT_TRUE(
        DriveUntil([&] { return TabVisible(f.SheetSWC) && session->Swc()->ReadState() == TSwc::Done; }));
    // On a 1024 x 768 screen these limits leave 24 pixels of width and 68 of height for window
    // borders and a panel.
    EXPECT_LE(f.minimumWidth(), 1000);
    EXPECT_LE(f.minimumHeight(), 700);
    auto* swc = f.SheetSWC->findChild<SwcPage*>();
    auto* j1850 = f.SheetJ1850->findChild<J1850Page*>();
    ASSERT_NE(swc, nullptr);
    ASSERT_NE(j1850, nullptr);
    // What must be on screen on each sheet, and what takes the room.
    const struct {
        QWidget* sheet;
        std::vector<QWidget*> shown;
        QWidget* grows;
    } sheets[] = {
        {f.SheetAbout, {f.Memo1, f.GroupBox6, f.ClearListBtn, f.Image1, f.FlashProgressBar}, f.Memo1},
        {f.SheetSWC,
         {swc->Rows[kSwcColumnRows - 1], swc->Rows[kSwcRowCount - 1], swc->SaveToFileBtn,
          swc->ResetToDefaultsBtn, swc->headunitCombo},
         swc->Rows[kSwcColumnRows - 1]},
        {f.SheetDiags, {f.GroupBox5, f.Plots()->PlotsArea, f.Plots()->RecordingGroup}, f.Plots()->PlotsArea},
        {f.SheetJ1850,
         {j1850->StaticListView, j1850->BtnClearList, j1850->BtnSaveList},
         j1850->DataListView1},
    };
    // Gives a widget's lower edge in the sheet's coordinates. The mapping is needed because some
    // of the widgets sit inside a page or another container, where their own y would not be
    // comparable.
    const auto bottom = [](QWidget* w, QWidget* sheet) {
        return w->mapTo(sheet, QPoint(0, w->height())).y();
    };
    // Filled in the order of the sheets during the first pass, so that smallest[i] belongs to
    // sheets[i] in the second. The minimum size must therefore stay first in the list of sizes.
    std::vector<int> smallest;
    for (const QSize size : {f.minimumSize(), QSize(1600, 1100)}) {
        f.resize(size);
        for (std::size_t i = 0; i < std::size(sheets); ++i) {
            const auto& s = sheets[i];
            SCOPED_TRACE(s.sheet->objectName().toStdString() + " at " + std::to_string(size.height()));
            f.PageControl->setCurrentWidget(s.sheet);
            QApplication::processEvents();  // the sheet's own layout comes as an event
            for (QWidget* w : s.shown)
                EXPECT_TRUE(s.sheet->rect().contains(QRect(w->mapTo(s.sheet, QPoint(0, 0)), w->size())))
                    << w->objectName().toStdString();
            // The fill level tells the passes apart: with four sheets it grows from 0 to 4 at the
            // minimum size and stays at 4 afterwards. The window then gains at least 400 pixels in
            // height, from 700 or less to 1100, and more than 200 of them must reach the growing
            // widget.
            if (smallest.size() < std::size(sheets))
                smallest.push_back(bottom(s.grows, s.sheet));
            else
                EXPECT_GT(bottom(s.grows, s.sheet), smallest[i] + 200) << s.grows->objectName().toStdString();
        }
    }
}

// One command line and the state the window must have straight after construction, before any box
// has been contacted.
struct ArgsCase {
    const char* name;
    QStringList args;
    bool debugMode;
    std::int32_t mask;
    std::vector<const char*> visibleTabs;
    // 702 is the plain height; the case that shows the J1850 sheet needs 32 pixels more, which
    // gives 734.
    int height;
    bool yellow;
    bool swcStarted;  // the TSwc is the one the options created, and it was started
};

TEST_F(MainFrmTest, CommandLineCases) {
    // The code is compared with regard to case. The mask and the option bits are read
    // independently: "lots" counts as mask 0, yet the "1" after it still opens Diags and colours
    // the version. The mask may be decimal or hexadecimal, and without a third argument no extra
    // sheet appears.
    const ArgsCase cases[] = {
        {"none", {}, false, 0, {"About"}, 702, false, false},
        {"code alone", {"jqyxwbpr"}, true, 0, {"About"}, 702, false, false},
        {"code 255 63",
         {"jqyxwbpr", "255", "63"},
         true,
         255,
         // "SWC" follows once the new TSwc has read the box (AllDebugOptionsWithABox)
         {"About", "Diags", "J1850", "Misc Diags", "Int. Stored Data"},
         734,
         true,
         true},
        {"code in capitals", {"JQYXWBPR", "255", "63"}, false, 0, {"About"}, 702, false, false},
        {"mask not a number", {"jqyxwbpr", "lots", "1"}, true, 0, {"About", "Diags"}, 702, true, false},
        {"hexadecimal mask", {"jqyxwbpr", "0x21"}, true, 0x21, {"About"}, 702, false, false},
    };
    for (const ArgsCase& c : cases) {
        SCOPED_TRACE(c.name);
        TMainFrm& f = Make(c.args);
        EXPECT_EQ(session->debugMode(), c.debugMode);
        EXPECT_EQ(session->debugMask(), c.mask);
        EXPECT_EQ(!f.Memo1->isHidden(), c.debugMode);
        EXPECT_EQ(!f.ClearListBtn->isHidden(), c.debugMode);
        // Both sides are booleans, so this demands that the scroll bar is switched off exactly
        // when debug mode is off, and fails in either direction.
        EXPECT_EQ(f.Memo1->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff, !c.debugMode);
        QStringList visible;
        for (int i = 0; i < f.PageControl->count(); ++i)
            if (f.PageControl->isTabVisible(i)) visible << f.PageControl->tabText(i);
        QStringList expected;
        for (const char* t : c.visibleTabs) expected << t;
        EXPECT_EQ(visible, expected);
        EXPECT_EQ(f.height(), c.height);
        // The page control keeps a fixed distance to the window height: 702 - 11 = 691 and 734 -
        // 11 = 723.
        EXPECT_EQ(f.PageControl->height(), c.height - 11);
        EXPECT_EQ(f.versionEdit->palette().color(QPalette::Text) == QColor(255, 255, 0), c.yellow);
        ASSERT_NE(session->Swc(), nullptr);
        // A TSwc that was not started reports Done. One that was started cannot finish here,
        // because the window is not shown and nothing is connected, so any other state proves the
        // start.
        EXPECT_EQ(session->Swc()->ReadState() != TSwc::Done, c.swcStarted);
        // Destroys the window and its session; the reference f dangles from here on and must not
        // be used before the next Make.
        Reset();
    }
}

TEST_F(MainFrmTest, AllDebugOptionsWithABox) {
    Make({"jqyxwbpr", "255", "63"});
    Connect();
    ASSERT_TRUE(DriveUntil([&] { return frm->IsSheetVisible(frm->SheetSWC); }));
    for (int i = 0; i < frm->PageControl->count(); ++i) EXPECT_TRUE(frm->PageControl->isTabVisible(i)) << i;
    EXPECT_EQ(frm->PageControl->currentWidget(), frm->SheetAbout) << "debug mode keeps the active page";
    const auto lines = MemoLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with("DataIn: NVM:");  // category 0x04
    }));
    // MemoCount compares whole lines, so this also proves that connecting logs the identity once
    // and not repeatedly.
    EXPECT_EQ(MemoCount("- UCS: ZQ USB Bootloader"), 1);  // category 0x01
    EXPECT_EQ(session->Swc()->ReadState(), TSwc::Done);
}

TEST_F(MainFrmTest, UnlockCodeComesFromTheSettings) {
    // The keys are handed over when the window is constructed, so they have to be changed before
    // Make. Each test gets a fresh fixture, which keeps the changed code from reaching other
    // tests.
    keys.unlockCode = "opensesame";
    Make({"jqyxwbpr"});
    EXPECT_FALSE(session->debugMode());
    Make({"opensesame"});
    EXPECT_TRUE(session->debugMode());
}

// The code a service technician types: check byte above the option bits.
QString VersionCode(std::uint8_t options, const DebugKeys& keys, int checkOffset = 0) {
    // Builds the decimal text of a 16-bit number. With the keys 0x0F, 0xF0 and 0x20, options 0x02
    // have check byte 0xFD, giving 0xFD02 or "64770". A non-zero checkOffset makes the code wrong
    // on purpose, and the mask keeps the shifted check byte within eight bits: 0xFF + 1 becomes
    // 0x00.
    return QString::number(((VersionCheckByte(options, keys) + checkOffset) & 0xFF) << 8 | options);
}

TEST_F(MainFrmTest, VersionFieldCode) {
    struct Case {
        const char* name;
        QStringList args;
        QString typed;
        bool yellow;
        bool diagsShown;
        bool debugMode;
    };
    // Options 0x05 and 0x01 differ only in bit 0x04, and debug mode comes with that bit, while
    // both open Diags. Options 0 with a matching check byte still change the colour. A refused
    // code leaves the state as it was: debug mode set on the command line stays on.
    const Case cases[] = {
        {"right check byte", {}, VersionCode(0x05, keys), true, true, true},
        {"odd options use K3", {}, VersionCode(0x01, keys), true, true, false},
        {"wrong check byte", {}, VersionCode(0x05, keys, 1), false, false, false},
        {"wrong check byte in debug mode", {"jqyxwbpr"}, VersionCode(0x01, keys, -1), false, false, true},
        {"options 0: only the colour", {}, VersionCode(0x00, keys), true, false, false},
        {"not a number", {}, "", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMainFrm& f = Make(c.args);
        f.show();
        f.versionEdit->setFocus();
        // Escape is what opens the field for typing: it empties the text and lifts the read-only
        // state. Without it the typed digits would be ignored.
        QTest::keyClick(f.versionEdit, Qt::Key_Escape);
        EXPECT_TRUE(f.versionEdit->text().isEmpty());
        EXPECT_FALSE(f.versionEdit->isReadOnly());
        QTest::keyClicks(f.versionEdit, c.typed);
        EXPECT_EQ(f.versionEdit->text(), c.typed);
        // The code takes effect when the field loses focus. The event is sent directly, so the
        // test does not depend on the window system moving the focus. Whether or not the code was
        // accepted, the version text returns and the field is locked again.
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(f.versionEdit, &out);
        EXPECT_EQ(f.versionEdit->text(), "V1.2 - Sep 2018");
        EXPECT_TRUE(f.versionEdit->isReadOnly());
        EXPECT_EQ(f.versionEdit->palette().color(QPalette::Text) == QColor(255, 255, 0), c.yellow);
        EXPECT_EQ(f.IsSheetVisible(f.SheetDiags), c.diagsShown);
        EXPECT_EQ(session->debugMode(), c.debugMode);
        Reset();
    }
}

TEST_F(MainFrmTest, EscapeInTheInterfaceFieldActsOnTheToolVersion) {
    TMainFrm& f = Make();
    // Gives the interface field a text of its own, so that the checks below can show that Escape
    // and the loss of focus leave it alone and act on versionEdit instead.
    f.InterfaceVersionEdit->setText("V1.2");
    QTest::keyClick(f.InterfaceVersionEdit, Qt::Key_Escape);
    EXPECT_TRUE(f.versionEdit->text().isEmpty());
    EXPECT_FALSE(f.versionEdit->isReadOnly());
    EXPECT_EQ(f.InterfaceVersionEdit->text(), "V1.2");
    EXPECT_TRUE(f.InterfaceVersionEdit->isReadOnly());
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(f.InterfaceVersionEdit, &out);
    EXPECT_EQ(f.versionEdit->text(), "V1.2 - Sep 2018");
    EXPECT_TRUE(f.versionEdit->isReadOnly());
}

TEST_F(MainFrmTest, ClearEmptiesTheLog) {
    // Debug mode is needed for the Clear button to be shown. Its mask is 0 here, and the two lines
    // appended below are the only ones in the log.
    TMainFrm& f = Make({"jqyxwbpr"});
    f.AppendLog("one");
    f.AppendLog("two");
    EXPECT_EQ(f.LogLineCount(), 2);
    QTest::mouseClick(f.ClearListBtn, Qt::LeftButton);
    EXPECT_EQ(f.LogLineCount(), 0);
}

TEST_F(MainFrmTest, ShowSwcPageActivatesItOnlyOutsideDebugMode) {
    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "debug" : "plain");
        TMainFrm& f = Make(debug ? QStringList{"jqyxwbpr"} : QStringList{});
        session->ShowSwcPage(false);
        EXPECT_FALSE(f.IsSheetVisible(f.SheetSWC));
        EXPECT_TRUE(f.Image1->isHidden());
        session->ShowSwcPage(true);
        EXPECT_TRUE(f.IsSheetVisible(f.SheetSWC));
        // Demands both directions in one check: outside debug mode the SWC sheet becomes the
        // active page, in debug mode it becomes visible but the user's page stays.
        EXPECT_EQ(f.PageControl->currentWidget() == f.SheetSWC, !debug);
        Reset();
    }
}

// The Diags sheet polls only while it is the active page, and its replies reach TDiags.
TEST_F(MainFrmTest, DiagsSheetPollsWhileShown) {
    sim->core.personality = SimPersonality::Application;
    Make({"jqyxwbpr", "0", "1"});
    Connect();
    ASSERT_EQ(session->InterfaceMode(), InterfaceModes::DiagnosticsOnly);
    // Drops the requests made while connecting, so that the count below covers only what the Diags
    // sheet causes.
    sim->ClearTraffic();
    frm->PageControl->setCurrentWidget(frm->SheetDiags);
    // Three requests rather than one, because a single request on activation would not prove
    // repeated polling.
    ASSERT_TRUE(DriveUntil([&] {
        int n = 0;
        for (const auto& r : sim->Requests()) n += r.command == ReadDiagnosticsCmd;
        return n >= 3;
    }));
    frm->PageControl->setCurrentWidget(frm->SheetAbout);
    // Requests already on their way when the page changes are allowed to finish, and one more
    // second passes, before the record is emptied. After that, two seconds of virtual time must
    // bring no request of any kind.
    Settle();
    runtime.Advance(1000);
    Settle();
    sim->ClearTraffic();
    runtime.Advance(2000);
    Settle();
    EXPECT_TRUE(sim->Requests().empty());
}

TEST_F(MainFrmTest, RepliesReachTheServicePage) {
    Connect();
    ASSERT_EQ(session->InterfaceMode(), InterfaceModes::Configurable);
    session->ServiceCommands().miscDiagsBtns(13);  // "Read Application Id - 2": the version
    // The reply arrives only as virtual time passes. The assertion also protects the next line,
    // since back() on an empty list is undefined.
    ASSERT_TRUE(runtime.RunUntil([&] { return !dialogs.shown.empty(); }));
    EXPECT_EQ(dialogs.shown.back().text, "1.2");
}

TEST(DebugKeysTest, SettingsFileAndEnvironmentWithFallbacks) {
    QTemporaryDir dir;
    const QString ini = dir.filePath("swc-config.ini");
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before LoadDebugKeys opens it.
    auto write = [&](const char* text) { std::ofstream(ini.toStdString()) << text; };
    const DebugKeys defaults;
    struct Case {
        const char* name;
        const char* file;  // nullptr: no file
        QStringList env;   // NAME=value
        DebugKeys expect;
    };
    // Numbers may be decimal, 0x or $ hexadecimal. An empty code, a value outside a byte (256, -1)
    // or a word keeps the default for that key. Sources are merged key by key: in the environment
    // case k1 is 9 and not the file's 1, while k2 and k3, set nowhere, stay at their defaults.
    const Case cases[] = {
        {"no file, no environment", nullptr, {}, defaults},
        {"file", "[debug]\nunlockCode=abc\nk1=1\nk2=0x22\nk3=$33\n", {}, {"abc", 1, 0x22, 0x33}},
        {"bad values keep defaults", "[debug]\nunlockCode=\nk1=256\nk2=-1\nk3=seven\n", {}, defaults},
        {"environment wins",
         "[debug]\nunlockCode=abc\nk1=1\n",
         {"SWC_UNLOCK_CODE=xyz", "SWC_K1=9"},
         {"xyz", 9, defaults.k2, defaults.k3}},
        {"unreadable file", "", {}, defaults},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have left a file or a directory under this name, so both removals
        // are tried; the one that does not apply simply fails.
        QFile::remove(ini);
        QDir(dir.path()).rmdir("swc-config.ini");
        if (c.file) write(c.file);
        if (std::string(c.name) == "unreadable file") {
            QFile::remove(ini);
            QDir(dir.path()).mkdir("swc-config.ini");  // a directory where the file should be
        }
        QProcessEnvironment env;
        // Splits at the first equals sign only, so a value may contain further ones. The
        // environment starts out empty, which keeps variables of the machine running the test out
        // of the result.
        for (const QString& e : c.env) env.insert(e.section('=', 0, 0), e.section('=', 1));
        const DebugKeys k = LoadDebugKeys(ini, env);
        EXPECT_EQ(k.unlockCode, c.expect.unlockCode);
        EXPECT_EQ(k.k1, c.expect.k1);
        EXPECT_EQ(k.k2, c.expect.k2);
        EXPECT_EQ(k.k3, c.expect.k3);
    }
}

// The check byte is (options ^ k1) + k2, less k3 when bit 0 of the options is set, taken modulo
// 256. For 0x2F the sum 0x20 + 0xF0 = 0x110 wraps to 0x10, and subtracting 0x20 wraps back to
// 0xF0.
TEST(VersionCheckByteTest, OddOptionsSubtractK3ModuloByte) {
    const DebugKeys k{"", 0x0F, 0xF0, 0x20};
    EXPECT_EQ(VersionCheckByte(0x00, k), 0xFF);  // (0x00 ^ 0x0F) + 0xF0
    EXPECT_EQ(VersionCheckByte(0x02, k), 0xFD);  // (0x02 ^ 0x0F) + 0xF0
    EXPECT_EQ(VersionCheckByte(0x01, k), 0xDE);  // 0x0E + 0xF0 - 0x20
    EXPECT_EQ(VersionCheckByte(0x2F, k), 0xF0);  // 0x20 + 0xF0 - 0x20, wrapped
}

// Messages captured from the Qt log while a test runs.
std::vector<std::pair<std::string, std::string>>* g_messages = nullptr;
// Qt takes a plain function pointer as message handler, so the target has to be reached through a
// global. Messages that arrive while it is null are dropped, and a missing category name is stored
// as an empty string.
void Capture(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (g_messages) g_messages->emplace_back(context.category ? context.category : "", message.toStdString());
}

TEST(LinkLogCategoryTest, DebugLogReachesSwcLinkOnlyWhenEnabled) {
    std::vector<std::pair<std::string, std::string>> messages;
    g_messages = &messages;
    const QtMessageHandler previous = qInstallMessageHandler(Capture);
    // Installing an empty sink returns the one in place, which is kept so that the end of the test
    // can put it back.
    const DebugLogSink previousSink = SetDebugLogSink({});
    RouteDebugLogToCategory();

    DebugLog("off by default %d", 1);
    EXPECT_TRUE(messages.empty());
    QLoggingCategory::setFilterRules("swc.link.debug=true");
    DebugLog("GetSoftwareVersion returning %04x", 0x102);
    QLoggingCategory::setFilterRules("");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, "swc.link");
    EXPECT_EQ(messages[0].second, "GetSoftwareVersion returning 0102");

    // The sink, the handler and the pointer are restored before the local vector is destroyed;
    // otherwise a later message would be written into freed memory.
    SetDebugLogSink(previousSink);
    qInstallMessageHandler(previous);
    g_messages = nullptr;
}

// The program itself: Qt's command-line handling and the device option.
TEST(ProgramTest, CommandLineOptions) {
    struct Case {
        QStringList args;
        int exitCode;
        const char* output;  // expected in stdout or stderr
    };
    // The table below stores pointers into this string, so it must outlive the cases and stay
    // unchanged.
    const std::string version = std::string("swc-config ") + kVersion;
    // "-1x" is no number and is therefore parsed as options, whereas "-5" after --device is taken
    // as its value and refused as a device. After a bare "--" even "-x" is an argument.
    const Case cases[] = {
        {{"--bogus"}, 1, "Unknown option 'bogus'"},
        {{"--version"}, 0, version.c_str()},
        {{"--help"}, 0, "--simulate"},
        {{"--help-all"}, 0, "--platform"},
        {{"--device", "serial:/dev/ttyS0"}, 1, "serial:/dev/ttyS0"},
        // Signed numbers are arguments, not options; real options around them still count.
        {{"CODE", "-1", "-0x10", "--version"}, 0, version.c_str()},
        {{"CODE", "-1", "--bogus"}, 1, "Unknown option 'bogus'"},
        {{"CODE", "-1x"}, 1, "Unknown option"},
        {{"--device", "-5"}, 1, "-5"},
        {{"--version", "--", "-x"}, 0, version.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(SWC_CONFIG_EXE, c.args);
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.exitCode);
        // Help and version go to standard output and refusals to standard error; joining the two
        // lets one column of expected text serve all cases.
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
        EXPECT_TRUE(out.contains(c.output)) << out.toStdString();
    }
}

// --version, --help, a wrong option and an unknown device are answered with no display, no
// XDG_RUNTIME_DIR, and nothing on standard error but the refusal; the toolkit's own options
// still go to the toolkit.
TEST(ProgramTest, CommandLineNeedsNoDisplay) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM is removed too: a value inherited from the test run, such as offscreen,
    // would hide that the program had asked for a display.
    for (const char* name : {"XDG_RUNTIME_DIR", "QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(name);
    const QString version = QStringLiteral("swc-config %1\n").arg(QString::fromLatin1(kVersion));
    // The usage line repeats the program path as it was started, so the expected text is built
    // from the same SWC_CONFIG_EXE that is passed to start().
    const QString usage = QStringLiteral("Usage: %1 [options] [code [mask [bits]]]\n").arg(SWC_CONFIG_EXE);
    const struct {
        QStringList args;
        QString out;  // all of standard output, or (help) how it starts
        int exitCode = 0;
        std::string err;  // all of standard error (once the toolkit started: how it ends)
    } cases[] = {
        {{"--version"}, version, 0, ""},
        {{"CODE", "-1", "-v"}, version, 0, ""},
        {{"--help", "--version"}, version, 0, ""},  // the parser's order: the version wins
        {{"--help"}, usage, 0, ""},
        {{"-h", "CODE", "-1"}, usage, 0, ""},
        {{"--bogus"}, "", 1, "swc-config: Unknown option 'bogus'.\n"},
        {{"CODE", "-1x"}, "", 1, "swc-config: Unknown options: 1, x.\n"},
        {{"--device", "serial:/dev/ttyS0"},
         "",
         1,
         "swc-config: unknown device \"serial:/dev/ttyS0\" (expected sim, unix:PATH or hid:PATH)\n"},
        // The toolkit takes its platform first; what is left is read as before.
        {{"-platform", "offscreen", "--bogus"}, "", 1, "swc-config: Unknown option 'bogus'.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(SWC_CONFIG_EXE, c.args);
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.exitCode);
        const std::string err = QString::fromLocal8Bit(p.readAllStandardError()).toStdString();
        if (c.args.front() == "-platform")
            EXPECT_TRUE(err.ends_with(c.err)) << err;
        else
            EXPECT_EQ(err, c.err);
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        // The list of options after the usage line is not compared word for word, so adding an
        // option does not break the test; only the start and the --device entry are required.
        // Other output must match exactly.
        if (c.out == usage)
            EXPECT_TRUE(out.startsWith(usage) && out.contains("--device <SPEC>")) << out.toStdString();
        else
            EXPECT_EQ(out.toStdString(), c.out.toStdString());
    }
}

}  // namespace
}  // namespace swc::test
