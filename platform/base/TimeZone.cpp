#include "TimeZone.h"
#include "Date.h"
#include "StringUtils.h"
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <platform/base/internal/TimeZoneRules.h>
#include <unistd.h>
#include <unordered_map>

namespace Base {

namespace {

constexpr double maximumSecondsSince1970 = 9.0e11;

// The rules of the system's zone of the name; null when it has none.
std::shared_ptr<TimeZoneRules const> loadRules(std::string_view name)
{
    if (!TimeZoneRules::isZoneName(name))
        return nullptr;
    auto rules = TimeZoneRules::load(TimeZoneRules::systemFolder(), name);
    if (!rules)
        return nullptr;
    return std::make_shared<TimeZoneRules const>(std::move(rules).value());
}

// Zones are looked up by every date an archive holds; sharing them keeps one
// object per name however many dates there are. A zone that came with tzfile
// bytes is shared only with those asking with the same bytes: one asked for
// without bytes must have none, or archiving it would write bytes its source
// never had.
struct ZoneCache {
    struct Entry {
        std::weak_ptr<TimeZone> plain;
        std::vector<std::weak_ptr<TimeZone>> carrying;
        // The rules the zones of the name share, so that its file is read
        // once while any of them lives.
        std::weak_ptr<TimeZoneRules const> rules;

        bool isExpired() const
        {
            return plain.expired() && std::all_of(carrying.begin(), carrying.end(), [](auto const& zone) {
                return zone.expired();
            });
        }
    };
    std::mutex mutex;
    std::unordered_map<std::string, Entry> zones;
    size_t pruneAt { 64 };
};

ZoneCache& zoneCache()
{
    // Never destroyed, so zones released during static destruction still find it.
    static auto* cache = new ZoneCache;
    return *cache;
}

// The zone of the name, with rules read already when the caller has them.
std::shared_ptr<TimeZone> sharedZone(
    std::string const& name, std::vector<uint8_t> data, std::shared_ptr<TimeZoneRules const> rules)
{
    auto& cache = zoneCache();
    std::lock_guard lock(cache.mutex);
    auto& entry = cache.zones[name];
    auto rulesOfName = [&] {
        if (!rules)
            rules = entry.rules.lock();
        if (!rules)
            rules = loadRules(name);
        entry.rules = rules;
        return std::move(rules);
    };
    std::shared_ptr<TimeZone> zone;
    if (data.empty()) {
        if ((zone = entry.plain.lock()))
            return zone;
        zone = std::make_shared<TimeZone>(name, std::move(data), rulesOfName());
        entry.plain = zone;
    } else {
        // A zone that came with other tzfile bytes keeps its own, or writing
        // its archive back would change it.
        std::erase_if(entry.carrying, [](auto const& each) { return each.expired(); });
        for (auto const& each : entry.carrying) {
            if (auto carried = each.lock(); carried && carried->data() == data)
                return carried;
        }
        zone = std::make_shared<TimeZone>(name, std::move(data), rulesOfName());
        entry.carrying.push_back(zone);
    }
    if (cache.zones.size() >= cache.pruneAt) {
        std::erase_if(cache.zones, [](auto const& each) { return each.second.isExpired(); });
        cache.pruneAt = std::max<size_t>(64, cache.zones.size() * 2);
    }
    return zone;
}

struct DefaultZone {
    std::mutex mutex;
    std::shared_ptr<TimeZone> override;
};

DefaultZone& defaultZone()
{
    static auto* zone = new DefaultZone;
    return *zone;
}

// "../usr/share/zoneinfo/Europe/Berlin" names "Europe/Berlin"; a path outside
// a zoneinfo folder names nothing.
std::string_view zoneNameInPath(std::string_view path)
{
    constexpr std::string_view marker = "zoneinfo/";
    auto position = path.rfind(marker);
    if (position == std::string_view::npos)
        return {};
    path.remove_prefix(position + marker.size());
    if (path.starts_with("posix/"))
        path.remove_prefix(6);
    return path;
}

std::string localtimeTarget()
{
    char buffer[PATH_MAX];
    auto length = ::readlink("/etc/localtime", buffer, sizeof(buffer));
    if (length <= 0)
        return {};
    return std::string(buffer, static_cast<size_t>(length));
}

std::string timezoneFile()
{
    std::string contents;
    auto* file = std::fopen("/etc/timezone", "r");
    if (!file)
        return contents;
    char buffer[256];
    auto length = std::fread(buffer, 1, sizeof(buffer), file);
    std::fclose(file);
    contents.assign(buffer, length);
    return contents;
}

// Whole seconds after rounding to the millisecond, as dates write themselves,
// so that an instant a hair before a clock change is described and measured
// on the same side of it.
int64_t wholeSecondsSince1970(double secondsSinceReferenceDate)
{
    auto milliseconds = std::round(secondsSinceReferenceDate * 1000.0);
    if (std::isnan(milliseconds))
        milliseconds = 0;
    auto seconds = std::floor(milliseconds / 1000.0) + Date::referenceDateSince1970;
    return static_cast<int64_t>(std::clamp(seconds, -maximumSecondsSince1970, maximumSecondsSince1970));
}

struct DefaultChoice {
    std::string name;
    std::shared_ptr<TimeZoneRules const> rules;
};

DefaultChoice chooseDefaultZone(
    char const* tzVariable, std::string_view localtimeTarget, std::string_view timezoneFile)
{
    std::string_view candidates[3];
    if (tzVariable) {
        std::string_view tz = tzVariable;
        if (tz.starts_with(':'))
            tz.remove_prefix(1);
        candidates[0] = tz.starts_with('/') ? zoneNameInPath(tz) : tz;
    }
    candidates[1] = zoneNameInPath(localtimeTarget);
    candidates[2] = trimmed(timezoneFile.substr(0, timezoneFile.find('\n')));
    for (auto candidate : candidates) {
        if (auto rules = loadRules(candidate))
            return { std::string(candidate), std::move(rules) };
    }
    return { "GMT", nullptr };
}

std::shared_ptr<TimeZone> const& machineTimeZone()
{
    static auto const zone = [] {
        auto choice = chooseDefaultZone(std::getenv("TZ"), localtimeTarget(), timezoneFile());
        return sharedZone(choice.name, {}, std::move(choice.rules));
    }();
    return zone;
}

} // namespace

namespace Detail {

std::string defaultTimeZoneName(
    char const* tzVariable, std::string_view localtimeTarget, std::string_view timezoneFile)
{
    return chooseDefaultZone(tzVariable, localtimeTarget, timezoneFile).name;
}

} // namespace Detail

QUORVEL_DEFINE_CLASS(TimeZone, "NSTimeZone", Never)

TimeZone::TimeZone(std::string name, std::vector<uint8_t> data, std::shared_ptr<TimeZoneRules const> rules)
    : m_name(std::move(name))
    , m_data(std::move(data))
    , m_rules(std::move(rules))
{ }

std::shared_ptr<TimeZone> TimeZone::named(std::string const& name, std::vector<uint8_t> data)
{
    return sharedZone(name, std::move(data), nullptr);
}

std::shared_ptr<TimeZone> TimeZone::gmt()
{
    return named("GMT");
}

std::shared_ptr<TimeZone> TimeZone::defaultTimeZone()
{
    {
        auto& zone = defaultZone();
        std::lock_guard lock(zone.mutex);
        if (zone.override)
            return zone.override;
    }
    return machineTimeZone();
}

void TimeZone::setDefaultTimeZone(std::shared_ptr<TimeZone> zone)
{
    auto& slot = defaultZone();
    std::lock_guard lock(slot.mutex);
    slot.override = std::move(zone);
}

TimeZone::Period const& TimeZone::periodAt(int64_t secondsSince1970) const
{
    static Period const gmtPeriod { std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
        0, false, "GMT" };
    // Dates are mostly written in runs from one zone and one season, so the
    // last period found on this thread usually answers the next question.
    // Holding the rules keeps their address from being taken by others.
    struct LastPeriod {
        std::shared_ptr<TimeZoneRules const> rules;
        Period period;
    };
    thread_local LastPeriod last;

    if (!m_rules)
        return gmtPeriod;
    if (last.rules == m_rules && last.period.begin <= secondsSince1970 && secondsSince1970 < last.period.end)
        return last.period;
    auto found = m_rules->periodAt(secondsSince1970);
    last.rules = m_rules;
    last.period.begin = found.begin;
    last.period.end = found.end;
    last.period.offset = found.type->offset;
    last.period.isDaylight = found.type->isDaylight;
    last.period.abbreviation = found.type->abbreviation;
    return last.period;
}

int TimeZone::offsetAtLocalTime(int64_t localSecondsSince1970) const
{
    return m_rules ? m_rules->offsetAtLocalTime(localSecondsSince1970) : 0;
}

int TimeZone::secondsFromGMT(double secondsSinceReferenceDate) const
{
    return periodAt(wholeSecondsSince1970(secondsSinceReferenceDate)).offset;
}

std::string TimeZone::abbreviation(double secondsSinceReferenceDate) const
{
    return periodAt(wholeSecondsSince1970(secondsSinceReferenceDate)).abbreviation;
}

bool TimeZone::isDaylightSavingTime(double secondsSinceReferenceDate) const
{
    return periodAt(wholeSecondsSince1970(secondsSinceReferenceDate)).isDaylight;
}

bool TimeZone::isEqual(Object const& other) const
{
    // Zones of one name follow the same rules here; the bytes an archive
    // carried do not change how a zone behaves.
    auto const* zone = dynamic_cast<TimeZone const*>(&other);
    return zone && zone->m_name == m_name;
}

} // namespace Base
