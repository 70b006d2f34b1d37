#include <gtest/gtest.h>

#include "session/VersionCode.h"

namespace swc {
namespace {

TEST(VersionCode, OnlyANumberWithTheRightCheckByteGivesItsOptions) {
    const VersionCodeKeys keys{0x0F, 0xF0, 0x20};
    // Options 0x11: (0x11 ^ 0x0F) + 0xF0 - 0x20 = 0x1EE, so the check byte is 0xEE.
    struct Case {
        const char* typed;
        std::optional<std::uint8_t> options;
    } cases[] = {
        {"60945", 0x11},                                   // 0xEE11 as the field takes it: decimal
        {"0xEE11", 0x11},                                  // and the command line's other forms
        {"$EE11", 0x11},        {"0xEF11", std::nullopt},  // one off in the check byte
        {"0x11", std::nullopt},                            // no check byte at all
        {"", std::nullopt},     {"code", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(VersionCodeOptions(c.typed, keys), c.options) << c.typed;
}

}  // namespace
}  // namespace swc
