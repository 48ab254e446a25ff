/*
 * Checks FileManager and FolderLock against a real file system, with a fresh temporary folder for
 * each fixture test. The tests write, move, create and read there, then look at contents, modes
 * and directory listings to see what was left behind. Some stage what a stopped or competing
 * process leaves, by means of hard links, file locks, threads or a forked child. Code that changes
 * process-wide state, such as the umask, has to put it back for the tests that follow.
 */
#include "tests/support/TemporaryFolder.h"
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <platform/base/FileManager.h>
#include <platform/base/FolderLock.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Base;

namespace {

class FileManagerTest : public ::testing::Test {
protected:
    std::string path(std::string const& name) const { return FileManager::joinPath(folder, name); }
    bool write(std::string const& name, std::string_view text) const
    {
        return FileManager::writeAtomically(
            path(name), { reinterpret_cast<uint8_t const*>(text.data()), text.size() });
    }
    std::string read(std::string const& name) const
    {
        // A file that cannot be read gives "<missing>", which keeps it apart from an empty one.
        auto bytes = FileManager::contentsAtPath(path(name));
        return bytes ? std::string(bytes->begin(), bytes->end()) : "<missing>";
    }

    TemporaryFolder m_folder;
    // Has to stay below m_folder: members are initialised in the order they are declared, and this
    // one refers into it.
    std::string const& folder { m_folder.path() };
};

} // namespace

TEST_F(FileManagerTest, WritesReplaceWholeFiles)
{
    // Longer than the second text, so that a rewrite in place would leave a tail to be seen.
    ASSERT_TRUE(write("a", "first, longer text"));
    ASSERT_TRUE(write("a", "second"));
    EXPECT_EQ(read("a"), "second");
    // The listing also shows that no temporary file stayed behind.
    EXPECT_EQ(*FileManager::contentsOfDirectoryAtPath(folder), std::vector<std::string> { "a" });
    EXPECT_FALSE(write("no/such/folder", "x"));
    EXPECT_FALSE(FileManager::contentsAtPath(folder)) << "a folder has no contents";
}

TEST_F(FileManagerTest, NewFilesFollowTheUmaskRewrittenFilesKeepTheirMode)
{
    // Includes the set-id and sticky bits. A failed stat gives a value that none of the expected
    // modes equals.
    auto modeOf = [this](std::string const& name) {
        struct stat info { };
        return ::stat(path(name).c_str(), &info) == 0 ? info.st_mode & 07777 : mode_t(-1);
    };
    struct Case {
        mode_t umask;
        mode_t expected;
    };
    // The expected modes are 0666 without the bits of the mask: 0666 without 022 is 0644.
    for (auto [mask, expected] : { Case { 077, 0600 }, Case { 022, 0644 }, Case { 002, 0664 } }) {
        auto saved = ::umask(mask);
        auto name = "new-" + std::to_string(mask);
        // Does not stop the test on failure, so the umask, which belongs to the whole process, is
        // still restored on the next line.
        EXPECT_TRUE(write(name, "x"));
        ::umask(saved);
        EXPECT_EQ(modeOf(name), expected) << "umask " << std::oct << mask;
    }

    ASSERT_TRUE(write("kept", "first"));
    // A mode that a new file would not get under the common umask 022, which shows that the
    // rewrite takes it from the old file.
    ASSERT_EQ(::chmod(path("kept").c_str(), 0640), 0);
    ASSERT_TRUE(write("kept", "second"));
    EXPECT_EQ(modeOf("kept"), 0640u) << "a rewrite keeps the file's mode";
    EXPECT_EQ(read("kept"), "second");
}

TEST_F(FileManagerTest, MoveNeverOverwrites)
{
    ASSERT_TRUE(write("from", "new"));
    ASSERT_TRUE(write("to", "old"));
    EXPECT_FALSE(FileManager::moveItemAtPath(path("from"), path("to")));
    // A refused move must leave both files as they were, the source included.
    EXPECT_EQ(read("to"), "old");
    EXPECT_EQ(read("from"), "new");
    EXPECT_TRUE(FileManager::moveItemAtPath(path("from"), path("fresh")));
    EXPECT_EQ(read("fresh"), "new");
    EXPECT_FALSE(FileManager::fileExistsAtPath(path("from")));
}

// A move stopped between its link and its unlink leaves one file under
// both names; the next move finishes it. One entry named two ways is no
// such file, and neither are two files that only look alike.
TEST_F(FileManagerTest, AMoveStoppedBetweenItsStepsIsFinished)
{
    ASSERT_TRUE(write("log", "lines"));
    // Makes by hand the state a stopped move leaves: a second name for the same file.
    ASSERT_EQ(::link(path("log").c_str(), path("moved").c_str()), 0);
    EXPECT_TRUE(FileManager::moveItemAtPath(path("log"), path("moved")));
    EXPECT_FALSE(FileManager::fileExistsAtPath(path("log")));
    EXPECT_EQ(read("moved"), "lines");

    // Both paths lead to the same directory entry, so removing the source as in the case above
    // would delete the only name the file has.
    EXPECT_FALSE(FileManager::moveItemAtPath(path("moved"), folder + "/./moved"));
    EXPECT_EQ(read("moved"), "lines") << "one entry named two ways stays";

    // The same text in a separate file. Finishing the move here would throw away a file that was
    // never linked to the target.
    ASSERT_TRUE(write("twin", "lines"));
    EXPECT_FALSE(FileManager::moveItemAtPath(path("twin"), path("moved")));
    EXPECT_EQ(read("twin"), "lines");
}

TEST_F(FileManagerTest, MakesAndRemovesFolderTrees)
{
    ASSERT_TRUE(FileManager::createDirectoryAtPath(path("a/b/c"), true));
    ASSERT_TRUE(write("a/b/c/file", "x"));
    // The parent "x" is missing and may not be made without intermediates.
    EXPECT_FALSE(FileManager::createDirectoryAtPath(path("x/y"), false));
    EXPECT_TRUE(FileManager::createDirectoryAtPath(path("a/b/c"), true)) << "existing folder";
    EXPECT_TRUE(FileManager::removeItemAtPath(path("a")));
    EXPECT_FALSE(FileManager::fileExistsAtPath(path("a")));
}

TEST_F(FileManagerTest, AFolderAlreadyThereCountsAsMade)
{
    // Two writers racing for a fresh store: whoever comes second finds the
    // folder made and goes on; only something else in its place fails.
    ASSERT_TRUE(FileManager::createDirectoryAtPath(path("made"), false));
    ASSERT_TRUE(write("file", "x"));
    // A link to a folder counts as a folder in the cases below.
    ASSERT_EQ(::symlink(path("made").c_str(), path("link").c_str()), 0);
    struct Case {
        char const* name;
        bool intermediates;
        bool made;
    };
    for (auto const& [name, intermediates, made] : std::initializer_list<Case> {
             { "made", false, true },
             { "made", true, true },
             { "link", false, true },
             { "file", false, false },
             { "file", true, false },
             { "file/below", true, false },
         }) {
        SCOPED_TRACE(std::string(name) + (intermediates ? " with intermediates" : ""));
        EXPECT_EQ(FileManager::createDirectoryAtPath(path(name), intermediates), made);
    }

    // Eight threads make the same folders in the same order, so many calls find the folder made a
    // moment earlier by another thread. Each of them must still report success.
    std::vector<std::thread> writers;
    std::atomic<int> failures { 0 };
    for (int i = 0; i < 8; ++i)
        writers.emplace_back([&] {
            for (int round = 0; round < 50; ++round) {
                auto folder = path("race/" + std::to_string(round));
                if (!FileManager::createDirectoryAtPath(path("race"), false)
                    || !FileManager::createDirectoryAtPath(folder, false))
                    ++failures;
            }
        });
    for (auto& writer : writers)
        writer.join();
    EXPECT_EQ(failures, 0);
}

TEST(FileManager, ExpandsTilde)
{
    auto home = FileManager::homeDirectory();
    EXPECT_EQ(FileManager::expandTilde("~"), home);
    EXPECT_EQ(FileManager::expandTilde("~/Library"), FileManager::joinPath(home, "Library"));
    // A tilde is expanded at the start of a path and left alone elsewhere.
    EXPECT_EQ(FileManager::expandTilde("/abs/~"), "/abs/~");
}

TEST_F(FileManagerTest, ReadsOnlyRegularFilesWithinTheLimit)
{
    // The error's code tells the kinds apart; 0 is a whole read.
    struct Case {
        char const* name;
        std::function<void(std::string const&)> make;
        uint64_t limit;
        int code;
        char const* message;
    };
    // Returns a maker of files of the given size. ftruncate extends the file without writing data,
    // and the bytes read back as zeros.
    auto sized = [](off_t size) {
        return [size](std::string const& path) {
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::ftruncate(fd, size), 0);
            ::close(fd);
        };
    };
    Case const cases[] = {
        { "missing", [](auto const&) {}, 100, ENOENT, "no such file" },
        { "missing/inside", [](auto const&) {}, 100, ENOENT, "no such file" },
        // Opening a FIFO for reading would wait for a writer that never comes.
        { "fifo", [](auto const& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }, 100, EINVAL,
            "a FIFO, not a regular file" },
        { "folder", [](auto const& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0); }, 100, EISDIR,
            "a folder, not a file" },
        { "device", [](auto const& path) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); }, 100, EINVAL,
            "a device, not a regular file" },
        { "at the limit", sized(100), 100, 0, "" },
        { "a byte over", sized(101), 100, EFBIG, "larger than 100 bytes" },
        // A sparse file of a terabyte costs no disk and must cost no memory.
        { "sparse terabyte", sized(off_t(1) << 40), FileManager::defaultReadLimit, EFBIG,
            "larger than 256 MiB" },
    };
    // A reader of many files keeps one buffer: what it held before is gone.
    std::vector<uint8_t> buffer(300, 0xAB);
    for (auto const& c : cases) {
        c.make(path(c.name));
        // Both forms of readFile run on the same file and must agree on success and on the error
        // text.
        auto contents = FileManager::readFile(path(c.name), c.limit);
        ASSERT_EQ(contents.isError(), c.code != 0) << c.name;
        auto into = FileManager::readFile(path(c.name), buffer, c.limit);
        ASSERT_EQ(into.isError(), c.code != 0) << c.name;
        if (!c.code) {
            // The buffer held 300 bytes of 0xAB, so exactly 100 zeros show that it was both
            // shortened and overwritten.
            EXPECT_EQ(buffer, std::vector<uint8_t>(100, 0)) << c.name;
            // Filled again so that the next case, one byte over the limit, also starts with old
            // content to be cleared.
            buffer.assign(300, 0xAB);
            continue;
        }
        // A failed read empties the buffer, so a caller cannot take the previous file's bytes for
        // this one's.
        EXPECT_TRUE(buffer.empty()) << c.name;
        EXPECT_EQ(into.error().text(), contents.error().text()) << c.name;
        EXPECT_EQ(contents.error().code(), c.code) << c.name;
        EXPECT_EQ(contents.error().message(), c.message) << c.name;
        EXPECT_EQ(contents.error().text(), path(c.name) + ": " + c.message) << "the error names the file";
    }
    // Files that tell no size are held to the limit as they are read.
    EXPECT_EQ(FileManager::readFile("/proc/self/status", 10).error().code(), EFBIG);
    EXPECT_FALSE(FileManager::readFile("/proc/self/status").isError());
    EXPECT_EQ(FileManager::describeSize(1536), "1.5 KiB");
}

TEST_F(FileManagerTest, StaleTemporaryFilesGoLiveOnesStay)
{
    ASSERT_TRUE(write(".quorvel-write-dead01", "left by a killed writer"));
    ASSERT_TRUE(write(".quorvel-write-live01", "being written"));
    ASSERT_TRUE(write("kept", "not a temporary file"));
    // A lock taken with flock belongs to the open file and not to the process, so this one stands
    // in for another writer although the test runs in one process.
    int held = ::open(path(".quorvel-write-live01").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    FileManager::removeStaleTemporaryFiles(folder);
    EXPECT_EQ(*FileManager::contentsOfDirectoryAtPath(folder),
        (std::vector<std::string> { ".quorvel-write-live01", "kept" }));
    ::close(held);
    // Closing the descriptor released the lock, so the same file now counts as stale.
    FileManager::removeStaleTemporaryFiles(folder);
    EXPECT_EQ(*FileManager::contentsOfDirectoryAtPath(folder), std::vector<std::string> { "kept" });
}

TEST_F(FileManagerTest, FolderLockExcludesOtherProcesses)
{
    // The child reports through this pipe once it has tried to take the lock.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The lock lives in this variable while the child waits in pause(), so it is held until
        // the child is killed. The child must not return from this block, or it would run the rest
        // of the tests as well.
        auto lock = FolderLock::lock(folder);
        char byte = lock ? 1 : 0;
        (void)::write(ready[1], &byte, 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    // Blocks until the child has reported; trying the lock earlier could get it before the child
    // does.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 1);
    EXPECT_FALSE(FolderLock::lock(folder, std::chrono::milliseconds(100))) << "held by the child";
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The child was killed without a chance to clean up and waited for, so the lock must have gone
    // with the process itself.
    EXPECT_TRUE(FolderLock::lock(folder, std::chrono::milliseconds(100))) << "released with its process";
    EXPECT_FALSE(FolderLock::lock(path("missing")));
    ::close(ready[0]);
    ::close(ready[1]);
}
