/*
 * Checks the exact bytes two status displays write: a plain one with a line per status, and a
 * terminal one that redraws a spinner in place. The displays write into a pipe that the test reads
 * afterwards, while a manual clock on the main run loop decides how many spinner frames appear.
 * The last test runs the whole agent as a child on a terminal and looks at what arrives there.
 */
#include "AgentTest.h"
#include <agent/PlainConsoleStatus.h>
#include <agent/TerminalConsoleStatus.h>
#include <platform/base/RunLoop.h>
#include <platform/base/SystemLog.h>
#include <regex>
#include <thread>

using namespace Base;
using namespace HW;
using namespace Model;

namespace {

// What a status display writes, caught in a pipe.
class CapturedOutput {
public:
    CapturedOutput()
    {
        // Non-blocking, because the write end stays open in this object: a blocking read in take()
        // would wait forever once the pipe is empty.
        if (::pipe2(m_fds, O_NONBLOCK | O_CLOEXEC) != 0)
            m_fds[0] = m_fds[1] = -1;
    }
    ~CapturedOutput()
    {
        ::close(m_fds[0]);
        ::close(m_fds[1]);
    }
    int fd() const { return m_fds[1]; }
    // Drains the pipe, so a second call returns just what was written since the first.
    std::string take() const
    {
        std::string text;
        char buffer[4096];
        for (ssize_t count; (count = ::read(m_fds[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, size_t(count));
        return text;
    }

private:
    int m_fds[2];
};

// The main run loop on a clock of the test's own, for the spinner's timer.
class ManualMainClock {
public:
    ManualMainClock() { RunLoop::main().setClock(m_clock); }
    ~ManualMainClock() { RunLoop::main().setClock(nullptr); }

private:
    std::shared_ptr<ManualClock> m_clock { std::make_shared<ManualClock>(1000) };
};

} // namespace

TEST(ConsoleStatus, PlainLinesOnly)
{
    CapturedOutput output;
    PlainConsoleStatus status(output.fd());
    status.startAnimation();
    status.setText("One");
    status.setText("Two");
    status.stopAnimation();
    status.setText("Done");
    EXPECT_EQ(output.take(), "One\nTwo\nDone\n");
}

TEST(ConsoleStatus, SpinnerBesideTheCurrentStatusUntilTheAnimationStops)
{
    ManualMainClock clock;
    CapturedOutput output;
    {
        TerminalConsoleStatus status(output.fd());
        status.startAnimation();
        status.setText("One");
        // Long enough for two timer frames, / and -, after the | that setText draws at once. The
        // next status goes on from -, so a new text does not restart the spinner.
        RunLoop::main().runFor(0.25);
        status.setText("Two");
        status.stopAnimation();
        RunLoop::main().runFor(1);
        status.setText("Done");
    }
    EXPECT_EQ(output.take(),
        "\r\x1b[K| One\r\x1b[K/ One\r\x1b[K- One\r\x1b[KOne\n"
        "\r\x1b[K- Two\r\x1b[KTwo\n"
        "Done\n");
}

TEST(ConsoleStatus, LogLinesStandAboveTheSpinner)
{
    ManualMainClock clock;
    CapturedOutput output;
    // The log's standard error and the status share the terminal, here a pipe.
    int savedError = ::dup(STDERR_FILENO);
    ASSERT_GE(savedError, 0);
    ASSERT_EQ(::dup2(output.fd(), STDERR_FILENO), STDERR_FILENO);
    {
        TerminalConsoleStatus status(output.fd());
        status.startAnimation();
        status.setText("Working");
        // The spinner's line is erased, the log line written and the spinner drawn again. This
        // message has no newline and the next one has; both end up with exactly one.
        SystemLog::write("Something worth a line");
        // From another thread, as the agent's worker logs.
        std::thread([] { SystemLog::write("Another line\n"); }).join();
        status.setText("Done");
        status.stopAnimation();
        SystemLog::write("After the spinner");
    }
    ::dup2(savedError, STDERR_FILENO);
    ::close(savedError);
    EXPECT_EQ(output.take(),
        "\r\x1b[K| Working"
        "\r\x1b[KSomething worth a line\n\r\x1b[K| Working"
        "\r\x1b[KAnother line\n\r\x1b[K| Working"
        "\r\x1b[KWorking\n\r\x1b[K| Done\r\x1b[KDone\n"
        "After the spinner\n");
}

TEST(ConsoleStatus, AnOpenLineIsEndedWhenTheDisplayGoes)
{
    ManualMainClock clock;
    CapturedOutput output;
    {
        TerminalConsoleStatus status(output.fd());
        status.setText("Before");
        status.startAnimation();
        status.setText("Half");
    }
    // The display is gone by now, so a timer it had left running would fire here and add frames.
    RunLoop::main().runFor(1);
    EXPECT_EQ(output.take(), "Before\n\r\x1b[K| Half\r\x1b[KHalf\n");
}

TEST_F(AgentTest, OnATerminalTheSpinnerStopsAtDone)
{
    useMachine(MachineTree::laptop(1));
    ASSERT_TRUE(oldStore().writeLog(2));
    auto environment = AgentProcess::environment(home.path(), machine->path());
    environment["TERM"] = "xterm";
    ChildProcess agent(MIGRATION_AGENT_PATH, {},
        ChildProcess::Options { .environment = environment, .streams = ChildProcess::Streams::Terminal });
    ASSERT_TRUE(agent.started());
    EXPECT_EQ(agent.wait(), 0);
    auto const& output = agent.output();

    EXPECT_TRUE(std::regex_search(output, std::regex("\r\x1b\\[K[|/\\\\-] Loading old log file\\.\\.\\.")))
        << output;
    // The terminal turns each \n into \r\n. The spinner's last line is replaced by its bare text,
    // and Done follows without a spinner.
    EXPECT_TRUE(output.ends_with("\r\x1b[KLoading old snapshots...\r\nDone\r\n")) << output;
}
