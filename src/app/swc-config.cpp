// swc-config: the configuration and service tool for the SWC interface box.
#include "app/Main.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/GraphiteStyle.h"
#include "app/LinkLogCategory.h"
#include "app/QtDialogs.h"
#include "app/QtRuntime.h"
#include "config/CommandArgs.h"
#include "sim/SimBackend.h"

namespace {

constexpr const char* kApplicationName = "swc-config";

struct ProgramOptions {
    QCommandLineOption simulate{QStringLiteral("simulate"),
                                QStringLiteral("Use the built-in virtual interface.")};
    QCommandLineOption device{
        QStringLiteral("device"),
        QStringLiteral("Interface to use: 'sim', 'unix:PATH', 'hid:PATH' (one of several USB boxes, see "
                       "swcctl list), or empty for the first USB box (default: $SWC_DEVICE)."),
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

// --version and --help print what they are asked for and nothing else, so they are
// answered before QApplication, whose platform set-up may warn first (no display, no
// XDG_RUNTIME_DIR). A line the parser rejects is left to the full start, which says why.
std::optional<int> AnswerBeforeStart(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    QCommandLineParser parser;
    const ProgramOptions options;
    Describe(parser, options);
    if (!parser.parse(MarkedArguments(std::move(arguments)))) return std::nullopt;
    // In the parser's own order: the version wins over the help.
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("%s %s\n", kApplicationName, swc::kVersion);
        return 0;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        // Without an application the parser cannot know the program's name; it is argv[0].
        QString text = parser.helpText();
        text.replace(QStringLiteral("<executable_name>"), QString::fromLocal8Bit(argv[0]));
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> answered = AnswerBeforeStart(argc, argv)) return *answered;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kApplicationName));
    QApplication::setApplicationDisplayName(QStringLiteral("SWC Configuration"));
    QApplication::setApplicationVersion(QString::fromLatin1(swc::kVersion));
    QApplication::setDesktopFileName(QStringLiteral("swc-config"));

    QCommandLineParser parser;
    const ProgramOptions options;
    Describe(parser, options);
    std::vector<std::string> arguments;
    for (const QString& argument : QCoreApplication::arguments()) arguments.push_back(argument.toStdString());
    parser.process(MarkedArguments(std::move(arguments)));
    const auto unmark = [](const QString& argument) {
        return QString::fromStdString(swc::UnmarkArgument(argument.toStdString()));
    };
    QStringList positional;
    for (const QString& argument : parser.positionalArguments()) positional << unmark(argument);

    std::string deviceChoice = qEnvironmentVariable(swc::kDeviceEnvironmentVariable).toStdString();
    if (parser.isSet(options.device)) deviceChoice = unmark(parser.value(options.device)).toStdString();
    if (parser.isSet(options.simulate)) deviceChoice = "sim";
    swc::DeviceSelection selection = swc::SelectHidBackend(deviceChoice);
    if (!selection.backend) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(QApplication::applicationName()),
                     selection.error.c_str());
        return 1;
    }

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
        dialogs.SetParentWindow(&frm);
        frm.show();
        return app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("SWC Configuration"), QString::fromLocal8Bit(e.what()));
        return 1;
    }
}
