#pragma once

// A private message bus for tests: a dbus-daemon of our own with the
// session bus's rules, listening on the address given (by default
// unix:path= a socket in a temporary folder of its own), stopped when the
// object goes. Mocks started on it
// with startMock() run python3-dbusmock, and the bus waits until their name
// is owned; each is stopped before the bus.

#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryFolder.h"
#include <chrono>
#include <csignal>
#include <memory>
#include <platform/base/DBusConnection.h>
#include <string>
#include <thread>
#include <vector>

class MessageBus {
public:
    explicit MessageBus(std::string const& listenAddress = {})
    {
        std::vector<std::string> arguments { "--session", "--nofork", "--print-address=1",
            "--address="
                + (listenAddress.empty() ? "unix:path=" + m_folder.path() + "/bus" : listenAddress) };
        m_daemon = std::make_unique<ChildProcess>(
            "dbus-daemon", arguments, ChildProcess::Options { .stopSignal = SIGTERM });
        m_daemon->waitForLine("");
        auto const& output = m_daemon->output();
        m_address = output.substr(0, output.find('\n'));
    }

    ~MessageBus()
    {
        m_mocks.clear();
        m_daemon.reset();
    }

    MessageBus(MessageBus const&) = delete;
    MessageBus& operator=(MessageBus const&) = delete;

    bool started() const { return !m_address.empty(); }
    std::string const& address() const { return m_address; }

    // Starts python3-dbusmock with the arguments (a template, or a name, a
    // path and an interface) and waits until `name` is owned; false when it
    // never is.
    bool startMock(std::string const& name, std::vector<std::string> const& arguments)
    {
        std::vector<std::string> words { "-m", "dbusmock", "--session" };
        words.insert(words.end(), arguments.begin(), arguments.end());
        m_mocks.push_back(std::make_unique<ChildProcess>("/usr/bin/python3", words,
            ChildProcess::Options { .environment = { { "DBUS_SESSION_BUS_ADDRESS", m_address } },
                .streams = ChildProcess::Streams::Discarded,
                .stopSignal = SIGTERM }));
        auto connection = Base::DBusConnection::connectToAddress(m_address);
        if (connection.isError())
            return false;
        // Python takes a while to start; the limit only keeps a broken mock
        // from hanging the test.
        for (int i = 0; i < 400; ++i) {
            auto owned = (*connection)->nameHasOwner(name);
            if (!owned.isError() && *owned)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Stops the daemon now, as when the bus goes away under its clients.
    void stop()
    {
        m_mocks.clear();
        m_daemon.reset();
    }

private:
    TemporaryFolder m_folder;
    std::unique_ptr<ChildProcess> m_daemon;
    std::vector<std::unique_ptr<ChildProcess>> m_mocks;
    std::string m_address;
};
