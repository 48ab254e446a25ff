#include "SleepWakeMonitor.h"
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <mutex>
#include <platform/base/NotificationCenter.h>
#include <platform/base/RunLoop.h>
#include <platform/base/SystemLog.h>

using namespace Base;

namespace HW {

namespace {

constexpr char const* loginManagerName = "org.freedesktop.login1";
constexpr char const* loginManagerPath = "/org/freedesktop/login1";
constexpr char const* loginManagerInterface = "org.freedesktop.login1.Manager";

// Touched only on the main thread.
struct Subscription {
    GDBusConnection* connection { nullptr };
    guint sleepSignal { 0 };
    guint shutdownSignal { 0 };
};
Subscription subscription;

std::mutex stateMutex;
bool started = false;

void post(std::string_view name)
{
    NotificationCenter::workspaceCenter().post(std::string(name), nullptr);
}

void onSignal(GDBusConnection*, char const*, char const*, char const*, char const* signal,
    GVariant* parameters, gpointer)
{
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)")))
        return;
    gboolean starting = FALSE;
    g_variant_get(parameters, "(b)", &starting);
    std::string_view name = signal;
    if (name == "PrepareForSleep")
        post(starting ? SleepWakeMonitor::willSleepNotification : SleepWakeMonitor::didWakeNotification);
    else if (name == "PrepareForShutdown" && starting)
        post(SleepWakeMonitor::willPowerOffNotification);
}

GDBusConnection* systemBus()
{
    // A connection of our own rather than the process-wide shared one, so
    // that it follows the bus address in force now.
    GError* error = nullptr;
    GDBusConnection* connection = nullptr;
    if (gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error)) {
        connection = g_dbus_connection_new_for_address_sync(address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_free(address);
    }
    if (!connection) {
        SystemLog::write(std::string("No system bus; sleep and wake will not be recorded: ")
            + (error ? error->message : "unknown error"));
        g_clear_error(&error);
    }
    return connection;
}

void subscribeOnMainThread()
{
    if (subscription.connection)
        return;
    subscription.connection = systemBus();
    if (!subscription.connection)
        return;
    // The callbacks arrive on the main context, the one current here.
    for (auto* signal : { "PrepareForSleep", "PrepareForShutdown" }) {
        guint id = g_dbus_connection_signal_subscribe(subscription.connection, loginManagerName,
            loginManagerInterface, signal, loginManagerPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onSignal,
            nullptr, nullptr);
        (std::string_view(signal) == "PrepareForSleep" ? subscription.sleepSignal
                                                       : subscription.shutdownSignal)
            = id;
    }
    // The bus learns of the subscriptions in messages that go out in order;
    // once a call made after them is answered, the bus routes every later
    // signal to us. Without the wait, a signal sent right after start could
    // arrive at the bus before the subscription and be lost.
    if (GVariant* reply = g_dbus_connection_call_sync(subscription.connection, "org.freedesktop.DBus",
            "/org/freedesktop/DBus", "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr))
        g_variant_unref(reply);
}

void unsubscribeOnMainThread()
{
    if (!subscription.connection)
        return;
    g_dbus_connection_signal_unsubscribe(subscription.connection, subscription.sleepSignal);
    g_dbus_connection_signal_unsubscribe(subscription.connection, subscription.shutdownSignal);
    g_dbus_connection_close_sync(subscription.connection, nullptr, nullptr);
    g_object_unref(subscription.connection);
    subscription = {};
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
    GDBusConnection* connection = systemBus();
    if (!connection)
        return std::nullopt;
    GUnixFDList* descriptors = nullptr;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(connection, loginManagerName,
        loginManagerPath, loginManagerInterface, "Inhibit",
        g_variant_new("(ssss)", "sleep:shutdown", who.c_str(), why.c_str(), "delay"), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &descriptors, nullptr, &error);
    g_object_unref(connection);
    if (!reply) {
        SystemLog::write(std::string("Could not delay sleep: ") + (error ? error->message : "unknown error"));
        g_clear_error(&error);
        return std::nullopt;
    }
    gint32 handle = -1;
    g_variant_get(reply, "(h)", &handle);
    g_variant_unref(reply);
    int fd = descriptors ? g_unix_fd_list_get(descriptors, handle, nullptr) : -1;
    if (descriptors)
        g_object_unref(descriptors);
    if (fd < 0)
        return std::nullopt;
    return fd;
}

} // namespace HW
