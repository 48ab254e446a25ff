#include <gtest/gtest.h>
#include <platform/base/FileBatch.h>
#include <platform/base/FileManager.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::vector<uint8_t> bytesOf(std::string const& text)
{
    return { text.begin(), text.end() };
}

std::string text(std::string const& path)
{
    auto bytes = FileManager::contentsAtPath(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<missing>";
}

struct Folder {
    Folder()
    {
        char pattern[] = "/tmp/quorvel-batch-XXXXXX";
        path = ::mkdtemp(pattern) ? pattern : "";
    }
    ~Folder() { FileManager::removeItemAtPath(path); }
    std::vector<std::string> names() const
    {
        return FileManager::contentsOfDirectoryAtPath(path).value_or(std::vector<std::string> {});
    }
    std::string path;
};

} // namespace

// Nothing stands under a final name before the commit; after it every file
// is whole, a replaced file keeps its mode, and no temporary file is left.
// A batch that grows past its limit commits what it holds on its own.
TEST(FileBatch, FilesAppearWholeOnlyAtTheCommit)
{
    Folder folder;
    FileManager::writeAtomically(folder.path + "/kept", bytesOf("old"));
    ::chmod((folder.path + "/kept").c_str(), 0600);
    {
        FileBatch batch(folder.path);
        EXPECT_TRUE(batch.add("kept", bytesOf("new")));
        EXPECT_TRUE(batch.add("fresh", bytesOf("fresh")));
        EXPECT_EQ(text(folder.path + "/kept"), "old");
        EXPECT_FALSE(FileManager::fileExistsAtPath(folder.path + "/fresh"));
        EXPECT_TRUE(batch.commit().empty());
    }
    EXPECT_EQ(folder.names(), (std::vector<std::string> { "fresh", "kept" }));
    EXPECT_EQ(text(folder.path + "/kept"), "new");
    struct stat info { };
    ASSERT_EQ(::stat((folder.path + "/kept").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    FileBatch many(folder.path);
    for (size_t i = 0; i <= FileBatch::maximumPending; ++i)
        ASSERT_TRUE(many.add("file" + std::to_string(i), bytesOf(std::to_string(i))));
    EXPECT_EQ(many.pendingCount(), 1u);
    EXPECT_EQ(text(folder.path + "/file0"), "0");
    EXPECT_TRUE(many.commit().empty());
    EXPECT_EQ(folder.names().size(), FileBatch::maximumPending + 3);
}

// A batch dropped uncommitted leaves nothing; a name that cannot take the
// file (a folder stands there) is told by the commit and leaves nothing.
TEST(FileBatch, WhatCannotBeCommittedLeavesNothing)
{
    Folder folder;
    {
        FileBatch batch(folder.path);
        EXPECT_TRUE(batch.add("dropped", bytesOf("x")));
    }
    EXPECT_TRUE(folder.names().empty());

    ASSERT_TRUE(FileManager::createDirectoryAtPath(folder.path + "/taken", false));
    ASSERT_TRUE(FileManager::writeAtomically(folder.path + "/taken/inside", bytesOf("inside")));
    FileBatch batch(folder.path);
    EXPECT_TRUE(batch.add("taken", bytesOf("file")));
    EXPECT_TRUE(batch.add("free", bytesOf("file")));
    EXPECT_EQ(batch.commit(), std::vector<std::string> { "taken" });
    EXPECT_EQ(folder.names(), (std::vector<std::string> { "free", "taken" }));
    EXPECT_EQ(text(folder.path + "/taken/inside"), "inside");
}
