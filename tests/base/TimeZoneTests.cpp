/*
 * Checks how a zone turns an instant into an offset, an abbreviation and local text, and how zone
 * objects are shared between callers. Instants are seconds counted from the start of 2001 GMT, so
 * moments before that are negative. Comparing the shared pointers tells one shared zone from two
 * that are merely equal, and isEqual covers the second kind. The default zone is state of the
 * whole process, so the test that sets it runs in a fixture that puts it back.
 */
#include <gtest/gtest.h>
#include <platform/base/CalendarDate.h>
#include <platform/base/TimeZone.h>
#include <thread>
#include <vector>

using namespace Base;

TEST(TimeZoneTests, OffsetAndAbbreviationAtAnInstant)
{
    // 2007-06-12 12:30:12 GMT, when both Berlin and New York are on summer time.
    double const summer2007 = 203344212;
    // 2007-01-15 07:00:00 GMT, when both are on standard time.
    double const winter2007 = 190537200;
    struct Case {
        char const* zone;
        // The last case lies half a second before the start of 1970, so it is negative in Unix
        // time as well and has a fraction.
        double secondsSinceReferenceDate;
        // Seconds east of GMT, so New York is negative. Etc names count the other way round:
        // Etc/GMT-3 is three hours ahead, 10800.
        int offset;
        char const* abbreviation;
    } const cases[] = {
        { "Europe/Berlin", summer2007, 7200, "CEST" },
        { "America/New_York", summer2007, -14400, "EDT" },
        { "Europe/Berlin", winter2007, 3600, "CET" },
        { "America/New_York", winter2007, -18000, "EST" },
        { "GMT", summer2007, 0, "GMT" },
        { "UTC", summer2007, 0, "UTC" },
        { "Etc/GMT-3", summer2007, 10800, "+03" },
        { "Europe/Berlin", -Date::referenceDateSince1970 - 0.5, 3600, "CET" },
    };
    for (auto const& c : cases) {
        auto zone = TimeZone::named(c.zone);
        EXPECT_EQ(zone->secondsFromGMT(c.secondsSinceReferenceDate), c.offset) << c.zone;
        EXPECT_EQ(zone->abbreviation(c.secondsSinceReferenceDate), c.abbreviation) << c.zone;
    }
}

TEST(TimeZoneTests, PeriodsEndAtTheClockChange)
{
    // Clocks in Berlin went forward at 2007-03-25 01:00:00 GMT.
    double const change = 196477200;
    auto berlin = TimeZone::named("Europe/Berlin");
    // The second before the change, the change itself and the second before again: an answer found
    // for one period must not be given for the other, in whichever order they are asked.
    EXPECT_EQ(berlin->secondsFromGMT(change - 1), 3600);
    EXPECT_EQ(berlin->secondsFromGMT(change), 7200);
    EXPECT_EQ(berlin->secondsFromGMT(change - 1), 3600);
    // One second apart in time, but the local text jumps from 01:59:59 to 03:00:00 because the
    // offset grows by an hour.
    EXPECT_EQ(CalendarDate(change - 1, berlin).description(), "2007-03-25 01:59:59 +0100");
    EXPECT_EQ(CalendarDate(change, berlin).description(), "2007-03-25 03:00:00 +0200");
    // Less than half a millisecond early rounds onto the change, for the offset as for the text.
    EXPECT_EQ(berlin->secondsFromGMT(change - 0.0004), 7200);
    EXPECT_EQ(CalendarDate(change - 0.0004, berlin).description(), "2007-03-25 03:00:00 +0200");
}

TEST(TimeZoneTests, UnknownNameActsAsGMTAndKeepsNameAndData)
{
    // Starts like a zone file but ends inside the header, so it describes no zone. It must still
    // come back byte for byte.
    std::vector<uint8_t> const data { 'T', 'Z', 'i', 'f', 0, 1 };
    auto zone = TimeZone::named("Mars/Olympus_Mons", data);
    EXPECT_EQ(zone->name(), "Mars/Olympus_Mons");
    EXPECT_EQ(zone->description(), "Mars/Olympus_Mons");
    EXPECT_EQ(zone->data(), data);
    EXPECT_EQ(zone->secondsFromGMT(203344212), 0);
    EXPECT_EQ(zone->abbreviation(203344212), "GMT");
    EXPECT_EQ(CalendarDate(203344212, zone).descriptionWithCalendarFormat("%H:%M %z %Z"), "12:30 +0000 GMT");
    // The way back: 12:30:12 read in a zone with offset 0 gives the instant that was formatted
    // above.
    EXPECT_EQ(CalendarDate::fromComponents(2007, 6, 12, 12, 30, 12, zone)->timeIntervalSinceReferenceDate(),
        203344212);

    auto empty = TimeZone::named("");
    EXPECT_EQ(empty->name(), "");
    EXPECT_EQ(empty->secondsFromGMT(0), 0);
}

TEST(TimeZoneTests, SameNameGivesTheSameObjectWhileAlive)
{
    // Holding the pointer keeps the zone alive, which is the condition for the next call to return
    // the same object.
    auto berlin = TimeZone::named("Europe/Berlin");
    EXPECT_EQ(TimeZone::named("Europe/Berlin"), berlin);
    EXPECT_EQ(TimeZone::gmt(), TimeZone::named("GMT"));
    EXPECT_NE(TimeZone::named("Europe/Paris"), berlin);

    // Names that match no known zone are shared in the same way.
    auto unknown = TimeZone::named("Nowhere/Special");
    EXPECT_EQ(TimeZone::named("Nowhere/Special"), unknown);
}

TEST(TimeZoneTests, OtherDataForTheSameNameIsKept)
{
    std::vector<uint8_t> const first { 1, 2, 3 };
    std::vector<uint8_t> const second { 4, 5 };
    // Both zones stay alive together, so each lookup below has to pick by name and bytes, not by
    // name alone.
    auto a = TimeZone::named("Nowhere/Carried", first);
    auto b = TimeZone::named("Nowhere/Carried", second);
    EXPECT_EQ(a->data(), first);
    EXPECT_EQ(b->data(), second);
    EXPECT_EQ(TimeZone::named("Nowhere/Carried", second), b);
    EXPECT_EQ(TimeZone::named("Nowhere/Carried", first), a);
    // Two objects with different bytes are still equal, since equality looks at the name.
    EXPECT_TRUE(a->isEqual(*b));

    // Asked for without bytes, a zone has none, whichever zones of its name
    // carry some; and the other way round.
    auto plain = TimeZone::named("Nowhere/Carried");
    EXPECT_EQ(plain->name(), "Nowhere/Carried");
    EXPECT_TRUE(plain->data().empty());
    EXPECT_EQ(TimeZone::named("Nowhere/Carried"), plain);
    EXPECT_EQ(TimeZone::named("Nowhere/Carried", second), b);
    auto berlin = TimeZone::named("Europe/Berlin");
    // A known name with bytes is a zone of its own and must not take the place of the plain one,
    // which the last line asks for again.
    auto carried = TimeZone::named("Europe/Berlin", first);
    EXPECT_NE(carried, berlin);
    EXPECT_EQ(carried->data(), first);
    EXPECT_TRUE(TimeZone::named("Europe/Berlin")->data().empty());
}

TEST(TimeZoneTests, EqualityIsByName)
{
    auto berlin = TimeZone::named("Europe/Berlin");
    // Built directly instead of through named(), so it is a different object and only the name can
    // make it equal.
    TimeZone separate("Europe/Berlin", {}, nullptr);
    EXPECT_TRUE(berlin->isEqual(separate));
    EXPECT_FALSE(berlin->isEqual(*TimeZone::named("Europe/Paris")));
    // An object of another class is unequal.
    EXPECT_FALSE(berlin->isEqual(Date(0)));
    EXPECT_EQ(berlin->className(), "NSTimeZone");
}

TEST(TimeZoneTests, ThreadsShareZonesAndFormatIndependently)
{
    char const* const names[] = { "Europe/Berlin", "America/New_York", "Asia/Tokyo", "Nowhere/Threaded" };
    char const* const expected[] = { "2007-06-12 14:30:12 +0200", "2007-06-12 08:30:12 -0400",
        "2007-06-12 21:30:12 +0900", "2007-06-12 12:30:12 +0000" };
    // Each thread writes only its own row here and its own element of allMatched, so no lock is
    // needed. The pointers also keep the zones alive until they are compared.
    std::shared_ptr<TimeZone> seen[4][2];
    bool allMatched[4] {};
    {
        // The threads join when this vector goes out of scope, and the results may be read only
        // after that.
        std::vector<std::jthread> threads;
        for (int i = 0; i < 4; ++i) {
            // i is captured by value because the loop goes on changing it while the thread runs.
            threads.emplace_back([&, i] {
                bool matched = true;
                for (int round = 0; round < 200; ++round) {
                    // Adding i makes the threads start on different names: in round 0 thread 1
                    // asks for New York, in round 3 for Berlin.
                    auto zone = TimeZone::named(names[(i + round) % 4]);
                    // With &= one wrong text keeps the result false for the remaining rounds.
                    matched &= CalendarDate(203344212, zone).description() == expected[(i + round) % 4];
                }
                seen[i][0] = TimeZone::named(names[0]);
                seen[i][1] = TimeZone::named(names[3]);
                allMatched[i] = matched;
            });
        }
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(allMatched[i]) << i;
        EXPECT_EQ(seen[i][0], seen[0][0]);
        EXPECT_EQ(seen[i][1], seen[0][1]);
    }
}

// Clears the default after each test, even one that stopped early at a failed ASSERT, so a zone
// set here does not leak into other tests.
class TimeZoneDefaultTests : public ::testing::Test {
protected:
    void TearDown() override { TimeZone::setDefaultTimeZone(nullptr); }
};

TEST_F(TimeZoneDefaultTests, SetDefaultOverridesAndNullRestoresTheMachineZone)
{
    // Taken before anything is set, so that the end of the test can tell whether null brings back
    // this very zone.
    auto machine = TimeZone::defaultTimeZone();
    ASSERT_TRUE(machine);
    EXPECT_EQ(TimeZone::defaultTimeZone(), machine);

    auto tokyo = TimeZone::named("Asia/Tokyo");
    TimeZone::setDefaultTimeZone(tokyo);
    EXPECT_EQ(TimeZone::defaultTimeZone(), tokyo);

    TimeZone::setDefaultTimeZone(nullptr);
    EXPECT_EQ(TimeZone::defaultTimeZone(), machine);
}

TEST(TimeZoneDefaultNameTests, FirstKnownSourceWins)
{
    // The sources are tried in the order of these fields, and one that yields no known zone is
    // passed over. With nothing left the name is GMT.
    struct Case {
        // Null stands for an unset variable. A leading colon is dropped, and so is a path up to
        // zoneinfo/. A rule such as CET-1CEST,M3.5.0,M10.5.0/3 names no zone, so the link decides.
        char const* tz;
        // What the link points to, used only if it leads through a zoneinfo folder. A posix/
        // folder below that is skipped, giving Europe/Vienna, while a bare Europe/Rome does not
        // count.
        char const* localtimeTarget;
        // Text of the file. Its first line counts, without the spaces around it: "  Europe/Paris
        // " gives Europe/Paris.
        char const* timezoneFile;
        char const* expected;
    } const cases[] = {
        { "Europe/Berlin", "../usr/share/zoneinfo/Asia/Tokyo", "Europe/Paris\n", "Europe/Berlin" },
        { ":America/New_York", "", "", "America/New_York" },
        { ":/usr/share/zoneinfo/Europe/Rome", "", "", "Europe/Rome" },
        { "UTC", "", "", "UTC" },
        { "", "../usr/share/zoneinfo/Asia/Tokyo", "", "Asia/Tokyo" },
        { ":", "/usr/share/zoneinfo/Etc/UTC", "", "Etc/UTC" },
        { "CET-1CEST,M3.5.0,M10.5.0/3", "zoneinfo/posix/Europe/Vienna", "", "Europe/Vienna" },
        { nullptr, "Europe/Rome", "  Europe/Paris  \nsecond line\n", "Europe/Paris" },
        { nullptr, "", "", "GMT" },
        { "Mars/Olympus_Mons", "localtime", "\n", "GMT" },
        { "/etc/zones/Europe/Rome", "", "Mars/Olympus_Mons", "GMT" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(Detail::defaultTimeZoneName(c.tz, c.localtimeTarget, c.timezoneFile), c.expected)
            << (c.tz ? c.tz : "(unset)") << " | " << c.localtimeTarget << " | " << c.timezoneFile;
    }
}
