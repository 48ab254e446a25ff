/*
 * Tests the reader of binary time zone files and the rules it yields. One valid zone with three
 * transitions and a footer is the base: tests swap its footer, change a field before it is written
 * out or a byte afterwards, and then ask for the period at an instant or the offset at a local
 * time. The expected numbers follow from that zone, so a change to it moves the results of many
 * tests. The last tests go by zone name instead, and check which files a name may reach and that
 * an unknown zone behaves as GMT.
 */
#include "ZoneFile.h"
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <platform/base/CalendarDate.h>
#include <platform/base/TimeZone.h>
#include <platform/base/internal/TimeZoneRules.h>
#include <sys/stat.h>

using namespace Base;
namespace fs = std::filesystem;

namespace {

// As the bounds of a period these mean that no change comes before or after it.
constexpr int64_t earliest = std::numeric_limits<int64_t>::min();
constexpr int64_t latest = std::numeric_limits<int64_t>::max();
// 2001-10-28 01:00 GMT, when CEST ended, and 2002-03-31 01:00 GMT, when it began again.
constexpr int64_t autumn2001 = 1004230800;
constexpr int64_t spring2002 = 1017536400;
// Midnight GMT of 2050-03-27 and of 2050-10-30, the last Sundays of March and October.
constexpr int64_t march27of2050 = 2531952000;
constexpr int64_t october30of2050 = 2550700800;

// A zone like central Europe's: local mean time, then CET and CEST by
// transitions up to 2001, then the footer's rules.
ZoneFile centralEurope()
{
    ZoneFile file;
    file.version = '3';
    // Each transition takes the type at the same position in the next list: CET from -1000000000,
    // CEST from 0 and CET again from autumn 2001. Type 0, local mean time, holds before the first
    // transition.
    file.transitions = { -1000000000, 0, autumn2001 };
    file.transitionTypes = { 1, 2, 1 };
    // Each type is its offset east of GMT in seconds, its daylight flag and the position where its
    // abbreviation starts in the characters below: LMT at 0, CET at 4, CEST at 8.
    file.types = { { 3208, 0, 0 }, { 3600, 0, 4 }, { 7200, 1, 8 } };
    // The length is given because the text holds NULs; without it the string would end after LMT.
    file.abbreviations = std::string("LMT\0CET\0CEST\0", 13);
    file.indicators = true;
    // Footer offsets count westward, so CET-1 is 3600 seconds east. The changes fall on the last
    // Sunday of March at 02:00 CET, the default hour, and of October at 03:00 CEST, which are both
    // 01:00 GMT.
    file.footer = "CET-1CEST,M3.5.0,M10.5.0/3";
    return file;
}

// Only the footer is replaced. The transitions stay, so the footer's rules take over after the
// last of them, in autumn 2001.
std::vector<uint8_t> withFooter(std::string footer)
{
    auto file = centralEurope();
    file.footer = std::move(footer);
    return file.bytes();
}

// Puts a whole period into one text, so that a single comparison covers both bounds and the type,
// and a failure shows them all.
std::string describe(TimeZoneRules::Period const& period)
{
    return std::to_string(period.begin) + ".." + std::to_string(period.end) + " " + period.type->abbreviation
        + " " + std::to_string(period.type->offset) + (period.type->isDaylight ? " daylight" : "");
}

} // namespace

TEST(TimeZoneRulesTests, PeriodsOfTransitionsAndFooter)
{
    // Version 0 marks a file with 32-bit data alone and no footer, so its last transition holds
    // for good. The later versions go on with the footer's rules, which end that period in spring
    // 2002.
    for (uint8_t version : { uint8_t(0), uint8_t('2'), uint8_t('3'), uint8_t('4') }) {
        auto file = centralEurope();
        file.version = version;
        auto rules = TimeZoneRules::fromBytes(file.bytes());
        ASSERT_TRUE(rules) << rules.error().text();
        std::string const cases[][2] = {
            { describe(rules->periodAt(-2000000000)), "-9223372036854775808..-1000000000 LMT 3208" },
            { describe(rules->periodAt(-1000000000)), "-1000000000..0 CET 3600" },
            { describe(rules->periodAt(-1)), "-1000000000..0 CET 3600" },
            { describe(rules->periodAt(0)), "0..1004230800 CEST 7200 daylight" },
            { describe(rules->periodAt(autumn2001)),
                version ? "1004230800..1017536400 CET 3600" : "1004230800..9223372036854775807 CET 3600" },
        };
        for (auto const& c : cases)
            EXPECT_EQ(c[0], c[1]) << "version " << int(version);
        if (!version)
            continue;
        // A period includes its first second and excludes its end: 3599 seconds after midnight on
        // March 27 is still CET, and 3600 is the first second of CEST.
        std::string const footerCases[][2] = {
            { describe(rules->periodAt(spring2002)), "1017536400..1035680400 CEST 7200 daylight" },
            { describe(rules->periodAt(march27of2050 + 3599)), "2519254800..2531955600 CET 3600" },
            { describe(rules->periodAt(march27of2050 + 3600)), "2531955600..2550704400 CEST 7200 daylight" },
            { describe(rules->periodAt(october30of2050 + 3600)), "2550704400..2563405200 CET 3600" },
        };
        for (auto const& c : footerCases)
            EXPECT_EQ(c[0], c[1]) << "version " << int(version);
    }
}

TEST(TimeZoneRulesTests, FooterForms)
{
    struct Case {
        char const* footer;
        // The instant decides which year's changes bound the period. 2582928000 lies in November
        // 2051, so its standard time ends in 2052, a leap year: J60 gives March 1 and ends it at
        // 2592882000, while 59 gives February 29 and ends it 86400 seconds earlier.
        int64_t at;
        char const* expected;
    } const cases[] = {
        // No daylight time: one period from the last transition on.
        { "<+0330>-3:30", march27of2050, "1004230800..9223372036854775807 +0330 12600" },
        // Daylight time all year: it ends as it starts again, and goes on
        // over the years worked out.
        { "EST5EDT,0/0,J365/25", march27of2050, "2461467600..2587698000 EDT -14400 daylight" },
        // Changes at negative local times, the evening before.
        { "<-02>2<-01>,M3.5.0/-1,M10.5.0/0", march27of2050, "2519254800..2531955600 -02 -7200" },
        // Past 24 hours: the fourth Thursday at 26:00 is Friday 02:00.
        { "IST-2IDT,M3.4.4/26,M10.5.0", march27of2050, "2531779200..2550697200 IDT 10800 daylight" },
        // Day J60 is March 1 whether or not the year is leap; day 59 counts
        // February 29, and is March 1 only in common years.
        { "XST3XDT,J60/2,J300/2", march27of2050, "2529723600..2550456000 XDT -7200 daylight" },
        { "XST3XDT,59/2,299/2", march27of2050, "2529723600..2550456000 XDT -7200 daylight" },
        { "XST3XDT,J60/2,J300/2", 2582928000, "2581992000..2592882000 XST -10800" },
        { "XST3XDT,59/2,299/2", 2582928000, "2581992000..2592795600 XST -10800" },
        // A week either way of the day, and seconds in the offset: each
        // year's daylight time runs into the next.
        { "XST-14XDT-15:30:15,M1.1.1/-167,M12.5.6/167", march27of2050,
            "2461230000..2588052585 XDT 55815 daylight" },
        // Southern: daylight time over the turn of the year.
        { "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", march27of2050,
            "2516801400..2532524400 +11 39600 daylight" },
    };
    for (auto const& c : cases) {
        auto rules = TimeZoneRules::fromBytes(withFooter(c.footer));
        ASSERT_TRUE(rules) << c.footer << ": " << rules.error().text();
        auto period = rules->periodAt(c.at);
        EXPECT_EQ(describe(period), c.expected) << c.footer;
        EXPECT_LE(period.begin, c.at);
        EXPECT_LT(c.at, period.end);
    }
}

TEST(TimeZoneRulesTests, SkippedAndRepeatedLocalTimesTakeTheOffsetFromBefore)
{
    auto rules = TimeZoneRules::fromBytes(centralEurope().bytes());
    ASSERT_TRUE(rules);
    struct Case {
        // Seconds since 1970 as a local clock shows them, read as if the clock were on GMT. At
        // instant 0 the clock jumps from 3600 to 7200, so 5400 is never shown; with the earlier
        // offset of 3600 it stands for instant 1800. In autumn 2001 the clock shows the values
        // from 3600 to 7199 past the change twice, and the earlier offset of 7200 picks the first
        // of the two instants.
        int64_t local;
        int32_t offset;
    } const cases[] = {
        { -2000000000, 3208 },
        // 1970: clocks went from 01:00 CET to 02:00 CEST at midnight GMT.
        { 3599, 3600 },
        { 3600, 3600 },
        { 5400, 3600 },
        { 7199, 3600 },
        { 7200, 7200 },
        // 2001: from 03:00 CEST back to 02:00 CET, by a transition.
        { autumn2001 + 3599, 7200 },
        { autumn2001 + 3600, 7200 },
        { autumn2001 + 7199, 7200 },
        { autumn2001 + 7200, 3600 },
        // 2050, by the footer's rules: 02:00 to 03:00 skipped in March and
        // repeated in October.
        { march27of2050 + 7199, 3600 },
        { march27of2050 + 7200, 3600 },
        { march27of2050 + 9000, 3600 },
        { march27of2050 + 10800, 7200 },
        { october30of2050 + 7199, 7200 },
        { october30of2050 + 9000, 7200 },
        { october30of2050 + 10799, 7200 },
        { october30of2050 + 10800, 3600 },
    };
    for (auto const& c : cases)
        EXPECT_EQ(rules->offsetAtLocalTime(c.local), c.offset) << c.local;
}

TEST(TimeZoneRulesTests, HostileFilesReadAsErrors)
{
    auto valid = [] { return centralEurope().bytes(); };
    // From version 2 on, a file holds a 32-bit block and then a second header with 64-bit data.
    // Positions counted from here reach that second header, and plain positions reach the first
    // one.
    auto second = centralEurope().secondHeaderAt();
    // Changes the zone before it is written out, for faults in the values themselves.
    auto edited = [](std::function<void(ZoneFile&)> edit) {
        auto file = centralEurope();
        edit(file);
        return file.bytes();
    };
    // Overwrites a header count after writing and leaves the data as it was, so the two disagree.
    // From the start of a header, the counts lie at 20 and 24 for the indicators, 32 for
    // transitions, 36 for types and 40 for abbreviation characters.
    auto patched = [&](size_t at, uint32_t value) {
        auto bytes = valid();
        ZoneFile::set32(bytes, at, value);
        return bytes;
    };
    struct Case {
        char const* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> const cases = {
        { "nothing", {} },
        { "the magic alone", { 'T', 'Z', 'i', 'f' } },
        { "another magic",
            [&] {
                auto bytes = valid();
                bytes[3] = 'g';
                return bytes;
            }() },
        { "an unknown version", edited([](auto& file) { file.version = '5'; }) },
        { "version 1 data alone under a version 3 header",
            [&] {
                auto bytes = valid();
                // Ends the file exactly where the second header would start, although the first
                // header announces one.
                bytes.resize(second);
                return bytes;
            }() },
        { "version 1 data and half a header",
            [&] {
                auto bytes = valid();
                bytes.resize(second + 20);
                return bytes;
            }() },
        { "a second header of version 1",
            [&] {
                auto bytes = valid();
                // The version follows the four magic bytes. Only the second header changes; the
                // first still says 3.
                bytes[second + 4] = 0;
                return bytes;
            }() },
        { "more 32-bit transitions than bytes", patched(32, 0xffffffff) },
        { "more transitions than bytes", patched(second + 32, 0xffffffff) },
        { "more abbreviation bytes than bytes", patched(second + 40, 0x10000) },
        { "no types", patched(second + 36, 0) },
        { "more types than a transition can name", patched(second + 36, 257) },
        { "no abbreviations", patched(second + 40, 0) },
        { "indicators for fewer types", patched(second + 20, 1) },
        { "a transition naming a missing type", edited([](auto& file) { file.transitionTypes[1] = 3; }) },
        { "an abbreviation past the characters",
            edited([](auto& file) { file.types[1].abbreviationIndex = 13; }) },
        { "an abbreviation without its NUL",
            edited([](auto& file) { file.abbreviations = std::string("LMT\0CET\0CEST", 12); }) },
        { "transitions out of order", edited([](auto& file) {
             file.transitions = { 0, -1000000000, autumn2001 };
         }) },
        { "a transition repeated", edited([](auto& file) {
             // Transitions must strictly increase: two at the same instant would leave an empty
             // period between them.
             file.transitions = { 0, 0, autumn2001 };
         }) },
        { "an offset beyond a day east", edited([](auto& file) { file.types[1].offset = 93600; }) },
        { "the least offset",
            edited([](auto& file) { file.types[1].offset = std::numeric_limits<int32_t>::min(); }) },
        { "a daylight flag of 2", edited([](auto& file) { file.types[2].isDaylight = 2; }) },
        { "an indicator of 2",
            [&] {
                auto bytes = valid();
                // The file ends with a newline, the footer and another newline, so the byte before
                // those is the last indicator.
                bytes[bytes.size() - centralEurope().footer.size() - 3] = 2;
                return bytes;
            }() },
        { "leap seconds", edited([](auto& file) {
             file.leaps = { { 78796800, 1 } };
         }) },
        { "no footer",
            [&] {
                auto bytes = valid();
                // Cuts off both newlines and the footer, so the file ends with its 64-bit data.
                bytes.resize(bytes.size() - centralEurope().footer.size() - 2);
                return bytes;
            }() },
        { "a footer without its last newline",
            [&] {
                auto bytes = valid();
                bytes.pop_back();
                return bytes;
            }() },
        { "a footer without its first newline",
            [&] {
                auto bytes = valid();
                bytes[bytes.size() - centralEurope().footer.size() - 2] = ' ';
                return bytes;
            }() },
        { "a footer too long", withFooter("<" + std::string(300, 'A') + ">-1") },
        { "more bytes than a zone file has",
            [&] {
                auto bytes = valid();
                // Pads a valid file to one byte past the limit.
                bytes.resize(TimeZoneRules::maximumFileSize + 1, '\n');
                return bytes;
            }() },
    };
    for (auto const& c : cases) {
        auto rules = TimeZoneRules::fromBytes(c.bytes);
        EXPECT_FALSE(rules) << c.what;
    }

    // Names need three characters and a closing bracket, hours go up to 24, and minutes and
    // seconds stay below 60. A daylight name needs both of its changes, and nothing may follow
    // them. The nearest valid values appear among the footer forms above: J counts days from 1 to
    // 365, a bare number counts them from 0, and a change's time may reach 167 hours either way.
    std::string const footers[] = {
        "CET",
        "CET-",
        "CE-1",
        "<CE>-1",
        "<+03-3",
        "<+0 3>-3",
        "CET-25",
        "CET-1:60",
        "CET-1:30:60",
        "CET-1CEST",
        "CET-1CEST-2",
        "CET-1CEST,M3.5.0",
        "CET-1CEST,M3.5.0,",
        "CET-1CEST,M3.5.0,M10.5.0,",
        "CET-1CEST,M13.5.0,M10.5.0",
        "CET-1CEST,M0.5.0,M10.5.0",
        "CET-1CEST,M3.6.0,M10.5.0",
        "CET-1CEST,M3.0.0,M10.5.0",
        "CET-1CEST,M3.5.7,M10.5.0",
        "CET-1CEST,M3.5,M10.5.0",
        "CET-1CEST,J0,J365",
        "CET-1CEST,J366,J365",
        "CET-1CEST,366,0",
        "CET-1CEST,M3.5.0/168,M10.5.0",
        "CET-1CEST,M3.5.0/-168,M10.5.0",
        "CET-1CEST,M3.5.0,M10.5.0/3x",
        "CET-1CEST,M3.5.0,M10.5.0/",
        "CET-0001",
        "CET-1\x01",
        std::string("CET-1\0CEST", 10),
    };
    for (auto const& footer : footers)
        EXPECT_FALSE(TimeZoneRules::fromBytes(withFooter(footer))) << footer;
}

TEST(TimeZoneRulesTests, EveryTruncationReadsAsAnError)
{
    auto bytes = centralEurope().bytes();
    ASSERT_TRUE(TimeZoneRules::fromBytes(bytes));
    // Stops short of the full length, which was just shown to be readable. The longest case lacks
    // only the last newline.
    for (size_t length = 0; length < bytes.size(); ++length)
        EXPECT_FALSE(TimeZoneRules::fromBytes(std::span(bytes.data(), length))) << length;
}

TEST(TimeZoneRulesTests, CorruptedBytesNeverLeaveTheirBounds)
{
    // Whatever a corrupted byte makes of the file, reading it stays in
    // bounds, and rules that come of it answer within a type's bounds.
    auto const original = centralEurope().bytes();
    int readable = 0;
    for (size_t at = 0; at < original.size(); ++at) {
        // These are masks, not new values: 0x00 keeps the byte, 0x01 flips its lowest bit, 0x80
        // its highest, 0x7f all the others and 0xff all eight.
        for (uint8_t value : { uint8_t(0x00), uint8_t(0x01), uint8_t(0x7f), uint8_t(0x80), uint8_t(0xff) }) {
            auto bytes = original;
            bytes[at] ^= value;
            auto rules = TimeZoneRules::fromBytes(bytes);
            if (!rules)
                continue;
            ++readable;
            // The two extremes try the arithmetic at the ends of 64 bits, where adding or
            // subtracting an offset could overflow.
            for (int64_t instant :
                { earliest, int64_t(-2000000000), int64_t(0), autumn2001, march27of2050, latest }) {
                auto period = rules->periodAt(instant);
                ASSERT_NE(period.type, nullptr);
                EXPECT_LE(period.begin, instant);
                // An end is normally excluded, but the last period also has to hold the latest
                // instant itself, which no greater end could follow.
                EXPECT_TRUE(instant < period.end || period.end == latest);
                // 93599 seconds is 25:59:59, the largest offset a type may have; 93600 is refused
                // above.
                EXPECT_LE(std::abs(rules->offsetAtLocalTime(instant)), 93599);
            }
        }
    }
    EXPECT_GT(readable, 0);
}

class TimeZoneRulesFolderTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An array rather than a pointer to a literal, because mkdtemp writes the name it chose
        // over the X characters.
        char base[] = "/tmp/quorvel-zones-XXXXXX";
        ASSERT_TRUE(::mkdtemp(base));
        m_base = base;
        // The zone folder lies one level below the temporary base, so that files beside it exist
        // and are readable but are outside it.
        m_folder = m_base / "zoneinfo";
        fs::create_directories(m_folder / "Good");
        fs::create_directories(m_base / "elsewhere");
        write(m_folder / "Good" / "Zone", centralEurope().bytes());
        write(m_folder / "Broken", { 'T', 'Z', 'i', 'f', '2' });
        write(m_base / "elsewhere" / "Zone", centralEurope().bytes());
        // A relative link is resolved from the folder that holds it, so this one stays inside,
        // while the one through .. below leaves the folder.
        fs::create_symlink("Good/Zone", m_folder / "Inside");
        fs::create_directory_symlink("Good", m_folder / "Alias");
        fs::create_symlink(m_base / "elsewhere" / "Zone", m_folder / "Outside");
        fs::create_symlink("../elsewhere/Zone", m_folder / "Up");
        fs::create_directory_symlink(m_base / "elsewhere", m_folder / "Away");
        // Opening a pipe to read normally waits for a writer, and none ever comes here, so a
        // reader that did so would hang the test instead of failing it.
        ASSERT_EQ(::mkfifo((m_folder / "Pipe").c_str(), 0600), 0);
    }
    // Links are removed themselves and not followed.
    void TearDown() override { fs::remove_all(m_base); }

    static void write(fs::path const& path, std::vector<uint8_t> const& bytes)
    {
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before a test loads it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<char const*>(bytes.data()), bytes.size());
    }

    fs::path m_base;
    fs::path m_folder;
};

TEST_F(TimeZoneRulesFolderTests, NamesStayInsideTheFolder)
{
    // Links are judged by where they lead, but names also by their form: Good/../Good/Zone would
    // reach a good file and is still refused. The name with a NUL has its length given to keep it;
    // as a C path it would end there and open Good/Zone.
    struct Case {
        std::string name;
        bool readable;
    } const cases[] = {
        { "Good/Zone", true },
        { "Inside", true },
        { "Alias/Zone", true },
        { "Outside", false },
        { "Up", false },
        { "Away/Zone", false },
        { "../elsewhere/Zone", false },
        { "Good/../Good/Zone", false },
        { "./Good/Zone", false },
        { "Good//Zone", false },
        { "Good/Zone/", false },
        { "/Good/Zone", false },
        { (m_base / "elsewhere" / "Zone").string(), false },
        { std::string("Good/Zone\0", 10), false },
        { "Good/Zone ", false },
        { "Good", false },
        { "Broken", false },
        { "Pipe", false },
        { "Missing", false },
        { "", false },
    };
    for (auto const& c : cases) {
        auto rules = TimeZoneRules::load(m_folder.string(), c.name);
        EXPECT_EQ(bool(rules), c.readable) << c.name << (rules ? "" : ": " + rules.error().text());
    }
    auto missing = TimeZoneRules::load(m_folder.string(), "Missing");
    ASSERT_FALSE(missing);
    // The system's error number comes through, so a caller can tell a missing zone from an
    // unreadable one.
    EXPECT_EQ(missing.error().code(), ENOENT);
}

TEST_F(TimeZoneRulesFolderTests, ZonesComeFromTZDIR)
{
    ::setenv("TZDIR", m_folder.c_str(), 1);
    // Both zones are made while the variable is set and questioned after it is gone, so the rules
    // must be read here and not at the first question.
    auto zone = TimeZone::named("Good/Zone");
    auto outside = TimeZone::named("Outside");
    ::unsetenv("TZDIR");
    // Zones take seconds from the reference date, while the constants count from 1970, hence the
    // subtraction. The instant is the first second of daylight time in 2050, so this answer comes
    // from the footer.
    EXPECT_EQ(zone->secondsFromGMT(double(march27of2050 + 3600) - Date::referenceDateSince1970), 7200);
    EXPECT_EQ(zone->abbreviation(double(march27of2050 + 3600) - Date::referenceDateSince1970), "CEST");
    EXPECT_TRUE(zone->isDaylightSavingTime(double(march27of2050 + 3600) - Date::referenceDateSince1970));
    // A refused name still gives a zone, one that answers as GMT.
    EXPECT_EQ(outside->secondsFromGMT(0), 0);
    EXPECT_EQ(outside->abbreviation(0), "GMT");
}

TEST(TimeZoneCarriedBytesTests, BytesOfAnUnknownNameDoNotDecideItsRules)
{
    // Bytes an archive carried are kept to be written back, but a zone the
    // system does not know stays GMT even when they are a readable zone file.
    auto bytes = centralEurope().bytes();
    auto zone = TimeZone::named("Nowhere/Readable", bytes);
    EXPECT_EQ(zone->data(), bytes);
    // If the carried bytes decided, their footer would make this CEST at 7200, as the same rules
    // do for Berlin below.
    EXPECT_EQ(zone->secondsFromGMT(203344212), 0);
    EXPECT_EQ(zone->abbreviation(203344212), "GMT");
    EXPECT_FALSE(zone->isDaylightSavingTime(203344212));

    // A known name follows the system's file, whatever bytes came with it.
    auto berlin = TimeZone::named("Europe/Berlin", { 'T', 'Z', 'i', 'f' });
    // The four bytes are only the magic and no readable file, so this offset can only come from
    // the system's zone, which has to be installed. The first instant falls in Berlin's daylight
    // time and the last one in its standard time.
    EXPECT_EQ(berlin->secondsFromGMT(203344212), 7200);
    EXPECT_TRUE(berlin->isDaylightSavingTime(203344212));
    EXPECT_FALSE(berlin->isDaylightSavingTime(190537200));
}
