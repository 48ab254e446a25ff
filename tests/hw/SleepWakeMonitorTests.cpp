/*
 * Emits login manager signals from a mock and checks which workspace notifications reach an
 * observer and in what order, then takes a delay inhibitor. The monitor is reached through static
 * calls, so each test pairs ensureStarted with stop. The second test points the bus address at a
 * path that does not exist and expects no inhibitor.
 */
#include "../support/LogindMock.h"
#include <gtest/gtest.h>
#include <platform/base/NotificationCenter.h>
#include <platform/base/RunLoop.h>
#include <platform/hw/SleepWakeMonitor.h>
#include <unistd.h>

using namespace Base;
using namespace HW;

TEST(SleepWakeMonitor, LoginManagerSignalsBecomeWorkspaceNotifications)
{
    LogindMock logind;
    ASSERT_TRUE(logind.isReady()) << "could not start the mock login manager";
    SleepWakeMonitor::ensureStarted();
    std::vector<std::string> received;
    int observer = 0;
    NotificationCenter::workspaceCenter().addObserver(&observer, "", nullptr, [&](Notification const& n) {
        received.push_back(n.name);
        // Ends the run at the third notification; with fewer, the loop runs out its 10 seconds and
        // the comparison below fails.
        if (received.size() == 3)
            RunLoop::current().stop();
    });
    ASSERT_TRUE(logind.emit("PrepareForSleep", true));
    // A shutdown signal carrying false has no notification, so four signals give three.
    ASSERT_TRUE(logind.emit("PrepareForShutdown", false));
    ASSERT_TRUE(logind.emit("PrepareForSleep", false));
    ASSERT_TRUE(logind.emit("PrepareForShutdown", true));
    RunLoop::main().runFor(10);
    EXPECT_EQ(received,
        (std::vector<std::string> { "NSWorkspaceWillSleepNotification", "NSWorkspaceDidWakeNotification",
            "NSWorkspaceWillPowerOffNotification" }));

    // The inhibitor is a file descriptor that the caller owns and must close.
    auto inhibitor = SleepWakeMonitor::takeDelayInhibitor("quorvel test", "saving");
    ASSERT_TRUE(inhibitor);
    ::close(*inhibitor);

    NotificationCenter::workspaceCenter().removeObserver(&observer);
    SleepWakeMonitor::stop();
}

TEST(SleepWakeMonitor, WithoutASystemBusNothingArrives)
{
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    SleepWakeMonitor::ensureStarted();
    EXPECT_FALSE(SleepWakeMonitor::takeDelayInhibitor("quorvel test", "saving"));
    SleepWakeMonitor::stop();
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}
