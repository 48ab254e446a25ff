#pragma once

// A private system bus with a mock login manager on it, for tests of sleep,
// wake and power-off handling: a dbus-daemon of our own, and the standard
// D-Bus mock's "logind" template serving org.freedesktop.login1 there. The
// bus address is put into DBUS_SYSTEM_BUS_ADDRESS for this process.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

class LogindMock {
public:
    LogindMock()
    {
        int out[2];
        if (::pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char const* daemonArguments[]
            = { "dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr };
        if (posix_spawnp(
                &m_daemon, "dbus-daemon", &actions, nullptr, const_cast<char**>(daemonArguments), environ)
            != 0)
            m_daemon = 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string address;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            address += c;
        ::close(out[0]);
        if (!m_daemon || address.empty())
            return;
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);

        char const* mockArguments[]
            = { "/usr/bin/python3", "-m", "dbusmock", "--template", "logind", "--system", nullptr };
        if (posix_spawn(
                &m_mock, "/usr/bin/python3", nullptr, nullptr, const_cast<char**>(mockArguments), environ)
            != 0) {
            m_mock = 0;
            return;
        }
        m_connection = g_dbus_connection_new_for_address_sync(address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        for (int i = 0; i < 200 && m_connection && !hasOwner(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m_ready = m_connection && hasOwner();
    }

    ~LogindMock()
    {
        if (m_connection)
            g_object_unref(m_connection);
        for (pid_t pid : { m_mock, m_daemon }) {
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        }
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }

    bool isReady() const { return m_ready; }

    // Makes the mock login manager emit PrepareForSleep or PrepareForShutdown.
    bool emit(char const* signal, bool value)
    {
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
        if (!reply)
            return false;
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
        return owned;
    }

    pid_t m_daemon { 0 };
    pid_t m_mock { 0 };
    GDBusConnection* m_connection { nullptr };
    bool m_ready { false };
};
