#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace HW {

// Feeds the workspace notification centre from the login manager on the
// system bus: PrepareForSleep(true) posts willSleepNotification,
// PrepareForSleep(false) didWakeNotification and PrepareForShutdown(true)
// willPowerOffNotification, each on the main thread's run loop. Without a
// system bus the machine simply gets no such notifications (one log line).
// Any thread may start it; the subscription lives on the main thread.
class SleepWakeMonitor {
public:
    static constexpr std::string_view willSleepNotification = "NSWorkspaceWillSleepNotification";
    static constexpr std::string_view didWakeNotification = "NSWorkspaceDidWakeNotification";
    static constexpr std::string_view willPowerOffNotification = "NSWorkspaceWillPowerOffNotification";

    // Connects once; later calls do nothing.
    static void ensureStarted();
    // Drops the connection, so that a test can start again on another bus.
    static void stop();

    // Takes a "delay" inhibitor lock for sleep and shutdown, so that work
    // can finish before the machine sleeps: the lock holds while the
    // returned descriptor is open. Nothing without a login manager.
    static std::optional<int> takeDelayInhibitor(std::string const& who, std::string const& why);
};

} // namespace HW
