#pragma once

#include "DBusMessage.h"
#include "Error.h"
#include "FileDescriptor.h"
#include "RunLoop.h"
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Base {

// A client's connection to a D-Bus message bus, the system's or the
// session's, over its Unix socket: method calls that wait for their reply,
// and signals to subscribe to. Unix file descriptors travel both ways.
//
// Threads: a connection belongs to the thread that made it and is used on
// that thread only. Its signals are handled on that thread's run loop; a
// call waits for its reply without running the loop, and signals that
// arrive meanwhile wait for the loop.
//
// Failure: connecting answers an Error naming the address and the reason;
// a call answers an Error for an error reply ("org.freedesktop.DBus.Error.
// ServiceUnknown: ..."), for a reply that did not come in time (ETIMEDOUT)
// and on a lost connection (ENOTCONN). When the bus goes away the
// connection says so once in the system log and fails every later call.
// Whatever comes from the bus is checked before it is used; a message that
// breaks the protocol ends the connection as a lost one.
class DBusConnection {
public:
    enum class Bus : uint8_t {
        // DBUS_SYSTEM_BUS_ADDRESS, or unix:path=/run/dbus/system_bus_socket.
        System,
        // DBUS_SESSION_BUS_ADDRESS, or unix:path=$XDG_RUNTIME_DIR/bus.
        Session,
    };

    static ErrorOr<std::unique_ptr<DBusConnection>> connect(Bus);
    // A bus address: unix:path=FILE or unix:abstract=NAME, or several
    // separated by ';', tried in order.
    static ErrorOr<std::unique_ptr<DBusConnection>> connectToAddress(std::string const& address);

    ~DBusConnection();
    DBusConnection(DBusConnection const&) = delete;
    DBusConnection& operator=(DBusConnection const&) = delete;

    // The name the bus gave this connection (":1.42").
    std::string const& uniqueName() const { return m_uniqueName; }
    bool isConnected() const { return m_socket.isValid(); }

    static constexpr std::chrono::milliseconds defaultTimeout { 25000 };

    // Sends a method call and waits for its return, which it answers; an
    // error reply becomes an Error.
    ErrorOr<DBusMessage> call(DBusMessage, std::chrono::milliseconds timeout = defaultTimeout);
    // Sends a message without waiting for anything (a signal, or a call
    // whose reply is not wanted).
    ErrorOr<void> send(DBusMessage);
    // Whether some connection owns the name on the bus now.
    ErrorOr<bool> nameHasOwner(std::string const& name);

    // Which signals a subscription wants; an empty field matches anything.
    // A well-known sender name matches the signals of whichever connection
    // owns it at the time.
    struct SignalRule {
        std::string sender;
        std::string interface;
        std::string member;
        std::string path;
    };
    using SignalHandler = std::function<void(DBusMessage const&)>;
    using SubscriptionID = uint64_t;
    // Returns once the bus has the rule, so that a signal sent after that
    // reaches the handler.
    ErrorOr<SubscriptionID> subscribe(SignalRule, SignalHandler);
    void unsubscribe(SubscriptionID);

private:
    struct Subscription {
        SignalRule rule;
        std::string matchRule;
        SignalHandler handler;
    };

    DBusConnection(FileDescriptor, std::string address);
    static ErrorOr<FileDescriptor> openSocket(std::string const& address);
    ErrorOr<void> authenticate(std::chrono::steady_clock::time_point deadline);
    ErrorOr<uint32_t> sendMessage(DBusMessage&, std::chrono::steady_clock::time_point deadline);
    ErrorOr<DBusMessage> waitForReply(uint32_t serial, std::string const& name,
        std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds timeout);
    ErrorOr<void> writeAll(std::vector<uint8_t> const&, std::vector<FileDescriptor> const&,
        std::chrono::steady_clock::time_point deadline);
    // Reads what the socket has now; false when nothing more will come.
    bool readAvailable();
    void takeMessages();
    void handleIncoming(DBusMessage);
    void scheduleDelivery();
    void dispatchQueued();
    bool senderMatches(std::string const& wanted, std::string const& sender) const;
    void lose(std::string const& why);
    Error notConnected() const;

    FileDescriptor m_socket;
    std::string m_address;
    std::string m_uniqueName;
    // Why the connection was lost, once it is.
    std::string m_lossReason;
    bool m_unixFdsAgreed { false };
    uint32_t m_nextSerial { 1 };
    std::vector<uint8_t> m_input;
    std::deque<FileDescriptor> m_inputDescriptors;
    // Serials of calls waiting, and the replies that came for them.
    std::map<uint32_t, std::optional<DBusMessage>> m_awaited;
    std::deque<DBusMessage> m_queuedSignals;
    // Set while signals are dropped for a full queue, so that it is said once.
    bool m_droppingSignals { false };
    std::map<SubscriptionID, Subscription> m_subscriptions;
    SubscriptionID m_nextSubscription { 1 };
    // Well-known sender names of subscriptions: their owner now (empty when
    // none) and how many subscriptions want them.
    struct Owner {
        std::string uniqueName;
        size_t users { 0 };
    };
    std::map<std::string, Owner> m_owners;
    // The loop of the thread that subscribed, which reads the socket.
    RunLoop* m_runLoop { nullptr };
    std::unique_ptr<RunLoop::FileWatch> m_watch;
    bool m_deliveryScheduled { false };
    // Cleared when the connection goes, for a handler that ends it.
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
};

} // namespace Base
