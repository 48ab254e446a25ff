#include "SleepWakeMonitor.h"
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <platform/base/DBusConnection.h>
#include <platform/base/NotificationCenter.h>
#include <platform/base/RunLoop.h>
#include <platform/base/SystemLog.h>

using namespace Base;

namespace HW {

namespace {

constexpr char const* loginManagerName = "org.freedesktop.login1";
constexpr char const* loginManagerPath = "/org/freedesktop/login1";
constexpr char const* loginManagerInterface = "org.freedesktop.login1.Manager";
constexpr auto callTimeout = std::chrono::seconds(5);

// Touched only on the main thread.
std::unique_ptr<DBusConnection> subscription;

std::mutex stateMutex;
bool started = false;

void post(std::string_view name)
{
    NotificationCenter::workspaceCenter().post(std::string(name), nullptr);
}

void onSignal(DBusMessage const& signal)
{
    if (signal.signature() != "b")
        return;
    bool starting = *signal.arguments().front().toBool();
    if (signal.member() == "PrepareForSleep")
        post(starting ? SleepWakeMonitor::willSleepNotification : SleepWakeMonitor::didWakeNotification);
    else if (signal.member() == "PrepareForShutdown" && starting)
        post(SleepWakeMonitor::willPowerOffNotification);
}

std::unique_ptr<DBusConnection> systemBus()
{
    // A connection of our own rather than a process-wide shared one, so
    // that it follows the bus address in force now.
    auto connection = DBusConnection::connect(DBusConnection::Bus::System);
    if (connection.isError()) {
        // Said once: the sleep records and the delay lock miss the same bus.
        static std::atomic<bool> told { false };
        if (!told.exchange(true))
            SystemLog::write(
                "No system bus; sleep and wake will not be recorded: " + connection.error().text());
        return nullptr;
    }
    return std::move(*connection);
}

void subscribeOnMainThread()
{
    if (subscription)
        return;
    subscription = systemBus();
    if (!subscription)
        return;
    // Each subscription is in force when subscribe() returns, so a signal
    // sent right after start is not lost. The handlers run on the main
    // thread's run loop, the one current here.
    for (auto* signal : { "PrepareForSleep", "PrepareForShutdown" })
        (void)subscription->subscribe(
            { loginManagerName, loginManagerInterface, signal, loginManagerPath }, onSignal);
}

void unsubscribeOnMainThread()
{
    subscription.reset();
}

} // namespace

void SleepWakeMonitor::ensureStarted()
{
    {
        std::lock_guard lock(stateMutex);
        if (started)
            return;
        started = true;
    }
    if (RunLoop::isMainThread())
        subscribeOnMainThread();
    else
        RunLoop::performOnMainThread(subscribeOnMainThread);
}

void SleepWakeMonitor::stop()
{
    {
        std::lock_guard lock(stateMutex);
        started = false;
    }
    if (RunLoop::isMainThread())
        unsubscribeOnMainThread();
    else
        RunLoop::performOnMainThread(unsubscribeOnMainThread);
}

std::optional<int> SleepWakeMonitor::takeDelayInhibitor(std::string const& who, std::string const& why)
{
    auto connection = systemBus();
    if (!connection)
        return std::nullopt;
    auto reply = connection->call(
        DBusMessage::methodCall(loginManagerName, loginManagerPath, loginManagerInterface, "Inhibit",
            { DBusValue::string("sleep:shutdown"), DBusValue::string(who), DBusValue::string(why),
                DBusValue::string("delay") }),
        callTimeout);
    if (reply.isError()) {
        SystemLog::write("Could not delay sleep: " + reply.error().text());
        return std::nullopt;
    }
    if (reply->signature() != "h") {
        SystemLog::write("Could not delay sleep: the login manager answered Inhibit with ("
            + reply->signature() + "), not (h)");
        return std::nullopt;
    }
    auto descriptor = reply->takeFileDescriptor(*reply->arguments().front().toUnixFdIndex());
    if (descriptor.isError())
        return std::nullopt;
    return descriptor->release();
}

} // namespace HW
