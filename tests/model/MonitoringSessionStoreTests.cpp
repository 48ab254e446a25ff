/*
 * Checks how monitoring sessions are saved to, loaded from, visited in and deleted from folders
 * that hold one file per session, with the store placed in a temporary home. Most tests build
 * sessions with a known start, save them under a battery id and index, and then compare the folder
 * listing, the sessions read back or the log lines collected by the fixture. Others plant files by
 * hand beside the saved ones to see which are skipped, named, removed or left alone. The older
 * per-index and single-list layouts, saves that fail, a writer killed midway and the choice of
 * files by name have tests of their own.
 */
#include "../support/TemporaryHome.h"
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <model/BatteryEvent.h>
#include <model/MonitoringSession.h>
#include <model/MonitoringSessionStore.h>
#include <model/SleepEvent.h>
#include <platform/base/Array.h>
#include <platform/base/Dictionary.h>
#include <platform/base/FileManager.h>
#include <platform/base/Number.h>
#include <platform/base/SystemLog.h>
#include <platform/base/archive/KeyedArchiver.h>
#include <platform/base/archive/KeyedUnarchiver.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Base;
using namespace Model;

namespace {

// The start decides the file name, in the local time of the event's zone: day 12 at 14, 30, 12 is
// stored as 2007-06-12_143012.monitoringsession. The zone is named outright so that the expected
// names do not depend on the zone of the machine running the tests.
std::shared_ptr<MonitoringSession> sessionAt(int day, int hour, int minute, int second)
{
    auto event = std::make_shared<SleepEvent>();
    event->setDate(
        CalendarDate::fromComponents(2007, 6, day, hour, minute, second, TimeZone::named("Europe/Berlin")));
    return std::make_shared<MonitoringSession>(MonitoringSession::EventList { event });
}

// A file that cannot be read gives "<missing>" rather than an empty string, so it cannot be
// mistaken for an empty file in a comparison.
std::string text(std::string const& path)
{
    auto bytes = FileManager::contentsAtPath(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<missing>";
}

// Replaces the whole file and makes no folder itself, so callers create the folder, or save a
// session into it, beforehand.
void write(std::string const& path, std::string const& contents)
{
    FileManager::writeAtomically(
        path, { reinterpret_cast<uint8_t const*>(contents.data()), contents.size() });
}

// The store's functions are static and take no path, so the fixture's temporary home is what keeps
// each test's files apart. Its log sink is global and is set and cleared around every test.
class SessionStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sink captures this fixture, so it must not outlive it. The line is copied because a
        // string_view does not own its characters.
        SystemLog::setSink([this](std::string_view line) { logged.emplace_back(line); });
    }
    // Without this, a line logged after the test would be appended to a fixture that no longer
    // exists.
    void TearDown() override { SystemLog::setSink(nullptr); }

    // The folder is the battery id and the index joined by a hyphen: id "abc" with index 0 is
    // passed here as "abc-0".
    std::string sessions(std::string const& folder) const
    {
        return home.store() + "/" + folder + "/Sessions";
    }

    TemporaryHome home;
    std::vector<std::string> logged;
};

} // namespace

TEST_F(SessionStoreTest, SavesIntoAFreshStoreAndLoadsNewestFirst)
{
    MonitoringSessionStore::saveToFileSessions(
        { sessionAt(12, 14, 30, 12), sessionAt(13, 9, 0, 0) }, "abc", 0);
    auto folder = sessions("abc-0");
    // The listing is compared as a vector, so order counts; for these names, sorting by name is
    // also sorting by start.
    EXPECT_EQ(*FileManager::contentsOfDirectoryAtPath(folder),
        (std::vector<std::string> {
            "2007-06-12_143012.monitoringsession", "2007-06-13_090000.monitoringsession" }));
    // Of these three only the .bak file is tried: the extension may stand anywhere in the name,
    // but its case must match. The single log line expected below proves both, since another file
    // tried would have logged another failure.
    write(folder + "/notes.txt", "not a session");
    write(folder + "/2007-06-14_000000.monitoringsession.bak", "");
    write(folder + "/2007-06-15_000000.MONITORINGSESSION", "");

    auto loaded = MonitoringSessionStore::loadSessionsForBattery("abc", 0);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->size(), 2u);
    // The sessions were saved with the 12th first, so this order comes from the loader and not
    // from the list that was saved.
    EXPECT_EQ((*loaded)[0]->date()->dayOfMonth(), 13);
    EXPECT_EQ((*loaded)[1]->date()->dayOfMonth(), 12);
    EXPECT_EQ(logged, std::vector<std::string> { "*** Got a nil session: (null)" })
        << "the .bak file is read and fails";
}

TEST_F(SessionStoreTest, MissingEmptyAndRefusedFolders)
{
    // Visiting finds a folder where loading does, and visits nothing in an
    // empty one.
    size_t visits = 0;
    // Both callbacks raise the same counter, so the zero expected at the end rules out skipped
    // files as well as visited sessions.
    auto visit = [&](std::string const& id, int32_t index) {
        return MonitoringSessionStore::visitSessionsForBattery(
            id, index, MonitoringSessionStore::Order::NewestFirst, [&](auto const&) { ++visits; },
            [&](auto const&) { ++visits; });
    };
    // No folder and an empty folder are different answers: the first gives no list and a false
    // visit, the second an empty list and a true visit.
    EXPECT_FALSE(MonitoringSessionStore::loadSessionsForBattery("abc", 0));
    EXPECT_FALSE(visit("abc", 0));
    ASSERT_TRUE(FileManager::createDirectoryAtPath(sessions("abc-0"), true));
    auto empty = MonitoringSessionStore::loadSessionsForBattery("abc", 0);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_TRUE(visit("abc", 0));
    EXPECT_FALSE(MonitoringSessionStore::loadSessionsForBattery("abc", -1));
    EXPECT_FALSE(visit("abc", -1));
    using namespace std::string_literals;
    // An id becomes part of a path, so these must be refused before any path is built. The s
    // suffix matters for the last one: it keeps the characters after the embedded zero, where a
    // plain literal would end at "nul".
    for (auto const& id : { ""s, "."s, ".."s, "../escape"s, "a/b"s, "nul\0x"s }) {
        EXPECT_FALSE(MonitoringSessionStore::loadSessionsForBattery(id, 0)) << id;
        EXPECT_FALSE(visit(id, 0)) << id;
        // Saving is called with removal switched on and deleting follows, so an id wrongly
        // accepted would show as a change in the listing of the store below.
        MonitoringSessionStore::saveToFileSessions({ sessionAt(1, 0, 0, 0) }, id, 0, true);
        MonitoringSessionStore::deleteFromDiskSession(sessionAt(1, 0, 0, 0), id, 0);
    }
    EXPECT_EQ(*FileManager::contentsOfDirectoryAtPath(home.store()), std::vector<std::string> { "abc-0" })
        << "nothing was written outside a battery folder";
    EXPECT_EQ(visits, 0u);
}

// The visitor hands over one session at a time and lets go of it before the next, which keeps a
// long history from being in memory all at once.
TEST_F(SessionStoreTest, VisitsOneWholeSessionAtATimeInEitherOrder)
{
    // Three sessions of two readings, each written in a zone of its own.
    MonitoringSession::List saved;
    // Saved out of order on purpose, so that neither visiting order can come out right by
    // following the saved list.
    for (int day : { 14, 12, 13 }) {
        auto session = sessionAt(day, 8, 0, 0);
        auto later = std::make_shared<SleepEvent>();
        // 09:00 in Tokyo is 00:00 UTC, while 08:00 in Berlin is 06:00 UTC, so this reading is the
        // earlier instant. It still stays second, and the session keeps its date and file name
        // from the first event.
        later->setDate(CalendarDate::fromComponents(2007, 6, day, 9, 0, 0, TimeZone::named("Asia/Tokyo")));
        session->addEvent(later);
        saved.push_back(session);
    }
    MonitoringSessionStore::saveToFileSessions(saved, "abc", 0);
    auto folder = sessions("abc-0");
    // The name puts this file between the sessions of the 12th and the 13th, so "skipped" must
    // come second when going forwards and third when going backwards.
    write(folder + "/2007-06-12_230000.monitoringsession", "not an archive");
    std::vector<std::string> const oldestFirst = { "2007-06-12_080000.monitoringsession", "skipped",
        "2007-06-13_080000.monitoringsession", "2007-06-14_080000.monitoringsession" };

    using Order = MonitoringSessionStore::Order;
    for (auto order : { Order::OldestFirst, Order::NewestFirst }) {
        SCOPED_TRACE(order == Order::OldestFirst ? "oldest first" : "newest first");
        logged.clear();
        std::vector<std::string> seen;
        // Weak pointers watch the events of the previous session without keeping them alive.
        // Shared ones would make the check below fail by themselves.
        std::vector<std::weak_ptr<QVLEvent>> earlier;
        bool visited = MonitoringSessionStore::visitSessionsForBattery(
            "abc", 0, order,
            [&](MonitoringSession const& session) {
                // Empty on the first visit, so the check starts to bite with the second session.
                for (auto const& event : earlier)
                    EXPECT_TRUE(event.expired()) << "a session visited before is gone";
                auto const& events = session.events();
                ASSERT_EQ(events.size(), 2u);
                EXPECT_EQ(events[1]->date()->timeZone()->name(), "Asia/Tokyo") << "every reading is there";
                EXPECT_EQ(session.date(), events[0]->date());
                seen.push_back(*MonitoringSessionStore::storedFileNameForSession(session));
                // Runs after the checks, so that the next visit finds the events of this session
                // here.
                earlier.assign(events.begin(), events.end());
            },
            [&](MonitoringSessionStore::UnreadableFile const& file) {
                EXPECT_EQ(file.path, folder + "/2007-06-12_230000.monitoringsession");
                EXPECT_EQ(file.problem, "not a monitoring session: not a binary property list");
                seen.push_back("skipped");
            });
        EXPECT_TRUE(visited);
        auto expected = oldestFirst;
        if (order == Order::NewestFirst)
            std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(seen, expected);
        // The log is cleared before each pass, so this is one line for the one bad file in either
        // order.
        EXPECT_EQ(logged, std::vector<std::string> { "*** Got a nil session: (null)" });
    }
}

TEST_F(SessionStoreTest, VisitsRecordsAsTheWholeSessionsGiveThem)
{
    // Readings on some days, one of them with details only the unarchiver
    // reads (a list among them), a file that is no session and one that
    // cannot be read at all, in both orders: the records are those of the
    // sessions visited whole, with the same files skipped and logged.
    MonitoringSession::List saved;
    // Each session gets a sleep event and three readings, four events in all. The capacities
    // differ within a session, so swapped or repeated readings would show: day 2 gives 87, 86 and
    // 85.
    for (int day = 1; day <= 6; ++day) {
        auto session = sessionAt(day, 8, 0, 0);
        for (int minute = 1; minute <= 3; ++minute) {
            auto details = Dictionary::create();
            details->setObject(
                Number::create(int64_t(90 - day - minute)), String::create("Current Capacity"));
            details->setObject(String::create(day == 2 ? "AC Power" : "Battery Power"),
                String::create("Power Source State"));
            // Only day 4 carries a list in its details, so one history covers sessions with and
            // without it.
            if (day == 4)
                details->setObject(Array::create({ Number::create(1) }), String::create("Cells"));
            session->addEvent(BatteryEvent::batteryEventWithDetails(details, 0,
                CalendarDate::fromComponents(2007, 6, day, 8, minute, 0, TimeZone::named("UTC"))));
        }
        saved.push_back(session);
    }
    MonitoringSessionStore::saveToFileSessions(saved, "abc", 0);
    auto folder = sessions("abc-0");
    write(folder + "/2007-06-03_230000.monitoringsession", "not an archive");
    // Opening a FIFO for reading can block until a writer comes, so the store has to recognise it
    // and skip it instead of waiting.
    ASSERT_EQ(::mkfifo((folder + "/2007-06-05_230000.monitoringsession").c_str(), 0600), 0);

    using Order = MonitoringSessionStore::Order;
    for (auto order : { Order::OldestFirst, Order::NewestFirst }) {
        std::vector<std::vector<EventRecord>> wholes;
        std::vector<std::string> wholeSkips;
        logged.clear();
        // The pass over whole sessions comes first and supplies the expected values for the
        // records, the skipped files and the log.
        MonitoringSessionStore::visitSessionsForBattery(
            "abc", 0, order,
            [&](MonitoringSession const& session) {
                wholes.emplace_back();
                for (auto const& event : session.events())
                    wholes.back().push_back(EventRecord::of(*event));
            },
            [&](auto const& file) { wholeSkips.push_back(file.path + ": " + file.problem); });
        // Copied before the log is cleared for the second pass, as both passes write to the same
        // vector.
        auto wholeLog = logged;

        std::vector<std::vector<EventRecord>> records;
        std::vector<std::string> skips;
        logged.clear();
        // The span does not own its events, so they are copied into a vector that can be compared
        // once the visit is over.
        EXPECT_TRUE(MonitoringSessionStore::visitSessionRecordsForBattery(
            "abc", 0, order,
            [&](std::span<EventRecord const> events) { records.emplace_back(events.begin(), events.end()); },
            [&](auto const& file) { skips.push_back(file.path + ": " + file.problem); }));
        ASSERT_EQ(wholes.size(), 6u);
        // Index 1 is day 2 in one order and day 5 in the other; both have four events, so one
        // check serves both orders.
        EXPECT_EQ(wholes[1].size(), 4u) << "a sleep and three readings";
        // Compares the order of sessions and of the events within them, as well as the values.
        EXPECT_EQ(records, wholes);
        EXPECT_EQ(skips.size(), 2u);
        EXPECT_EQ(skips, wholeSkips);
        EXPECT_EQ(logged, wholeLog);
    }
    // A refused id must return false without calling either callback, so both fail the test if
    // reached.
    EXPECT_FALSE(MonitoringSessionStore::visitSessionRecordsForBattery(
        "../abc", 0, Order::OldestFirst, [](auto) { FAIL(); }, [](auto const&) { FAIL(); }));
}

TEST_F(SessionStoreTest, UnchangedSessionsAreLeftUntouched)
{
    auto kept = sessionAt(12, 14, 30, 12);
    auto active = sessionAt(13, 9, 0, 0);
    active->setActive(true);
    MonitoringSessionStore::saveToFileSessions({ kept, active }, "abc", 0);
    auto folder = sessions("abc-0");
    // The marker replaces the saved session, so any later write to the file shows as a change of
    // its text.
    write(folder + "/2007-06-12_143012.monitoringsession", "marker");
    write(folder + "/2007-06-13_090000.monitoringsession", "marker");
    // The flag has to be cleared by the caller, since saving leaves it as it was.
    kept->setModified(false);
    MonitoringSessionStore::saveToFileSessions({ kept, active }, "abc", 0);
    EXPECT_EQ(text(folder + "/2007-06-12_143012.monitoringsession"), "marker");
    EXPECT_NE(text(folder + "/2007-06-13_090000.monitoringsession"), "marker")
        << "the active one is always written";
    // Changing the comment marks the session as modified again, which is why the next save writes
    // it.
    kept->setComment(String::create("changed"));
    MonitoringSessionStore::saveToFileSessions({ kept }, "abc", 0);
    EXPECT_NE(text(folder + "/2007-06-12_143012.monitoringsession"), "marker");
    EXPECT_TRUE(kept->isModified()) << "saving changes no flag";
}

TEST_F(SessionStoreTest, RemovalOnlyWhenAsked)
{
    auto folder = sessions("abc-0");
    MonitoringSessionStore::saveToFileSessions(
        { sessionAt(1, 0, 0, 0), sessionAt(2, 0, 0, 0), sessionAt(3, 0, 0, 0) }, "abc", 0);
    ASSERT_TRUE(FileManager::createDirectoryAtPath(folder + "/subfolder/inner", true));
    MonitoringSessionStore::saveToFileSessions(
        { sessionAt(1, 0, 0, 0), sessionAt(2, 0, 0, 0) }, "abc", 0, false);
    // Three session files and the subfolder: without removal, the session of the 3rd stays
    // although it is not in the list.
    EXPECT_EQ(FileManager::contentsOfDirectoryAtPath(folder)->size(), 4u);
    MonitoringSessionStore::saveToFileSessions(
        { sessionAt(1, 0, 0, 0), sessionAt(2, 0, 0, 0) }, "abc", 0, true);
    // Removal takes whatever does not belong to the saved list, here the file of the 3rd and the
    // subfolder with all it contains.
    EXPECT_EQ(FileManager::contentsOfDirectoryAtPath(folder)->size(), 2u);

    // A session read back without events has no date: it is skipped, the
    // others are saved, and nothing of the same name is removed.
    auto dateless = std::make_shared<MonitoringSession>(MonitoringSession::EventList {});
    MonitoringSessionStore::saveToFileSessions({ dateless, sessionAt(1, 0, 0, 0) }, "abc", 0, true);
    EXPECT_EQ(*FileManager::contentsOfDirectoryAtPath(folder),
        std::vector<std::string> { "2007-06-01_000000.monitoringsession" });
    MonitoringSessionStore::deleteFromDiskSession(dateless, "abc", 0);
    // This is a new object with the same start as the saved one, so the file is found from the
    // session's data and not from the object that was saved.
    MonitoringSessionStore::deleteFromDiskSession(sessionAt(1, 0, 0, 0), "abc", 0);
    EXPECT_TRUE(FileManager::contentsOfDirectoryAtPath(folder)->empty());
}

TEST_F(SessionStoreTest, SessionsOfOneSecondKeepFilesOfTheirOwn)
{
    // Two monitors started in the same second, and two sessions of one
    // second saved together: each keeps a file, the first under the name
    // older releases read.
    auto folder = sessions("abc-0");
    // Builds starts that differ only by a fraction of a second. File names stop at whole seconds,
    // so 0.2 and 0.7 both ask for 2007-06-12_143012.
    auto startingAt = [](double fraction) {
        auto event = std::make_shared<SleepEvent>();
        auto second = CalendarDate::fromComponents(2007, 6, 12, 14, 30, 12, TimeZone::named("Europe/Berlin"));
        event->setDate(std::make_shared<CalendarDate>(
            second->timeIntervalSinceReferenceDate() + fraction, second->timeZone()));
        auto session = std::make_shared<MonitoringSession>(MonitoringSession::EventList { event });
        session->setActive(true);
        return session;
    };
    auto first = startingAt(0.2);
    auto second = startingAt(0.7);
    MonitoringSessionStore::saveToFileSessions({ first }, "abc", 0);
    MonitoringSessionStore::saveToFileSessions({ second }, "abc", 0);
    // Each running session saved again goes to its own file.
    first->addEvent(std::make_shared<SleepEvent>());
    // One added event for the first session and two for the second make totals of 2 and 3, which
    // tell the files apart after loading.
    second->addEvent(std::make_shared<SleepEvent>());
    second->addEvent(std::make_shared<SleepEvent>());
    // Saved in the opposite order to the first time, so a session that merely took the first free
    // or matching name would end up in the other's file.
    MonitoringSessionStore::saveToFileSessions({ second }, "abc", 0);
    MonitoringSessionStore::saveToFileSessions({ first }, "abc", 0);
    EXPECT_EQ(*FileManager::contentsOfDirectoryAtPath(folder),
        (std::vector<std::string> {
            "2007-06-12_143012.monitoringsession", "2007-06-12_143012_2.monitoringsession" }));
    auto loaded = MonitoringSessionStore::loadSessionsForBattery("abc", 0);
    ASSERT_EQ(loaded->size(), 2u);
    EXPECT_EQ((*loaded)[0]->events().size(), 3u) << "the later one is listed first";
    EXPECT_EQ((*loaded)[1]->events().size(), 2u);
    // A session read back still knows the numbered name it was stored under, so saving it again
    // does not move it to the plain name.
    EXPECT_EQ(MonitoringSessionStore::storedFileNameForSession(*(*loaded)[0]),
        "2007-06-12_143012_2.monitoringsession");

    // A session of the same second read from another folder is a copy, not a third session.
    MonitoringSessionStore::saveToFileSessions(*loaded, "abc", 0, true);
    EXPECT_EQ(FileManager::contentsOfDirectoryAtPath(folder)->size(), 2u);

    // Sessions of one second saved together, even with equal starts.
    auto together = sessionAt(1, 0, 0, 0);
    auto alike = sessionAt(1, 0, 0, 0);
    alike->setComment(String::create("second"));
    // With equal starts the time cannot separate them, so the comment is what shows which session
    // is in which file. Removal also clears away the two files of 12 June.
    MonitoringSessionStore::saveToFileSessions({ together, alike }, "abc", 0, true);
    EXPECT_EQ(*FileManager::contentsOfDirectoryAtPath(folder),
        (std::vector<std::string> {
            "2007-06-01_000000.monitoringsession", "2007-06-01_000000_2.monitoringsession" }));

    // Deleting one leaves the other.
    MonitoringSessionStore::deleteFromDiskSession(alike, "abc", 0);
    loaded = MonitoringSessionStore::loadSessionsForBattery("abc", 0);
    ASSERT_EQ(loaded->size(), 1u);
    // Only the second session had a comment, so its absence proves that the right file was
    // deleted.
    EXPECT_FALSE((*loaded)[0]->comment());
}

TEST_F(SessionStoreTest, UnreadableFilesAreSkippedAndNamed)
{
    MonitoringSessionStore::saveToFileSessions({ sessionAt(12, 14, 30, 12) }, "abc", 0);
    auto folder = sessions("abc-0");
    // The bytes of a real archive, so that the shortened copy begins like a proper one and fails
    // because of its length.
    auto good = text(folder + "/2007-06-12_143012.monitoringsession");
    struct Case {
        std::string name;
        std::function<void(std::string const&)> make;
        std::string problem;
    };
    std::vector<Case> const cases = {
        // Cut short: it says where the archive ends early (its trailer would
        // be the last 32 bytes).
        { "2001-01-01_000001.monitoringsession", [&](auto const& path) { write(path, good.substr(0, 100)); },
            "not a monitoring session: byte 68: the property list ends early: its last 32 bytes are no "
            "trailer" },
        { "2001-01-01_000002.monitoringsession",
            [](auto const& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); },
            "a FIFO, not a regular file" },
        { "2001-01-01_000003.monitoringsession",
            [](auto const& path) {
                // Extending an empty file to 2^40 bytes, 1 TiB, normally takes almost no disk
                // space because it is left sparse. The size has to be checked before reading, or
                // the loader would try to take in all of it.
                write(path, "");
                ASSERT_EQ(::truncate(path.c_str(), off_t(1) << 40), 0);
            },
            "larger than 512 MiB" },
        { "2001-01-01_000004.monitoringsession",
            [](auto const& path) {
                // A well-formed archive with another kind of root object: there is no parsing
                // error to report, so the problem has no detail after it.
                String notASession("text");
                ASSERT_TRUE(KeyedArchiver::archiveRootObject(&notASession, path));
            },
            "not a monitoring session" },
    };
    for (auto const& testCase : cases)
        testCase.make(folder + "/" + testCase.name);
    MonitoringSessionStore::UnreadableFiles unreadable;
    auto loaded = MonitoringSessionStore::loadSessionsForBattery("abc", 0, unreadable);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->size(), 1u) << "the readable session is still read";
    ASSERT_EQ(unreadable.size(), cases.size());
    // Newest first, as the loader goes.
    for (size_t i = 0; i < cases.size(); ++i) {
        // The cases are named in rising order and the loader goes from newest to oldest, so the
        // list is read from its end: with four cases, i = 0 is matched with cases[3].
        auto const& expected = cases[cases.size() - 1 - i];
        EXPECT_EQ(unreadable[i].path, folder + "/" + expected.name);
        EXPECT_EQ(unreadable[i].problem, expected.problem) << expected.name;
    }
}

TEST_F(SessionStoreTest, SavesRemoveTemporaryFilesNoLiveWriterHolds)
{
    MonitoringSessionStore::saveToFileSessions({ sessionAt(12, 14, 30, 12) }, "abc", 0);
    auto folder = sessions("abc-0");
    // One left by a killed writer, one a live writer holds.
    write(folder + "/.quorvel-write-dead01", "half a session");
    write(folder + "/.quorvel-write-live01", "half a session");
    // A flock belongs to the open file, not to the process, so the store's own attempt through
    // another descriptor conflicts with this one even though both are in the same process.
    int held = ::open((folder + "/.quorvel-write-live01").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    MonitoringSessionStore::saveToFileSessions({ sessionAt(13, 9, 0, 0) }, "abc", 0);
    // Removal was not asked for, so the session of the 12th stays; the unheld temporary file goes
    // all the same.
    EXPECT_EQ(*FileManager::contentsOfDirectoryAtPath(folder),
        (std::vector<std::string> { ".quorvel-write-live01", "2007-06-12_143012.monitoringsession",
            "2007-06-13_090000.monitoringsession" }));
    ::close(held);
}

TEST_F(SessionStoreTest, OlderLayoutsRoundTrip)
{
    MonitoringSessionStore::saveToFileSessions({ sessionAt(1, 0, 0, 0) }, 0);
    // Saving a single session adds a file beside the others, whereas saving a list replaces the
    // contents of the folder, as the next list save shows.
    MonitoringSessionStore::saveToFileSession(sessionAt(2, 0, 0, 0), 0);
    EXPECT_EQ(MonitoringSessionStore::sessionsPathForIndex(0), home.store() + "/Sessions/0");
    EXPECT_EQ(MonitoringSessionStore::loadSessionsForIndex(0)->size(), 2u);
    MonitoringSessionStore::saveToFileSessions({ sessionAt(3, 0, 0, 0) }, 0);
    EXPECT_EQ(MonitoringSessionStore::loadSessionsForIndex(0)->size(), 1u) << "layout 2 saves always remove";

    // This layout keeps all sessions of an index in one file instead of a folder.
    MonitoringSessionStore::saveToFilePre1_5Sessions({ sessionAt(4, 0, 0, 0), sessionAt(5, 0, 0, 0) }, 1);
    EXPECT_EQ(MonitoringSessionStore::filePathForIndex(1), home.store() + "/InternalBattery-1.savedsessions");
    auto old = MonitoringSessionStore::loadSessionsPre1_5ForIndex(1);
    ASSERT_TRUE(old);
    ASSERT_EQ(old->size(), 2u);
    // Each session keeps its own events, though both lists are written
    // from the same place.
    EXPECT_EQ((*old)[0]->events().front()->date()->dayOfMonth(), 4);
    EXPECT_EQ((*old)[1]->events().front()->date()->dayOfMonth(), 5);
    // A file whose root is of another kind reads as nothing.
    auto text = String::create("not a list");
    // The file exists and is a valid archive, but holds a string instead of a list; index 3 below
    // has no file at all. Both read as nothing.
    KeyedArchiver::archiveRootObject(text.get(), MonitoringSessionStore::filePathForIndex(2));
    EXPECT_FALSE(MonitoringSessionStore::loadSessionsPre1_5ForIndex(2));
    EXPECT_FALSE(MonitoringSessionStore::loadSessionsPre1_5ForIndex(3));
}

TEST(FileManager, EmptiesAFolderButKeepsIt)
{
    TemporaryHome home;
    auto folder = home.path() + "/folder";
    ASSERT_TRUE(FileManager::createDirectoryAtPath(folder + "/sub/deeper", true));
    write(folder + "/a", "a");
    write(folder + "/b", "b");
    EXPECT_TRUE(FileManager::emptyDirectoryAtPath(folder));
    EXPECT_TRUE(FileManager::isDirectoryAtPath(folder));
    EXPECT_TRUE(FileManager::contentsOfDirectoryAtPath(folder)->empty());
    // A folder that does not exist has nothing to remove, so this counts as success.
    EXPECT_TRUE(FileManager::emptyDirectoryAtPath(home.path() + "/missing"));
}

TEST_F(SessionStoreTest, ExistenceTestsLookAtTheBatteriesTheCallerCounts)
{
    EXPECT_FALSE(MonitoringSessionStore::existPre1_5Sessions(1));
    EXPECT_FALSE(MonitoringSessionStore::existPre1_7Sessions(1));
    ASSERT_TRUE(FileManager::createDirectoryAtPath(MonitoringSessionStore::sessionsPathForIndex(1), true));
    // Saving an empty list still makes the file, and its existence alone is what the test for this
    // layout looks at.
    ASSERT_TRUE(MonitoringSessionStore::saveToFilePre1_5Sessions({}, 1).succeeded());
    // The argument is a count of batteries, so 1 covers index 0 only and 2 covers indexes 0 and 1.
    EXPECT_FALSE(MonitoringSessionStore::existPre1_7Sessions(1)) << "index 1 is beyond a single battery";
    EXPECT_FALSE(MonitoringSessionStore::existPre1_5Sessions(1));
    EXPECT_TRUE(MonitoringSessionStore::existPre1_7Sessions(2)) << "an empty folder counts";
    EXPECT_TRUE(MonitoringSessionStore::existPre1_5Sessions(2));
    EXPECT_FALSE(MonitoringSessionStore::existPre1_7Sessions(0)) << "no battery, no index to look at";
}

TEST_F(SessionStoreTest, SavesTellWhatTheyCouldNotDo)
{
    auto session = sessionAt(12, 14, 30, 12);
    auto saved = MonitoringSessionStore::saveToFileSessions({ session }, "source", 0);
    EXPECT_TRUE(saved.succeeded());
    EXPECT_TRUE(saved.problems.empty());

    // A file where the battery's folder of another index belongs.
    ASSERT_TRUE(FileManager::createDirectoryAtPath(home.store(), true));
    // A plain file under the folder's name makes creating the folder fail, whatever rights the
    // user running the test has.
    write(home.store() + "/source-1", "in the way");
    auto blocked = MonitoringSessionStore::saveToFileSessions({ session }, "source", 1);
    // The save reports the folder once and stops there, with no further problem for the session
    // that had nowhere to go.
    ASSERT_EQ(blocked.problems.size(), 1u);
    EXPECT_EQ(blocked.problems[0], "could not make the folder " + home.store() + "/source-1");
    EXPECT_FALSE(MonitoringSessionStore::saveToFileSessions({ session }, "../elsewhere", 0).succeeded());

    // The same for the per-index layout.
    ASSERT_TRUE(FileManager::createDirectoryAtPath(home.store() + "/Sessions", true));
    // Here the file takes the place of the folder for index 2, so both the single and the list
    // save must report failure.
    write(MonitoringSessionStore::sessionsPathForIndex(2), "in the way");
    EXPECT_FALSE(MonitoringSessionStore::saveToFileSession(session, 2).succeeded());
    EXPECT_FALSE(MonitoringSessionStore::saveToFileSessions({ session }, 2).succeeded());
}

TEST_F(SessionStoreTest, SessionFilesSurviveAKilledWriter)
{
    // A child saves a growing history over and over; it is killed at random
    // moments. Whatever it left must read back whole.
    std::srand(unsigned(::getpid()));
    MonitoringSession::List sessions;
    for (int day = 1; day <= 28; ++day) {
        auto session = sessionAt(day, 12, 0, 0);
        for (int i = 0; i < 200; ++i)
            session->addEvent(std::make_shared<SleepEvent>());
        sessions.push_back(session);
    }
    for (int round = 0; round < 6; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child must never leave this branch: returning would run the rest of the tests a
        // second time in the copied process. It ends only by SIGKILL, which gives it no chance to
        // tidy up.
        if (child == 0) {
            for (;;)
                MonitoringSessionStore::saveToFileSessions(sessions, "abc", 0, true);
        }
        ::usleep(useconds_t(20000 + std::rand() % 200000));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // The child has been waited for, so nothing is still writing. The qualifier is needed
        // because the local list hides the fixture's method of the same name.
        auto folder = this->sessions("abc-0");
        auto names = FileManager::contentsOfDirectoryAtPath(folder);
        // The child may have been killed before it made the folder, which leaves nothing to check
        // in this round.
        if (!names)
            continue;
        for (auto const& name : *names) {
            // Leftover temporary files may be incomplete and are passed over; what carries the
            // session extension must be whole.
            if (name.find(".monitoringsession") == std::string::npos)
                continue;
            // Read directly instead of through the store, which would skip a damaged file and so
            // hide it.
            auto session
                = KeyedUnarchiver::unarchiveObjectOfClassWithFile<MonitoringSession>(folder + "/" + name);
            ASSERT_TRUE(session) << name << " in round " << round;
            // The event from sessionAt plus the 200 added ones.
            EXPECT_EQ(session->events().size(), 201u) << name;
        }
    }
    // After the fork the child appends to its own copy of the vector, so this covers only what the
    // parent logged.
    EXPECT_TRUE(logged.empty());
}

// A chart of some weeks of a long history opens the files named after a
// start within reach of its time and the one before them, which may run on
// into it; a file whose name tells no start is always opened.
TEST_F(SessionStoreTest, FilesForATimeAreChosenByTheirNames)
{
    auto folder = sessions("abc-0");
    ASSERT_TRUE(FileManager::createDirectoryAtPath(folder, true));
    // None of these files holds an archive, so the choice can rest on nothing but the names.
    for (auto const* name : { "2024-01-01_080000", "2024-02-20_080000", "2024-03-09_120000",
             "2024-03-12_080000", "2024-03-16_230000", "2024-04-01_080000", "renamed" })
        write(folder + "/" + name + ".monitoringsession", "not read");
    auto at = [](int month, int day) {
        return CalendarDate::fromComponents(2024, month, day, 0, 0, 0)->timeIntervalSinceReferenceDate();
    };
    struct Case {
        char const* what;
        double from;
        double to;
        std::vector<std::string> chosen;
    };
    // In the first case the start on 9 March at 12:00 lies half a day before the range and still
    // counts as within reach, so the file before it, of 20 February, is taken too. Past the last
    // start, only that last file may run on; before the first, there is none that could.
    Case const cases[] = {
        { "a week", at(3, 10), at(3, 17),
            { "2024-02-20_080000", "2024-03-09_120000", "2024-03-12_080000", "2024-03-16_230000",
                "renamed" } },
        { "after the last start", at(5, 1), at(5, 2), { "2024-04-01_080000", "renamed" } },
        { "before the first", at(1, 1) - 86400 * 30, at(1, 1) - 86400 * 20, { "renamed" } },
        { "everything", at(1, 1) - 86400, at(4, 2),
            { "2024-01-01_080000", "2024-02-20_080000", "2024-03-09_120000", "2024-03-12_080000",
                "2024-03-16_230000", "2024-04-01_080000", "renamed" } },
    };
    for (auto const& c : cases) {
        auto paths = MonitoringSessionStore::sessionFilePathsBetween("abc", 0, c.from, c.to);
        ASSERT_TRUE(paths) << c.what;
        std::vector<std::string> chosen;
        // Cuts the path down to the bare name: the folder and its slash go at the front, and the
        // 18 characters of ".monitoringsession" at the end.
        for (auto const& path : *paths)
            chosen.push_back(path.substr(folder.size() + 1, path.size() - folder.size() - 1 - 18));
        EXPECT_EQ(chosen, c.chosen) << c.what;
    }
    // A battery without a folder and a refused id both give no list, which differs from a list
    // with nothing chosen.
    EXPECT_FALSE(MonitoringSessionStore::sessionFilePathsBetween("nobody", 0, at(3, 10), at(3, 17)));
    EXPECT_FALSE(MonitoringSessionStore::sessionFilePathsBetween("../abc", 0, at(3, 10), at(3, 17)));
}
