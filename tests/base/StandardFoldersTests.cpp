/*
 * Checks that three folder lookups return the value of their XDG variable when it is an absolute
 * path, and otherwise a default below HOME. HOME is fixed for the whole test, while each inner
 * block gives one variable another state. The same lookup must answer differently from block to
 * block, so it has to read the environment at each call.
 */
#include "../support/ScopedVariable.h"
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <platform/base/StandardFolders.h>
#include <string>

using namespace Base;

TEST(StandardFolders, TheXDGBaseDirectoriesElseTheirDefaultsBelowHome)
{
    ScopedVariable home("HOME", "/srv/people/ada");
    struct Case {
        char const* variable;
        std::string (*folder)();
        char const* fallback;
    };
    Case const cases[] = {
        { "XDG_DATA_HOME", StandardFolders::applicationSupport, "/srv/people/ada/.local/share" },
        { "XDG_STATE_HOME", StandardFolders::logs, "/srv/people/ada/.local/state" },
        { "XDG_CONFIG_HOME", StandardFolders::preferences, "/srv/people/ada/.config" },
    };
    for (auto const& [variable, folder, fallback] : cases) {
        SCOPED_TRACE(variable);
        {
            ScopedVariable unset(variable, std::nullopt);
            EXPECT_EQ(folder(), fallback);
        }
        {
            ScopedVariable set(variable, "/srv/elsewhere");
            EXPECT_EQ(folder(), "/srv/elsewhere");
        }
        {
            // The XDG rules: a relative path is invalid and is ignored.
            ScopedVariable relative(variable, "relative/folder");
            EXPECT_EQ(folder(), fallback);
        }
        {
            // Set but empty counts as unset.
            ScopedVariable empty(variable, "");
            EXPECT_EQ(folder(), fallback);
        }
    }
}
