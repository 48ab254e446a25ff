#pragma once

// The desktop's notification service for tests: python3-dbusmock's
// notification daemon on a private session bus of its own, and the calls it
// has had, as the mock recorded them. Stopped when the object goes.

#include "tests/support/MessageBus.h"
#include <chrono>
#include <memory>
#include <platform/base/DBusConnection.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class NotificationService {
public:
    static constexpr char const* name = "org.freedesktop.Notifications";
    static constexpr char const* path = "/org/freedesktop/Notifications";

    NotificationService()
    {
        if (!m_bus.started() || !m_bus.startMock(name, { "--template", "notification_daemon" }))
            return;
        auto connected = Base::DBusConnection::connectToAddress(m_bus.address());
        if (!connected.isError())
            m_connection = std::move(*connected);
    }

    bool started() const { return m_connection != nullptr; }
    // The session bus's address, for DBUS_SESSION_BUS_ADDRESS.
    std::string const& address() const { return m_bus.address(); }
    // A connection of the test's own to the bus.
    Base::DBusConnection& connection() { return *m_connection; }

    struct Call {
        std::string method;
        // Each argument as it was sent, out of the variant the mock keeps it in.
        std::vector<Base::DBusValue> arguments;
    };

    std::vector<Call> calls()
    {
        std::vector<Call> calls;
        auto reply = m_connection->call(
            Base::DBusMessage::methodCall(name, path, "org.freedesktop.DBus.Mock", "GetCalls"));
        if (reply.isError() || reply->signature() != "a(tsav)")
            return calls;
        for (auto const& call : reply->arguments().front().children()) {
            Call recorded { std::string(call.children()[1].toString().value_or("")), {} };
            for (auto const& argument : call.children()[2].children())
                recorded.arguments.push_back(unwrapped(argument));
            calls.push_back(std::move(recorded));
        }
        return calls;
    }

    // Waits until the service has had `count` calls at least, and answers
    // them. The limit only keeps a broken client from hanging the test.
    std::vector<Call> waitForCalls(size_t count)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        auto had = calls();
        while (had.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            had = calls();
        }
        return had;
    }

    static Base::DBusValue const& unwrapped(Base::DBusValue const& value)
    {
        return value.typeSignature() == "v" ? value.children().front() : value;
    }

private:
    MessageBus m_bus;
    std::unique_ptr<Base::DBusConnection> m_connection;
};
