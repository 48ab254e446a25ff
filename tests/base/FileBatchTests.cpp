#include "tests/support/TemporaryFolder.h"
#include <algorithm>
#include <gtest/gtest.h>
#include <platform/base/FileBatch.h>
#include <platform/base/FileManager.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Base;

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

struct Folder : TemporaryFolder {
    std::vector<std::string> names() const
    {
        return FileManager::contentsOfDirectoryAtPath(path()).value_or(std::vector<std::string> {});
    }
};

} // namespace

// Nothing stands under a final name before the commit; after it every file
// is whole, a replaced file keeps its mode, and no temporary file is left.
// A batch that grows past its limit commits what it holds on its own.
TEST(FileBatch, FilesAppearWholeOnlyAtTheCommit)
{
    Folder folder;
    FileManager::writeAtomically(folder.path() + "/kept", bytesOf("old"));
    ::chmod((folder.path() + "/kept").c_str(), 0600);
    {
        FileBatch batch(folder.path());
        EXPECT_TRUE(batch.add("kept", bytesOf("new")));
        EXPECT_TRUE(batch.add("fresh", bytesOf("fresh")));
        EXPECT_EQ(text(folder.path() + "/kept"), "old");
        EXPECT_FALSE(FileManager::fileExistsAtPath(folder.path() + "/fresh"));
        EXPECT_TRUE(batch.commit().empty());
    }
    EXPECT_EQ(folder.names(), (std::vector<std::string> { "fresh", "kept" }));
    EXPECT_EQ(text(folder.path() + "/kept"), "new");
    struct stat info { };
    ASSERT_EQ(::stat((folder.path() + "/kept").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    FileBatch many(folder.path());
    for (size_t i = 0; i <= many.pendingLimit(); ++i)
        ASSERT_TRUE(many.add("file" + std::to_string(i), bytesOf(std::to_string(i))));
    EXPECT_EQ(many.pendingCount(), 1u);
    EXPECT_TRUE(many.commit().empty());
    EXPECT_EQ(folder.names().size(), many.pendingLimit() + 3);
    EXPECT_EQ(text(folder.path() + "/file0"), "0");
}

// Batches committed on their own, while the next is written, still take
// their names in order and tell their failures at the next commit(); a
// process allowed few descriptors writes smaller batches rather than
// running out of them.
TEST(FileBatch, AutomaticCommitsKeepTheirOrderAndTellTheirFailures)
{
    struct rlimit saved { };
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit few = saved;
    few.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 128);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);

    Folder folder;
    ASSERT_TRUE(FileManager::createDirectoryAtPath(folder.path() + "/taken", false));
    std::vector<std::string> failures;
    size_t limit = 0;
    {
        FileBatch batch(folder.path());
        limit = batch.pendingLimit();
        EXPECT_EQ(limit, std::max<size_t>(few.rlim_cur / 8, FileBatch::minimumPending));
        // Each round writes "same" once and fills the batch: five batches.
        for (size_t round = 0; round < 5; ++round) {
            ASSERT_TRUE(batch.add("same", bytesOf("round " + std::to_string(round))));
            if (round == 1) {
                ASSERT_TRUE(batch.add("taken", bytesOf("file")));
            }
            for (size_t i = round == 1 ? 2 : 1; i < limit; ++i)
                ASSERT_TRUE(batch.add(std::to_string(round) + "-" + std::to_string(i), bytesOf("x")));
        }
        failures = batch.commit();
    }
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(failures, std::vector<std::string> { "taken" });
    EXPECT_EQ(text(folder.path() + "/same"), "round 4");
    EXPECT_EQ(folder.names().size(), 5 * (limit - 1) - 1 + 2);
    for (auto const& name : folder.names()) {
        EXPECT_EQ(name.find(FileManager::temporaryPrefix), std::string::npos) << name;
    }
}

// A batch dropped uncommitted leaves nothing; a name that cannot take the
// file (a folder stands there) is told by the commit and leaves nothing.
TEST(FileBatch, WhatCannotBeCommittedLeavesNothing)
{
    Folder folder;
    {
        FileBatch batch(folder.path());
        EXPECT_TRUE(batch.add("dropped", bytesOf("x")));
    }
    EXPECT_TRUE(folder.names().empty());

    ASSERT_TRUE(FileManager::createDirectoryAtPath(folder.path() + "/taken", false));
    ASSERT_TRUE(FileManager::writeAtomically(folder.path() + "/taken/inside", bytesOf("inside")));
    FileBatch batch(folder.path());
    EXPECT_TRUE(batch.add("taken", bytesOf("file")));
    EXPECT_TRUE(batch.add("free", bytesOf("file")));
    EXPECT_EQ(batch.commit(), std::vector<std::string> { "taken" });
    EXPECT_EQ(folder.names(), (std::vector<std::string> { "free", "taken" }));
    EXPECT_EQ(text(folder.path() + "/taken/inside"), "inside");
}
