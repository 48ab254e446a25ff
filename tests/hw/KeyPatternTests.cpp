/*
 * Checks the small pattern language of KeyPattern: what a compiled pattern matches, always against
 * the whole key, and which patterns compile() refuses.
 */
#include <gtest/gtest.h>
#include <platform/hw/KeyPattern.h>
#include <string>

using namespace HW;

TEST(KeyPattern, MatchesWholeKeys)
{
    struct Case {
        char const* pattern;
        std::string key;
        bool matches;
    };
    std::string const battery = "State:/IOKit/PowerSources/InternalBattery-0";
    // A pattern must cover the key from end to end, so "InternalBattery-0" fails without a leading
    // ".*". In "[]a]" the first bracket after the opening one is an ordinary member. The last case
    // has no "y" to find: a matcher that tried each way of sharing 5000 letters among the stars
    // would practically not finish.
    Case const cases[] = {
        { "State:/IOKit/PowerSources/.*", battery, true },
        { "State:/IOKit/PowerSources/InternalBattery-[0-9]+", battery, true },
        { "State:/IOKit/PowerSources/InternalBattery-[0-9]+", battery + "x", false },
        { "State:/IOKit/PowerSources/InternalBattery-[0-9]+", "State:/IOKit/PowerSources/InternalBattery-",
            false },
        { "InternalBattery-0", battery, false },
        { ".*Battery-1", battery, false },
        { ".*-0", battery, true },
        { ".*", "", true },
        { "", "", true },
        { "", "a", false },
        { "a?b", "b", true },
        { "a?b", "ab", true },
        { "a?b", "aab", false },
        { "a+", "", false },
        { "a+", "aaa", true },
        { "[^/]*", "no-slash", true },
        { "[^/]*", "a/b", false },
        { "[a-c]x", "bx", true },
        { "[a-c]x", "dx", false },
        { "[]a]", "]", true },
        { "a\\.b", "a.b", true },
        { "a\\.b", "axb", false },
        { "a\\*", "a*", true },
        { "x*x*x*x*x*x*x*x*x*x*y", std::string(5000, 'x'), false },
    };
    for (auto const& each : cases) {
        auto pattern = KeyPattern::compile(each.pattern);
        // Stops the test on a refused pattern, since the next line uses the result.
        ASSERT_TRUE(pattern) << each.pattern;
        EXPECT_EQ(pattern->matches(each.key), each.matches) << each.pattern << " on " << each.key;
    }
}

TEST(KeyPattern, RefusesWhatItDoesNotUnderstand)
{
    // Groups, alternatives, counts, anchors and doubled repeats are valid in common regular
    // expressions, but here they are refused rather than taken as literal text. The rest are
    // malformed, such as the reversed range "[z-a]" or a lone backslash.
    for (char const* pattern :
        { "(", "a|b", "(ab)*", "a{2}", "*a", "a**", "a+?", "[abc", "[z-a]", "\\", "^a", "a$", "]" }) {
        EXPECT_FALSE(KeyPattern::compile(pattern)) << pattern;
    }
}
