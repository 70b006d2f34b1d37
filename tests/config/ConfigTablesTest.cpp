/*
 * Holds the configuration from BuiltInConfigTables against the one TConfig parses from the
 * built-in document, so a change to one source without the other fails here. Names, index and
 * texts are compared as whole containers; head units, features and buttons go field by field,
 * which lets a failure name the row.
 */
#include <gtest/gtest.h>

#include "config/Config.h"

namespace swc {
namespace {

TEST(ConfigTables, EqualTheParsedDocumentRowForRow) {
    const TConfig parsed(BuiltInConfigDocument(), nullptr, nullptr);
    const TConfig tables = BuiltInConfigTables();
    // A failed parse leaves its tables empty, so there would be nothing to compare with and the
    // test stops.
    ASSERT_TRUE(parsed.Loaded);
    EXPECT_TRUE(tables.Loaded);

    EXPECT_EQ(tables.VehicleNames, parsed.VehicleNames);
    EXPECT_EQ(tables.VehicleIndex, parsed.VehicleIndex);
    // The loop indexes both vectors by the parsed count, so unequal sizes must end the test before
    // it reads past the shorter one.
    ASSERT_EQ(tables.Headunits.size(), parsed.Headunits.size());
    for (std::size_t h = 0; h < parsed.Headunits.size(); ++h) {
        const THeadunit& a = tables.Headunits[h];
        const THeadunit& b = parsed.Headunits[h];
        EXPECT_EQ(a.Name, b.Name) << "head unit " << h;
        EXPECT_EQ(a.Id, b.Id) << "head unit " << h;
        ASSERT_EQ(a.Features.size(), b.Features.size()) << "head unit " << h;
        for (std::size_t f = 0; f < b.Features.size(); ++f) {
            EXPECT_EQ(a.Features[f].Text, b.Features[f].Text) << "head unit " << h << " feature " << f;
            EXPECT_EQ(a.Features[f].Id, b.Features[f].Id) << "head unit " << h << " feature " << f;
        }
    }
    ASSERT_EQ(tables.Buttons.size(), parsed.Buttons.size());
    for (std::size_t b = 0; b < parsed.Buttons.size(); ++b) {
        EXPECT_EQ(tables.Buttons[b].Text, parsed.Buttons[b].Text) << "button " << b;
        EXPECT_EQ(tables.Buttons[b].Mask, parsed.Buttons[b].Mask) << "button " << b;
        EXPECT_EQ(tables.Buttons[b].DefaultFeature, parsed.Buttons[b].DefaultFeature) << "button " << b;
    }
    EXPECT_EQ(tables.Language.Texts, parsed.Language.Texts);
    // Not a vacuous match: the document has rows of every kind.
    EXPECT_FALSE(parsed.VehicleNames.empty());
    EXPECT_FALSE(parsed.Headunits.empty());
    EXPECT_FALSE(parsed.Buttons.empty());
    EXPECT_FALSE(parsed.Language.Texts.empty());
}

}  // namespace
}  // namespace swc
