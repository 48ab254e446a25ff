/*
 * Checks formatString with a table of formats filled from the same two arguments, 57 and yes, and
 * once with a negative number.
 */
#include <gtest/gtest.h>
#include <platform/base/Format.h>

using namespace Base;

TEST(Format, FillsPlatformSpecifiers)
{
    struct Case {
        std::string_view format;
        std::string expected;
    };
    using namespace std::string_view_literals;
    // The argument's own type decides its text, so %i handed a string still prints yes.
    Case const cases[] = {
        { "Charge: %d%%, plugged: %@", "Charge: 57%, plugged: yes" },
        { "%ld and %i", "57 and yes" },
        // A translated format that asks for more than it got stays text.
        { "%d %@ %d %@ %@", "57 yes   " },
        { "%s %x %", "%s %x %" },
    };
    for (auto const& testCase : cases)
        EXPECT_EQ(formatString(testCase.format, { int64_t(57), "yes"sv }), testCase.expected)
            << testCase.format;
    EXPECT_EQ(formatString("%d", { int64_t(-2147483648LL) }), "-2147483648");
}
