// Checks the zone file reader against two readers of its own: the date
// library's, which reads the system's zone files up to their last
// transition and keeps its type from then on, and the C library's
// localtime, which follows the footer's rules after it. Every zone of the
// system is taken at instants across 1900 to 2100 and at each change
// there, one second either side, for the offset, the daylight flag and
// the abbreviation, and at the local times around each change for the
// instant a local time stands for.
#include "ZoneFile.h"
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <date/tz.h>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <platform/base/internal/TimeZoneRules.h>

using namespace Base;

namespace {

constexpr int64_t from1900 = -2208988800;
constexpr int64_t until2100 = 4102444800;
// Offsets lie within these bounds, and so within them of a local time lie
// the instants that may stand for it.
constexpr int64_t mostEast = 93599;
constexpr int64_t mostWest = 89999;

// The C library's TZ while alive; the earlier value comes back after.
class TZVariable {
public:
    TZVariable()
    {
        if (auto const* value = std::getenv("TZ"))
            m_saved = value;
    }
    ~TZVariable()
    {
        if (m_saved)
            ::setenv("TZ", m_saved->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    void set(std::string const& value)
    {
        ::setenv("TZ", value.c_str(), 1);
        ::tzset();
    }

private:
    std::optional<std::string> m_saved;
};

struct LocalTime {
    int64_t offset { 0 };
    bool isDaylight { false };
    std::string abbreviation;

    bool operator==(LocalTime const&) const = default;
};

std::ostream& operator<<(std::ostream& out, LocalTime const& local)
{
    return out << local.abbreviation << " " << local.offset << (local.isDaylight ? " daylight" : "");
}

LocalTime ours(TimeZoneRules const& rules, int64_t instant)
{
    auto const* type = rules.periodAt(instant).type;
    return { type->offset, type->isDaylight, type->abbreviation };
}

LocalTime cLibrary(int64_t instant)
{
    time_t time = instant;
    std::tm fields {};
    ::localtime_r(&time, &fields);
    return { fields.tm_gmtoff, fields.tm_isdst > 0, fields.tm_zone ? fields.tm_zone : "" };
}

// A sweep of 1900 to 2100, and every change there with a second either side.
std::vector<int64_t> instantsOf(TimeZoneRules const& rules)
{
    std::vector<int64_t> instants;
    for (int64_t instant = from1900; instant < until2100; instant += 45 * 86400 + 1237)
        instants.push_back(instant);
    for (auto change = rules.periodAt(from1900).end; change < until2100;
         change = rules.periodAt(change).end) {
        instants.push_back(change - 1);
        instants.push_back(change);
        instants.push_back(change + 1);
    }
    return instants;
}

// The local times around each change: either side of the local time it
// leaves, within what it skips or repeats, and either side of the one it
// comes to.
std::vector<int64_t> localTimesOf(TimeZoneRules const& rules)
{
    std::vector<int64_t> locals;
    for (auto change = rules.periodAt(from1900).end; change < until2100;
         change = rules.periodAt(change).end) {
        int64_t before = rules.periodAt(change - 1).type->offset;
        int64_t after = rules.periodAt(change).type->offset;
        for (auto local : { change + before - 1, change + before, change + (before + after) / 2,
                 change + after - 1, change + after, change + after + 1 })
            locals.push_back(local);
    }
    for (int64_t instant = from1900; instant < until2100; instant += 45 * 86400 + 1237)
        locals.push_back(instant);
    return locals;
}

// Reports the first few differences of a zone, and counts them all.
class Differences {
public:
    explicit Differences(std::string zone)
        : m_zone(std::move(zone))
    { }
    ~Differences() { EXPECT_EQ(m_count, 0u) << m_zone << " differs this many times"; }

    template<typename T> void check(int64_t at, T const& ours, T const& theirs, char const* what)
    {
        if (ours == theirs)
            return;
        if (++m_count <= 3)
            ADD_FAILURE() << m_zone << " at " << at << " (" << what << "): ours " << ours << ", theirs "
                          << theirs;
    }

private:
    std::string m_zone;
    size_t m_count { 0 };
};

} // namespace

TEST(TimeZoneReferenceTests, EveryZoneAgreesWithTheDateLibraryUpToItsLastTransition)
{
    auto const& database = date::get_tzdb();
    auto const folder = TimeZoneRules::systemFolder();
    ASSERT_GT(database.zones.size(), 300u);
    size_t instantsCompared = 0;
    size_t localsCompared = 0;
    for (auto const& zone : database.zones) {
        auto rules = TimeZoneRules::load(folder, zone.name());
        ASSERT_TRUE(rules) << zone.name() << ": " << rules.error().text();
        // The date library keeps the last transition's type for good; the
        // footer's rules that follow are the C library's to check.
        auto last = rules->transitions().empty() ? std::numeric_limits<int64_t>::min()
                                                 : rules->transitions().back();
        auto covered = [&](int64_t instant) { return rules->periodAt(instant).begin <= last; };
        Differences differences(zone.name());
        for (auto instant : instantsOf(*rules)) {
            if (!covered(instant))
                continue;
            auto info = zone.get_info(date::sys_seconds { std::chrono::seconds { instant } });
            LocalTime theirs { info.offset.count(), info.save.count() != 0, info.abbrev };
            differences.check(instant, ours(*rules, instant), theirs, "at the instant");
            ++instantsCompared;
        }
        for (auto local : localTimesOf(*rules)) {
            if (!covered(local + mostWest))
                continue;
            auto info = zone.get_info(date::local_seconds { std::chrono::seconds { local } });
            // Skipped or repeated, the offset from before the change.
            int64_t theirs = info.first.offset.count();
            differences.check(local, int64_t(rules->offsetAtLocalTime(local)), theirs, "at the local time");
            ++localsCompared;
        }
    }
    EXPECT_GT(instantsCompared, database.zones.size() * 1000);
    EXPECT_GT(localsCompared, database.zones.size() * 1000);
}

TEST(TimeZoneReferenceTests, EveryZoneAgreesWithTheCLibraryThrough2100)
{
    auto const& database = date::get_tzdb();
    auto const folder = TimeZoneRules::systemFolder();
    TZVariable tz;
    for (auto const& zone : database.zones) {
        auto rules = TimeZoneRules::load(folder, zone.name());
        ASSERT_TRUE(rules) << zone.name();
        tz.set(":" + folder + "/" + zone.name());
        Differences differences(zone.name());
        for (auto instant : instantsOf(*rules))
            differences.check(instant, ours(*rules, instant), cLibrary(instant), "at the instant");
        // After the last transition, where the date library cannot say: a
        // local time of an instant stands for that instant or, when it is
        // repeated, the earlier one.
        auto last = rules->transitions().empty() ? from1900 : rules->transitions().back();
        for (auto instant : instantsOf(*rules)) {
            if (instant < last)
                continue;
            auto local = instant + rules->periodAt(instant).type->offset;
            auto offset = rules->offsetAtLocalTime(local);
            differences.check(instant, int64_t(rules->periodAt(local - offset).type->offset), int64_t(offset),
                "the local time's instant has the offset");
            EXPECT_LE(local - offset, instant) << zone.name();
        }
    }
}

TEST(TimeZoneReferenceTests, FooterRulesAgreeWithTheCLibrary)
{
    // Rules with changes near the turn of a year are left out: the C
    // library works a year's changes out from the year of the instant in
    // GMT, and so gets the hours about midnight of December 31 wrong. It
    // also works them out from 1970 on only, so the years before are not
    // compared.
    char const* const footers[] = {
        "CET-1CEST,M3.5.0,M10.5.0/3",
        "EST5EDT,M3.2.0,M11.1.0",
        "<-02>2<-01>,M3.5.0/-1,M10.5.0/0",
        "IST-2IDT,M3.4.4/26,M10.5.0",
        "XST3XDT,J60/2,J300/2",
        "XST3XDT,59/2,299/2",
        "XST3XDT,0/2,J365/2",
        "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
        "NZST-12NZDT,M9.5.0,M4.1.0/3",
        "<+00>0<+02>-2,M3.5.0/1,M10.5.0/3",
        "AAA-4:30BBB-5:15:30,M2.5.6/150,M9.1.0/-100",
        "<-0930>9:30<-0830>8:30,M5.5.6/24,M8.2.3/-24:30:15",
    };
    TZVariable tz;
    for (auto const* footer : footers) {
        ZoneFile file;
        file.version = '3';
        file.footer = footer;
        auto rules = TimeZoneRules::fromBytes(file.bytes());
        ASSERT_TRUE(rules) << footer << ": " << rules.error().text();
        tz.set(footer);
        Differences differences(footer);
        for (auto instant : instantsOf(*rules)) {
            if (instant >= 0)
                differences.check(instant, ours(*rules, instant), cLibrary(instant), "at the instant");
            auto period = rules->periodAt(instant);
            EXPECT_LE(period.begin, instant);
            EXPECT_LT(instant, period.end);
        }
    }
}
