#include "../support/TemporaryHome.h"
#include <gtest/gtest.h>
#include <model/BatterySnapshots.h>
#include <model/MonitoringSession.h>
#include <platform/base/FileManager.h>
#include <platform/base/KeyedArchiver.h>
#include <platform/base/String.h>

namespace {

std::shared_ptr<BatterySnapshot> shot(
    int32_t maxCapacity, int32_t cycles, double seconds, char const* comment = "")
{
    auto battery = std::make_shared<Battery>(50, 12000, 0, cycles, true, false);
    battery->setMaxCapacity(maxCapacity);
    auto snapshot = std::make_shared<BatterySnapshot>(battery, std::make_shared<CalendarDate>(seconds));
    snapshot->setComment(String::create(comment));
    return snapshot;
}

} // namespace

TEST(BatterySnapshot, ComparisonModes)
{
    auto small = shot(4200, 10, 1000.2);
    auto large = shot(4400, 5, 1000.9);
    struct Case {
        int32_t mode;
        int32_t smallFirst;
    };
    Case const cases[]
        = { { 1, -1 }, { 2, 1 }, { 4, 1 }, { 8, -1 }, { 16, 0 }, { 32, 0 }, { 3, 0 }, { 64, 0 } };
    for (auto const& testCase : cases) {
        EXPECT_EQ(small->compareSnapshot(*large, testCase.mode), testCase.smallFirst) << testCase.mode;
        EXPECT_EQ(large->compareSnapshot(*small, testCase.mode), -testCase.smallFirst) << testCase.mode;
    }
    EXPECT_EQ(shot(4200, 1, 1000.9)->compareSnapshotDateAscending(*shot(4200, 1, 1001.0)), -1);
    EXPECT_EQ(shot(4200, 1, -0.5)->compareSnapshotDateAscending(*shot(4200, 1, 0.5)), 0)
        << "whole seconds on both sides of the reference date";
    EXPECT_EQ(shot(4200, 1, 0)->compareSnapshotMaxCapacityAscending(*shot(4200, 9, 0)), 0);
}

TEST(BatterySnapshot, EqualityAndDescription)
{
    EXPECT_TRUE(shot(4400, 1, 50, "x")->isEqual(*shot(4400, 99, 50, "x"))) << "cycle counts do not take part";
    EXPECT_FALSE(shot(4400, 1, 50, "x")->isEqual(*shot(4300, 1, 50, "x")));
    EXPECT_FALSE(shot(4400, 1, 50, "x")->isEqual(*shot(4400, 1, 51, "x")));
    EXPECT_FALSE(shot(4400, 1, 50, "x")->isEqual(*shot(4400, 1, 50, "y")));
    auto bare = BatterySnapshot::snapshot();
    EXPECT_FALSE(bare->isEqual(*bare)) << "without a comment not even equal to itself";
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
    EXPECT_FALSE(snapshots->shotAtIndex(1));

    MonitoringSession::saveToFileSessions({}, "abc", 1);
    ASSERT_TRUE(snapshots->saveToFileForBattery("abc", 1));
    EXPECT_TRUE(FileManager::isDirectoryAtPath(home.store() + "/abc-1/Sessions")) << "left untouched";
    EXPECT_TRUE(FileManager::fileExistsAtPath(home.store() + "/abc-1/snapshots.batterysnapshots"));
    auto loaded = BatterySnapshots::snapshotsForBattery("abc", 1);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->count(), 1);
    EXPECT_EQ(
        loaded->shotAtIndex(0)->date()->description(), snapshots->shotAtIndex(0)->date()->description());
    EXPECT_FALSE(loaded->shotAtIndex(0)->battery()->isActive());

    EXPECT_FALSE(snapshots->saveToFileForBattery("../x", 1));
    EXPECT_FALSE(BatterySnapshots::snapshotsForBattery("abc", 2));
}

TEST(BatterySnapshots, OldFilesLoadAndAreRemoved)
{
    TemporaryHome home;
    EXPECT_FALSE(BatterySnapshots::snapshotsForIndex(0));
    EXPECT_FALSE(BatterySnapshots::removeSnapshotsForIndex(0));
    auto snapshots = BatterySnapshots::snapshots();
    snapshots->addShot(Battery::battery());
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
