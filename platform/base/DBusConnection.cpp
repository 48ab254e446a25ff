/*
 * Speaks to a message bus over a Unix socket, with calls that block up to a deadline and signals
 * handed on by a run loop. readAvailable() gathers bytes in m_input and descriptors beside them,
 * takeMessages() cuts complete messages out, and handleIncoming() puts replies in their m_awaited
 * slot and signals in m_queuedSignals. waitForReply() drives that path itself until its slot is
 * filled; handlers run from dispatchQueued(), not from inside a call. lose() closes the socket for
 * good, after which sending answers notConnected(). Copies of m_alive tell callbacks whether the
 * connection still exists.
 */
#include "DBusConnection.h"
#include "RunLoop.h"
#include "SystemLog.h"
#include "internal/DBusWire.h"
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <span>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace Base {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr char const* busName = "org.freedesktop.DBus";
constexpr char const* busPath = "/org/freedesktop/DBus";
constexpr char const* busInterface = "org.freedesktop.DBus";
constexpr char const* defaultSystemBusAddress = "unix:path=/run/dbus/system_bus_socket";
// Covers authentication and Hello for one address; each further address of a list starts it anew.
constexpr auto connectTimeout = std::chrono::seconds(25);
// A message's descriptors come with its first bytes; the bus sends no more
// than a few with one message.
constexpr size_t maximumDescriptorsPerRead = 64;
constexpr size_t maximumQueuedDescriptors = 1024;
constexpr size_t readChunk = 64 * 1024;
// What one read of the socket takes at most before others get their turn.
constexpr size_t maximumReadAtOnce = 1024 * 1024;
// Bounds the input held while the end of a line has not come yet.
constexpr size_t maximumAuthenticationLine = 16 * 1024;
// Signals waiting for the run loop; past this, a loop that does not run
// (or a bus that floods us) costs no more memory.
constexpr size_t maximumQueuedSignals = 4096;

// The code ETIMEDOUT is how waitForReply() tells a passed deadline from a failure of poll itself.
Error timedOut(std::string const& what)
{
    return Error(what, ETIMEDOUT);
}

// Waits until the socket is ready for the events, or the deadline passes.
ErrorOr<void> waitFor(int fd, short events, SteadyClock::time_point deadline)
{
    while (true) {
        // Worked out anew each round, so interruptions do not lengthen the wait. Rounding up turns
        // 0.4 ms left into 1 ms; rounded down it would be 0 and time out early.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        if (left <= 0)
            return timedOut("timed out");
        pollfd entry { fd, events, 0 };
        // poll takes an int of milliseconds; a longer wait is capped here and continued by the
        // next round.
        int ready = ::poll(&entry, 1, int(std::min<long long>(left, INT32_MAX)));
        // An error or hang-up on the socket counts as ready too; the read or write that follows
        // finds out which it is.
        if (ready > 0)
            return {};
        // A plain timeout (0) and an interruption both go round again, where the time left
        // decides.
        if (ready < 0 && errno != EINTR)
            return Error::fromErrno(errno);
    }
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Values in bus addresses escape any byte as %XX.
ErrorOr<std::string> unescape(std::string_view text)
{
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            result += text[i];
            continue;
        }
        // Both digits must lie inside the text: "%2" at the end fails here. With "%2f", high is 2
        // and low is 15, which makes 2 * 16 + 15 = 47, a slash.
        int high = i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
        int low = high >= 0 ? hexDigit(text[i + 2]) : -1;
        if (low < 0)
            return Error("a bad escape in \"" + std::string(text) + "\"");
        result += char(high * 16 + low);
        // Passes the two digits; the loop's own step passes the percent sign.
        i += 2;
    }
    return result;
}

// Writes a path so that it can stand as a value in a bus address, where a comma or semicolon would
// end it: a comma (0x2c) becomes "%2c".
std::string escape(std::string_view text)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string result;
    // Unsigned, because a negative char would be out of range for isalnum and, shifted, for the
    // digits.
    for (unsigned char c : text) {
        if (std::isalnum(c) || std::strchr("-_/.\\*", c))
            result += char(c);
        else
            result += { '%', digits[c >> 4], digits[c & 15] };
    }
    return result;
}

// A value inside single quotes of a match rule, where a quote is written
// '\'' (out of the quotes, escaped, back in).
std::string quoted(std::string_view value)
{
    std::string result = "'";
    for (char c : value) {
        if (c == '\'')
            result += "'\\''";
        else
            result += c;
    }
    return result + "'";
}

// Empty fields are left out and so match anything. The extra text is appended as it is and brings
// its own leading comma. Equal arguments give equal text, which RemoveMatch needs to name the rule
// that AddMatch added.
std::string matchRule(DBusConnection::SignalRule const& rule, std::string_view extra = {})
{
    std::string text = "type='signal'";
    std::pair<char const*, std::string const*> const fields[] = { { "sender", &rule.sender },
        { "interface", &rule.interface }, { "member", &rule.member }, { "path", &rule.path } };
    for (auto [key, value] : fields) {
        if (!value->empty())
            text += std::string(",") + key + "=" + quoted(*value);
    }
    return text + std::string(extra);
}

DBusMessage busCall(std::string member, std::vector<DBusValue> arguments = {})
{
    return DBusMessage::methodCall(busName, busPath, busInterface, std::move(member), std::move(arguments));
}

// True of names whose owner can change and must be followed. Unique names start with a colon, and
// the bus's own signals carry its name as their sender, so both can be compared directly.
bool isWellKnownName(std::string const& name)
{
    return !name.empty() && name.front() != ':' && name != busName;
}

// The first argument as text, or an empty string when there is none or it is not a string.
std::string firstString(DBusMessage const& message)
{
    if (message.arguments().empty())
        return {};
    return std::string(message.arguments().front().toString().value_or(""));
}

} // namespace

ErrorOr<std::unique_ptr<DBusConnection>> DBusConnection::connect(Bus bus)
{
    if (bus == Bus::System) {
        char const* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        // A variable that is set but empty counts as unset.
        return connectToAddress(address && *address ? address : defaultSystemBusAddress);
    }
    if (char const* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return connectToAddress(address);
    // Escaped, since the directory's name may hold characters that have a meaning in addresses.
    if (char const* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return connectToAddress("unix:path=" + escape(std::string(runtime) + "/bus"));
    return Error("no session bus: neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR is set");
}

// Tries the addresses of a list separated by semicolons in order and answers the first connection
// that gets as far as a name from the bus.
ErrorOr<std::unique_ptr<DBusConnection>> DBusConnection::connectToAddress(std::string const& addresses)
{
    std::string failures;
    int code = 0;
    size_t start = 0;
    while (start <= addresses.size()) {
        // Without a further semicolon the end is the text's size, which puts the next start one
        // past it and ends the loop.
        size_t end = std::min(addresses.find(';', start), addresses.size());
        std::string address = addresses.substr(start, end - start);
        start = end + 1;
        if (address.empty())
            continue;
        // Any step that fails leaves this lambda with its error, and the half-made connection is
        // destroyed, closing its socket, before the next address is tried.
        auto connected = [&]() -> ErrorOr<std::unique_ptr<DBusConnection>> {
            auto socket = openSocket(address);
            if (socket.isError())
                return std::move(socket).error();
            std::unique_ptr<DBusConnection> connection(new DBusConnection(std::move(*socket), address));
            auto deadline = SteadyClock::now() + connectTimeout;
            if (auto authenticated = connection->authenticate(deadline); authenticated.isError())
                return std::move(authenticated).error();
            // The bus wants Hello before any other message, and answers it with the connection's
            // unique name. Until that is stored, lose() writes nothing to the log.
            auto hello = busCall("Hello");
            auto serial = connection->sendMessage(hello, deadline);
            if (serial.isError())
                return std::move(serial).error();
            auto reply = connection->waitForReply(*serial, "Hello", deadline,
                std::chrono::duration_cast<std::chrono::milliseconds>(connectTimeout));
            if (reply.isError())
                return std::move(reply).error();
            connection->m_uniqueName = firstString(*reply);
            if (connection->m_uniqueName.empty())
                return Error("the bus gave no name in answer to Hello");
            return connection;
        }();
        if (!connected.isError())
            return connected;
        failures += (failures.empty() ? "" : "; ") + address + ": " + connected.error().text();
        // The texts of all failures are joined, but the code is that of the last address tried.
        code = connected.error().code();
    }
    if (failures.empty())
        return Error("no D-Bus address given");
    return Error("cannot connect to D-Bus at " + failures, code);
}

// Takes an address such as "unix:path=/run/bus,guid=12": the transport before the colon, then
// key=value pairs between commas. Values are unescaped after the split, so an escaped comma stays
// part of its value.
ErrorOr<FileDescriptor> DBusConnection::openSocket(std::string const& address)
{
    auto colon = address.find(':');
    if (colon == std::string::npos)
        return Error("not a D-Bus address");
    auto transport = address.substr(0, colon);
    if (transport != "unix")
        return Error("the transport \"" + transport + "\" is not supported");
    std::string path;
    std::string abstract;
    size_t start = colon + 1;
    while (start < address.size()) {
        size_t end = std::min(address.find(',', start), address.size());
        auto pair = std::string_view(address).substr(start, end - start);
        start = end + 1;
        auto equals = pair.find('=');
        if (equals == std::string_view::npos)
            return Error("\"" + std::string(pair) + "\" is not a key=value pair");
        auto key = pair.substr(0, equals);
        auto value = unescape(pair.substr(equals + 1));
        if (value.isError())
            return std::move(value).error();
        // Other keys, such as guid, must be well formed but are otherwise ignored.
        if (key == "path")
            path = std::move(*value);
        else if (key == "abstract")
            abstract = std::move(*value);
    }
    // Equal when both are missing and when both are given; either way there is no single name to
    // connect to.
    if (path.empty() == abstract.empty())
        return Error("a unix address needs one of path= and abstract=");

    sockaddr_un socketAddress {};
    socketAddress.sun_family = AF_UNIX;
    // The extra byte of an abstract name is its leading nul; the nul that ends a path is counted
    // in the length below.
    size_t nameLength = path.empty() ? abstract.size() + 1 : path.size();
    // Equality is refused too, which leaves room for a path's closing nul.
    if (nameLength >= sizeof socketAddress.sun_path)
        return Error("the socket's name is too long");
    // An abstract name starts with a nul byte and is not nul-terminated.
    std::memcpy(socketAddress.sun_path + (path.empty() ? 1 : 0), path.empty() ? abstract.data() : path.data(),
        path.empty() ? abstract.size() : path.size());
    // The kernel takes an abstract name's length from here, so it must be exact. On Linux the name
    // starts at offset 2: the abstract name "bus" gives 2 + 4 + 0 = 6, and the path "/bus" gives 2
    // + 4 + 1 = 7.
    socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + nameLength + (path.empty() ? 0 : 1));

    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.isValid())
        return Error::fromErrno(errno);
    if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&socketAddress), length) < 0)
        return Error::fromErrno(errno);
    // Set after connecting, so connect itself waits until it is done; from here on the waiting is
    // left to waitFor() and its deadlines.
    if (::fcntl(socket.get(), F_SETFL, ::fcntl(socket.get(), F_GETFL) | O_NONBLOCK) < 0)
        return Error::fromErrno(errno);
    return socket;
}

DBusConnection::DBusConnection(FileDescriptor socket, std::string address)
    : m_socket(std::move(socket))
    , m_address(std::move(address))
{ }

// Delivery tasks still in the run loop, and a dispatchQueued() further up the stack when a handler
// destroys the connection, hold copies of this flag and stop without touching the object.
DBusConnection::~DBusConnection()
{
    *m_alive = false;
}

Error DBusConnection::notConnected() const
{
    return Error("not connected to D-Bus at " + m_address + (m_lossReason.empty() ? "" : ": " + m_lossReason),
        ENOTCONN);
}

ErrorOr<void> DBusConnection::authenticate(SteadyClock::time_point deadline)
{
    // The credentials passed with the socket prove the uid given here, in
    // hexadecimal digits of its decimal digits. The lines go out at once;
    // the bus answers them in order.
    std::string uid = std::to_string(::geteuid());
    // An ASCII digit d is the byte 0x30 + d, so its hexadecimal form is a 3 followed by the digit
    // itself: uid 1000 becomes "31303030".
    std::string hexUid;
    for (char digit : uid)
        hexUid += "3" + std::string(1, digit);
    // The protocol starts with a single nul byte. It is built apart because a literal that began
    // with it would be taken as empty.
    std::string lines
        = std::string(1, '\0') + "AUTH EXTERNAL " + hexUid + "\r\nNEGOTIATE_UNIX_FD\r\nBEGIN\r\n";
    if (auto written = writeAll(std::vector<uint8_t>(lines.begin(), lines.end()), {}, deadline);
        written.isError())
        return std::move(written).error();

    // Takes one line off the front of m_input and leaves what follows, since bytes after the last
    // answer already belong to messages.
    auto readLine = [&]() -> ErrorOr<std::string> {
        while (true) {
            static constexpr std::string_view end = "\r\n";
            auto found = std::search(m_input.begin(), m_input.end(), end.begin(), end.end());
            if (found != m_input.end()) {
                std::string line(m_input.begin(), found);
                m_input.erase(m_input.begin(), found + 2);
                return line;
            }
            if (m_input.size() > maximumAuthenticationLine)
                return Error("the bus answered authentication with a line too long");
            // A connection lost in the read below has had its input cleared, and ends the loop
            // here.
            if (!isConnected())
                return notConnected();
            if (auto ready = waitFor(m_socket.get(), POLLIN, deadline); ready.isError())
                return timedOut("the bus did not answer authentication in time");
            readAvailable();
        }
    };
    auto answer = readLine();
    if (answer.isError())
        return std::move(answer).error();
    if (!answer->starts_with("OK "))
        return Error("the bus refused EXTERNAL authentication: " + *answer, EACCES);
    // The second answer is the last one to read: BEGIN gets none.
    auto negotiated = readLine();
    if (negotiated.isError())
        return std::move(negotiated).error();
    // An ERROR is accepted as well: the connection works without descriptors, and sendMessage()
    // refuses messages that carry some.
    if (*negotiated == "AGREE_UNIX_FD")
        m_unixFdsAgreed = true;
    else if (!negotiated->starts_with("ERROR"))
        return Error("the bus answered NEGOTIATE_UNIX_FD with \"" + *negotiated + "\"");
    return {};
}

// Returns when the socket has taken the last byte, waiting for room up to the deadline. A failure
// after part of a message went out loses the connection, as the bus could not find the next
// message's start.
ErrorOr<void> DBusConnection::writeAll(std::vector<uint8_t> const& bytes,
    std::vector<FileDescriptor> const& descriptors, SteadyClock::time_point deadline)
{
    size_t written = 0;
    while (written < bytes.size()) {
        if (!isConnected())
            return notConnected();
        // iovec has no const form; sendmsg only reads these bytes.
        iovec part { const_cast<uint8_t*>(bytes.data() + written), bytes.size() - written };
        msghdr message {};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        // The descriptors go with the message's first byte.
        std::vector<char> control;
        // After a partial write they are not attached again, or the bus would receive them twice.
        // If the first attempt takes nothing, written is still 0 and they go with the next.
        if (written == 0 && !descriptors.empty()) {
            // CMSG_SPACE counts the padding after the data, as the buffer needs; the header's own
            // length below, CMSG_LEN, leaves it out.
            control.resize(CMSG_SPACE(sizeof(int) * descriptors.size()));
            message.msg_control = control.data();
            message.msg_controllen = control.size();
            auto* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
            for (size_t i = 0; i < descriptors.size(); ++i) {
                int fd = descriptors[i].get();
                std::memcpy(CMSG_DATA(header) + i * sizeof(int), &fd, sizeof fd);
            }
        }
        // Without MSG_NOSIGNAL, writing to a bus that has gone would raise SIGPIPE, which by
        // default ends the process; this way it is an EPIPE error.
        ssize_t sent = ::sendmsg(m_socket.get(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) {
            written += size_t(sent);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            lose(std::strerror(errno));
            return notConnected();
        }
        // With nothing written yet the stream is still whole, so just this message fails and the
        // connection is kept.
        if (auto ready = waitFor(m_socket.get(), POLLOUT, deadline); ready.isError()) {
            // Half a message would leave the stream broken.
            if (written)
                lose("a message could not be written in time");
            return timedOut("the bus at " + m_address + " took no more bytes in time");
        }
    }
    return {};
}

// Reads until the socket is empty or about 1 MiB has come, 16 full chunks. Answers false once the
// connection is lost; true does not mean that anything arrived.
bool DBusConnection::readAvailable()
{
    size_t taken = 0;
    while (isConnected() && taken < maximumReadAtOnce) {
        size_t oldSize = m_input.size();
        // Grown by a whole chunk to read into, then cut back to what came, which is nothing after
        // an error.
        m_input.resize(oldSize + readChunk);
        iovec part { m_input.data() + oldSize, readChunk };
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * maximumDescriptorsPerRead)];
        msghdr message {};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        ssize_t received = ::recvmsg(m_socket.get(), &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
        // Taken before later calls can change errno.
        int error = errno;
        m_input.resize(oldSize + size_t(std::max<ssize_t>(received, 0)));
        if (received >= 0) {
            // The descriptors get their owners before the checks below, so that lose(), which
            // clears the list, closes them when the read is refused.
            for (auto* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
                if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
                    continue;
                // The length includes the header: with 16 bytes of it, three descriptors give 28,
                // and (28 - 16) / 4 = 3.
                size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                for (size_t i = 0; i < count; ++i) {
                    int fd = -1;
                    std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
                    m_inputDescriptors.emplace_back(fd);
                }
            }
        }
        if (received < 0) {
            if (error == EINTR)
                continue;
            if (error == EAGAIN || error == EWOULDBLOCK)
                return true;
            lose(std::strerror(error));
            return false;
        }
        // The kernel has discarded descriptors that did not fit, so those left could no longer be
        // matched to their messages.
        if (message.msg_flags & MSG_CTRUNC) {
            lose("more file descriptors came than can be taken at once");
            return false;
        }
        if (m_inputDescriptors.size() > maximumQueuedDescriptors) {
            lose("more than " + std::to_string(maximumQueuedDescriptors) + " file descriptors are waiting");
            return false;
        }
        // Zero bytes is the end of the stream; an empty socket gives EAGAIN instead.
        if (received == 0) {
            lose("the bus closed the connection");
            return false;
        }
        taken += size_t(received);
    }
    // When the limit ended the loop, bytes may still be waiting; poll reports the socket as
    // readable again.
    return isConnected();
}

// Handles the complete messages at the front of m_input. Signals are just queued, so no handler
// runs while this loop holds its place in the buffer.
void DBusConnection::takeMessages()
{
    // Counts the bytes already handled. They are erased together at the end, which moves the rest
    // of the buffer once instead of once for each message.
    size_t start = 0;
    // The connection is tested first because answering a call may lose it, which empties m_input;
    // the size less start would then wrap round to a huge number. The fixed header must be there
    // before the message's size can be read.
    while (isConnected() && m_input.size() - start >= DBusWire::fixedHeaderSize) {
        std::span<uint8_t const> available(m_input.data() + start, m_input.size() - start);
        auto size = DBusWire::messageSize(available);
        if (size.isError()) {
            lose("a message from the bus is malformed: " + size.error().text());
            return;
        }
        // The rest of this message has not come; its beginning stays for the next read.
        if (available.size() < *size)
            break;
        auto message = DBusWire::decode(available.first(*size), m_inputDescriptors);
        if (message.isError()) {
            lose("a message from the bus is malformed: " + message.error().text());
            return;
        }
        start += *size;
        handleIncoming(std::move(*message));
    }
    // After a loss the buffer is already empty, and erasing up to start would run past its end.
    if (isConnected())
        m_input.erase(m_input.begin(), m_input.begin() + ptrdiff_t(start));
}

void DBusConnection::handleIncoming(DBusMessage message)
{
    switch (message.type()) {
    case DBusMessage::Type::MethodReturn:
    case DBusMessage::Type::Error: {
        // A reply to a call no longer waited for (it timed out) is dropped.
        auto awaited = m_awaited.find(*message.replySerial());
        // The first reply to fill a slot stands; a second one for the same serial is ignored.
        if (awaited != m_awaited.end() && !awaited->second)
            awaited->second = std::move(message);
        return;
    }
    case DBusMessage::Type::Signal:
        // The newest signal is dropped, not the oldest. The flag limits the log to one line until
        // a signal fits in the queue again.
        if (m_queuedSignals.size() >= maximumQueuedSignals) {
            if (!m_droppingSignals)
                SystemLog::write("D-Bus signals from " + m_address + " are dropped: "
                    + std::to_string(maximumQueuedSignals) + " are waiting for the run loop");
            m_droppingSignals = true;
            return;
        }
        m_droppingSignals = false;
        m_queuedSignals.push_back(std::move(message));
        scheduleDelivery();
        return;
    case DBusMessage::Type::MethodCall: {
        // This connection serves no objects; it only answers pings, as
        // every peer does.
        if (!message.expectsReply())
            return;
        // The answer is written while messages are being read, often inside someone else's call,
        // so a bus that takes no bytes holds that up for a second at most. A failed answer is not
        // reported.
        auto deadline = SteadyClock::now() + std::chrono::seconds(1);
        if (message.interface() == "org.freedesktop.DBus.Peer" && message.member() == "Ping") {
            auto reply = DBusMessage::methodReturn(message);
            (void)sendMessage(reply, deadline);
            return;
        }
        auto reply = DBusMessage::error(message, "org.freedesktop.DBus.Error.UnknownMethod",
            "No method " + message.name() + " at " + message.path());
        (void)sendMessage(reply, deadline);
        return;
    }
    }
}

// Numbers, encodes and writes one message, and answers the serial by which waitForReply() finds
// the reply. A call that expects a reply must be followed by waitForReply(), which removes its
// slot.
ErrorOr<uint32_t> DBusConnection::sendMessage(DBusMessage& message, SteadyClock::time_point deadline)
{
    if (!isConnected())
        return notConnected();
    if (message.fileDescriptorCount() && !m_unixFdsAgreed)
        return Error("the bus at " + m_address + " passes no file descriptors");
    // Zero is not a valid serial, so 4294967295 is followed by 1.
    uint32_t serial = m_nextSerial++;
    if (m_nextSerial == 0)
        m_nextSerial = 1;
    auto bytes = DBusWire::encode(message, serial);
    if (bytes.isError())
        return std::move(bytes).error();
    // The empty slot marks the serial as waited for; handleIncoming() drops replies that have
    // none. It is made after encoding, so a message that cannot be encoded leaves no slot.
    bool awaited = message.type() == DBusMessage::Type::MethodCall && message.expectsReply();
    if (awaited)
        m_awaited[serial];
    if (auto written = writeAll(*bytes, message.fileDescriptors(), deadline); written.isError()) {
        // Does nothing for a message that had no slot.
        m_awaited.erase(serial);
        return std::move(written).error();
    }
    return serial;
}

// Reads until the slot of this serial is filled, and removes the slot on each way out, so that a
// late reply is dropped. Replies to other calls go to their own slots and signals to the queue
// meanwhile. The timeout serves just the error's text; the deadline is what counts.
ErrorOr<DBusMessage> DBusConnection::waitForReply(uint32_t serial, std::string const& name,
    SteadyClock::time_point deadline, std::chrono::milliseconds timeout)
{
    while (true) {
        // Comes before waiting, because the reply may already lie in m_input, read together with
        // an earlier one; poll would then wait for bytes that need not come.
        takeMessages();
        auto awaited = m_awaited.find(serial);
        if (awaited == m_awaited.end())
            return Error("no call " + std::to_string(serial) + " is waiting for a reply");
        // Looked at before the connection, so a reply that had arrived is still answered after a
        // loss.
        if (awaited->second) {
            auto reply = std::move(*awaited->second);
            m_awaited.erase(awaited);
            if (reply.type() == DBusMessage::Type::Error) {
                auto text = firstString(reply);
                // The error's name comes first in the text; subscribe() recognizes NameHasNoOwner
                // by that.
                return Error(text.empty() ? reply.errorName() : reply.errorName() + ": " + text);
            }
            return reply;
        }
        if (!isConnected()) {
            m_awaited.erase(awaited);
            return notConnected();
        }
        if (auto ready = waitFor(m_socket.get(), POLLIN, deadline); ready.isError()) {
            m_awaited.erase(awaited);
            if (ready.error().code() == ETIMEDOUT)
                return timedOut("no reply to " + name + " within " + std::to_string(timeout.count()) + " ms");
            return std::move(ready).error();
        }
        readAvailable();
    }
}

ErrorOr<DBusMessage> DBusConnection::call(DBusMessage message, std::chrono::milliseconds timeout)
{
    // Without it the bus would send no reply and sendMessage() would make no slot to wait on.
    message.setExpectsReply(true);
    // One deadline for both sending and waiting, so the call as a whole keeps to the timeout.
    auto deadline = SteadyClock::now() + timeout;
    auto name = message.name() + (message.destination().empty() ? "" : " of " + message.destination());
    auto serial = sendMessage(message, deadline);
    if (serial.isError())
        return std::move(serial).error();
    return waitForReply(*serial, name, deadline, timeout);
}

ErrorOr<void> DBusConnection::send(DBusMessage message)
{
    // Nobody will wait for a reply, so no slot may be made for one. Sending can still block, up to
    // the default timeout, while the socket is full.
    message.setExpectsReply(false);
    auto serial = sendMessage(message, SteadyClock::now() + defaultTimeout);
    if (serial.isError())
        return std::move(serial).error();
    return {};
}

ErrorOr<bool> DBusConnection::nameHasOwner(std::string const& name)
{
    auto reply = call(busCall("NameHasOwner", { DBusValue::string(name) }));
    if (reply.isError())
        return std::move(reply).error();
    // A signature of "b" means exactly one boolean, which makes the unchecked accesses below
    // valid.
    if (reply->signature() != "b")
        return Error("the bus answered NameHasOwner with (" + reply->signature() + ")");
    return *reply->arguments().front().toBool();
}

ErrorOr<DBusConnection::SubscriptionID> DBusConnection::subscribe(SignalRule rule, SignalHandler handler)
{
    auto deadline = SteadyClock::now() + defaultTimeout;
    auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(defaultTimeout);
    // The calls go out together and are answered in order. The owner of a
    // well-known sender is followed from before it is asked for, so that no
    // change of owner goes unseen.
    bool newOwner = isWellKnownName(rule.sender) && !m_owners.contains(rule.sender);
    // Failed sends are kept as well, so that the loop below meets each call in the order it was
    // made.
    std::vector<std::pair<std::string, ErrorOr<uint32_t>>> sent;
    if (newOwner) {
        SignalRule owners { busName, busInterface, "NameOwnerChanged", busPath };
        // The argument filter limits the bus's NameOwnerChanged signals to this one name.
        auto follow
            = busCall("AddMatch", { DBusValue::string(matchRule(owners, ",arg0=" + quoted(rule.sender))) });
        sent.emplace_back("AddMatch", sendMessage(follow, deadline));
        auto ask = busCall("GetNameOwner", { DBusValue::string(rule.sender) });
        sent.emplace_back("GetNameOwner", sendMessage(ask, deadline));
    }
    auto text = matchRule(rule);
    auto add = busCall("AddMatch", { DBusValue::string(text) });
    sent.emplace_back("AddMatch", sendMessage(add, deadline));

    std::optional<Error> failure;
    std::string owner;
    // Goes on after a failure, since each call that was sent has a slot that its wait must remove.
    // The first failure is the one reported.
    for (auto& [name, serial] : sent) {
        auto reply = serial.isError() ? ErrorOr<DBusMessage>(serial.error())
                                      : waitForReply(*serial, name, deadline, timeout);
        if (name == "GetNameOwner") {
            // No owner yet is no failure: the rule waits for one.
            if (!reply.isError())
                owner = firstString(*reply);
            else if (reply.error().message().starts_with("org.freedesktop.DBus.Error.NameHasNoOwner"))
                continue;
        }
        if (reply.isError() && !failure)
            failure = std::move(reply).error();
    }
    if (failure)
        return std::move(*failure);

    // An empty owner matches no sender until a NameOwnerChanged names one. Such signals that came
    // during the waits above are still queued, and update this entry when they are dispatched.
    if (newOwner)
        m_owners[rule.sender].uniqueName = owner;
    // Counts the subscriptions that share the name, this first one included; unsubscribe() stops
    // following the name when the count falls to zero.
    if (isWellKnownName(rule.sender))
        ++m_owners[rule.sender].users;
    // The first subscription fixes the run loop for the whole connection: the one that is current
    // here delivers the signals of later subscriptions too.
    if (!m_watch) {
        m_runLoop = &RunLoop::current();
        m_watch = m_runLoop->watchFileDescriptor(m_socket.get(), RunLoop::FileCondition::Readable, [this] {
            auto alive = m_alive;
            // If the read loses the connection, signals queued before are still delivered below.
            if (readAvailable())
                takeMessages();
            if (*alive)
                dispatchQueued();
            return true;
        });
        // Signals that came before there was a run loop, during Hello for instance, could not be
        // scheduled then.
        if (!m_queuedSignals.empty())
            scheduleDelivery();
    }
    auto id = m_nextSubscription++;
    m_subscriptions.emplace(id, Subscription { std::move(rule), std::move(text), std::move(handler) });
    return id;
}

void DBusConnection::unsubscribe(SubscriptionID id)
{
    auto found = m_subscriptions.find(id);
    if (found == m_subscriptions.end())
        return;
    // Moved out before erasing, because the rule and its text are needed below.
    auto subscription = std::move(found->second);
    m_subscriptions.erase(found);
    if (isConnected())
        (void)send(busCall("RemoveMatch", { DBusValue::string(subscription.matchRule) }));
    auto owner = m_owners.find(subscription.rule.sender);
    // Senders that are not followed have no entry. With two subscriptions to one name, the first
    // removal takes the count from 2 to 1 and returns here; the second takes it to 0 and goes on.
    if (owner == m_owners.end() || --owner->second.users)
        return;
    m_owners.erase(owner);
    if (isConnected()) {
        // Must be built from the same fields and filter as in subscribe(), since the bus finds the
        // rule to remove by its content.
        SignalRule owners { busName, busInterface, "NameOwnerChanged", busPath };
        (void)send(busCall("RemoveMatch",
            { DBusValue::string(matchRule(owners, ",arg0=" + quoted(subscription.rule.sender))) }));
    }
}

// Signals carry their sender's unique name, such as ":1.42", so a well-known name is compared
// through its owner as last reported. While it has no owner, nothing matches.
bool DBusConnection::senderMatches(std::string const& wanted, std::string const& sender) const
{
    if (wanted.empty())
        return true;
    if (!isWellKnownName(wanted))
        return wanted == sender;
    auto owner = m_owners.find(wanted);
    return owner != m_owners.end() && !owner->second.uniqueName.empty() && owner->second.uniqueName == sender;
}

// Signals read while a call waited for its reply are handed on by the run
// loop, not from inside the call.
void DBusConnection::scheduleDelivery()
{
    // One waiting task is enough, as it empties the whole queue. Before the first subscription
    // there is no run loop, and signals simply stay queued.
    if (!m_runLoop || m_deliveryScheduled)
        return;
    m_deliveryScheduled = true;
    m_runLoop->perform([this, alive = m_alive] {
        if (!*alive)
            return;
        // Cleared before the handlers run, so that signals queued by a call one of them makes can
        // schedule a task of their own.
        m_deliveryScheduled = false;
        dispatchQueued();
    });
}

void DBusConnection::dispatchQueued()
{
    auto alive = m_alive;
    while (!m_queuedSignals.empty()) {
        // Taken off the queue before its handlers run, as they may make calls that queue further
        // signals.
        auto signal = std::move(m_queuedSignals.front());
        m_queuedSignals.pop_front();
        // The new owner is stored before matching, in queue order, so signals sent after the
        // change match the new owner and those before it the old. The three strings are the name,
        // its old owner and its new one, empty if there is none. The signal still goes on to
        // subscriptions that ask for it.
        if (signal.sender() == busName && signal.interface() == busInterface
            && signal.member() == "NameOwnerChanged" && signal.signature() == "sss") {
            auto owner = m_owners.find(std::string(*signal.arguments()[0].toString()));
            if (owner != m_owners.end())
                owner->second.uniqueName = *signal.arguments()[2].toString();
        }
        // Identifiers, not iterators, since handlers may change the subscriptions; each is looked
        // up again before its turn.
        std::vector<SubscriptionID> matching;
        for (auto const& [id, subscription] : m_subscriptions) {
            auto const& rule = subscription.rule;
            if ((rule.interface.empty() || rule.interface == signal.interface())
                && (rule.member.empty() || rule.member == signal.member())
                && (rule.path.empty() || rule.path == signal.path())
                && senderMatches(rule.sender, signal.sender()))
                matching.push_back(id);
        }
        // A handler may unsubscribe others, or end the connection.
        for (auto id : matching) {
            auto subscription = m_subscriptions.find(id);
            if (subscription == m_subscriptions.end())
                continue;
            // A copy, because a handler that unsubscribes itself would otherwise destroy the
            // function while it runs.
            auto handler = subscription->second.handler;
            handler(signal);
            // Checked before the next access to a member, as the handler may have destroyed the
            // connection.
            if (!*alive)
                return;
        }
    }
}

// Ends the connection for good, keeping the first reason given. Filled reply slots and queued
// signals are left alone, so that what had arrived complete can still be handed on.
void DBusConnection::lose(std::string const& why)
{
    if (!isConnected())
        return;
    m_lossReason = why;
    // Only a connection that was made is worth a line; one that fails while
    // connecting answers an Error instead.
    if (!m_uniqueName.empty())
        SystemLog::write("Lost the D-Bus connection to " + m_address + ": " + why);
    // Possibly from inside the watch's own callback, which allows it.
    m_watch.reset();
    // Closing the socket is what makes isConnected() false for the loops that called this.
    m_socket.reset();
    m_input.clear();
    m_inputDescriptors.clear();
}

} // namespace Base
