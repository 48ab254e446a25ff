/*
 * Runs DBusConnection against a real dbus-daemon and compares what comes back with what was sent.
 * The fixture starts a bus and a mock service, then opens the connection under test; the tests use
 * that same connection to give the mock Python methods and to call them. Signals take the opposite
 * way: the mock is asked to emit them, and handlers run once the run loop turns, so such tests
 * stop the loop from a handler and treat the time limit as a fallback. The address tests work
 * without the fixture and connect through explicit addresses or environment variables.
 */
#include "tests/support/MessageBus.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TemporaryFolder.h"
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <platform/base/DBusConnection.h>
#include <platform/base/RunLoop.h>
#include <platform/base/SystemLog.h>
#include <unistd.h>

using namespace Base;

namespace {

constexpr char const* echoName = "org.example.Echo";
constexpr char const* echoPath = "/org/example/Echo";
constexpr char const* echoInterface = "org.example.Echo";
// The interface that controls the mock. AddMethod and EmitSignal are called on it at the same bus
// name and object path as the echo methods, so the interface alone separates control calls from
// tested ones.
constexpr char const* mockInterface = "org.freedesktop.DBus.Mock";

// Returns null after recording the failure, because a non-fatal expectation does not leave the
// function. Callers have to check the pointer before they use it. The error text is evaluated only
// when the expectation fails, so a good connection is never asked for its error.
std::unique_ptr<DBusConnection> connectTo(std::string const& address)
{
    auto connection = DBusConnection::connectToAddress(address);
    EXPECT_FALSE(connection.isError()) << connection.error().text();
    return connection.isError() ? nullptr : std::move(*connection);
}

DBusMessage mockCall(std::string member, std::vector<DBusValue> arguments)
{
    return DBusMessage::methodCall(
        echoName, echoPath, mockInterface, std::move(member), std::move(arguments));
}

// A bus with a mock object that the tests give methods.
class DBusConnectionTest : public ::testing::Test {
protected:
    // The order matters: the mock needs a running bus, and the connection needs the bus's address.
    // A fatal failure here keeps the test body from running, so the tests can use m_connection
    // without checking it.
    void SetUp() override
    {
        ASSERT_TRUE(m_bus.started()) << "could not start dbus-daemon";
        ASSERT_TRUE(m_bus.startMock(echoName, { echoName, echoPath, echoInterface }))
            << "could not start the mock";
        m_connection = connectTo(m_bus.address());
        ASSERT_TRUE(m_connection);
    }

    // Gives the mock a method of the signatures, running the Python code.
    void addMethod(
        std::string const& name, std::string const& in, std::string const& out, std::string const& code)
    {
        // The signatures are D-Bus type strings, and the code finds its arguments in args and
        // leaves its result in ret. A fatal failure in this helper returns from the helper only;
        // the calling test goes on and then fails at its own call.
        auto added = m_connection->call(mockCall("AddMethod",
            { DBusValue::string(echoInterface), DBusValue::string(name), DBusValue::string(in),
                DBusValue::string(out), DBusValue::string(code) }));
        ASSERT_FALSE(added.isError()) << added.error().text();
    }

    DBusMessage echoCall(std::string member, std::vector<DBusValue> arguments = {})
    {
        return DBusMessage::methodCall(
            echoName, echoPath, echoInterface, std::move(member), std::move(arguments));
    }

    // Members are destroyed in reverse order, so the connection goes before the bus it talks to.
    MessageBus m_bus;
    std::unique_ptr<DBusConnection> m_connection;
};

// The directory iterator has a descriptor of its own open while it counts, and that one is counted
// too. The number is therefore useful for comparing two counts, where the extra entry cancels out,
// and not as an exact total.
size_t openDescriptorCount()
{
    size_t count = 0;
    for ([[maybe_unused]] auto const& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

} // namespace

TEST_F(DBusConnectionTest, TheBusNamesTheConnectionAndKnowsWhoOwnsWhat)
{
    EXPECT_TRUE(m_connection->uniqueName().starts_with(":")) << m_connection->uniqueName();
    EXPECT_TRUE(m_connection->isConnected());
    // Three cases: a unique name given by the bus, a well-known name owned by another connection,
    // and a name without an owner, which has to give false and not an error.
    for (auto const& [name, owned] : std::vector<std::pair<std::string, bool>> {
             { m_connection->uniqueName(), true }, { echoName, true }, { "org.example.Nobody", false } }) {
        auto answer = m_connection->nameHasOwner(name);
        ASSERT_FALSE(answer.isError()) << answer.error().text();
        EXPECT_EQ(*answer, owned) << name;
    }
}

TEST_F(DBusConnectionTest, EveryKindOfArgumentComesBackFromAnEcho)
{
    // The numbers would expose a wrong width or sign: 65000 does not fit an int16, 4000000000 does
    // not fit an int32, -(1 << 40) needs more than 32 bits, and (1 << 63) + 5 is beyond int64. The
    // empty array still has to keep its element type, as there is no element to take it from.
    std::vector<DBusValue> const values {
        DBusValue::byte(200),
        DBusValue::boolean(true),
        DBusValue::boolean(false),
        DBusValue::int16(-5),
        DBusValue::uint16(65000),
        DBusValue::int32(-123456),
        DBusValue::uint32(4000000000u),
        DBusValue::int64(-(int64_t(1) << 40)),
        DBusValue::uint64((uint64_t(1) << 63) + 5),
        DBusValue::floating(2.5),
        DBusValue::string("grüße"),
        DBusValue::objectPath("/org/example/a_b"),
        DBusValue::signature("a{sv}"),
        DBusValue::array("i"),
        DBusValue::array("y", { DBusValue::byte(0), DBusValue::byte(255) }),
        DBusValue::strings({ "body", "actions" }),
        DBusValue::dictionary("s", "v",
            { { DBusValue::string("urgency"), DBusValue::variant(DBusValue::byte(2)) },
                { DBusValue::string("x"), DBusValue::variant(DBusValue::int32(-1)) } }),
        DBusValue::structure({ DBusValue::int32(1), DBusValue::string("two"), DBusValue::boolean(true) }),
        DBusValue::variant(DBusValue::string("inside")),
        DBusValue::variant(DBusValue::array("u", { DBusValue::uint32(7) })),
        DBusValue::array("(sx)", { DBusValue::structure({ DBusValue::string("a"), DBusValue::int64(1) }) }),
    };
    for (size_t i = 0; i < values.size(); ++i) {
        auto const& type = values[i].typeSignature();
        // Methods are named by index, since the type cannot serve as a name: it may hold
        // characters such as braces, and both booleans share one type.
        auto name = "Echo" + std::to_string(i);
        addMethod(name, type, type, "ret = args[0]");
        auto reply = m_connection->call(echoCall(name, { values[i] }));
        ASSERT_FALSE(reply.isError()) << type << ": " << reply.error().text();
        // The expected list has exactly one argument, so an array or structure that came back
        // spread over several arguments would fail.
        EXPECT_EQ(reply->arguments(), std::vector<DBusValue> { values[i] }) << type;
        EXPECT_EQ(reply->type(), DBusMessage::Type::MethodReturn);
    }
    // Several arguments at once.
    addMethod("EchoAll", "ysub", "ysub", "ret = tuple(args)");
    // The order follows the signature ysub: byte, string, uint32, boolean. Returning a tuple makes
    // the mock send four separate arguments instead of one structure.
    std::vector<DBusValue> arguments { DBusValue::byte(1), DBusValue::string("s"), DBusValue::uint32(3),
        DBusValue::boolean(true) };
    auto reply = m_connection->call(echoCall("EchoAll", arguments));
    ASSERT_FALSE(reply.isError()) << reply.error().text();
    EXPECT_EQ(reply->arguments(), arguments);
}

// Sends the write end of a pipe to the mock and back while the read end stays here. A byte written
// to the returned descriptor can arrive at the read end only if both still belong to the same
// pipe.
TEST_F(DBusConnectionTest, ADescriptorSentComesBackAsOneThatWorks)
{
    addMethod("EchoDescriptor", "h", "h", "ret = args[0]");
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    FileDescriptor readEnd(ends[0]);
    auto call = echoCall("EchoDescriptor");
    // The inner call runs first: it gives the descriptor to the message and returns its index
    // there. The D-Bus value carries that index, not the descriptor number, which would mean
    // nothing in another process.
    call.append(DBusValue::unixFd(call.appendFileDescriptor(FileDescriptor(ends[1]))));
    auto reply = m_connection->call(std::move(call));
    ASSERT_FALSE(reply.isError()) << reply.error().text();
    ASSERT_EQ(reply->signature(), "h");
    ASSERT_EQ(reply->fileDescriptorCount(), 1u);
    // The value in the reply is again an index, into the descriptors of the reply. Taking the
    // descriptor moves its ownership out of the message, so it stays open on its own.
    auto writeEnd = reply->takeFileDescriptor(*reply->arguments().front().toUnixFdIndex());
    ASSERT_FALSE(writeEnd.isError()) << writeEnd.error().text();
    // The close-on-exec flag does not travel with a descriptor, so the O_CLOEXEC given to pipe2
    // does not help here. The receiving side has to set it anew.
    EXPECT_EQ(::fcntl(writeEnd->get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    // Writing comes before reading, as a read from an empty pipe with an open write end would
    // block the test.
    ASSERT_EQ(::write(writeEnd->get(), "x", 1), 1);
    char byte = 0;
    EXPECT_EQ(::read(readEnd.get(), &byte, 1), 1);
    EXPECT_EQ(byte, 'x');
}

TEST_F(DBusConnectionTest, DescriptorsNotTakenAreClosedWithTheirMessage)
{
    addMethod("EchoDescriptors", "hh", "hh", "ret = tuple(args)");
    // Counted after the method is added, so that the difference measured below comes from the echo
    // call alone.
    size_t before = openDescriptorCount();
    {
        // The block ends the life of the reply before the last count; nothing takes the
        // descriptors out of it.
        auto call = echoCall("EchoDescriptors");
        for (int i = 0; i < 2; ++i)
            call.append(DBusValue::unixFd(
                call.appendFileDescriptor(FileDescriptor(::open("/dev/null", O_RDONLY | O_CLOEXEC)))));
        auto reply = m_connection->call(std::move(call));
        ASSERT_FALSE(reply.isError()) << reply.error().text();
        EXPECT_EQ(reply->fileDescriptorCount(), 2u);
        // Four descriptors have been involved by now, two sent and two received. A surplus of two
        // means that the sent pair is already closed and only the pair held by the reply is open.
        EXPECT_EQ(openDescriptorCount(), before + 2);
    }
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST_F(DBusConnectionTest, AnErrorReplyBecomesAnErrorWithItsNameAndText)
{
    // The name and the text given to the exception travel as separate parts of the error reply;
    // the connection joins them as "name: text".
    addMethod("Fail", "", "",
        "raise dbus.exceptions.DBusException('the disk is full', name='org.example.Error.Full')");
    struct Case {
        DBusMessage call;
        std::string message;
    };
    std::vector<Case> cases;
    cases.push_back({ echoCall("Fail"), "org.example.Error.Full: the disk is full" });
    // Messages are compared by their beginning, so the wording that follows an error name is left
    // to the service or the bus.
    cases.push_back({ echoCall("NoSuchMethod"), "org.freedesktop.DBus.Error.UnknownMethod" });
    cases.push_back({ DBusMessage::methodCall("org.example.Nobody", "/", "org.example.Nobody", "Hello"),
        "org.freedesktop.DBus.Error.ServiceUnknown: " });
    for (auto& [call, message] : cases) {
        // The name is read before the call is moved away, so that a failure can still say which
        // case it was.
        auto name = call.name();
        auto reply = m_connection->call(std::move(call));
        ASSERT_TRUE(reply.isError()) << name;
        EXPECT_TRUE(reply.error().message().starts_with(message)) << reply.error().text();
    }
    // The connection goes on after errors.
    EXPECT_FALSE(m_connection->nameHasOwner(echoName).isError());
}

TEST_F(DBusConnectionTest, ACallToAServiceThatNeverAnswersTimesOutAndTheLateReplyIsDropped)
{
    // A second connection owns a name but reads nothing while the first
    // calls it.
    auto silent = connectTo(m_bus.address());
    ASSERT_TRUE(silent);
    // Claiming the name is itself a call to the bus, so this connection does read until that
    // answer arrives. After it, nothing makes it read until the nameHasOwner call below.
    auto request = silent->call(
        DBusMessage::methodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", { DBusValue::string("org.example.Silent"), DBusValue::uint32(4) }));
    ASSERT_FALSE(request.isError()) << request.error().text();

    // The bus knows an owner for the name and delivers the call, so no error comes back from the
    // bus itself. Only the limit of 100 milliseconds ends the wait.
    auto reply
        = m_connection->call(DBusMessage::methodCall("org.example.Silent", "/", "org.example.Silent", "Wait"),
            std::chrono::milliseconds(100));
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.error().code(), ETIMEDOUT) << reply.error().text();
    // The message has to name the interface and member that went unanswered, so a log line tells
    // which call hung.
    EXPECT_NE(reply.error().message().find("org.example.Silent.Wait"), std::string::npos)
        << reply.error().text();

    // Reading now, the silent connection answers the call it missed with an
    // error, which must not be taken for the answer to a later call.
    ASSERT_FALSE(silent->nameHasOwner(echoName).isError());
    // The late error may lie ahead of this answer on the socket. Replies therefore have to be
    // matched to the call they belong to, not taken in order of arrival.
    auto later = m_connection->nameHasOwner("org.example.Silent");
    ASSERT_FALSE(later.isError()) << later.error().text();
    EXPECT_TRUE(*later);
}

TEST_F(DBusConnectionTest, SignalsReachTheSubscriptionsThatMatchOnTheRunLoop)
{
    std::vector<std::string> received;
    // Returns the id of the subscription, or 0 after a failure. Fatal assertions cannot be used in
    // a function that returns a value, hence the non-fatal check. The handler refers to the
    // vector, so the run loop may turn only while that vector lives.
    auto subscribe = [&](DBusConnection::SignalRule rule, std::string tag) {
        auto id = m_connection->subscribe(std::move(rule), [&received, tag](DBusMessage const& signal) {
            auto text = signal.arguments().empty() ? "" : signal.arguments().front().toString().value_or("");
            received.push_back(tag + ":" + signal.member() + ":" + std::string(text));
            // Three deliveries are expected in total, so the third one ends the loop early instead
            // of waiting for the time limit.
            if (received.size() == 3)
                RunLoop::current().stop();
        });
        EXPECT_FALSE(id.isError()) << id.error().text();
        return id.isError() ? 0 : *id;
    };
    // The fields of a rule are sender, interface, member and path, and an empty field matches
    // everything. This rule takes Ring alone, while the next one also takes Other.
    subscribe({ echoName, echoInterface, "Ring", echoPath }, "ring");
    subscribe({ echoName, echoInterface, {}, {} }, "any");
    auto other = subscribe({ echoName, echoInterface, "Other", echoPath }, "other");
    // The rule matches the second signal sent below, so "other" would show up in the result if
    // unsubscribing had no effect.
    m_connection->unsubscribe(other);
    subscribe({ echoName, "org.example.Elsewhere", {}, {} }, "elsewhere");

    // The mock takes the interface, the member, the signature of the signal and its arguments as
    // an array of variants. It unwraps them, so the handlers see a plain string.
    auto emit = [&](std::string const& interface, std::string const& member, std::string const& text) {
        std::vector<DBusValue> arguments { DBusValue::variant(DBusValue::string(text)) };
        auto emitted = m_connection->call(mockCall("EmitSignal",
            { DBusValue::string(interface), DBusValue::string(member), DBusValue::string("s"),
                DBusValue::array("v", arguments) }));
        ASSERT_FALSE(emitted.isError()) << emitted.error().text();
    };
    // The signals may reach the socket while a call is still waiting for its reply. They have to
    // be kept for the run loop, neither lost nor handed to a handler from within the call.
    emit(echoInterface, "Ring", "one");
    emit(echoInterface, "Other", "two");
    // Nothing arrives while the run loop does not run.
    EXPECT_TRUE(received.empty());
    RunLoop::current().runFor(10);
    // Signals come in the order they were sent, and for one signal the handlers run in the order
    // of subscribing: "ring" before "any".
    EXPECT_EQ(received, (std::vector<std::string> { "ring:Ring:one", "any:Ring:one", "any:Other:two" }));
}

TEST_F(DBusConnectionTest, ASignalOfAnotherSenderDoesNotReachASubscriptionByName)
{
    std::vector<std::string> received;
    auto handler = [&](std::string tag) {
        return [&received, tag](DBusMessage const& signal) {
            // The bus puts the unique name of the sender on a signal, not its well-known name. The
            // owner of the mock's name is looked up below to have something to compare with.
            received.push_back(tag + ":" + signal.sender());
            if (received.size() == 3)
                RunLoop::current().stop();
        };
    };
    // The two rules differ in the sender alone, so whatever reaches one and not the other was
    // decided by who sent it.
    DBusConnection::SignalRule byName { echoName, echoInterface, "Ring", echoPath };
    DBusConnection::SignalRule byAnyone { {}, echoInterface, "Ring", echoPath };
    ASSERT_FALSE(m_connection->subscribe(byName, handler("name")).isError());
    ASSERT_FALSE(m_connection->subscribe(byAnyone, handler("anyone")).isError());
    auto owner = m_connection->call(DBusMessage::methodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "GetNameOwner", { DBusValue::string(echoName) }));
    ASSERT_FALSE(owner.isError()) << owner.error().text();
    std::string mock(*owner->arguments().front().toString());

    // Another connection sends the signal the mock sends, and once the bus
    // has routed it (its next call is answered), the mock sends it too.
    auto impostor = connectTo(m_bus.address());
    ASSERT_TRUE(impostor);
    ASSERT_FALSE(impostor->send(DBusMessage::signal(echoPath, echoInterface, "Ring")).isError());
    ASSERT_FALSE(impostor->nameHasOwner(echoName).isError());
    // An empty signature with an empty array gives a signal without arguments, like the one the
    // other connection sent.
    auto emitted = m_connection->call(mockCall("EmitSignal",
        { DBusValue::string(echoInterface), DBusValue::string("Ring"), DBusValue::string(""),
            DBusValue::array("v") }));
    ASSERT_FALSE(emitted.isError()) << emitted.error().text();
    RunLoop::current().runFor(10);
    // The other connection's signal reaches only the rule without a sender, and the mock's reaches
    // both, which makes three. Were the first signal wrongly let through by name, the loop would
    // stop with a different list.
    EXPECT_EQ(received,
        (std::vector<std::string> { "anyone:" + impostor->uniqueName(), "name:" + mock, "anyone:" + mock }));
}

TEST_F(DBusConnectionTest, TheNotificationsServiceAnswersNotify)
{
    // A second mock on the same bus, set up from a ready-made template instead of methods added by
    // the test.
    ASSERT_TRUE(m_bus.startMock("org.freedesktop.Notifications", { "--template", "notification_daemon" }));
    auto notify = DBusMessage::methodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify",
        { DBusValue::string("quorvel"), DBusValue::uint32(0), DBusValue::string("battery"),
            DBusValue::string("Battery low"), DBusValue::string("10 % left"), DBusValue::strings({}),
            DBusValue::dictionary(
                "s", "v", { { DBusValue::string("urgency"), DBusValue::variant(DBusValue::byte(2)) } }),
            DBusValue::int32(-1) });
    // Checked before the message is moved into the call. The empty list of strings still has to
    // contribute its "as".
    EXPECT_EQ(notify.signature(), "susssasa{sv}i");
    auto reply = m_connection->call(std::move(notify));
    ASSERT_FALSE(reply.isError()) << reply.error().text();
    ASSERT_EQ(reply->signature(), "u");
    EXPECT_GT(*reply->arguments().front().toUInt32(), 0u);
}

TEST_F(DBusConnectionTest, ALostBusIsLoggedOnceAndCallsFailWithoutSpinning)
{
    ASSERT_FALSE(
        m_connection->subscribe({ echoName, echoInterface, {}, {} }, [](DBusMessage const&) {}).isError());
    std::vector<std::string> lines;
    // The first line logged stops the loop, so losing the bus ends the wait below. The sink refers
    // to local variables.
    SystemLog::setSink([&](std::string_view line) {
        lines.emplace_back(line);
        RunLoop::current().stop();
    });
    m_bus.stop();
    RunLoop::current().runFor(10);
    // A watch left on the closed socket would make this loop forever.
    RunLoop::current().runPending();
    // Removed before the assertions, since a fatal one leaves the function and would leave the
    // sink referring to a vector that is gone.
    SystemLog::setSink({});
    // Exactly one line: the extra turn of the loop above must not report the loss again.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines.front().find("Lost the D-Bus connection to " + m_bus.address()), std::string::npos)
        << lines.front();
    EXPECT_FALSE(m_connection->isConnected());
    auto reply = m_connection->nameHasOwner(echoName);
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.error().code(), ENOTCONN);
    // Even a rule with all fields empty is refused, so a caller learns that no signal will come.
    EXPECT_TRUE(m_connection->subscribe({}, [](DBusMessage const&) {}).isError());
}

TEST(DBusConnectionAddress, AddressesAreTriedInOrderAndOnlyUnixSocketsTaken)
{
    MessageBus bus;
    ASSERT_TRUE(bus.started());
    auto address = bus.address();
    // Cuts out the text between the first '=' and the first ','. In "unix:path=/tmp/bus,guid=1"
    // these are at 9 and 18, so 8 characters from position 10 give "/tmp/bus". Without a comma the
    // length becomes huge and substr stops at the end of the address.
    auto path = address.substr(address.find('=') + 1, address.find(',') - address.find('=') - 1);
    ASSERT_TRUE(address.starts_with("unix:path=")) << address;
    std::string escaped = "unix:path=";
    // Unsigned, because a negative char would be widened to a large number and print more than two
    // digits. The buffer holds '%', two digits and the terminator; '/' becomes "%2F".
    for (unsigned char c : path) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        escaped += hex;
    }
    // In the second and third address the first entry cannot be used, so the connection has to
    // move on to the one after the semicolon. The last has its whole path written as escapes.
    for (auto const& good :
        { address, "tcp:host=localhost,port=1;" + address, "unix:path=/nonexistent/bus;" + address, escaped })
        EXPECT_TRUE(connectTo(good)) << good;

    struct Case {
        std::string address;
        std::string error;
    };
    // Giving neither path nor abstract is refused with the same text as giving both. The last path
    // is too long for the fixed-size field of a Unix socket address.
    Case const bad[] = {
        { "tcp:host=localhost,port=1", "the transport \"tcp\" is not supported" },
        { "unix:path=/nonexistent/bus", "No such file or directory" },
        { "unix:tmpdir=/tmp", "needs one of path= and abstract=" },
        { "unix:path=/a,abstract=b", "needs one of path= and abstract=" },
        { "unix:path=%zz", "a bad escape" },
        { "unix:path", "is not a key=value pair" },
        { "nonsense", "not a D-Bus address" },
        { "", "no D-Bus address given" },
        { "unix:path=/" + std::string(200, 'x'), "too long" },
    };
    for (auto const& [text, error] : bad) {
        auto connection = DBusConnection::connectToAddress(text);
        ASSERT_TRUE(connection.isError()) << text;
        EXPECT_NE(connection.error().message().find(error), std::string::npos) << connection.error().text();
    }
    // When all entries fail, the message lists each attempt with its own reason, in the order
    // tried. The code here is the one of the last attempt, the missing socket file.
    auto both = DBusConnection::connectToAddress("tcp:host=localhost,port=1;unix:path=/nonexistent/bus");
    ASSERT_TRUE(both.isError());
    EXPECT_EQ(both.error().message(),
        "cannot connect to D-Bus at tcp:host=localhost,port=1: the transport \"tcp\" is not "
        "supported; unix:path=/nonexistent/bus: No such file or directory");
    EXPECT_EQ(both.error().code(), ENOENT);
}

TEST(DBusConnectionAddress, AnAbstractSocketIsReached)
{
    // An abstract name lives outside the file system and is shared by the processes of a network
    // namespace, so the process id keeps two test runs from colliding.
    MessageBus bus("unix:abstract=quorvel-test-" + std::to_string(::getpid()));
    ASSERT_TRUE(bus.started());
    ASSERT_TRUE(bus.address().starts_with("unix:abstract=")) << bus.address();
    auto connection = connectTo(bus.address());
    ASSERT_TRUE(connection);
    EXPECT_TRUE(connection->uniqueName().starts_with(":"));
}

TEST(DBusConnectionAddress, TheBusesAreFoundThroughTheEnvironment)
{
    MessageBus bus;
    ASSERT_TRUE(bus.started());
    {
        ScopedVariable system("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
        auto connection = DBusConnection::connect(DBusConnection::Bus::System);
        EXPECT_FALSE(connection.isError()) << connection.error().text();
    }
    {
        ScopedVariable session("DBUS_SESSION_BUS_ADDRESS", bus.address());
        auto connection = DBusConnection::connect(DBusConnection::Bus::Session);
        EXPECT_FALSE(connection.isError()) << connection.error().text();
    }
    {
        // The session bus's usual place in the user's runtime folder.
        TemporaryFolder runtime;
        auto address = bus.address();
        auto path = address.substr(address.find('=') + 1, address.find(',') - address.find('=') - 1);
        // The link makes the running bus appear under the expected name "bus"; connecting to a
        // Unix socket follows symbolic links.
        std::filesystem::create_symlink(path, runtime.path() + "/bus");
        // With no address in this variable the search has to go on to XDG_RUNTIME_DIR, which is
        // what this block checks.
        ScopedVariable session("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
        ScopedVariable folder("XDG_RUNTIME_DIR", runtime.path());
        auto connection = DBusConnection::connect(DBusConnection::Bus::Session);
        EXPECT_FALSE(connection.isError()) << connection.error().text();
    }
}

TEST(DBusConnectionAddress, AMissingBusIsAnError)
{
    {
        ScopedVariable system("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket");
        auto connection = DBusConnection::connect(DBusConnection::Bus::System);
        ASSERT_TRUE(connection.isError());
        // The system's error code has to come through unchanged, with the path that was tried in
        // the message.
        EXPECT_EQ(connection.error().code(), ENOENT);
        EXPECT_NE(connection.error().message().find("/nonexistent/system_bus_socket"), std::string::npos);
    }
    {
        // Both variables have to be missing, otherwise the bus of the user running the tests could
        // be found and the connection would succeed. The error then names the variable that would
        // have given an address.
        ScopedVariable session("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
        ScopedVariable folder("XDG_RUNTIME_DIR", std::nullopt);
        auto connection = DBusConnection::connect(DBusConnection::Bus::Session);
        ASSERT_TRUE(connection.isError());
        EXPECT_NE(connection.error().message().find("DBUS_SESSION_BUS_ADDRESS"), std::string::npos);
    }
}
