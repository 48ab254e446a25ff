#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <platform/base/StandardFolders.h>
#include <string>

namespace {

// Sets (or, with nothing, unsets) an environment variable while it lives.
class ScopedVariable {
public:
    ScopedVariable(char const* name, std::optional<std::string> const& value)
        : m_name(name)
    {
        if (char const* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    char const* m_name;
    std::optional<std::string> m_old;
};

} // namespace

TEST(StandardFolders, TheXDGBaseDirectoriesElseTheirDefaultsBelowHome)
{
    ScopedVariable home("HOME", "/home/ada");
    struct Case {
        char const* variable;
        std::string (*folder)();
        char const* fallback;
    };
    Case const cases[] = {
        { "XDG_DATA_HOME", StandardFolders::applicationSupport, "/home/ada/.local/share" },
        { "XDG_STATE_HOME", StandardFolders::logs, "/home/ada/.local/state" },
        { "XDG_CONFIG_HOME", StandardFolders::preferences, "/home/ada/.config" },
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
            ScopedVariable empty(variable, "");
            EXPECT_EQ(folder(), fallback);
        }
    }
}
