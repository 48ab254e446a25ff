#include "DesktopNotifier.h"
#include <platform/base/DBusConnection.h>
#include <platform/base/SystemLog.h>

using namespace Base;

namespace {

constexpr char const* service = "org.freedesktop.Notifications";
constexpr char const* path = "/org/freedesktop/Notifications";
constexpr char const* applicationName = "quorvel-hud";
constexpr uint8_t criticalUrgency = 2;
// The service's own choice of how long a notice stays; a critical one stays.
constexpr int32_t serviceTimeout = -1;

// No service runs, and the bus knows of none it could start (or fails to).
bool isNoService(Error const& error)
{
    for (char const* name : { "org.freedesktop.DBus.Error.ServiceUnknown",
             "org.freedesktop.DBus.Error.NameHasNoOwner", "org.freedesktop.DBus.Error.Spawn." }) {
        if (error.message().starts_with(name))
            return true;
    }
    return false;
}

} // namespace

DesktopNotifier::DesktopNotifier(std::chrono::milliseconds timeout)
    : m_timeout(timeout)
{ }

DesktopNotifier::~DesktopNotifier() = default;

bool DesktopNotifier::notify(std::string const& summary, std::string const& body)
{
    if (!m_connection || !m_connection->isConnected()) {
        m_connection.reset();
        auto connected = DBusConnection::connect(DBusConnection::Bus::Session);
        if (connected.isError())
            return false;
        m_connection = std::move(connected).value();
    }
    // A service that is not running yet may be started by the bus for the
    // call, so the call itself finds out whether there is one.
    auto call = DBusMessage::methodCall(service, path, service, "Notify",
        { DBusValue::string(applicationName), DBusValue::uint32(0), DBusValue::string(applicationName),
            DBusValue::string(summary), DBusValue::string(body), DBusValue::strings({}),
            DBusValue::dictionary("s", "v",
                { { DBusValue::string("urgency"), DBusValue::variant(DBusValue::byte(criticalUrgency)) } }),
            DBusValue::int32(serviceTimeout) });
    auto reply = m_connection->call(std::move(call), m_timeout);
    if (reply.isError()) {
        if (!isNoService(reply.error()))
            SystemLog::writeToLoggerOnly("a notice was not shown: " + reply.error().text());
        return false;
    }
    return reply->signature() == "u";
}
