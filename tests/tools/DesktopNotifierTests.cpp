/*
 * Sends notices through DesktopNotifier and checks both ends: what the notification service
 * receives, and what the caller, the terminal and the log see when delivery fails. Each test
 * starts a private bus and points DBUS_SESSION_BUS_ADDRESS at it, or at nothing, before the
 * notifier is made. The log is observed through a sink that is installed around a single call and
 * removed again before the vector it fills goes away. A missing bus or service leaves no trace,
 * while a service that answers with an error leaves one line in the log.
 */
#include "tests/support/MessageBus.h"
#include "tests/support/NotificationService.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TemporaryFolder.h"
#include <gtest/gtest.h>
#include <optional>
#include <platform/base/DBusConnection.h>
#include <platform/base/SystemLog.h>
#include <string>
#include <tools/hud/DesktopNotifier.h>
#include <vector>

using namespace Base;

// quorvel-hud's notices on a private session bus, with a notification
// service of python3-dbusmock's and without one.

namespace {

// The clients connected to the bus now, by their unique names.
size_t clientCount(DBusConnection& connection)
{
    // ListNames is a method of the bus daemon itself, so it works whether or not a notification
    // service is running.
    auto reply = connection.call(DBusMessage::methodCall(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames"));
    // A function that returns a value cannot use ASSERT, so a failed call is recorded here and the
    // count stays 0.
    EXPECT_FALSE(reply.isError()) << reply.error().text();
    size_t count = 0;
    if (!reply.isError()) {
        // The reply mixes unique names such as ":1.4" with well-known ones such as
        // "org.freedesktop.DBus". A connection has one unique name but may own several others, so
        // only names with a colon in front are counted. The caller's own connection is among them.
        for (auto const& name : reply->arguments().front().children())
            count += name.toString().value_or("").starts_with(":") ? 1 : 0;
    }
    return count;
}

} // namespace

TEST(DesktopNotifier, ACriticalNoticeReachesTheNotificationServiceOnceOneIsSent)
{
    NotificationService service;
    ASSERT_TRUE(service.started()) << "could not start the mock notification service";
    ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", service.address());
    auto& observer = service.connection();

    // The observer and the mock service are connected already, so the checks compare with this
    // number and not with fixed ones.
    size_t before = clientCount(observer);
    DesktopNotifier notifier;
    EXPECT_EQ(clientCount(observer), before) << "no connection before the first notice";
    ASSERT_TRUE(notifier.notify("Battery low", "8 %, 25 min remaining"));
    EXPECT_EQ(clientCount(observer), before + 1);
    ASSERT_TRUE(notifier.notify("Battery low", "Battery 1: 5 %, time left not known yet"));
    EXPECT_EQ(clientCount(observer), before + 1) << "one connection for every notice";

    auto calls = service.calls();
    // Has to stop the test on a wrong count, because the loop uses the index of the call to look
    // up its expected body.
    ASSERT_EQ(calls.size(), 2u);
    std::string const bodies[] = { "8 %, 25 min remaining", "Battery 1: 5 %, time left not known yet" };
    for (size_t i = 0; i < calls.size(); ++i) {
        auto const& [method, arguments] = calls[i];
        EXPECT_EQ(method, "Notify");
        // The number of arguments is checked first, as those up to index 7 are read below. They
        // are the application's name, the notice to replace, the icon, the summary, the body, the
        // actions, the hints and the time to show it.
        ASSERT_EQ(arguments.size(), 8u);
        EXPECT_EQ(arguments[0].toString(), "quorvel-hud");
        // 0 replaces no earlier notice, so the second notice does not overwrite the first.
        EXPECT_EQ(arguments[1].toUInt32(), 0u);
        EXPECT_EQ(arguments[2].toString(), "quorvel-hud");
        EXPECT_EQ(arguments[3].toString(), "Battery low");
        EXPECT_EQ(arguments[4].toString(), bodies[i]);
        EXPECT_TRUE(arguments[5].children().empty()) << "no actions";
        // Hints are a dictionary, so the one child is an entry whose own children are the key and
        // the value. The value is wrapped in a variant, which unwrapped() takes off.
        ASSERT_EQ(arguments[6].children().size(), 1u);
        auto const& hint = arguments[6].children().front().children();
        EXPECT_EQ(hint[0].toString(), "urgency");
        EXPECT_EQ(NotificationService::unwrapped(hint[1]).toByte(), 2) << "critical";
        // -1 leaves it to the service how long the notice is shown.
        EXPECT_EQ(arguments[7].toInt32(), -1);
    }
}

// Without a bus, or a service on it, the HUD simply shows no notice: not a
// word on the terminal, nor in the log.
TEST(DesktopNotifier, WithoutABusOrAServiceANoticeIsDroppedSilently)
{
    MessageBus bus;
    ASSERT_TRUE(bus.started()) << "could not start dbus-daemon";
    TemporaryFolder folder;
    struct Case {
        char const* what;
        std::optional<std::string> sessionBus;
        std::optional<std::string> runtimeFolder;
    };
    // The cases cover the two places an address can come from, the variable and the runtime
    // folder, and nullopt stands for a variable that is not set. In the first case the bus is
    // there and only the service is missing.
    Case const cases[] = {
        { "no service on the bus", bus.address(), std::nullopt },
        { "no bus at the address", "unix:path=" + folder.path() + "/no-bus", std::nullopt },
        { "no bus in the runtime folder", std::nullopt, folder.path() },
        { "no session bus at all", std::nullopt, std::nullopt },
    };
    for (auto const& c : cases) {
        ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", c.sessionBus);
        ScopedVariable runtime("XDG_RUNTIME_DIR", c.runtimeFolder);
        DesktopNotifier notifier;
        ::testing::internal::CaptureStderr();
        // The notice is sent twice: here with the log as it is by default, so that anything it
        // printed itself would be caught on standard error, and below with a sink that collects
        // the lines.
        bool shown = notifier.notify("Battery low", "8 %, 25 min remaining");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.what;
        EXPECT_FALSE(shown) << c.what;

        std::vector<std::string> logged;
        SystemLog::setSink([&](std::string_view line) { logged.emplace_back(line); });
        EXPECT_FALSE(notifier.notify("Battery low", "8 %, 25 min remaining")) << c.what;
        // The sink refers to "logged", which ends with this round of the loop, so it must be taken
        // out before then.
        SystemLog::setSink({});
        EXPECT_TRUE(logged.empty()) << c.what << ": " << (logged.empty() ? "" : logged.front());
    }
}

// A service that fails the notice: one line for the system logger, none on
// the terminal.
TEST(DesktopNotifier, AServiceThatFailsTheNoticeIsOneLineInTheLog)
{
    MessageBus bus;
    ASSERT_TRUE(bus.started()) << "could not start dbus-daemon";
    // The three names are the bus name, the object path and the interface that the mock takes on.
    // It has no Notify method until one is added below.
    ASSERT_TRUE(bus.startMock(NotificationService::name,
        { NotificationService::name, NotificationService::path, NotificationService::name }))
        << "could not start the mock service";
    auto connected = DBusConnection::connectToAddress(bus.address());
    ASSERT_FALSE(connected.isError()) << connected.error().text();
    // AddMethod gives the mock a method by its interface, name, input signature, output signature
    // and a piece of Python that is its body. "susssasa{sv}i" describes the eight arguments of
    // Notify, and the body raises an exception, which reaches the notifier as a D-Bus error with
    // the given name.
    auto added = (*connected)
                     ->call(DBusMessage::methodCall(NotificationService::name, NotificationService::path,
                         "org.freedesktop.DBus.Mock", "AddMethod",
                         { DBusValue::string(NotificationService::name), DBusValue::string("Notify"),
                             DBusValue::string("susssasa{sv}i"), DBusValue::string("u"),
                             DBusValue::string("raise dbus.exceptions.DBusException('too many notices', "
                                               "name='org.example.Error.Full')") }));
    ASSERT_FALSE(added.isError()) << added.error().text();

    ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", bus.address());
    DesktopNotifier notifier;
    std::vector<std::string> logged;
    SystemLog::setSink([&](std::string_view line) { logged.emplace_back(line); });
    ::testing::internal::CaptureStderr();
    bool shown = notifier.notify("Battery low", "8 %, 25 min remaining");
    auto printed = ::testing::internal::GetCapturedStderr();
    // Capture and sink both end before the first check, so a failure message is neither swallowed
    // nor collected as a log line.
    SystemLog::setSink({});
    EXPECT_FALSE(shown);
    EXPECT_EQ(printed, "");
    // Stops here when nothing was logged, as front() of an empty vector is undefined.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged.front().find("org.example.Error.Full: too many notices"), std::string::npos)
        << logged.front();
}
