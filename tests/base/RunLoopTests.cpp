/*
 * Drives the run loop through timers, work queued from threads, file descriptors and signals. The
 * fixture's tests put a manual clock starting at 1000 on the current thread's loop, so runFor
 * advances simulated time and firing times can be compared exactly. The remaining tests use real
 * time, where runFor(5) is only an upper limit because a callback stops the loop earlier. The loop
 * is shared between tests, so each one ends its timers and watches before its locals go away.
 */
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <platform/base/RunLoop.h>
#include <thread>
#include <unistd.h>

using namespace Base;

namespace {

class RunLoopTest : public ::testing::Test {
protected:
    void SetUp() override { RunLoop::current().setClock(clock); }
    // The loop outlives the fixture, so the manual clock has to be taken off again for the tests
    // that depend on real time.
    void TearDown() override { RunLoop::current().setClock(nullptr); }

    std::shared_ptr<ManualClock> clock { std::make_shared<ManualClock>(1000) };
};

} // namespace

TEST_F(RunLoopTest, RepeatingTimerFiresEachIntervalOnAManualClock)
{
    std::vector<double> firings;
    auto timer = Timer::scheduledTimer(60, Repeats::Yes, [&](Timer&) { firings.push_back(clock->now()); });
    RunLoop::current().runFor(59);
    EXPECT_TRUE(firings.empty());
    RunLoop::current().runFor(1);
    EXPECT_EQ(firings, std::vector<double> { 1060 });
    // This run goes from 1060 to 1185, which covers the deadlines 1120 and 1180 but not 1240.
    RunLoop::current().runFor(125);
    EXPECT_EQ(firings, (std::vector<double> { 1060, 1120, 1180 }));
    timer->invalidate();
    RunLoop::current().runFor(600);
    EXPECT_EQ(firings.size(), 3u);
    EXPECT_EQ(RunLoop::current().scheduledTimerCount(), 0u);
}

TEST_F(RunLoopTest, OneShotTimersFireOnceInDeadlineOrder)
{
    std::string order;
    auto late = Timer::scheduledTimer(20, Repeats::No, [&](Timer&) { order += "late "; });
    auto early = Timer::scheduledTimer(10, Repeats::No, [&](Timer&) { order += "early "; });
    // It shares the deadline 1010 with early, and such ties fire in the order of scheduling.
    auto same = Timer::scheduledTimer(10, Repeats::No, [&](Timer&) { order += "same "; });
    RunLoop::current().runFor(100);
    EXPECT_EQ(order, "early same late ");
    EXPECT_FALSE(early->isValid());
}

// Timers due close together share one wake-up when their tolerances allow:
// the earlier waits for the later, never longer than its tolerance, and
// none fires before its time.
TEST_F(RunLoopTest, TimersWithinTheirTolerancesFireTogether)
{
    struct Timing {
        double interval;
        double tolerance;
        double firesAt;
    };
    // In the second case the first timer may wait until 1033, so it joins the one due at 1031. In
    // the third it may wait only until 1030.5 and fires alone. In the fourth the timer at 31 has
    // no tolerance and fixes the wake-up at 1031, too soon for the one due at 1032.5. The last
    // shows a negative tolerance acting like zero.
    std::vector<std::vector<Timing>> cases {
        { { 30, 3, 1030 } },
        { { 30, 3, 1031 }, { 31, 3, 1031 } },
        { { 30, 0.5, 1030 }, { 31, 3, 1031 } },
        { { 30, 3, 1031 }, { 31, 0, 1031 }, { 32.5, 3, 1032.5 } },
        { { 30, -1, 1030 }, { 30.2, 0, 1030.2 } },
    };
    for (auto const& timings : cases) {
        std::vector<double> firings(timings.size(), 0);
        std::vector<std::shared_ptr<Timer>> timers;
        for (size_t i = 0; i < timings.size(); ++i) {
            // The index is captured by value because the actions run after this loop has ended.
            timers.push_back(Timer::scheduledTimer(
                timings[i].interval, Repeats::No, [&, i](Timer&) { firings[i] = clock->now(); }));
            timers.back()->setTolerance(timings[i].tolerance);
        }
        RunLoop::current().runFor(40);
        for (size_t i = 0; i < timings.size(); ++i)
            EXPECT_DOUBLE_EQ(firings[i], timings[i].firesAt)
                << "case of " << timings.size() << ", timer " << i;
        // The run left the clock at 1040; the expected times of the next case count from 1000
        // again.
        clock->setNow(1000);
    }
}

TEST_F(RunLoopTest, ActionMayInvalidateItsOwnTimerAndDropTheLastHandle)
{
    int count = 0;
    std::shared_ptr<Timer> handle;
    // The action resets the test's only handle while it is itself running, so the loop must cope
    // with losing that reference in mid-call. Ten intervals fit into the run, but the count stays
    // at 3.
    handle = Timer::scheduledTimer(1, Repeats::Yes, [&](Timer& timer) {
        if (++count == 3) {
            timer.invalidate();
            handle.reset();
        }
    });
    RunLoop::current().runFor(10);
    EXPECT_EQ(count, 3);
}

TEST_F(RunLoopTest, StopEndsRunUntil)
{
    int count = 0;
    auto timer = Timer::scheduledTimer(1, Repeats::Yes, [&](Timer&) {
        if (++count == 2)
            RunLoop::current().stop();
    });
    RunLoop::current().runFor(100);
    EXPECT_EQ(count, 2);
    // Stopping at the second firing leaves the clock there instead of moving it on to 1100.
    EXPECT_EQ(clock->now(), 1002);
    timer->invalidate();
}

TEST(RunLoop, RealClockTimerAndWorkFromAnotherThread)
{
    auto& main = RunLoop::main();
    ASSERT_EQ(&main, &RunLoop::current());
    std::vector<int> order;
    std::thread worker([] {
        EXPECT_FALSE(RunLoop::isMainThread());
        EXPECT_NE(&RunLoop::current(), &RunLoop::main());
        for (int i = 0; i < 3; ++i)
            RunLoop::performOnMainThread([i] { (void)i; });
    });
    // Joining first puts the worker's three empty tasks in the queue ahead of those below.
    worker.join();
    for (int i = 0; i < 3; ++i)
        RunLoop::performOnMainThread([&order, i] { order.push_back(i); });
    bool fired = false;
    // The queued tasks must have run by the time this timer stops the loop, or order would be
    // incomplete.
    auto timer = Timer::scheduledTimer(0.02, Repeats::No, [&](Timer&) {
        fired = true;
        RunLoop::current().stop();
    });
    main.runFor(5);
    EXPECT_TRUE(fired);
    EXPECT_EQ(order, (std::vector<int> { 0, 1, 2 }));
}

TEST(RunLoop, WatchesFileDescriptors)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string received;
    auto watch = RunLoop::current().watchFileDescriptor(fds[0], RunLoop::FileCondition::Readable, [&] {
        char buffer[16];
        auto n = ::read(fds[0], buffer, sizeof buffer);
        // A failed read returns -1, which is clamped to 0 so that it doesn't turn into a huge
        // length.
        received.append(buffer, size_t(std::max<ssize_t>(n, 0)));
        RunLoop::current().stop();
        return true;
    });
    ASSERT_EQ(::write(fds[1], "ping", 4), 4);
    RunLoop::current().runFor(5);
    EXPECT_EQ(received, "ping");
    // The watch ends before its descriptor is closed, so the loop isn't left watching a number the
    // system may reuse.
    watch.reset();
    ::close(fds[0]);
    ::close(fds[1]);
}

// A callback may end its own watch and others that are ready in the same
// iteration; the ended ones are not called.
TEST(RunLoop, AWatchMayEndItselfAndOthersFromItsCallback)
{
    int first[2];
    int second[2];
    ASSERT_EQ(::pipe(first), 0);
    ASSERT_EQ(::pipe(second), 0);
    std::unique_ptr<RunLoop::FileWatch> watches[2];
    int calls[2] {};
    for (int i = 0; i < 2; ++i) {
        int fd = i == 0 ? first[0] : second[0];
        watches[i] = RunLoop::current().watchFileDescriptor(fd, RunLoop::FileCondition::Readable, [&, i] {
            // Counting comes before the resets, because i is stored in the callback whose watch is
            // about to end.
            ++calls[i];
            watches[0].reset();
            watches[1].reset();
            return true;
        });
    }
    ASSERT_EQ(::write(first[1], "a", 1), 1);
    ASSERT_EQ(::write(second[1], "b", 1), 1);
    RunLoop::current().runPending();
    // The bytes are never read, so both pipes stay readable and a watch that survived would be
    // called in this second pass.
    RunLoop::current().runPending();
    // Either watch may be served first, so only the sum is fixed.
    EXPECT_EQ(calls[0] + calls[1], 1);
    for (int fd : { first[0], first[1], second[0], second[1] })
        ::close(fd);
}

// A signal's action runs on the main loop, not in the handler; the action
// the signal had comes back when the watch ends.
TEST(RunLoop, SignalsReachTheMainLoopAndTheirOldActionComesBack)
{
    ASSERT_TRUE(RunLoop::isMainThread());
    int received = 0;
    auto watch = RunLoop::watchSignal(SIGUSR2, [&] { ++received; });
    ASSERT_TRUE(watch);
    ASSERT_EQ(::raise(SIGUSR2), 0);
    // The handler has already run when raise returns, so a count of 0 shows that the action waits
    // for the loop.
    EXPECT_EQ(received, 0);
    RunLoop::main().runPending();
    EXPECT_EQ(received, 1);
    watch.reset();
    struct sigaction now { };
    // With a null new action, sigaction only reports the current one. Expecting SIG_DFL presumes
    // that SIGUSR2 had its default action before the watch began.
    ASSERT_EQ(::sigaction(SIGUSR2, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}
