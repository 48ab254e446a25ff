/*
 * Checks dates as instants and as calendar fields in a time zone. Date holds seconds since the
 * start of 2001 in GMT; CalendarDate adds a zone and a format, which decide its fields and its
 * text. Most tests run a table of cases, going from seconds to text or from components through
 * fromComponents to an instant and back to text. The default time zone is state shared by the
 * whole process, so the test that changes it has a fixture to undo that.
 */
#include <chrono>
#include <climits>
#include <cstdlib>
#include <gtest/gtest.h>
#include <platform/base/CalendarDate.h>

using namespace Base;

namespace {

std::shared_ptr<TimeZone> zone(char const* name)
{
    return TimeZone::named(name);
}

// The system clock counts from 1970, while Date counts from 2001, so the 978307200 seconds between
// them are taken off.
double systemSecondsSinceReferenceDate()
{
    auto sinceEpoch = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch());
    return sinceEpoch.count() - Date::referenceDateSince1970;
}

} // namespace

TEST(DateTests, DescriptionIsTheInstantInGMT)
{
    // Rounding to milliseconds and then dropping them explains both fractions here: 12.9996
    // becomes 13.000 and shows second 13, while half a second before 1970 is 23:59:59.500 and
    // shows 59, not the next day.
    struct Case {
        double secondsSinceReferenceDate;
        char const* expected;
    } const cases[] = {
        { 0, "2001-01-01 00:00:00 +0000" },
        { 203344212, "2007-06-12 12:30:12 +0000" },
        { 203344212.9996, "2007-06-12 12:30:13 +0000" },
        { -Date::referenceDateSince1970, "1970-01-01 00:00:00 +0000" },
        { -Date::referenceDateSince1970 - 0.5, "1969-12-31 23:59:59 +0000" },
        { -659908494, "1980-02-03 04:05:06 +0000" },
        { -3187296000.0, "1900-01-01 00:00:00 +0000" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(Date(c.secondsSinceReferenceDate).description(), c.expected) << c.secondsSinceReferenceDate;
}

TEST(DateTests, NowIsTheSystemClockSinceTheReferenceDate)
{
    // Reading the clock before and after puts bounds on both dates without allowing for any fixed
    // delay. It relies on the clock not being set back in between.
    auto before = systemSecondsSinceReferenceDate();
    auto date = Date::now();
    auto calendarDate = CalendarDate::now();
    auto after = systemSecondsSinceReferenceDate();

    EXPECT_GE(date->timeIntervalSinceReferenceDate(), before);
    EXPECT_LE(date->timeIntervalSinceReferenceDate(), after);
    EXPECT_GE(calendarDate->timeIntervalSinceReferenceDate(), before);
    EXPECT_LE(calendarDate->timeIntervalSinceReferenceDate(), after);
    EXPECT_EQ(date->timeIntervalSince1970(), date->timeIntervalSinceReferenceDate() + 978307200.0);
}

TEST(DateTests, EqualityIsBySameInstantAmongDates)
{
    Date date(1000.5);
    // Same instant but another class and a zone. Equality ignores both, and must give the same
    // answer from either side.
    CalendarDate sameInstant(1000.5, zone("Europe/Berlin"));
    Date later(1000.75);

    EXPECT_TRUE(date.isEqual(Date(1000.5)));
    EXPECT_TRUE(date.isEqual(sameInstant));
    EXPECT_TRUE(sameInstant.isEqual(date));
    EXPECT_FALSE(date.isEqual(later));
    // isEqual accepts any object, and one that is not a date is simply unequal.
    EXPECT_FALSE(date.isEqual(*TimeZone::gmt()));
}

TEST(DateTests, ClassInfoChain)
{
    CalendarDate date(0, TimeZone::gmt());
    EXPECT_EQ(date.className(), "NSCalendarDate");
    EXPECT_EQ(Date(0).className(), "NSDate");
    // Compares addresses, so staticClassInfo has to return the same object on each call.
    EXPECT_EQ(CalendarDate::staticClassInfo().superclass, &Date::staticClassInfo())
        << "archived as a kind of date";
    EXPECT_EQ(Date::staticClassInfo().superclass, &Object::staticClassInfo());
}

// Rows alternate zones at instants inside each other's daylight-saving period,
// so a cached period handed to the wrong zone shows up as a wrong offset.
TEST(CalendarDateTests, DescriptionInItsZoneMatchesComponents)
{
    // The sixth row repeats the first after Berlin and New York have both been used in winter, so
    // a summer offset must be found again. The two winter rows read 08:00 in both cities and lie
    // 21600 seconds, six hours, apart. In names such as Etc/GMT+5 the sign is reversed: the zone
    // is five hours behind GMT.
    struct Case {
        char const* zone;
        double secondsSinceReferenceDate;
        int year, month, day, hour, minute, second;
        char const* expected;
    } const cases[] = {
        { "Europe/Berlin", 203344212, 2007, 6, 12, 14, 30, 12, "2007-06-12 14:30:12 +0200" },
        { "America/New_York", 203344212, 2007, 6, 12, 8, 30, 12, "2007-06-12 08:30:12 -0400" },
        { "GMT", 203344212, 2007, 6, 12, 12, 30, 12, "2007-06-12 12:30:12 +0000" },
        { "Europe/Berlin", 190537200, 2007, 1, 15, 8, 0, 0, "2007-01-15 08:00:00 +0100" },
        { "America/New_York", 190558800, 2007, 1, 15, 8, 0, 0, "2007-01-15 08:00:00 -0500" },
        { "Europe/Berlin", 203344212, 2007, 6, 12, 14, 30, 12, "2007-06-12 14:30:12 +0200" },
        { "GMT", -659908494, 1980, 2, 3, 4, 5, 6, "1980-02-03 04:05:06 +0000" },
        { "UTC", 0, 2001, 1, 1, 0, 0, 0, "2001-01-01 00:00:00 +0000" },
        { "Etc/GMT+5", 0, 2000, 12, 31, 19, 0, 0, "2000-12-31 19:00:00 -0500" },
        { "Asia/Kolkata", 0, 2001, 1, 1, 5, 30, 0, "2001-01-01 05:30:00 +0530" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.expected);
        EXPECT_EQ(CalendarDate(c.secondsSinceReferenceDate, zone(c.zone)).description(), c.expected);

        // The way back: the same fields in the same zone must give exactly the instant the row
        // started from.
        auto date
            = CalendarDate::fromComponents(c.year, c.month, c.day, c.hour, c.minute, c.second, zone(c.zone));
        EXPECT_EQ(date->timeIntervalSinceReferenceDate(), c.secondsSinceReferenceDate);
        EXPECT_EQ(date->timeZone()->name(), c.zone);
    }
}

TEST(CalendarDateTests, EachFormatSpecifier)
{
    // Sunday 2007-06-03 09:05:07.045 CEST, the 154th day of the year.
    CalendarDate morning(202547107.045, zone("Europe/Berlin"));
    // Monday 2007-01-01 21:00:00.000 EST.
    CalendarDate evening(189396000, zone("America/New_York"));

    // The cases refer to the two dates above instead of copying them. %F is milliseconds here, not
    // a date as in strftime, and %e leaves out the padding that %d has. An unknown specifier, or a
    // percent sign at the end, is written as it stands.
    struct Case {
        CalendarDate const& date;
        char const* format;
        char const* expected;
    } const cases[] = {
        { morning, "%Y", "2007" },
        { morning, "%y", "07" },
        { morning, "%m", "06" },
        { morning, "%d", "03" },
        { morning, "%e", "3" },
        { morning, "%H", "09" },
        { morning, "%I", "09" },
        { morning, "%p", "AM" },
        { morning, "%M", "05" },
        { morning, "%S", "07" },
        { morning, "%F", "045" },
        { morning, "%j", "154" },
        { morning, "%a", "Sun" },
        { morning, "%A", "Sunday" },
        { morning, "%b", "Jun" },
        { morning, "%B", "June" },
        { morning, "%z", "+0200" },
        { morning, "%Z", "CEST" },
        { morning, "%%", "%" },
        { evening, "%I %p", "09 PM" },
        { evening, "%j %a %A %b %B", "001 Mon Monday Jan January" },
        { evening, "%e.%m.%y %H:%M %Z %z", "1.01.07 21:00 EST -0500" },
        { morning, "at %Q, %E and 100%", "at %Q, %E and 100%" },
        { morning, "", "" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.date.descriptionWithCalendarFormat(c.format), c.expected) << c.format;
}

TEST(CalendarDateTests, TwelveHourClock)
{
    // The hour is taken modulo 12 and 0 is written as 12, so midnight and noon both read 12 and
    // only AM or PM tells them apart; 13 becomes 01.
    struct Case {
        int hour;
        char const* expected;
    } const cases[] = {
        { 0, "12 AM" },
        { 1, "01 AM" },
        { 11, "11 AM" },
        { 12, "12 PM" },
        { 13, "01 PM" },
        { 23, "11 PM" },
    };
    for (auto const& c : cases) {
        auto date = CalendarDate::fromComponents(2007, 6, 3, c.hour, 0, 0, TimeZone::gmt());
        EXPECT_EQ(date->descriptionWithCalendarFormat("%I %p"), c.expected) << c.hour;
    }
}

TEST(CalendarDateTests, MillisecondsAndInstantsBefore1970)
{
    auto const format = "%Y-%m-%d %H:%M:%S.%F %j";
    // Before 1970 the day must be rounded down, not towards zero: -86400.25 belongs to the second
    // day before the epoch, 86399.75 seconds in, which is 23:59:59.750. 1900 has no 29 February,
    // so day 59 is followed directly by 1 March as day 60. The last two rows are 731 days apart,
    // since a leap year 0 lies between year 1 and year -1.
    struct Case {
        double secondsSince1970;
        char const* expected;
    } const cases[] = {
        { -0.5, "1969-12-31 23:59:59.500 365" },
        { -0.001, "1969-12-31 23:59:59.999 365" },
        { -86400.25, "1969-12-30 23:59:59.750 364" },
        { 978307200.123, "2001-01-01 00:00:00.123 001" },
        { 978307199.9, "2000-12-31 23:59:59.900 366" },
        { 951782400, "2000-02-29 00:00:00.000 060" },
        { -2203977600.0, "1900-02-28 00:00:00.000 059" },
        { -2203891200.0, "1900-03-01 00:00:00.000 060" },
        { -62135596800.0, "0001-01-01 00:00:00.000 001" },
        { -62198755200.0, "-0001-01-01 00:00:00.000 001" },
    };
    for (auto const& c : cases) {
        CalendarDate date(c.secondsSince1970 - Date::referenceDateSince1970, TimeZone::gmt());
        EXPECT_EQ(date.descriptionWithCalendarFormat(format), c.expected) << c.secondsSince1970;
    }
}

TEST(CalendarDateTests, FieldsAreInTheDatesOwnZone)
{
    // 2007-01-01 03:00 GMT is still the last Sunday of 2006 in New York.
    CalendarDate date(189313200, zone("America/New_York"));
    // The five hours back to New York change the year, the month and the day together, so a field
    // computed in GMT would show here.
    EXPECT_EQ(date.yearOfCommonEra(), 2006);
    EXPECT_EQ(date.monthOfYear(), 12);
    EXPECT_EQ(date.dayOfMonth(), 31);
    EXPECT_EQ(date.hourOfDay(), 22);
    EXPECT_EQ(date.minuteOfHour(), 0);
    EXPECT_EQ(date.secondOfMinute(), 0);
    EXPECT_EQ(date.dayOfYear(), 365);
    // Weekdays count from Sunday as 0.
    EXPECT_EQ(date.dayOfWeek(), 0);

    CalendarDate berlin(202547107.045, zone("Europe/Berlin"));
    EXPECT_EQ(berlin.hourOfDay(), 9);
    EXPECT_EQ(berlin.minuteOfHour(), 5);
    // The fraction of 7.045 seconds is dropped.
    EXPECT_EQ(berlin.secondOfMinute(), 7);
    EXPECT_EQ(berlin.dayOfWeek(), 0);
}

TEST(CalendarDateTests, ComponentsOutOfRangeCarryOver)
{
    // Months carry into years first, and only then are days counted from the start of the month
    // found. Month 0 of 2007 is December 2006, and day 0 of that is 30 November. Month -12 lies
    // twelve months before month 0, so it is December 2005. The time of day is added last, so
    // second 60 at the end of the year gives midnight of the next.
    struct Case {
        int year, month, day, hour, minute, second;
        char const* expected;
    } const cases[] = {
        { 1980, 2, 3, 0, 0, 0, "1980-02-03 00:00:00" },
        { 2007, 0, 15, 0, 0, 0, "2006-12-15 00:00:00" },
        { 2007, 13, 1, 0, 0, 0, "2008-01-01 00:00:00" },
        { 2007, 25, 1, 0, 0, 0, "2009-01-01 00:00:00" },
        { 2007, -1, 1, 0, 0, 0, "2006-11-01 00:00:00" },
        { 2007, -12, 1, 0, 0, 0, "2005-12-01 00:00:00" },
        { 2007, 3, 0, 0, 0, 0, "2007-02-28 00:00:00" },
        { 2008, 3, 0, 0, 0, 0, "2008-02-29 00:00:00" },
        { 2007, 0, 0, 0, 0, 0, "2006-11-30 00:00:00" },
        { 2007, 1, 0, 0, 0, 0, "2006-12-31 00:00:00" },
        { 2007, 1, -1, 0, 0, 0, "2006-12-30 00:00:00" },
        { 2007, 1, 32, 0, 0, 0, "2007-02-01 00:00:00" },
        { 2007, 1, 366, 0, 0, 0, "2008-01-01 00:00:00" },
        { 2008, 2, 29, 0, 0, 0, "2008-02-29 00:00:00" },
        { 2007, 2, 29, 0, 0, 0, "2007-03-01 00:00:00" },
        { 1900, 2, 29, 0, 0, 0, "1900-03-01 00:00:00" },
        { 2000, 2, 29, 0, 0, 0, "2000-02-29 00:00:00" },
        { 2007, 6, 12, 25, 0, 0, "2007-06-13 01:00:00" },
        { 2007, 6, 12, -1, 0, 0, "2007-06-11 23:00:00" },
        { 2007, 6, 12, 0, -1, 0, "2007-06-11 23:59:00" },
        { 2007, 6, 12, 0, 90, 0, "2007-06-12 01:30:00" },
        { 2007, 12, 31, 23, 59, 60, "2008-01-01 00:00:00" },
        { 2007, 1, 1, 0, 0, -1, "2006-12-31 23:59:59" },
        { 1969, 12, 31, 23, 59, 59, "1969-12-31 23:59:59" },
    };
    for (auto const& c : cases) {
        auto date = CalendarDate::fromComponents(
            c.year, c.month, c.day, c.hour, c.minute, c.second, TimeZone::gmt());
        EXPECT_EQ(date->descriptionWithCalendarFormat("%Y-%m-%d %H:%M:%S"), c.expected)
            << c.year << "/" << c.month << "/" << c.day << " " << c.hour << ":" << c.minute << ":"
            << c.second;
    }
}

// Fields near the limits of int must neither overflow nor wrap the year
// around; the date lands at the far end of the calendar instead.
TEST(CalendarDateTests, ExtremeComponentsStayInRange)
{
    // All six fields take the same extreme, so that each pushes the date further in the same
    // direction.
    struct Case {
        int value;
        bool future;
    } const cases[] = { { INT_MIN, false }, { INT_MAX, true } };
    for (auto const& c : cases) {
        auto date = CalendarDate::fromComponents(
            c.value, c.value, c.value, c.value, c.value, c.value, TimeZone::named("Europe/Berlin"));
        auto year = date->yearOfCommonEra();
        // A year that wrapped around would land on the wrong side of 2001. The two bounds below
        // then check that it is far out but still held within a limit.
        EXPECT_EQ(year > 2001, c.future) << year;
        EXPECT_GT(std::abs(year), 20000) << year;
        EXPECT_LT(std::abs(year), 32768) << year;
        EXPECT_FALSE(date->description().empty());
    }
}

// A local time skipped by the spring change, or repeated by the autumn one,
// takes the offset in effect before the change.
TEST(CalendarDateTests, ClockChangesTakeTheEarlierOffset)
{
    // 02:30 on 25 March does not exist in Berlin. Read with the old offset +0100 it is 01:30 GMT,
    // when +0200 already applies, so it shows as 03:30. 02:30 on 28 October comes twice, and the
    // offset before the change, +0200, picks the first. An hour later the time is unique again and
    // gets +0100.
    struct Case {
        char const* zone;
        int month, day, hour, minute;
        char const* expected;
    } const cases[] = {
        { "Europe/Berlin", 3, 25, 2, 30, "2007-03-25 03:30:00 +0200" },
        { "Europe/Berlin", 10, 28, 2, 30, "2007-10-28 02:30:00 +0200" },
        { "Europe/Berlin", 10, 28, 3, 30, "2007-10-28 03:30:00 +0100" },
        { "America/New_York", 3, 11, 2, 30, "2007-03-11 03:30:00 -0400" },
        { "America/New_York", 11, 4, 1, 30, "2007-11-04 01:30:00 -0400" },
    };
    for (auto const& c : cases) {
        auto date = CalendarDate::fromComponents(2007, c.month, c.day, c.hour, c.minute, 0, zone(c.zone));
        EXPECT_EQ(date->description(), c.expected) << c.zone;
    }
}

TEST(CalendarDateTests, FormatsFromFilesThatWouldHarmGiveWayToTheDefault)
{
    auto zone = TimeZone::named("Europe/Berlin");
    auto seconds
        = CalendarDate::fromComponents(2007, 6, 12, 14, 30, 12, zone)->timeIntervalSinceReferenceDate();
    // Hands the format over as the date's own, the way that description() checks before it writes.
    auto describe = [&](std::string format) {
        return CalendarDate(seconds, zone, std::make_shared<std::string const>(std::move(format)))
            .description();
    };
    std::string const standard = "2007-06-12 14:30:12 +0200";
    struct Case {
        std::string format;
        std::string expected;
    };
    // A format with a control character gives way to the default as a whole, including U+009B,
    // which is two bytes in UTF-8; quotation marks are allowed. That literal is split because a
    // hex escape would otherwise take in the digit 2 after it. A text of exactly the maximum
    // length is still written, and one character more is not.
    Case const cases[] = {
        { "%d.%m.%Y %H:%M", "12.06.2007 14:30" },
        { "%Y \"quoted\"", "2007 \"quoted\"" },
        { "%A, %e %B %Y, %I:%M %p %Z", "Tuesday, 12 June 2007, 02:30 PM CEST" },
        { "%Y\n\"=1+1\"", standard },
        { "%Y\x1b]0;title\x07", standard },
        { "%Y\xc2\x9b"
          "2J",
            standard },
        { std::string(CalendarDate::maximumDescriptionLength, 'x'),
            std::string(CalendarDate::maximumDescriptionLength, 'x') },
        { std::string(CalendarDate::maximumDescriptionLength + 1, 'x'), standard },
        { std::string(100000, '%') + "Y", standard },
        { [] {
             // The format is only 80 characters long, but writes "Tuesday" 40 times, 280
             // characters. The limit therefore has to count what is written, not only the format.
             std::string format;
             for (int i = 0; i < 40; ++i)
                 format += "%A";
             return format;
         }(),
            standard },
    };
    for (auto const& c : cases)
        EXPECT_EQ(describe(c.format), c.expected) << c.format.substr(0, 40);
    // The format asked for by name is the caller's, and is written as it is.
    EXPECT_EQ(CalendarDate(seconds, zone).descriptionWithCalendarFormat("%Y\n"), "2007\n");
}

TEST(CalendarDateTests, DatesWithoutFormatShareTheDefaultOne)
{
    CalendarDate first(0, TimeZone::gmt());
    CalendarDate second(1e6, zone("Europe/Berlin"));
    EXPECT_EQ(first.calendarFormat(), CalendarDate::defaultFormat);
    // Compares pointers: dates without a format of their own all refer to one string instead of
    // each holding a copy.
    EXPECT_EQ(first.sharedCalendarFormat().get(), second.sharedCalendarFormat().get());
    EXPECT_EQ(CalendarDate::fromComponents(2007, 1, 1, 0, 0, 0)->sharedCalendarFormat().get(),
        first.sharedCalendarFormat().get());

    auto own = std::make_shared<std::string const>("%d.%m.%Y");
    CalendarDate formatted(203344212, zone("Europe/Berlin"), own);
    // Comparing shared pointers checks that the date keeps the very string it was given.
    EXPECT_EQ(formatted.sharedCalendarFormat(), own);
    EXPECT_EQ(formatted.description(), "12.06.2007");
}

class CalendarDateDefaultZoneTests : public ::testing::Test {
protected:
    // gtest runs this even when the test has failed, so the zone set there cannot reach later
    // tests that create dates without one.
    void TearDown() override { TimeZone::setDefaultTimeZone(nullptr); }
};

TEST_F(CalendarDateDefaultZoneTests, DatesWithoutZoneUseTheDefault)
{
    TimeZone::setDefaultTimeZone(zone("America/New_York"));
    CalendarDate date(203344212);
    EXPECT_EQ(date.timeZone()->name(), "America/New_York");
    EXPECT_EQ(date.description(), "2007-06-12 08:30:12 -0400");
    EXPECT_EQ(
        CalendarDate::fromComponents(2007, 6, 12, 8, 30, 12)->timeIntervalSinceReferenceDate(), 203344212);

    // A date takes the default zone when it is created. Changing the default affects new dates,
    // while the one made before keeps New York.
    TimeZone::setDefaultTimeZone(zone("Europe/Berlin"));
    EXPECT_EQ(CalendarDate(203344212).description(), "2007-06-12 14:30:12 +0200");
    EXPECT_EQ(date.timeZone()->name(), "America/New_York");
}
