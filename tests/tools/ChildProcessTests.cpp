/*
 * Runs small shell scripts through ChildProcess and checks what comes back: exit status, the text
 * of both output streams, the environment, the open descriptors and the signal handling. The
 * one-shot tests call run() and look at its result. The others hold a ChildProcess object and
 * query it while the child runs or after it has ended. Where timing matters, a script prints
 * "ready" and the test waits for that line before it acts, so no test depends on how fast a shell
 * starts.
 */
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TemporaryFolder.h"
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>

// The launcher the tests drive every other program with.

namespace {

// Everything that can be read from the descriptor now, without waiting.
std::string readable(int fd)
{
    // The loop ends on end of file (0) as well as on an error (-1). An empty pipe gives -1 at once
    // because the tests open theirs with O_NONBLOCK; on a blocking pipe whose write end is still
    // open the last read would hang.
    std::string text;
    char buffer[256];
    for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(count));
    return text;
}

} // namespace

TEST(ChildProcess, OutputErrorStatusAndEnvironmentChanges)
{
    ScopedVariable kept("QUORVEL_TEST_KEPT", "kept");
    ScopedVariable unset("QUORVEL_TEST_UNSET", "set");
    // ${NAME-unset} yields "unset" for a variable that does not exist, but not for an empty one,
    // so this shows that nullopt removes the variable. "read line" fails at end of input, so "no
    // input" shows that the child gets an empty standard input.
    auto result = ChildProcess::run("/bin/sh",
        { "-c",
            "echo \"$QUORVEL_TEST_KEPT ${QUORVEL_TEST_UNSET-unset} $QUORVEL_TEST_NEW\"; echo oops >&2; "
            "read line || echo \"no input\"; exit 3" },
        { { "QUORVEL_TEST_UNSET", std::nullopt }, { "QUORVEL_TEST_NEW", "new" } });
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out, "kept unset new\nno input\n");
    EXPECT_EQ(result.err, "oops\n");
    EXPECT_EQ(result.lines(), (std::vector<std::string> { "kept unset new", "no input" }));
}

TEST(ChildProcess, LinesWithoutTheirEnds)
{
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    // A newline ends a line and does not separate two: "one\ntwo\n" has two lines, not a third
    // empty one, while the empty line inside "one\n\nthree" is kept. A last line without a newline
    // still counts.
    Case const cases[] = {
        { "", {} },
        { "\n", { "" } },
        { "one", { "one" } },
        { "one\ntwo\n", { "one", "two" } },
        { "one\n\nthree", { "one", "", "three" } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(ChildProcess::lines(c.text), c.lines) << c.text;
}

TEST(ChildProcess, AProgramIsFoundOnThePathOrNotStarted)
{
    auto found = ChildProcess::run("sh", { "-c", "echo found" });
    EXPECT_EQ(found.status, 0);
    EXPECT_EQ(found.out, "found\n");

    // A program that cannot be started counts as ended already, so wait() returns -1 at once and
    // cannot be mistaken for an exit status.
    ChildProcess missing("quorvel-test-no-such-program", {});
    EXPECT_FALSE(missing.started());
    EXPECT_TRUE(missing.hasEnded());
    EXPECT_EQ(missing.wait(), -1);
}

TEST(ChildProcess, ARunningChildIsSeenAndItsSignalAnswered)
{
    // exec replaces the shell with sleep, so the signal hits the process that the test waits for
    // and no orphaned sleep stays behind.
    ChildProcess child("/bin/sh", { "-c", "echo ready; exec sleep 1000" });
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitForLine("ready"));
    EXPECT_FALSE(child.hasEnded());
    child.signal(SIGTERM);
    // Death by signal is told as the shell tells it, 128 plus the signal number: 143 for SIGTERM,
    // which is 15.
    EXPECT_EQ(child.wait(), 128 + SIGTERM);
    EXPECT_TRUE(child.hasEnded());
    EXPECT_EQ(child.output(), "ready\n");
}

TEST(ChildProcess, WhatAChildWroteBeforeItEndedIsReadWithoutWaiting)
{
    ChildProcess child("/bin/sh", { "-c", "echo one; echo two >&2" });
    // Polling hasEnded() keeps wait() out of the way, so the two reads below must collect the text
    // by themselves after the child is gone.
    while (!child.hasEnded())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(child.output(), "one\n");
    EXPECT_EQ(child.errors(), "two\n");
    EXPECT_EQ(child.wait(), 0);
}

// Of the test's descriptors the child has only the one it keeps.
TEST(ChildProcess, TheChildKeepsOnlyTheDescriptorItIsGiven)
{
    int kept[2];
    int other[2];
    // Neither pipe is opened with O_CLOEXEC, so both would survive into the child if the launcher
    // did not close what it was not told to keep.
    ASSERT_EQ(::pipe2(kept, O_NONBLOCK), 0);
    ASSERT_EQ(::pipe2(other, O_NONBLOCK), 0);
    // The second echo stands in a subshell so that the shell's own complaint about a bad
    // descriptor goes to /dev/null. Its failure then makes the script print "closed".
    auto script = "echo kept >&" + std::to_string(kept[1]) + "; (echo other >&" + std::to_string(other[1])
        + ") 2>/dev/null || echo closed";
    ChildProcess child("/bin/sh", { "-c", script }, ChildProcess::Options { .keptDescriptor = kept[1] });
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(child.output(), "closed\n");
    EXPECT_EQ(readable(kept[0]), "kept\n");
    EXPECT_EQ(readable(other[0]), "");
    for (int fd : { kept[0], kept[1], other[0], other[1] })
        ::close(fd);
}

TEST(ChildProcess, OnATerminalTheChildHasItAsItsControllingOne)
{
    std::string const terminals = "for fd in 0 1 2; do test -t $fd && echo \"$fd is a terminal\"; done";
    // Opening /dev/tty works only for a process with a controlling terminal, so "direct" proves
    // more than the three test -t checks do. The expected text has "\r\n" because the terminal
    // turns each newline into that pair on output.
    ChildProcess terminal("/bin/sh", { "-c", terminals + "; echo direct > /dev/tty" },
        ChildProcess::Options { .streams = ChildProcess::Streams::Terminal });
    EXPECT_EQ(terminal.wait(), 0);
    EXPECT_EQ(terminal.output(), "0 is a terminal\r\n1 is a terminal\r\n2 is a terminal\r\ndirect\r\n");

    auto piped = ChildProcess::run("/bin/sh", { "-c", terminals });
    EXPECT_EQ(piped.out, "");
}

TEST(ChildProcess, DiscardedOrInheritedOutputIsNotRead)
{
    auto script = "echo said; read line || exit 4";
    ChildProcess discarded(
        "/bin/sh", { "-c", script }, ChildProcess::Options { .streams = ChildProcess::Streams::Discarded });
    EXPECT_EQ(discarded.wait(), 4) << "the input is empty";
    EXPECT_EQ(discarded.output(), "");

    // The test's own output is a pipe meanwhile.
    int caught[2];
    ASSERT_EQ(::pipe2(caught, O_NONBLOCK), 0);
    // Text still in the stdio buffer would otherwise be flushed into the pipe after the switch and
    // be read as the child's.
    std::fflush(stdout);
    int savedOutput = ::dup(STDOUT_FILENO);
    ASSERT_GE(savedOutput, 0);
    ASSERT_EQ(::dup2(caught[1], STDOUT_FILENO), STDOUT_FILENO);
    int status = ChildProcess("/bin/sh", { "-c", "echo inherited" },
        ChildProcess::Options { .streams = ChildProcess::Streams::Inherited })
                     .wait();
    ::dup2(savedOutput, STDOUT_FILENO);
    ::close(savedOutput);
    // Checked after standard output is restored, so that a failure is printed where the test's
    // other messages go.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readable(caught[0]), "inherited\n");
    ::close(caught[0]);
    ::close(caught[1]);
}

TEST(ChildProcess, AChildStillRunningIsStoppedWithItsStopSignal)
{
    TemporaryFolder folder;
    auto note = folder.path() + "/note";
    // SIGTERM runs the trap, which writes the note. SIGKILL cannot be trapped, so no note appears
    // and the stream leaves the string empty.
    for (auto [stopSignal, expected] : { std::pair { SIGTERM, "stopped" }, std::pair { SIGKILL, "" } }) {
        SCOPED_TRACE(stopSignal);
        ::unlink(note.c_str());
        pid_t pid = 0;
        {
            // The trap is set before "ready" is printed, so the signal cannot come too early. The
            // loop uses only shell builtins, because a shell delays a trap until its foreground
            // program returns.
            ChildProcess child("/bin/sh",
                { "-c",
                    "trap 'echo stopped > \"" + note + "\"; exit 0' TERM; echo ready; while :; do :; done" },
                ChildProcess::Options { .stopSignal = stopSignal });
            ASSERT_TRUE(child.waitForLine("ready"));
            pid = child.pid();
        }
        // Signal 0 only probes for the process. A child that had ended but was not yet waited for
        // would still be found, so -1 means it was reaped when the object went out of scope.
        EXPECT_EQ(::kill(pid, 0), -1) << "waited for";
        std::string noted;
        std::ifstream(note) >> noted;
        EXPECT_EQ(noted, expected);
    }
}
