/*
 * Tests battery snapshots from single comparisons up to whole files. shot builds snapshots with a
 * chosen capacity, cycle count, date and comment, and the file tests archive collections under a
 * temporary home and read them back. The last test puts missing, mixed and foreign files through
 * readFile and checks the outcome, the problem text and how many snapshots survive. TemporaryHome
 * is set up first there, because the paths used lie in its store.
 */
#include "../support/TemporaryHome.h"
#include <functional>
#include <gtest/gtest.h>
#include <model/BatterySnapshots.h>
#include <model/MonitoringSession.h>
#include <model/MonitoringSessionStore.h>
#include <platform/base/FileManager.h>
#include <platform/base/String.h>
#include <platform/base/archive/KeyedArchiver.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Base;
using namespace Model;

namespace {

// The seconds count from the reference date. A null comment leaves the snapshot without one,
// whereas the default sets an empty text. The battery is created plugged in, so it starts no
// timer.
std::shared_ptr<BatterySnapshot> shot(
    int32_t maxCapacity, int32_t cycles, double seconds, char const* comment = "")
{
    auto battery = std::make_shared<Battery>(50, 12000, 0, cycles, true, false);
    battery->setMaxCapacity(maxCapacity);
    auto snapshot = std::make_shared<BatterySnapshot>(battery, std::make_shared<CalendarDate>(seconds));
    if (comment)
        snapshot->setComment(String::create(comment));
    return snapshot;
}

// A class of a later release: archived, but not decodable here.
class FutureSnapshot final : public Object {
    QUORVEL_CLASS(FutureSnapshot, Object)

public:
    void encodeWithCoder(KeyedArchiver& coder) const override { coder.encodeInt32(1, "version"); }
};

QUORVEL_DEFINE_CLASS(FutureSnapshot, "FutureSnapshot", Never)

} // namespace

TEST(BatterySnapshot, ComparisonModes)
{
    // The smaller capacity has the higher cycle count, so the two fields order the pair in
    // opposite ways. Both dates fall within second 1000 and therefore tie.
    auto small = shot(4200, 10, 1000.2);
    auto large = shot(4400, 5, 1000.9);
    struct Case {
        int32_t mode;
        int32_t smallFirst;
    };
    // Modes 1 and 2 are opposite orders, as are 4 and 8. The value 3, which joins two modes, and
    // 64 order nothing and give 0.
    Case const cases[]
        = { { 1, -1 }, { 2, 1 }, { 4, 1 }, { 8, -1 }, { 16, 0 }, { 32, 0 }, { 3, 0 }, { 64, 0 } };
    for (auto const& testCase : cases) {
        EXPECT_EQ(small->compareSnapshot(*large, testCase.mode), testCase.smallFirst) << testCase.mode;
        // Swapping the two sides must flip the sign, or a sort using this comparison would be
        // inconsistent.
        EXPECT_EQ(large->compareSnapshot(*small, testCase.mode), -testCase.smallFirst) << testCase.mode;
    }
    // Only a tenth of a second apart, but the fractions are cut off first, leaving 1000 against
    // 1001.
    EXPECT_EQ(shot(4200, 1, 1000.9)->compareSnapshotDateAscending(*shot(4200, 1, 1001.0)), -1);
    // Cutting toward zero turns both -0.5 and 0.5 into 0; rounding down would give -1 and 0 and
    // break the tie.
    EXPECT_EQ(shot(4200, 1, -0.5)->compareSnapshotDateAscending(*shot(4200, 1, 0.5)), 0)
        << "whole seconds on both sides of the reference date";
    EXPECT_EQ(shot(4200, 1, 0)->compareSnapshotMaxCapacityAscending(*shot(4200, 9, 0)), 0);
}

TEST(BatterySnapshot, EqualityAndDescription)
{
    EXPECT_TRUE(shot(4400, 1, 50, "x")->isEqual(*shot(4400, 99, 50, "x"))) << "cycle counts do not take part";
    // The next three lines each change one field that equality does look at: maximum capacity,
    // date, then comment.
    EXPECT_FALSE(shot(4400, 1, 50, "x")->isEqual(*shot(4300, 1, 50, "x")));
    EXPECT_FALSE(shot(4400, 1, 50, "x")->isEqual(*shot(4400, 1, 51, "x")));
    EXPECT_FALSE(shot(4400, 1, 50, "x")->isEqual(*shot(4400, 1, 50, "y")));
    auto bare = shot(4400, 1, 50, nullptr);
    EXPECT_TRUE(bare->isEqual(*bare)) << "without a comment still equal to itself";
    EXPECT_TRUE(bare->isEqual(*shot(4400, 1, 50, nullptr))) << "without comments the other fields decide";
    EXPECT_FALSE(bare->isEqual(*shot(4300, 1, 50, nullptr)));
    // Checked from both sides, since either operand may be the one without a comment.
    EXPECT_FALSE(bare->isEqual(*shot(4400, 1, 50, "x"))) << "a comment against none";
    EXPECT_FALSE(shot(4400, 1, 50, "x")->isEqual(*bare));
    auto snapshot = shot(4400, 1, 0);
    EXPECT_EQ(snapshot->description(),
        "Battery: " + snapshot->battery()->description() + "\nDate: " + snapshot->date()->description());
}

TEST(BatterySnapshots, SavedIntoTheBatteryFolderAndReadBack)
{
    TemporaryHome home;
    auto battery = Battery::battery();
    auto snapshots = BatterySnapshots::snapshots();
    snapshots->addShot(battery);
    ASSERT_EQ(snapshots->count(), 1);
    EXPECT_EQ(snapshots->shotAtIndex(0)->battery(), battery) << "the record itself, not a copy";
    EXPECT_FALSE(snapshots->shotAtIndex(0)->comment());
    // An index past the end gives null rather than failing.
    EXPECT_FALSE(snapshots->shotAtIndex(1));

    // Creates the battery's folder beforehand, so that the snapshots are saved into one that
    // already holds sessions. The folder is named after the identifier and index: "abc" and 1 give
    // abc-1.
    MonitoringSessionStore::saveToFileSessions({}, "abc", 1);
    ASSERT_TRUE(snapshots->saveToFileForBattery("abc", 1));
    EXPECT_TRUE(FileManager::isDirectoryAtPath(home.store() + "/abc-1/Sessions")) << "left untouched";
    EXPECT_TRUE(FileManager::fileExistsAtPath(home.store() + "/abc-1/snapshots.batterysnapshots"));
    auto loaded = BatterySnapshots::snapshotsForBattery("abc", 1);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->count(), 1);
    // Reading back creates new date objects, so the texts are compared and not the pointers.
    EXPECT_EQ(
        loaded->shotAtIndex(0)->date()->description(), snapshots->shotAtIndex(0)->date()->description());
    // The saved record was active; one read from a file is not.
    EXPECT_FALSE(loaded->shotAtIndex(0)->battery()->isActive());

    // An identifier that steps out of the store folder is refused.
    EXPECT_FALSE(snapshots->saveToFileForBattery("../x", 1));
    EXPECT_FALSE(BatterySnapshots::snapshotsForBattery("abc", 2));
}

TEST(BatterySnapshots, OldFilesLoadAndAreRemoved)
{
    TemporaryHome home;
    // Without a file, loading gives null and removing reports false.
    EXPECT_FALSE(BatterySnapshots::snapshotsForIndex(0));
    EXPECT_FALSE(BatterySnapshots::removeSnapshotsForIndex(0));
    auto snapshots = BatterySnapshots::snapshots();
    snapshots->addShot(Battery::battery());
    // The archive is written directly here, not through saveToFileForBattery, so the test makes
    // the folder itself.
    ASSERT_TRUE(FileManager::createDirectoryAtPath(home.store(), true));
    ASSERT_TRUE(KeyedArchiver::archiveRootObject(snapshots.get(), BatterySnapshots::pathForIndex(0)));
    ASSERT_TRUE(BatterySnapshots::snapshotsForIndex(0));
    EXPECT_TRUE(BatterySnapshots::removeSnapshotsForIndex(0));
    EXPECT_FALSE(FileManager::fileExistsAtPath(BatterySnapshots::pathForIndex(0)));

    // A file holding something else reads as nothing.
    auto text = String::create("not snapshots");
    ASSERT_TRUE(KeyedArchiver::archiveRootObject(text.get(), BatterySnapshots::pathForIndex(0)));
    EXPECT_FALSE(BatterySnapshots::snapshotsForIndex(0));
}

TEST(BatterySnapshots, ReadingTellsWhatAFileGaveUp)
{
    using Outcome = BatterySnapshots::Reading::Outcome;
    TemporaryHome home;
    ASSERT_TRUE(FileManager::createDirectoryAtPath(home.store(), true));
    auto path = BatterySnapshots::pathForIndex(0);
    // Writes a collection to the path that all cases share. Members may be any Object, which lets
    // a case mix in foreign ones. A failed ASSERT in here leaves only the lambda, not the test.
    auto archive = [&](std::vector<std::shared_ptr<Object>> members) {
        auto snapshots = BatterySnapshots::snapshots();
        snapshots->setShots(Array::create(std::move(members)));
        ASSERT_TRUE(KeyedArchiver::archiveRootObject(snapshots.get(), path));
    };
    // Builds an object that is archived as a BatterySnapshot, because classInfo names that class,
    // but that writes its own contents. The date is a proper one, so the battery is the only wrong
    // part.
    auto withStringBattery = [] {
        auto snapshot = shot(4000, 10, 1.0);
        // Archived under "battery" is then a string, which no snapshot can keep.
        struct Odd final : public Object {
            std::shared_ptr<BatterySnapshot> shot;
            ClassInfo const& classInfo() const override { return BatterySnapshot::staticClassInfo(); }
            void encodeWithCoder(KeyedArchiver& coder) const override
            {
                auto text = String::create("not a battery");
                coder.encodeObject(text.get(), "battery");
                coder.encodeObject(shot->date().get(), "date");
            }
        };
        auto odd = std::make_shared<Odd>();
        odd->shot = snapshot;
        return odd;
    };
    // A count of -1 means that no collection comes back at all.
    struct Case {
        char const* name;
        std::function<void()> make;
        Outcome outcome;
        int32_t count;
        std::string problem;
    };
    std::vector<Case> const cases = {
        { "missing", [] {}, Outcome::Missing, -1, "" },
        { "whole",
            [&] {
                archive({ shot(4000, 1, 1.0), shot(3900, 2, 2.0), shot(3800, 3, 3.0) });
            },
            Outcome::Whole, 3, "" },
        { "a snapshot of a later release",
            [&] {
                // One unreadable member does not cost the others: the first and third remain, so
                // the count is 2.
                archive({ shot(4000, 1, 1.0), std::make_shared<FutureSnapshot>(), shot(3800, 3, 3.0) });
            },
            Outcome::Partial, 2, "holds snapshots that this release cannot read" },
        { "a member that is no snapshot",
            [&] {
                archive({ shot(4000, 1, 1.0), String::create("text") });
            },
            Outcome::Partial, 1, "holds snapshots that this release cannot read" },
        { "a snapshot whose battery is a string",
            [&] {
                // The odd snapshot is still counted, so 2 of 2 remain, yet the reading is partial
                // because its battery is lost.
                archive({ shot(4000, 1, 1.0), withStringBattery() });
            },
            Outcome::Partial, 2, "holds snapshots that this release cannot read" },
        { "something else",
            [&] {
                // The archive itself is sound but its root is of another class, so nothing is
                // salvaged and the outcome is Unreadable, not Partial.
                auto text = String::create("not snapshots");
                ASSERT_TRUE(KeyedArchiver::archiveRootObject(text.get(), path));
            },
            Outcome::Unreadable, -1, "not a collection of battery snapshots" },
        { "a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }, Outcome::Unreadable, -1,
            "a FIFO, not a regular file" },
        { "a sparse gigabyte",
            [&] {
                archive({ shot(4000, 1, 1.0) });
                // Stretches a good archive to 2^30 bytes, 16 times the 64 MiB limit, without
                // writing the data. Its valid beginning does not help: the size alone decides.
                ASSERT_EQ(::truncate(path.c_str(), off_t(1) << 30), 0);
            },
            Outcome::Unreadable, -1, "larger than 64 MiB" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with nothing at the path: "missing" depends on it, and mkfifo fails
        // when a file is already there.
        FileManager::removeItemAtPath(path);
        c.make();
        auto reading = BatterySnapshots::readFile(path);
        EXPECT_EQ(reading.outcome, c.outcome);
        EXPECT_EQ(reading.problem, c.problem);
        ASSERT_EQ(bool(reading.snapshots), c.count >= 0);
        if (reading.snapshots) {
            EXPECT_EQ(reading.snapshots->count(), c.count);
            // The collection itself remembers whether it was read whole, so code holding only the
            // collection can still ask.
            EXPECT_EQ(reading.snapshots->isWhole(), c.outcome == Outcome::Whole);
        }
    }
}
