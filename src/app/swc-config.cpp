// swc-config: the configuration and service tool for the SWC interface box.
#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/AppSettings.h"
#include "app/GraphiteStyle.h"
#include "app/LinkLogCategory.h"
#include "app/Main.h"
#include "app/QtDialogs.h"
#include "app/QtRuntime.h"
#include "config/CommandArgs.h"
#include "report/ReportBox.h"
#include "sim/SimBackend.h"

namespace {

constexpr const char* kApplicationName = "swc-config";

struct ProgramOptions {
    QCommandLineOption simulate{QStringLiteral("simulate"),
                                QStringLiteral("Use the built-in virtual interface.")};
    QCommandLineOption device{
        QStringLiteral("device"),
        QStringLiteral("Interface to use: 'sim', 'unix:PATH', 'hid:PATH' (one of several USB boxes, see "
                       "swcctl list), 'report:FILE' (a service report as the box), or empty for the first "
                       "USB box (default: $SWC_DEVICE)."),
        QStringLiteral("SPEC")};
};

// The one description of the command line, read before the application exists and after.
void Describe(QCommandLineParser& parser, const ProgramOptions& options) {
    parser.setApplicationDescription(
        QStringLiteral("Configuration and service tool for the SWC interface box."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(options.simulate);
    parser.addOption(options.device);
    parser.addPositionalArgument(QStringLiteral("code"), QStringLiteral("Service unlock code."),
                                 QStringLiteral("[code"));
    parser.addPositionalArgument(QStringLiteral("mask"), QStringLiteral("Debug log categories (a number)."),
                                 QStringLiteral("[mask"));
    parser.addPositionalArgument(QStringLiteral("bits"), QStringLiteral("Debug option bits (a number)."),
                                 QStringLiteral("[bits]]]"));
}

// "-1" as the debug mask is a number, not an option.
QStringList MarkedArguments(std::vector<std::string> arguments) {
    QStringList marked;
    for (const std::string& argument : swc::MarkSignedNumbers(std::move(arguments)))
        marked << QString::fromStdString(argument);
    return marked;
}

// Options QApplication takes out of the command line itself (its platform, style and
// session options). A line holding one is parsed only after QApplication has taken them.
bool HasToolkitOption(const std::vector<std::string>& arguments) {
    static const char* const kToolkitOptions[] = {"platform",      "platformpluginpath",
                                                  "platformtheme", "plugin",
                                                  "qmljsdebugger", "qwindowgeometry",
                                                  "geometry",      "qwindowicon",
                                                  "icon",          "qwindowtitle",
                                                  "title",         "display",
                                                  "reverse",       "session",
                                                  "style",         "stylesheet",
                                                  "widgetcount"};
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        std::string_view name = arguments[i];
        if (name == "--") break;
        if (name.starts_with("--")) name.remove_prefix(1);
        if (!name.starts_with('-')) continue;
        name.remove_prefix(1);
        name = name.substr(0, name.find('='));
        for (const char* option : kToolkitOptions)
            if (name == option) return true;
    }
    return false;
}

// What the command line asks for, or the exit code when it is answered or refused.
struct StartLine {
    std::optional<int> exitCode;
    QStringList positional;
    swc::DeviceSelection selection;
    std::optional<std::string> reportShown;  // a service report stands in for the box
};

// --version, --help, a wrong option and an unknown device are all answered before
// QApplication exists: its platform set-up needs a display (or aborts without one) and may
// warn first. Only a line with the toolkit's own options, or --help-all, which lists them,
// waits for it (allowToolkit: the first reading).
StartLine ReadStartLine(std::vector<std::string> arguments, const char* programPath, bool allowToolkit) {
    StartLine line;
    const bool toolkit = allowToolkit && HasToolkitOption(arguments);
    QCommandLineParser parser;
    const ProgramOptions options;
    Describe(parser, options);
    const QStringList marked = MarkedArguments(std::move(arguments));
    if (!allowToolkit) {
        // The toolkit's parser answers what is left itself: --help-all lists its options.
        parser.process(marked);
    } else if (!parser.parse(marked)) {
        if (toolkit) return line;
        std::fprintf(stderr, "%s: %s\n", kApplicationName, parser.errorText().toLocal8Bit().constData());
        line.exitCode = 1;
        return line;
    } else if (parser.isSet(QStringLiteral("help-all"))) {
        return line;
    }
    // In the parser's own order: the version wins over the help.
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("%s %s\n", kApplicationName, swc::kVersion);
        line.exitCode = 0;
        return line;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        // Without an application the parser cannot know the program's name; it is argv[0].
        QString text = parser.helpText();
        text.replace(QStringLiteral("<executable_name>"), QString::fromLocal8Bit(programPath));
        std::fputs(text.toLocal8Bit().constData(), stdout);
        line.exitCode = 0;
        return line;
    }
    if (toolkit || parser.isSet(QStringLiteral("help-all"))) return line;
    const auto unmark = [](const QString& argument) {
        return QString::fromStdString(swc::UnmarkArgument(argument.toStdString()));
    };
    for (const QString& argument : parser.positionalArguments()) line.positional << unmark(argument);
    std::string deviceChoice = qEnvironmentVariable(swc::kDeviceEnvironmentVariable).toStdString();
    if (parser.isSet(options.device)) deviceChoice = unmark(parser.value(options.device)).toStdString();
    if (parser.isSet(options.simulate)) deviceChoice = "sim";
    swc::report::ReportSelection chosen = swc::report::SelectDevice(deviceChoice);
    line.selection = std::move(chosen.device);
    if (chosen.report) line.reportShown = swc::report::ReportShownText(*chosen.report);
    if (!line.selection.backend) {
        std::fprintf(stderr, "%s: %s\n", kApplicationName, line.selection.error.c_str());
        line.exitCode = 1;
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    StartLine line = ReadStartLine(std::vector<std::string>(argv, argv + argc), argv[0], true);
    if (line.exitCode) return *line.exitCode;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kApplicationName));
    QApplication::setApplicationDisplayName(QStringLiteral("SWC Configuration"));
    QApplication::setApplicationVersion(QString::fromLatin1(swc::kVersion));
    QApplication::setDesktopFileName(QStringLiteral("swc-config"));
    if (!line.selection.backend) {
        // The toolkit has taken its own options out: the rest is read as above.
        std::vector<std::string> arguments;
        for (const QString& argument : QCoreApplication::arguments())
            arguments.push_back(argument.toStdString());
        line = ReadStartLine(std::move(arguments), argv[0], false);
        if (line.exitCode) return *line.exitCode;
    }
    const QStringList& positional = line.positional;
    swc::DeviceSelection& selection = line.selection;

    swc::ApplyGraphiteStyle(app);
    swc::RouteDebugLogToCategory();
    try {
        swc::QtRuntime runtime;
        swc::QtDialogs dialogs;
        const swc::DebugKeys keys =
            swc::LoadDebugKeys(swc::DefaultSettingsPath(), QProcessEnvironment::systemEnvironment());
        const swc::FlashGuardSetting guard =
            swc::LoadFlashGuard(swc::DefaultSettingsPath(), QProcessEnvironment::systemEnvironment());
        if (!guard.warning.empty()) qWarning("%s", guard.warning.c_str());
        swc::UseFlashGuard(guard.guard);  // before the session creates the link
        // The session outlives the window and its pages.
        swc::Session session(runtime, dialogs, std::move(selection.backend));
        swc::TMainFrm frm(session, positional, keys);
        if (line.reportShown) frm.ShowReport(*line.reportShown);
        dialogs.SetParentWindow(&frm);
        frm.show();
        return app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("SWC Configuration"), QString::fromLocal8Bit(e.what()));
        return 1;
    }
}
