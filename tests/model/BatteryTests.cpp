/*
 * Tests the battery record: the limits of its setters, its peak amperage, the time counted on
 * battery, what an archive keeps and how the identifier is made, and then the decoding of packed
 * dates. The fixture puts a manual clock on the run loop that carries the records' timers, so a
 * test lets time pass by running the loop. Whether a timer runs depends on the plugged, charging
 * and active states together. Language and time zone are shared by the process, so tests that
 * change them reset them.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <model/Battery.h>
#include <model/BatteryDates.h>
#include <model/ZRSystemInformation.h>
#include <platform/base/Localization.h>
#include <platform/base/RunLoop.h>
#include <platform/base/archive/KeyedArchiver.h>
#include <platform/base/archive/KeyedUnarchiver.h>

using namespace Base;
using namespace Model;

namespace {

// Every record's timer lands on this thread's run loop, driven by a manual
// clock so that minutes pass at once.
class BatteryTest : public ::testing::Test {
protected:
    void SetUp() override { RunLoop::current().setClock(clock); }
    // The run loop belongs to the thread and outlives the fixture, so the manual clock must be
    // taken off again.
    void TearDown() override { RunLoop::current().setClock(nullptr); }
    void minutesPass(int minutes) { RunLoop::current().runFor(60.0 * minutes); }

    std::shared_ptr<ManualClock> clock { std::make_shared<ManualClock>(5000) };
};

} // namespace

TEST_F(BatteryTest, SettersClampOrIgnore)
{
    // Setter and getter are separate member pointers, so a row can write through one name and read
    // through another. The "design capacity" row does this and shows that both names share one
    // value.
    struct Case {
        char const* name;
        void (Battery::*set)(int32_t);
        int32_t (Battery::*get)() const;
        int32_t start;
        int32_t value;
        int32_t expected;
    };
    // Three policies meet here. Charge, voltage, capacity and cycle count are clamped (150 becomes
    // 100, -1 becomes 0). Design capacity ignores 0 and below, and index ignores -1, keeping the
    // old value. The maximum capacity stores -1 as given.
    Case const cases[] = {
        { "charge above 100", &Battery::setCharge, &Battery::charge, 50, 150, 100 },
        { "charge below 0", &Battery::setCharge, &Battery::charge, 50, -5, 0 },
        { "design capacity 0", &Battery::setAbsoluteMaxCapacity, &Battery::absoluteMaxCapacity, 4600, 0,
            4600 },
        { "design capacity -1", &Battery::setDesignCapacity, &Battery::designCapacity, 4600, -1, 4600 },
        { "design capacity", &Battery::setDesignCapacity, &Battery::absoluteMaxCapacity, 4600, 4500, 4500 },
        { "max capacity -1", &Battery::setMaxCapacity, &Battery::maxCapacity, 4400, -1, -1 },
        { "capacity -1", &Battery::setCapacity, &Battery::capacity, 3000, -1, 0 },
        { "voltage -1", &Battery::setVoltage, &Battery::voltage, 12000, -1, 0 },
        { "voltage 0", &Battery::setVoltage, &Battery::voltage, 12000, 0, 0 },
        { "cycle count -1", &Battery::setCycleCount, &Battery::cycleCount, 100, -1, 0 },
        { "index -1", &Battery::setIndex, &Battery::index, 2, -1, 2 },
        { "index 0", &Battery::setIndex, &Battery::index, 2, 0, 0 },
    };
    for (auto const& testCase : cases) {
        // The start value is set before the tested one, so an ignored value shows up as the start
        // value and a clamped one as the limit.
        Battery battery;
        (battery.*testCase.set)(testCase.start);
        (battery.*testCase.set)(testCase.value);
        EXPECT_EQ((battery.*testCase.get)(), testCase.expected) << testCase.name;
    }
}

TEST_F(BatteryTest, TimeSettersKeepValuesWhoseWholePartIsMinusOneOrMore)
{
    struct Case {
        double value;
        double expected;
    };
    double const nan = std::numeric_limits<double>::quiet_NaN();
    // The whole part, cut toward zero, decides. -1.99 has the whole part -1 and is kept with its
    // fraction, while -2 is ignored and leaves 300. At the top, 2147483647.5 still has a whole
    // part that fits int32_t and 2147483648 does not. NaN is ignored too.
    Case const cases[] = { { -1, -1 }, { -1.5, -1.5 }, { -1.99, -1.99 }, { -2, 300 }, { 120.75, 120.75 },
        { 2147483647.5, 2147483647.5 }, { 2147483648.0, 300 }, { nan, 300 }, { -1e300, 300 } };
    for (auto const& testCase : cases) {
        Battery battery;
        battery.setTimeToEmpty(300);
        battery.setTimeToFullCharge(300);
        battery.setTimeToEmpty(testCase.value);
        battery.setTimeToFullCharge(testCase.value);
        EXPECT_EQ(battery.timeToEmpty(), testCase.expected) << testCase.value;
        EXPECT_EQ(battery.timeToFullCharge(), testCase.expected) << testCase.value;
    }
}

TEST_F(BatteryTest, PeakKeepsTheLargestMagnitudeWithItsSign)
{
    Battery battery;
    std::vector<int32_t> peaks;
    // A new peak must be strictly larger in magnitude: 900 does not replace -900, 950 does, and
    // -950 then leaves 950 in place.
    for (int32_t amperage : { -900, 800, 900, 950, -300, -950 }) {
        battery.setAmperage(amperage);
        peaks.push_back(battery.peakAmperage());
    }
    EXPECT_EQ(peaks, (std::vector<int32_t> { -900, -900, -900, 950, 950, 950 }));
    EXPECT_EQ(battery.amperage(), -950);
    // The amperage given at creation already counts as the first peak.
    Battery fresh(50, 12000, -3000, 10, false, false);
    EXPECT_EQ(fresh.peakAmperage(), -3000);
    // The magnitude of this value, 2147483648, does not fit int32_t, so a 32-bit absolute value
    // would overflow in the comparison.
    fresh.setAmperage(std::numeric_limits<int32_t>::min());
    EXPECT_EQ(fresh.peakAmperage(), std::numeric_limits<int32_t>::min());
}

TEST_F(BatteryTest, NewRecordCountsMinutesOnBattery)
{
    auto battery = Battery::battery();
    EXPECT_TRUE(battery->isActive());
    EXPECT_TRUE(battery->isInstalled());
    EXPECT_FALSE(battery->isPlugged());
    EXPECT_TRUE(battery->hasBatteryTimer());
    minutesPass(1);
    EXPECT_EQ(battery->timeOnBattery(), 60);

    battery->setPlugged(true);
    minutesPass(5);
    EXPECT_EQ(battery->timeOnBattery(), 60) << "plugged in pauses the count";
    battery->setPlugged(false);
    // Two stretches of 59 seconds make 118 in all, but plugging in between discards the first.
    // Only the extra second completes a minute, taking the count from 60 to 120.
    RunLoop::current().runFor(59);
    battery->setPlugged(true);
    battery->setPlugged(false);
    RunLoop::current().runFor(59);
    EXPECT_EQ(battery->timeOnBattery(), 60) << "each start begins a fresh minute";
    RunLoop::current().runFor(1);
    EXPECT_EQ(battery->timeOnBattery(), 120);

    // Resetting clears the count but leaves the timer running, so two more minutes give 120.
    battery->resetTimeOnBattery();
    EXPECT_EQ(battery->timeOnBattery(), 0);
    minutesPass(2);
    EXPECT_EQ(battery->timeOnBattery(), 120);
    battery.reset();
    EXPECT_EQ(RunLoop::current().scheduledTimerCount(), 0u) << "destroying the record stops its timer";
}

TEST_F(BatteryTest, ChargingImpliesPlugged)
{
    Battery battery;
    battery.setCharging(true);
    EXPECT_TRUE(battery.isPlugged());
    EXPECT_FALSE(battery.hasBatteryTimer());
    // The rule works one way only: charging sets plugged, but the end of charging does not clear
    // it.
    battery.setCharging(false);
    EXPECT_TRUE(battery.isPlugged());

    // Unplugged and charging at creation: charging makes it plugged, so no
    // time on battery is counted.
    Battery odd(50, 0, 0, 0, false, true);
    EXPECT_TRUE(odd.isPlugged());
    EXPECT_FALSE(odd.hasBatteryTimer());
    minutesPass(3);
    EXPECT_EQ(odd.timeOnBattery(), 0);
    odd.setPlugged(false);
    EXPECT_TRUE(odd.hasBatteryTimer()) << "unplugging later starts the count";

    Battery mains(50, 0, 0, 0, true, false);
    EXPECT_FALSE(mains.hasBatteryTimer());
    mains.setActive(false);
    mains.setPlugged(false);
    EXPECT_FALSE(mains.hasBatteryTimer()) << "an inactive record never starts its timer";
    // The record was unplugged while inactive, so becoming active is the last condition met and
    // starts the timer.
    mains.setActive(true);
    EXPECT_TRUE(mains.hasBatteryTimer());
}

TEST_F(BatteryTest, ArchiveKeepsReadingsButNotLife)
{
    Battery battery(87, 12450, -1250, 123, false, false);
    battery.setIndex(1);
    // Exceeds the -1250 given at creation, so the archived peak must be the updated one.
    battery.setAmperage(-2000);
    battery.setCapacity(3828);
    battery.setMaxCapacity(4400);
    battery.setDesignCapacity(4600);
    // The archive keeps whole seconds, cut toward zero: 5399.9 comes back as 5399, and the -1.5
    // below as -1, where rounding down would give -2.
    battery.setTimeToEmpty(5399.9);
    battery.setTimeToFullCharge(-1);
    battery.setTimeOnBattery(-1.5);
    battery.setManufacturer(String::create("Maker"));
    battery.setDeviceName(String::create("Pack"));
    battery.setSerial(String::create("S123"));
    battery.setManufactureDate(dateWithBatteryManufactureDate(26 * 512 + 2 * 32 + 3));

    auto bytes = KeyedArchiver::archivedDataWithRootObject(&battery);
    auto decoded = std::dynamic_pointer_cast<Battery>(KeyedUnarchiver::unarchiveObjectWithData(bytes));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->index(), 1);
    EXPECT_EQ(decoded->charge(), 87);
    EXPECT_EQ(decoded->voltage(), 12450);
    EXPECT_EQ(decoded->amperage(), -2000);
    EXPECT_EQ(decoded->peakAmperage(), -2000);
    EXPECT_EQ(decoded->cycleCount(), 123);
    EXPECT_EQ(decoded->capacity(), 3828);
    EXPECT_EQ(decoded->maxCapacity(), 4400);
    EXPECT_EQ(decoded->designCapacity(), 4600);
    EXPECT_TRUE(decoded->isInstalled());
    EXPECT_FALSE(decoded->isPlugged());
    EXPECT_EQ(decoded->timeToEmpty(), 5399);
    EXPECT_EQ(decoded->timeToFullCharge(), -1);
    EXPECT_EQ(decoded->timeOnBattery(), -1);
    EXPECT_EQ(decoded->manufacturer()->text(), "Maker");
    EXPECT_EQ(decoded->manufactureDate()->description(), battery.manufactureDate()->description());
    // The identifier is made from manufacturer, date, device name and serial, so this also covers
    // the two that are not compared on their own.
    EXPECT_EQ(decoded->uniqueID(), battery.uniqueID());
    EXPECT_FALSE(decoded->isActive());
    EXPECT_FALSE(decoded->hasBatteryTimer());
    // Plugging in first makes the unplugging a real change, which would start the timer of an
    // active record.
    decoded->setPlugged(true);
    decoded->setPlugged(false);
    EXPECT_FALSE(decoded->hasBatteryTimer()) << "a record read back never starts a timer";
}

TEST_F(BatteryTest, UniqueIdentifierFromAllFourFactsElseTheMachine)
{
    Battery battery;
    battery.setManufacturer(String::create("Maker"));
    battery.setDeviceName(String::create("Pack"));
    // The date enters the digest as text with its offset, so naming the zone keeps the expected
    // digest the same on machines in other zones.
    battery.setManufactureDate(
        CalendarDate::fromComponents(2006, 2, 3, 0, 0, 0, TimeZone::named("Europe/Berlin")));
    // Three of the four facts are set, which is not enough: the machine's identifier is used
    // instead.
    EXPECT_EQ(battery.uniqueID(), ZRSystemInformation::systemUniqueID()) << "serial missing";
    battery.setSerial(String::create(""));
    auto id = battery.uniqueID();
    // An MD5 digest has 16 bytes, written as 32 lower-case hex digits.
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(id, battery.uniqueID());
    // The digest of the four texts, in order, without separators.
    EXPECT_EQ(id, "9acf674c5abf4d469828eacc5fd02189") << "md5 of 'Maker2006-02-03 00:00:00 +0100Pack'";
}

TEST_F(BatteryTest, DescriptionWithAndWithoutTranslation)
{
    Battery battery(87, 12450, -1250, 123, true, true);
    EXPECT_EQ(battery.description(),
        "Charge: 87%, voltage: 12450mV, amperage: -1250mA (peak: -1250mA), plugged: yes, charging: yes, "
        "cycle count: "
        "123");
    Localization::useLanguage("de", QUORVEL_TEST_LOCALE_DIR);
    // Only the yes and no words change to German here; the labels plugged and charging stay
    // English.
    EXPECT_NE(battery.description().find("plugged: ja, charging: ja"), std::string::npos);
    Localization::useLanguage("");
}

TEST(BatteryDates, PackedManufactureDates)
{
    // Decoded dates are midnight in the default zone, so it must be fixed for the expected
    // offsets: +0100 in winter, +0200 in July.
    TimeZone::setDefaultTimeZone(TimeZone::named("Europe/Berlin"));
    struct Case {
        int32_t packed;
        char const* text;
    };
    // The packed value is (year - 1980) * 512 + month * 32 + day, so 26, 2 and 3 make 13379, which
    // is 3 February 2006. Parts out of range carry over: month 13 becomes January 2007, and 31
    // February 2006 becomes 3 March, as that month has 28 days. The last row is -479, whose year
    // part must round down to -1 to reach 1979; cutting toward zero would give 1980.
    Case const cases[] = {
        { 26 * 512 + 2 * 32 + 3, "2006-02-03 00:00:00 +0100" },
        { 27 * 512 + 7 * 32 + 15, "2007-07-15 00:00:00 +0200" },
        // Month 0 and day 0 carry over into the year and month before.
        { 0, "1979-11-30 00:00:00 +0100" },
        { 26 * 512 + 13 * 32 + 1, "2007-01-01 00:00:00 +0100" },
        { 26 * 512 + 2 * 32 + 31, "2006-03-03 00:00:00 +0100" },
        { -512 + 1 * 32 + 1, "1979-01-01 00:00:00 +0100" },
    };
    for (auto const& testCase : cases)
        EXPECT_EQ(dateWithBatteryManufactureDate(testCase.packed)->description(), testCase.text)
            << testCase.packed;
    // Drops the Berlin default so that later tests in this process do not run under it.
    TimeZone::setDefaultTimeZone(nullptr);
}
