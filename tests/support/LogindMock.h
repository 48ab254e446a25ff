/*
 * Brings up a bus, then a mock service on it, then a client connection of the test's own. Each
 * step depends on the one before, so the constructor stops at the first that fails and isReady()
 * stays false. The connection serves both to poll for the service's name and to carry emit()'s
 * requests to the mock. Teardown runs in the reverse order.
 */
#pragma once

// A private system bus with a mock login manager on it, for tests of sleep,
// wake and power-off handling: a dbus-daemon of our own, and the standard
// D-Bus mock's "logind" template serving org.freedesktop.login1 there. The
// bus address is put into DBUS_SYSTEM_BUS_ADDRESS for this process.

#include "tests/support/ChildProcess.h"
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <gio/gio.h>
#include <memory>
#include <string>
#include <thread>

class LogindMock {
public:
    LogindMock()
    {
        m_daemon = std::make_unique<ChildProcess>("dbus-daemon",
            std::vector<std::string> { "--session", "--nofork", "--print-address=1" },
            ChildProcess::Options { .stopSignal = SIGTERM });
        m_daemon->waitForLine("");
        // The daemon prints its address as its first line; if it never started, the output is
        // empty and so is the address.
        auto const& output = m_daemon->output();
        std::string address = output.substr(0, output.find('\n'));
        if (address.empty())
            return;
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);

        // ChildProcess copies this process's environment when it spawns, so the address must be
        // set before this for --system to find the private bus.
        m_mock = std::make_unique<ChildProcess>("/usr/bin/python3",
            std::vector<std::string> { "-m", "dbusmock", "--template", "logind", "--system" },
            ChildProcess::Options { .streams = ChildProcess::Streams::Inherited, .stopSignal = SIGTERM });
        if (!m_mock->started())
            return;
        m_connection = g_dbus_connection_new_for_address_sync(address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        // Sleeps at most 200 × 50 ms, 10 s in all, while Python starts and claims the name.
        for (int i = 0; i < 200 && m_connection && !hasOwner(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m_ready = m_connection && hasOwner();
    }

    ~LogindMock()
    {
        if (m_connection)
            g_object_unref(m_connection);
        m_mock.reset();
        m_daemon.reset();
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }

    bool isReady() const { return m_ready; }

    // Makes the mock login manager emit PrepareForSleep or PrepareForShutdown.
    bool emit(char const* signal, bool value)
    {
        // Needs isReady(), as the connection is used unchecked. For true the mock gets signature
        // "b" and an array holding one boxed boolean; the call consumes the builder.
        GVariantBuilder arguments;
        g_variant_builder_init(&arguments, G_VARIANT_TYPE("av"));
        g_variant_builder_add(&arguments, "v", g_variant_new_boolean(value));
        GVariant* reply = g_dbus_connection_call_sync(m_connection, "org.freedesktop.login1",
            "/org/freedesktop/login1", "org.freedesktop.DBus.Mock", "EmitSignal",
            g_variant_new("(sssav)", "org.freedesktop.login1.Manager", signal, "b", &arguments), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!reply)
            return false;
        g_variant_unref(reply);
        return true;
    }

private:
    bool hasOwner()
    {
        GVariant* reply
            = g_dbus_connection_call_sync(m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", "org.freedesktop.login1"),
                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
        // An error or timeout counts as not owned, so the constructor's loop tries again.
        if (!reply)
            return false;
        // "b" writes a gboolean, which is int-sized, so a C++ bool would be too small here.
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
        return owned;
    }

    std::unique_ptr<ChildProcess> m_daemon;
    std::unique_ptr<ChildProcess> m_mock;
    GDBusConnection* m_connection { nullptr };
    bool m_ready { false };
};
