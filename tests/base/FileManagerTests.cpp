#include <cstdlib>
#include <gtest/gtest.h>
#include <platform/base/FileManager.h>

namespace {

class FileManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/file-manager-XXXXXX";
        ASSERT_TRUE(::mkdtemp(pattern));
        folder = pattern;
    }
    void TearDown() override { FileManager::removeItemAtPath(folder); }

    std::string path(std::string const& name) const { return FileManager::joinPath(folder, name); }
    bool write(std::string const& name, std::string_view text) const
    {
        return FileManager::writeAtomically(
            path(name), { reinterpret_cast<uint8_t const*>(text.data()), text.size() });
    }
    std::string read(std::string const& name) const
    {
        auto bytes = FileManager::contentsAtPath(path(name));
        return bytes ? std::string(bytes->begin(), bytes->end()) : "<missing>";
    }

    std::string folder;
};

} // namespace

TEST_F(FileManagerTest, WritesReplaceWholeFiles)
{
    ASSERT_TRUE(write("a", "first, longer text"));
    ASSERT_TRUE(write("a", "second"));
    EXPECT_EQ(read("a"), "second");
    EXPECT_EQ(*FileManager::contentsOfDirectoryAtPath(folder), std::vector<std::string> { "a" });
    EXPECT_FALSE(write("no/such/folder", "x"));
    EXPECT_FALSE(FileManager::contentsAtPath(folder)) << "a folder has no contents";
}

TEST_F(FileManagerTest, MoveNeverOverwrites)
{
    ASSERT_TRUE(write("from", "new"));
    ASSERT_TRUE(write("to", "old"));
    EXPECT_FALSE(FileManager::moveItemAtPath(path("from"), path("to")));
    EXPECT_EQ(read("to"), "old");
    EXPECT_EQ(read("from"), "new");
    EXPECT_TRUE(FileManager::moveItemAtPath(path("from"), path("fresh")));
    EXPECT_EQ(read("fresh"), "new");
    EXPECT_FALSE(FileManager::fileExistsAtPath(path("from")));
}

TEST_F(FileManagerTest, MakesAndRemovesFolderTrees)
{
    ASSERT_TRUE(FileManager::createDirectoryAtPath(path("a/b/c"), true));
    ASSERT_TRUE(write("a/b/c/file", "x"));
    EXPECT_FALSE(FileManager::createDirectoryAtPath(path("x/y"), false));
    EXPECT_TRUE(FileManager::createDirectoryAtPath(path("a/b/c"), true)) << "existing folder";
    EXPECT_TRUE(FileManager::removeItemAtPath(path("a")));
    EXPECT_FALSE(FileManager::fileExistsAtPath(path("a")));
}

TEST(FileManager, ExpandsTilde)
{
    auto home = FileManager::homeDirectory();
    EXPECT_EQ(FileManager::expandTilde("~"), home);
    EXPECT_EQ(FileManager::expandTilde("~/Library"), FileManager::joinPath(home, "Library"));
    EXPECT_EQ(FileManager::expandTilde("/abs/~"), "/abs/~");
}
