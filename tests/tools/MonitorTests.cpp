/*
 * Runs "quorvel monitor" as a child process and compares what it prints with the session file it
 * leaves in the store. The tests wait for printed lines to know how far the monitor has come, then
 * stop it with a signal or through a mock login manager. A session is saved when the monitor stops
 * and also before sleep, and the printed lines must match the saved events one for one. The mock
 * also tells which delay locks are held, which shows that saving comes before the machine may
 * sleep.
 */
#include "../support/LogindMock.h"
#include "ToolTest.h"
#include <csignal>
#include <model/QVLEvent.h>
#include <platform/base/archive/KeyedUnarchiver.h>

using namespace Base;
using namespace Model;

namespace {

// The helpers look at the results from outside the monitor, through the store on disk and through
// the bus, so they hold no state between calls.
class MonitorTest : public ToolTest {
protected:
    // The one session file the monitor saved, read back; null while there is none.
    std::shared_ptr<MonitoringSession> savedSession() const
    {
        auto folders = storeFolders();
        // Null covers "more than one" as well as "none", for folders and for files. A monitor that
        // saved a second file instead of replacing its first would therefore fail the tests that
        // expect a session.
        if (folders.size() != 1)
            return nullptr;
        auto sessions = FileManager::joinPath(home.store(), folders[0] + "/Sessions");
        auto names = FileManager::contentsOfDirectoryAtPath(sessions);
        if (!names || names->size() != 1)
            return nullptr;
        return KeyedUnarchiver::unarchiveObjectOfClassWithFile<MonitoringSession>(
            FileManager::joinPath(sessions, names->front()));
    }

    static std::vector<std::string> typesOf(MonitoringSession const& session)
    {
        std::vector<std::string> types;
        for (auto const& event : session.events())
            types.emplace_back(event->type());
        return types;
    }

    // The printed lines after the header are the saved events' own lines.
    void expectPrintedLinesAreSaved(std::string const& output) const
    {
        auto session = savedSession();
        // An ASSERT in a helper leaves the helper only, so the calling test goes on after a
        // failure here.
        ASSERT_TRUE(session);
        auto printed = lines(output);
        ASSERT_FALSE(printed.empty());
        EXPECT_EQ(printed.front() + "\n", QVLEvent::CSVHeader());
        std::vector<std::string> saved;
        // An event's CSV line carries its newline, while lines() gives lines without their ends,
        // so the last character is dropped before comparing.
        for (auto const& event : session->events())
            saved.push_back(event->CSVLine().substr(0, event->CSVLine().size() - 1));
        EXPECT_EQ(std::vector<std::string>(printed.begin() + 1, printed.end()), saved);
    }

    // The delay locks the mock login manager holds for us.
    static size_t quorvelInhibitors()
    {
        // Opens a new connection for each call at the address that is in the environment now.
        // GLib's shared system bus connection could still belong to a bus that another test used.
        auto* connection = g_dbus_connection_new_for_address_sync(std::getenv("DBUS_SYSTEM_BUS_ADDRESS"),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        // An unreachable bus also counts as 0, so the sleep test waits for a count of 1 before it
        // relies on a 0.
        if (!connection)
            return 0;
        GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.login1",
            "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "ListInhibitors", nullptr,
            G_VARIANT_TYPE("(a(ssssuu))"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        size_t count = 0;
        if (reply) {
            GVariantIter* iterator = nullptr;
            g_variant_get(reply, "(a(ssssuu))", &iterator);
            // "&s" gives pointers into the reply itself, so the strings are not to be freed and
            // must not be used once the reply is released.
            char const *what, *who, *why, *mode;
            guint32 user, process;
            while (g_variant_iter_next(iterator, "(&s&s&s&suu)", &what, &who, &why, &mode, &user, &process)) {
                // Who, mode and reason must all match, so another program's lock is not counted,
                // nor one of ours taken in a different mode.
                if (std::string_view(who) == "quorvel" && std::string_view(mode) == "delay"
                    && std::string_view(why) == "Saving the battery log")
                    ++count;
            }
            g_variant_iter_free(iterator);
            g_variant_unref(reply);
        }
        g_object_unref(connection);
        return count;
    }
};

} // namespace

TEST_F(MonitorTest, PrintsReadingsAndSavesTheSessionWhenStopped)
{
    for (int signal : { SIGTERM, SIGINT }) {
        SCOPED_TRACE(strsignal(signal));
        // On mains power the poll timer reads every --interval seconds.
        ChildProcess monitor(
            QUORVEL_TOOL, { "monitor", "--root", sampleMachine(), "--interval", "1" }, environment());
        ASSERT_TRUE(monitor.waitForLine("\"Date\",\"Type\""));
        // The first reading could come from the start alone; the second shows that the timer
        // works.
        ASSERT_TRUE(monitor.waitForLine("QVLBatteryEventType", 2)) << monitor.output();
        // Nothing is on disk while the monitor runs, so the file found later was written because
        // of the signal.
        EXPECT_EQ(savedSession(), nullptr);
        monitor.signal(signal);
        EXPECT_EQ(monitor.wait(), 0) << monitor.errors();
        // The heading and two readings make three lines. There may be more, since the timer can
        // fire again before the signal arrives.
        EXPECT_GE(monitor.lineCount(), 3u);
        for (auto const& line : lines(monitor.output()))
            EXPECT_TRUE(line.starts_with("\"Date\"")
                || line.find(",\"QVLBatteryEventType\",79,12450,800,") != std::string::npos)
                << line;
        expectPrintedLinesAreSaved(monitor.output());
        // The second signal needs an empty store: with the first session still there,
        // savedSession() would be null or return the old one.
        FileManager::removeItemAtPath(home.store());
    }
}

TEST_F(MonitorTest, WithoutASystemBusItSaysSoOnceInItsOwnName)
{
    // The sleep records and the delay lock both miss the bus; the terminal
    // hears of it once, from the command, and the readings go on.
    ChildProcess monitor(QUORVEL_TOOL, { "monitor", "--root", sampleMachine(), "--interval", "1" },
        environment({ { "DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + home.path() + "/no-bus" } }));
    // Two readings show that the timer keeps running without the bus.
    ASSERT_TRUE(monitor.waitForLine("QVLBatteryEventType", 2)) << monitor.output();
    monitor.signal(SIGINT);
    EXPECT_EQ(monitor.wait(), 0) << monitor.errors();
    auto errors = lines(monitor.errors());
    ASSERT_EQ(errors.size(), 1u) << monitor.errors();
    EXPECT_TRUE(
        errors[0].starts_with("quorvel monitor: No system bus; sleep and wake will not be recorded: "))
        << errors[0];
    // The missing bus costs the records of sleep and wake, not the session.
    EXPECT_NE(savedSession(), nullptr);
}

TEST_F(MonitorTest, ASessionThatCannotBeSavedIsReported)
{
    // A file where the battery's folder of sessions belongs.
    auto folder = home.store() + "/" + serviceIdentifier(sampleMachine()) + "-0";
    ASSERT_TRUE(FileManager::createDirectoryAtPath(folder, true));
    // writeFile() writes into the test's home folder, so the file is made there and then moved to
    // the place where the monitor needs a folder.
    writeFile("Sessions", "in the way");
    ASSERT_TRUE(FileManager::moveItemAtPath(home.path() + "/Sessions", folder + "/Sessions"));

    ChildProcess monitor(QUORVEL_TOOL, { "monitor", "--root", sampleMachine() }, environment());
    ASSERT_TRUE(monitor.waitForLine("QVLBatteryEventType"));
    monitor.signal(SIGTERM);
    // The signal is the same as in a normal stop, so the status 1 comes from the failed save
    // alone.
    EXPECT_EQ(monitor.wait(), 1);
    EXPECT_NE(
        monitor.errors().find("quorvel monitor: could not save the session into " + home.store() + "\n"),
        std::string::npos)
        << monitor.errors();
}

TEST_F(MonitorTest, NeedsABattery)
{
    // run() waits for the tool to end, which works here because the monitor gives up at once
    // without a battery.
    auto result = run({ "monitor", "--root", hwMachine("virtual-machine") });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "quorvel monitor: this machine has no battery\n");
}

TEST_F(MonitorTest, SavesBeforeSleepAndOnPowerOffHoldingTheMachineAwakeMeanwhile)
{
    LogindMock logind;
    ASSERT_TRUE(logind.isReady()) << "could not start the mock login manager";
    // The login manager's bus, not the unreachable default of these tests.
    ChildProcess monitor(QUORVEL_TOOL, { "monitor", "--root", sampleMachine(), "--interval", "3600" },
        environment({ { "DBUS_SYSTEM_BUS_ADDRESS", std::getenv("DBUS_SYSTEM_BUS_ADDRESS") } }));
    // With an interval of 3600 seconds the timer does not fire during the test, so this is the one
    // battery reading and the lists of event types below can be exact.
    ASSERT_TRUE(monitor.waitForLine("QVLBatteryEventType"));
    // The lock has to be held before sleep is announced, or the login manager would have nothing
    // to wait for.
    ASSERT_TRUE(eventually([] { return quorvelInhibitors() == 1; }));

    ASSERT_TRUE(logind.emit("PrepareForSleep", true));
    ASSERT_TRUE(monitor.waitForLine("QVLSleepEventType"));
    // Saved before the lock is let go.
    ASSERT_TRUE(eventually([] { return quorvelInhibitors() == 0; }));
    // Read as soon as the lock is gone, without waiting for the file: if the monitor let go first
    // and saved afterwards, this could find no session.
    auto beforeSleep = savedSession();
    ASSERT_TRUE(beforeSleep);
    EXPECT_EQ(
        typesOf(*beforeSleep), (std::vector<std::string> { "QVLBatteryEventType", "QVLSleepEventType" }));

    // The same signal with false announces the wake-up. The monitor must then take a new lock, as
    // the old one was given up for the sleep, or the next sleep would not wait for it.
    ASSERT_TRUE(logind.emit("PrepareForSleep", false));
    ASSERT_TRUE(monitor.waitForLine("QVLWakeUpEventType"));
    ASSERT_TRUE(eventually([] { return quorvelInhibitors() == 1; }));

    ASSERT_TRUE(logind.emit("PrepareForShutdown", true));
    // No signal is sent to the process here; the announced shutdown alone makes it save and end
    // with status 0.
    EXPECT_EQ(monitor.wait(), 0) << monitor.errors();
    EXPECT_EQ(monitor.errors(), "");
    auto final = savedSession();
    ASSERT_TRUE(final);
    // The session saved before sleep has grown by the wake-up event. Because savedSession()
    // accepts a single file only, this also shows that the second save replaced the first.
    EXPECT_EQ(typesOf(*final),
        (std::vector<std::string> { "QVLBatteryEventType", "QVLSleepEventType", "QVLWakeUpEventType" }));
    expectPrintedLinesAreSaved(monitor.output());
    EXPECT_EQ(quorvelInhibitors(), 0u);
}
