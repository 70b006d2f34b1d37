// The flash guard setting: the file, the environment, and values that are not taken.
#include <gtest/gtest.h>

#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <fstream>
#include <optional>

#include "app/AppSettings.h"

namespace swc::test {
namespace {

// Each row rewrites the same ini file, loads the setting from it and an environment built for that
// row, then checks both the guard and whether a warning came with it.
TEST(FlashGuardSettingTest, OnlyThirtyFourPrintableCharactersAreTaken) {
    QTemporaryDir dir;
    const QString ini = dir.filePath("swc-config.ini");
    const std::string good(34, 'G');
    // 26 letters, a space, 4 digits and 3 marks make 34. Space and ~ are the lowest and highest
    // printable ASCII codes, so both ends of the range are covered.
    const std::string alsoGood = "ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123~!@";
    struct Case {
        const char* name;
        std::string file;                 // [box] flashGuard; empty: not set
        std::optional<std::string> env;   // SWC_FLASH_GUARD
        std::optional<std::string> sent;  // none: the built-in guard
        bool warned;
    };
    // The tab and non-ASCII rows are still 34 bytes long (33 + 1 and 32 + 2), so a length check
    // alone would let them through. In the last row a rejected environment value leads to the
    // built-in guard, not back to the good file.
    const Case cases[] = {
        {"nothing set", "", std::nullopt, std::nullopt, false},
        {"file", good, std::nullopt, good, false},
        {"environment wins", good, alsoGood, alsoGood, false},
        {"33 characters", std::string(33, 'G'), std::nullopt, std::nullopt, true},
        {"35 characters", std::string(35, 'G'), std::nullopt, std::nullopt, true},
        {"a control character", std::string(33, 'G') + "\t", std::nullopt, std::nullopt, true},
        {"not ASCII", std::string(32, 'G') + "\xC3\xA9", std::nullopt, std::nullopt, true},
        {"bad environment over a good file", good, std::string(3, 'x'), std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opening truncates the previous row's file, and the temporary stream closes at the end of
        // this statement, so the text is on disk before the load.
        std::ofstream(ini.toStdString()) << "[box]\n"
                                         << (c.file.empty() ? "" : "flashGuard=\"" + c.file + "\"\n");
        // Starts empty, so a variable set in the shell that runs the tests does not get in.
        QProcessEnvironment env;
        if (c.env) env.insert(QStringLiteral("SWC_FLASH_GUARD"), QString::fromStdString(*c.env));
        const FlashGuardSetting setting = LoadFlashGuard(ini, env);
        FlashGuard expected = kEnableFlashGuard;
        if (c.sent) {
            std::copy(c.sent->begin(), c.sent->end(), expected.begin());
            // The array began as a copy of the built-in guard, so its last element is set
            // explicitly.
            expected.back() = 0;
        }
        EXPECT_EQ(setting.guard, expected);
        EXPECT_EQ(!setting.warning.empty(), c.warned) << setting.warning;
        if (c.env) {
            EXPECT_EQ(setting.warning.find(*c.env), std::string::npos);  // never echoed
        }
    }
}

}  // namespace
}  // namespace swc::test
