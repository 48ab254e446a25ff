/*
 * Checks that temporary folders and the temporary home start out empty, lie where they were asked
 * to, and vanish when their objects go out of scope. The lifetime tests keep the path in an outer
 * variable, look at the folder while its object lives, and look again once the inner scope has run
 * the destructor.
 */
#include "tests/support/ScopedVariable.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TemporaryHome.h"
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <system_error>

// The folders every test writes into, and the home folder of the tests that
// run the programs.

namespace fs = std::filesystem;

namespace {

// Keeps an unset variable apart from one set to an empty text, and copies the value because later
// changes to the environment may invalidate the pointer from getenv.
std::optional<std::string> variable(char const* name)
{
    char const* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

} // namespace

TEST(TemporaryFolder, AFreshFolderOfItsOwnGoesWithEverythingInIt)
{
    TemporaryFolder base;
    std::ofstream(base.path() + "/outside") << "stays";
    std::string path;
    {
        TemporaryFolder folder(base.path());
        TemporaryFolder other(base.path());
        path = folder.path();
        EXPECT_EQ(fs::path(path).parent_path(), base.path());
        EXPECT_NE(path, other.path());
        EXPECT_TRUE(fs::is_empty(path));
        EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_all) << "the user's alone";
        fs::create_directories(path + "/a/b");
        std::ofstream(path + "/a/b/file") << "x";
        // Both links lead out of the folder, one to a file and one to the folder's own parent, so
        // a removal that followed them would take "outside" with it.
        fs::create_symlink(base.path() + "/outside", path + "/link");
        fs::create_directory_symlink(base.path(), path + "/a/base");
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(fs::file_size(base.path() + "/outside"), 5u) << "links are removed, not followed";
    // Inside the scope the base held three entries, the file and two folders; one is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(base.path()), fs::directory_iterator()), 1)
        << "the other folder went too";
}

TEST(TemporaryFolder, TheDefaultBaseIsTMPDIRWhenItIsSet)
{
    // Made before TMPDIR changes, so that the first case has an existing folder to name.
    TemporaryFolder base;
    struct Case {
        std::optional<std::string> value;
        std::string base;
    };
    // An empty TMPDIR counts as an unset one: both expect "/tmp".
    Case const cases[] = { { base.path(), base.path() }, { "", "/tmp" }, { std::nullopt, "/tmp" } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        ScopedVariable tmpdir("TMPDIR", c.value);
        EXPECT_EQ(TemporaryFolder::defaultBase(), c.base);
        TemporaryFolder folder;
        EXPECT_EQ(fs::path(folder.path()).parent_path(), c.base);
    }
}

TEST(TemporaryFolder, AFolderThatCannotBeMadeThrows)
{
    TemporaryFolder base;
    EXPECT_THROW(TemporaryFolder(base.path() + "/missing"), std::system_error);
    std::ofstream(base.path() + "/file") << "not a folder";
    EXPECT_THROW(TemporaryFolder(base.path() + "/file"), std::system_error);
}

TEST(TemporaryHome, HomeIsAFreshFolderAndTheStandardFoldersItsDefaults)
{
    // Three variables get a known value and one is unset, so the checks at the end cover putting
    // back a value as well as putting back an absence.
    ScopedVariable home("HOME", "home-before");
    ScopedVariable data("XDG_DATA_HOME", "data-before");
    ScopedVariable state("XDG_STATE_HOME", std::nullopt);
    ScopedVariable config("XDG_CONFIG_HOME", "config-before");
    std::string path;
    {
        TemporaryHome temporary;
        path = temporary.path();
        EXPECT_TRUE(fs::is_directory(path));
        EXPECT_TRUE(fs::is_empty(path));
        EXPECT_EQ(variable("HOME"), path);
        for (auto const* name : { "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME" })
            EXPECT_EQ(variable(name), std::nullopt) << name;
        EXPECT_EQ(temporary.store(), path + "/.local/share/Quorvel");
        EXPECT_EQ(temporary.logs(), path + "/.local/state/Quorvel");
        // Leaves nested folders behind, so that the removal is tried on a home that is not empty.
        fs::create_directories(temporary.store());
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(variable("HOME"), "home-before");
    EXPECT_EQ(variable("XDG_DATA_HOME"), "data-before");
    EXPECT_EQ(variable("XDG_STATE_HOME"), std::nullopt);
    EXPECT_EQ(variable("XDG_CONFIG_HOME"), "config-before");
}
