// swc-config: the configuration and service tool for the SWC interface box.
#include "app/Main.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/GraphiteStyle.h"
#include "app/LinkLogCategory.h"
#include "app/QtDialogs.h"
#include "app/QtRuntime.h"
#include "config/CommandArgs.h"
#include "sim/SimBackend.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("swc-config"));
    QApplication::setApplicationDisplayName(QStringLiteral("SWC Configuration"));
    QApplication::setApplicationVersion(QString::fromLatin1(swc::kVersion));
    QApplication::setDesktopFileName(QStringLiteral("swc-config"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Configuration and service tool for the SWC interface box."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption simulate(QStringLiteral("simulate"),
                                      QStringLiteral("Use the built-in virtual interface."));
    const QCommandLineOption device(
        QStringLiteral("device"),
        QStringLiteral(
            "Interface to use: 'sim', 'unix:PATH', 'hid:PATH' (one of several USB boxes, see "
            "swcctl list), or empty for the first USB box (default: $SWC_DEVICE)."),
        QStringLiteral("SPEC"));
    parser.addOption(simulate);
    parser.addOption(device);
    parser.addPositionalArgument(QStringLiteral("code"), QStringLiteral("Service unlock code."),
                                 QStringLiteral("[code"));
    parser.addPositionalArgument(QStringLiteral("mask"), QStringLiteral("Debug log categories (a number)."),
                                 QStringLiteral("[mask"));
    parser.addPositionalArgument(QStringLiteral("bits"), QStringLiteral("Debug option bits (a number)."),
                                 QStringLiteral("[bits]]]"));
    // "-1" as the debug mask is a number, not an option.
    std::vector<std::string> arguments;
    for (const QString& argument : QCoreApplication::arguments()) arguments.push_back(argument.toStdString());
    QStringList marked;
    for (const std::string& argument : swc::MarkSignedNumbers(std::move(arguments)))
        marked << QString::fromStdString(argument);
    parser.process(marked);
    const auto unmark = [](const QString& argument) {
        return QString::fromStdString(swc::UnmarkArgument(argument.toStdString()));
    };
    QStringList positional;
    for (const QString& argument : parser.positionalArguments()) positional << unmark(argument);

    std::string deviceChoice = qEnvironmentVariable(swc::kDeviceEnvironmentVariable).toStdString();
    if (parser.isSet(device)) deviceChoice = unmark(parser.value(device)).toStdString();
    if (parser.isSet(simulate)) deviceChoice = "sim";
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
