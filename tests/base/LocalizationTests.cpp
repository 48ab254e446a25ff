/*
 * Checks that a key comes back unchanged where no translation exists, both before and after a
 * German table is loaded.
 */
#include <gtest/gtest.h>
#include <platform/base/Localization.h>

using namespace Base;

TEST(Localization, KeyItselfWithoutTranslation)
{
    EXPECT_EQ(localized("yes"), "yes");
    EXPECT_EQ(localized("Some text nobody translated"), "Some text nobody translated");
    EXPECT_EQ(localized(""), "");
}

TEST(Localization, LoadedTranslationReplacesWords)
{
    Localization::useLanguage("de", QUORVEL_TEST_LOCALE_DIR);
    EXPECT_EQ(localized("yes"), "ja");
    EXPECT_EQ(localized("Max Capacity"), "Maximale Kapazität");
    EXPECT_EQ(localized("Untranslated"), "Untranslated");
    // The chosen language outlives a test, so later lookups would stay German without this call.
    Localization::useLanguage("");
    EXPECT_EQ(localized("yes"), "yes");
}
