/*
 * Turns battery events and snapshots into the points and spans of a ChartData. Both forms of
 * addSession() lead to addRecords(), which ends the session before, sets a gap limit and passes
 * each record to addRecord(), as addEvent() does for single events. Open mains and sleep
 * stretches, the last reading and the session's health are carried in members between records, and
 * endSession() settles them. Health points are gathered in m_health and reach the chart only in
 * finish(), which readStore() calls itself.
 */
#include "HistoryReader.h"
#include <algorithm>
#include <cmath>
#include <model/BatterySnapshot.h>
#include <model/BatterySnapshots.h>
#include <model/MonitoringSession.h>
#include <platform/base/FileManager.h>

using namespace Base;
using namespace Model;

namespace Charts {

namespace {

// A session's readings further apart than this are not joined.
constexpr double minimumGapLimit = 600;
constexpr double usualIntervals = 5;

// Takes the median time between readings, so that a few long pauses do not stretch the limit.
// Readings 60 seconds apart give 300, which is raised to 600; readings 180 seconds apart give 900.
double gapLimitOf(std::span<EventRecord const> events)
{
    std::vector<double> intervals;
    intervals.reserve(events.size());
    double previous = NAN;
    for (auto const& event : events) {
        if (!event.time || event.kind != EventRecord::Kind::Reading)
            continue;
        double time = *event.time;
        // False for the first reading, since a comparison with NAN is false, and for times that
        // repeat or go back.
        if (time > previous)
            intervals.push_back(time - previous);
        previous = time;
    }
    if (intervals.empty())
        return minimumGapLimit;
    auto middle = intervals.begin() + ptrdiff_t(intervals.size() / 2);
    // Puts only the middle element in its sorted place, which is all that is read; a full sort is
    // not needed. With an even number of intervals it is the upper of the two middle ones.
    std::nth_element(intervals.begin(), middle, intervals.end());
    return std::max(minimumGapLimit, usualIntervals * *middle);
}

std::optional<double> healthPercent(int32_t maxCapacity, int32_t designCapacity)
{
    if (maxCapacity <= 0 || designCapacity <= 0)
        return std::nullopt;
    // The 100.0 comes first so that the arithmetic is done in double: 4000 of 5000 gives 80
    // without integer overflow or truncation. The result may exceed 100.
    return 100.0 * maxCapacity / designCapacity;
}

} // namespace

HistoryReader::HistoryReader(ChartData& data)
    : m_data(data)
{ }

void HistoryReader::addSession(MonitoringSession const& session)
{
    std::optional<double> start;
    if (auto const& date = session.date())
        start = date->timeIntervalSinceReferenceDate();
    m_records.clear();
    // A session out of reach is not converted to records; addRecords() then gets an empty list and
    // still ends the session before.
    if (!isOutside(start, session.duration())) {
        for (auto const& event : session.events())
            m_records.push_back(EventRecord::of(*event));
    }
    addRecords(start, session.duration(), m_records);
}

void HistoryReader::addSession(std::span<EventRecord const> events)
{
    // Dated by its first event, lasting to its last, as a session is.
    std::optional<double> start;
    double duration = 0;
    if (!events.empty()) {
        start = events.front().time;
        if (start && events.back().time)
            duration = *events.back().time - *start;
    }
    addRecords(start, duration, events);
}

// A session without a start is never outside, as there is nothing to judge it by. One that just
// touches either end of the chart's time counts as inside, and a negative duration is taken as 0.
bool HistoryReader::isOutside(std::optional<double> start, double duration) const
{
    // Health is the session's last word on the battery, wherever it lies.
    return start && m_data.kind() != ChartKind::Health
        && (*start > m_data.end() || *start + std::max(duration, 0.0) < m_data.start());
}

void HistoryReader::addRecords(
    std::optional<double> start, double duration, std::span<EventRecord const> events)
{
    // Comes before the test below, so that even a skipped session closes what earlier events left
    // open and its neighbours are not joined across it.
    endSession();
    if (isOutside(start, duration))
        return;
    // The 0 is never used, as addRecord() returns for health charts before it looks at the limit.
    double gapLimit = m_data.kind() == ChartKind::Health ? 0 : gapLimitOf(events);
    for (auto const& event : events)
        addRecord(event, gapLimit);
    endSession();
}

void HistoryReader::addEvent(QVLEvent const& event)
{
    addRecord(EventRecord::of(event), m_defaultGapLimit);
}

void HistoryReader::addEvent(EventRecord const& event)
{
    addRecord(event, m_defaultGapLimit);
}

// The order of the steps for a reading matters: the gap is tested while m_lastReading still holds
// the previous reading, and mains time is closed there before this reading may open a new stretch.
void HistoryReader::addRecord(EventRecord const& event, double gapLimit)
{
    if (!event.time)
        return;
    double time = *event.time;
    if (event.kind == EventRecord::Kind::Reading) {
        ++m_readings;
        if (m_data.kind() == ChartKind::Health) {
            // Each later reading with usable capacities replaces the one before, so the last
            // usable one is left for endSession() to collect.
            if (auto percent = healthPercent(event.maxCapacity, event.designCapacity))
                m_sessionHealth = HealthPoint { time, *percent, double(event.cycleCount) };
            return;
        }
        // With a limit of 600 and plugged readings at 0 and 700, the mains span ends at 0, the
        // line breaks, and a new span opens at 700.
        if (m_lastReading && time - *m_lastReading > gapLimit) {
            closeMains();
            m_data.values().breakLine();
        }
        // A reading after a sleep without a wake-up ends the sleep.
        closeSleep(time);
        if (m_data.kind() == ChartKind::Charge) {
            if (event.charge >= 0)
                m_data.values().add(time, event.charge);
        } else {
            // The sign is turned, so a negative amperage gives a positive value: -1500 at 12000 is
            // drawn as 18.
            if (event.voltage > 0)
                m_data.values().add(time, -double(event.amperage) * event.voltage / 1e6);
        }
        // Mains time runs from the first plugged reading to the first unplugged one: plugged at
        // 100 and 160 and unplugged at 220 gives 100 to 220.
        if (event.plugged && !m_mainsSince)
            m_mainsSince = time;
        else if (!event.plugged && m_mainsSince) {
            m_data.mainsSpans().add(*m_mainsSince, time);
            m_mainsSince.reset();
        }
        m_lastReading = time;
        return;
    }
    if (m_data.kind() == ChartKind::Health)
        return;
    if (event.kind == EventRecord::Kind::Sleep) {
        // Must come before m_lastReading is reset, because closeMains() ends the span at that
        // reading.
        closeMains();
        m_data.values().breakLine();
        m_lastReading.reset();
        // A second sleep event without a wake-up between them keeps the earlier start.
        if (!m_asleepSince)
            m_asleepSince = time;
    } else if (event.kind == EventRecord::Kind::WakeUp) {
        closeSleep(time);
    }
}

// Ends an open mains stretch at the last reading, the latest time at which mains power was
// reported. If that is also the reading that opened it, the span is empty, a moment.
void HistoryReader::closeMains()
{
    if (m_mainsSince && m_lastReading)
        m_data.mainsSpans().add(*m_mainsSince, *m_lastReading);
    m_mainsSince.reset();
}

void HistoryReader::closeSleep(double time)
{
    // A time before the sleep began is raised to its start, which gives an empty span rather than
    // a reversed one.
    if (m_asleepSince)
        m_data.sleepSpans().add(*m_asleepSince, std::max(time, *m_asleepSince));
    m_asleepSince.reset();
}

// Repeating the call adds nothing, since whatever it settles is cleared; addRecords() relies on
// this by calling it both before and after a session.
void HistoryReader::endSession()
{
    closeMains();
    // A sleep the session did not wake from is shown where it began.
    if (m_asleepSince)
        closeSleep(*m_asleepSince);
    m_data.values().breakLine();
    m_lastReading.reset();
    if (m_sessionHealth)
        m_health.push_back(*m_sessionHealth);
    m_sessionHealth.reset();
}

void HistoryReader::addSnapshot(BatterySnapshot const& snapshot)
{
    if (!snapshot.date() || !snapshot.battery())
        return;
    auto const& battery = *snapshot.battery();
    // Goes straight to m_health rather than through m_sessionHealth, so that a snapshot never
    // replaces a session's own last reading.
    if (auto percent = healthPercent(battery.maxCapacity(), battery.designCapacity()))
        m_health.push_back(
            { snapshot.date()->timeIntervalSinceReferenceDate(), *percent, double(battery.cycleCount()) });
}

void HistoryReader::finish()
{
    endSession();
    if (m_data.kind() != ChartKind::Health)
        return;
    // Sessions and snapshots arrive one group after the other, while the line needs its points in
    // time order. Points of equal time keep the order in which they were added.
    std::stable_sort(m_health.begin(), m_health.end(),
        [](HealthPoint const& a, HealthPoint const& b) { return a.time < b.time; });
    for (auto const& point : m_health) {
        m_data.values().add(point.time, point.percent);
        // A negative cycle count leaves out only the cycle point; the percentage is still drawn.
        if (point.cycles >= 0)
            m_data.cycles().add(point.time, point.cycles);
    }
    m_health.clear();
}

bool HistoryReader::readStore(std::string const& identifier, int32_t index, Skip const& skip, Files files)
{
    // Health is every session's last word, wherever it lies; charge and
    // power open only the files that may reach into the chart's time.
    auto paths = m_data.kind() == ChartKind::Health || files == Files::Every
        ? MonitoringSessionStore::sessionFilePaths(
            identifier, index, MonitoringSessionStore::Order::OldestFirst)
        : MonitoringSessionStore::sessionFilePathsBetween(identifier, index, m_data.start(), m_data.end());
    bool found = paths.has_value();
    if (paths) {
        MonitoringSessionStore::visitSessionRecordsInFiles(
            *paths, [&](std::span<EventRecord const> events) { addSession(events); }, skip);
    }
    // The identifier is checked before a path is built from it.
    if (m_data.kind() == ChartKind::Health && MonitoringSessionStore::isSafeIdentifier(identifier)) {
        auto path = BatterySnapshots::pathForBattery(identifier, index);
        auto reading = BatterySnapshots::readFile(path);
        // The problem is reported, and the sessions already added stay in the chart.
        if (reading.outcome == BatterySnapshots::Reading::Outcome::Unreadable)
            skip({ path, reading.problem });
        if (reading.snapshots) {
            found = true;
            for (auto const& object : *reading.snapshots->shots()) {
                if (auto snapshot = objectCast<BatterySnapshot>(object))
                    addSnapshot(*snapshot);
            }
        }
    }
    finish();
    return found;
}

// Reads session files from each end only until one is readable and has a date, so a long history
// costs few reads. With a single usable file both loops find it, and including it twice changes
// nothing.
std::optional<HistoryReader::TimeSpan> HistoryReader::storedTimeSpan(
    std::string const& identifier, int32_t index, bool withSnapshots)
{
    if (!MonitoringSessionStore::isSafeIdentifier(identifier) || index < 0)
        return std::nullopt;
    std::optional<TimeSpan> span;
    auto include = [&](double start, double end) {
        if (!span)
            span = TimeSpan { start, end };
        span->start = std::min(span->start, start);
        span->end = std::max(span->end, end);
    };
    auto folder = MonitoringSessionStore::sessionsPathForBattery(identifier, index);
    if (auto names = MonitoringSessionStore::sessionFileNames(folder)) {
        // Newest first: the oldest readable file from the back, the newest
        // from the front.
        auto spanOf = [&](std::string const& name) -> std::optional<TimeSpan> {
            std::string problem;
            auto session
                = MonitoringSessionStore::readSessionFile(FileManager::joinPath(folder, name), problem);
            if (!session || !session->date())
                return std::nullopt;
            double start = session->date()->timeIntervalSinceReferenceDate();
            return TimeSpan { start, start + std::max(session->duration(), 0.0) };
        };
        for (auto it = names->rbegin(); it != names->rend(); ++it) {
            if (auto oldest = spanOf(*it)) {
                include(oldest->start, oldest->end);
                break;
            }
        }
        for (auto const& name : *names) {
            if (auto newest = spanOf(name)) {
                include(newest->start, newest->end);
                break;
            }
        }
    }
    if (withSnapshots) {
        auto reading = BatterySnapshots::readFile(BatterySnapshots::pathForBattery(identifier, index));
        if (reading.snapshots) {
            for (auto const& object : *reading.snapshots->shots()) {
                auto snapshot = objectCast<BatterySnapshot>(object);
                if (snapshot && snapshot->date()) {
                    // A snapshot is a moment, so it widens the span with the same time as start
                    // and end.
                    double time = snapshot->date()->timeIntervalSinceReferenceDate();
                    include(time, time);
                }
            }
        }
    }
    return span;
}

} // namespace Charts
