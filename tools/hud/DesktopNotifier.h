#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace Base {
class DBusConnection;
}

// Shows notices through the desktop's notification service: Notify of
// org.freedesktop.Notifications on the session bus, as critical notices
// that stay until the user dismisses them. Connects when the first notice
// is sent, and again after the bus went away. Where there is no session
// bus or no such service a notice is dropped without a word, as a HUD
// without notices still does its work; any other failure of the service
// is one line for the system logger, never the terminal. A call waits for
// the service no longer than the timeout. Main thread.
class DesktopNotifier {
public:
    static constexpr std::chrono::milliseconds defaultTimeout { 2000 };

    explicit DesktopNotifier(std::chrono::milliseconds timeout = defaultTimeout);
    ~DesktopNotifier();
    DesktopNotifier(DesktopNotifier const&) = delete;
    DesktopNotifier& operator=(DesktopNotifier const&) = delete;

    // True when a service took the notice.
    bool notify(std::string const& summary, std::string const& body);

private:
    std::chrono::milliseconds m_timeout { defaultTimeout };
    std::unique_ptr<Base::DBusConnection> m_connection;
};
