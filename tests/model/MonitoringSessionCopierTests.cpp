#include "../support/ScopedVariable.h"
#include "../support/TemporaryHome.h"
#include "tests/support/ChildProcess.h"
#include <OldStore.h>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <model/MonitoringSession.h>
#include <model/MonitoringSessionCopier.h>
#include <model/MonitoringSessionStore.h>
#include <model/SleepEvent.h>
#include <model/WakeUpEvent.h>
#include <platform/base/FileManager.h>
#include <platform/base/SystemLog.h>
#include <platform/base/archive/KeyedArchiver.h>
#include <plist/plist.h>

using namespace Base;
using namespace Model;

namespace {

using Store = MonitoringSessionStore;
using Tree = std::map<std::string, std::string>;

constexpr char const* machine = "0123456789abcdef0123456789abcdef";
constexpr char const* battery = "fedcba9876543210fedcba9876543210";

void write(std::string const& path, std::vector<uint8_t> const& bytes)
{
    ASSERT_TRUE(FileManager::createDirectoryAtPath(path.substr(0, path.rfind('/')), true));
    ASSERT_TRUE(FileManager::writeAtomically(path, bytes));
}

std::vector<uint8_t> bytesOf(std::string const& text)
{
    return { text.begin(), text.end() };
}

// The same archive as libplist writes it: other bytes, the same session.
std::vector<uint8_t> rewrittenByLibplist(std::vector<uint8_t> const& bytes)
{
    plist_t root = nullptr;
    plist_from_bin(reinterpret_cast<char const*>(bytes.data()), uint32_t(bytes.size()), &root);
    char* binary = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &binary, &length);
    std::vector<uint8_t> rewritten(binary, binary + length);
    std::free(binary);
    plist_free(root);
    return rewritten;
}

// One event of the given kind, in the given second of 12 June 2007 (and
// the given fraction of it).
template<typename Event>
std::shared_ptr<MonitoringSession> sessionAt(int hour, int second, double fraction = 0)
{
    auto zone = TimeZone::named("Europe/Berlin");
    auto date = CalendarDate::fromComponents(2007, 6, 12, hour, 0, second, zone);
    auto event = std::make_shared<Event>();
    event->setDate(std::make_shared<CalendarDate>(date->timeIntervalSinceReferenceDate() + fraction, zone));
    return std::make_shared<MonitoringSession>(MonitoringSession::EventList { event });
}

std::vector<uint8_t> archived(std::shared_ptr<MonitoringSession> const& session)
{
    return KeyedArchiver::archivedDataWithRootObject(session.get());
}

// A session of 08:00:05 that only the battery's folder has.
std::shared_ptr<MonitoringSession> anotherOfTheSecond()
{
    auto session = sessionAt<SleepEvent>(8, 5, 0.5);
    session->setComment(String::create("another"));
    return session;
}

// A store as earlier releases leave it, with what makes copying hard: files
// in another writer's form, sessions of one second, a file that is no
// session, and copies already in the machine's and the battery's folders.
void fillStore(std::string const& store)
{
    ASSERT_TRUE(OldStore(store).writeSessions(0, 12, 30));
    auto old = store + "/Sessions/0/";
    auto machineFolder = store + "/" + machine + "-0/Sessions/";
    auto batteryFolder = store + "/" + battery + "-0/Sessions/";
    auto first = *FileManager::contentsAtPath(old + *Store::fileNameForSession(*OldStore::session(0, 3, 30)));
    write(old + *Store::fileNameForSession(*OldStore::session(0, 3, 30)), rewrittenByLibplist(first));
    // Two sessions of one second, and a third of that second already in
    // the battery's folder under the first's name.
    write(old + "2007-06-12_080005.monitoringsession", archived(sessionAt<SleepEvent>(8, 5)));
    write(old + "2007-06-12_080005.monitoringsession.bak",
        rewrittenByLibplist(archived(sessionAt<WakeUpEvent>(8, 5))));
    write(batteryFolder + "2007-06-12_080005.monitoringsession", archived(anotherOfTheSecond()));
    // An earlier release's copy under the same name, in another form, stays.
    auto fifth = OldStore::session(0, 5, 30);
    write(machineFolder + *Store::fileNameForSession(*fifth), rewrittenByLibplist(archived(fifth)));
    // A session only the machine's folder has, in another form.
    write(machineFolder + "2007-06-12_100000.monitoringsession",
        rewrittenByLibplist(archived(sessionAt<WakeUpEvent>(10, 0))));
    write(old + "broken.monitoringsession", bytesOf("bplist00 but nothing else"));
    write(old + "notes.txt", bytesOf("not a session"));
}

Tree treeOf(std::string const& folder, std::string const& prefix = {})
{
    Tree tree;
    for (auto const& name :
        FileManager::contentsOfDirectoryAtPath(folder).value_or(std::vector<std::string> {})) {
        auto path = folder + "/" + name;
        if (FileManager::isDirectoryAtPath(path)) {
            tree.merge(treeOf(path, prefix + name + "/"));
            continue;
        }
        auto bytes = FileManager::contentsAtPath(path);
        tree[prefix + name] = bytes ? std::string(bytes->begin(), bytes->end()) : "<unreadable>";
    }
    return tree;
}

} // namespace

// The copier leaves the very tree that loading every session and saving
// the list (the store's own operations, as the migration ran them before)
// leaves: the same files, names and bytes, from the per-index folder into
// the machine's, and from there into the battery's.
TEST(MonitoringSessionCopier, LeavesTheTreeThatLoadingAndSavingLeaves)
{
    SystemLog::setSink([](std::string_view) {});
    TemporaryHome home;
    Tree trees[2];
    Store::UnreadableFiles unreadable;
    for (int way : { 0, 1 }) {
        ScopedVariable data("XDG_DATA_HOME", home.path() + "/way" + std::to_string(way));
        fillStore(Store::folderPath());
        if (way == 0) {
            auto sessions = Store::loadSessionsForIndex(0);
            ASSERT_TRUE(sessions);
            EXPECT_TRUE(Store::saveToFileSessions(*sessions, machine, 0).succeeded());
            auto again = Store::loadSessionsForBattery(machine, 0);
            ASSERT_TRUE(again);
            EXPECT_TRUE(Store::saveToFileSessions(*again, battery, 0).succeeded());
        } else {
            MonitoringSessionCopier copier;
            auto first = copier.copyFolder(Store::sessionsPathForIndex(0), machine, 0, unreadable);
            ASSERT_TRUE(first);
            EXPECT_TRUE(first->succeeded());
            auto second
                = copier.copyFolder(Store::sessionsPathForBattery(machine, 0), battery, 0, unreadable);
            ASSERT_TRUE(second);
            EXPECT_TRUE(second->succeeded());
        }
        trees[way] = treeOf(Store::folderPath());
    }
    EXPECT_EQ(trees[1].size(), trees[0].size());
    for (auto const& [path, bytes] : trees[0]) {
        auto other = trees[1].find(path);
        ASSERT_NE(other, trees[1].end()) << path;
        EXPECT_TRUE(other->second == bytes) << path << " differs";
    }
    // Sanity of the fixture: the two sessions of one second reached the
    // battery's folder beside the other session of that second already
    // there, which keeps its file; and the files in their settled form
    // reached the battery's folder as they were.
    auto fromBattery = std::string(battery) + "-0/Sessions/";
    auto another = archived(anotherOfTheSecond());
    EXPECT_EQ(trees[0][fromBattery + "2007-06-12_080005.monitoringsession"],
        std::string(another.begin(), another.end()));
    EXPECT_TRUE(trees[0].contains(fromBattery + "2007-06-12_080005_2.monitoringsession"));
    EXPECT_TRUE(trees[0].contains(fromBattery + "2007-06-12_080005_3.monitoringsession"));
    auto settled = *Store::fileNameForSession(*OldStore::session(0, 7, 30));
    EXPECT_EQ(trees[1][fromBattery + settled], trees[1]["Sessions/0/" + settled]);

    ASSERT_EQ(unreadable.size(), 1u);
    EXPECT_TRUE(unreadable[0].path.ends_with("/Sessions/0/broken.monitoringsession"));
    EXPECT_TRUE(unreadable[0].problem.starts_with("not a monitoring session: ")) << unreadable[0].problem;
    EXPECT_TRUE(trees[1].contains("Sessions/0/broken.monitoringsession")) << "left where it is";
    SystemLog::setSink(nullptr);
}

// A folder that cannot be listed is no source: nothing is made.
TEST(MonitoringSessionCopier, AMissingFolderCopiesNothing)
{
    TemporaryHome home;
    MonitoringSessionCopier copier;
    Store::UnreadableFiles unreadable;
    EXPECT_FALSE(copier.copyFolder(home.path() + "/nowhere", machine, 0, unreadable));
    EXPECT_FALSE(FileManager::fileExistsAtPath(Store::folderPath()));
}

TEST(MonitoringSessionCopier, NamesSessionsWhoseEventsCannotAllBeRead)
{
    // Damaged copies of a session, written by Python's property-list writer:
    // one without its list of events stays where it is, one with an
    // unreadable event is copied with the others, and both are named.
    TemporaryHome home;
    auto from = home.path() + "/old";
    auto session = std::make_shared<MonitoringSession>(MonitoringSession::EventList {
        sessionAt<SleepEvent>(8, 0)->events().front(), sessionAt<WakeUpEvent>(8, 30)->events().front() });
    write(from + "/2007-06-12_080000.monitoringsession", archived(session));
    struct Case {
        char const* kind;
        char const* name;
    };
    Case const cases[] = { { "no-events", "2007-06-12_090000.monitoringsession" },
        { "names-nothing", "2007-06-12_100000.monitoringsession" } };
    for (auto const& [kind, name] : cases) {
        auto damaged = ChildProcess::run("/usr/bin/python3",
            { QUORVEL_SOURCE_DIR "/tests/support/damage_session.py",
                from + "/2007-06-12_080000.monitoringsession", from + "/" + name, kind });
        ASSERT_EQ(damaged.status, 0) << damaged.err;
    }
    // The undamaged one is moved away, so that the partial copy is the only
    // session of its second.
    ASSERT_TRUE(FileManager::removeItemAtPath(from + "/2007-06-12_080000.monitoringsession"));

    MonitoringSessionCopier copier;
    Store::UnreadableFiles unreadable;
    ASSERT_TRUE(copier.copyFolder(from, battery, 0, unreadable));
    ASSERT_EQ(unreadable.size(), 2u);
    std::ranges::sort(unreadable, {}, &Store::UnreadableFile::path);
    EXPECT_EQ(unreadable[0].path, from + "/" + cases[0].name);
    EXPECT_EQ(unreadable[0].problem, "holds no list of events");
    EXPECT_EQ(unreadable[1].path, from + "/" + cases[1].name);
    EXPECT_EQ(unreadable[1].problem, "holds events that this release cannot read; the others are copied");
    auto copied = Store::loadSessionsForBattery(battery, 0);
    ASSERT_TRUE(copied);
    ASSERT_EQ(copied->size(), 1u);
    EXPECT_EQ(copied->front()->events().size(), 2u);

    // Progress counts every file of the source folder, copied, already there
    // or unreadable, from none to all of them, in order.
    TEST(MonitoringSessionCopier, ProgressCountsEveryFileOfTheSource)
    {
        SystemLog::setSink([](std::string_view) {});
        TemporaryHome home;
        fillStore(Store::folderPath());
        auto total = Store::sessionFileNames(Store::sessionsPathForIndex(0))->size();
        ASSERT_GT(total, 2u);
        for (int round : { 0, 1 }) {
            SCOPED_TRACE(round == 0 ? "first copy" : "everything already there");
            MonitoringSessionCopier copier;
            Store::UnreadableFiles unreadable;
            std::vector<std::pair<size_t, size_t>> told;
            auto copied = copier.copyFolder(Store::sessionsPathForIndex(0), machine, 0, unreadable,
                [&](size_t done, size_t all) { told.emplace_back(done, all); });
            ASSERT_TRUE(copied);
            ASSERT_EQ(told.size(), total + 1);
            for (size_t i = 0; i < told.size(); ++i)
                EXPECT_EQ(told[i], std::make_pair(i, total));
        }
        SystemLog::setSink(nullptr);
    }
