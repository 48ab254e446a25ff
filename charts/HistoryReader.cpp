#include "HistoryReader.h"
#include <algorithm>
#include <cmath>
#include <model/BatteryEvent.h>
#include <model/BatterySnapshot.h>
#include <model/BatterySnapshots.h>
#include <model/MonitoringSession.h>
#include <model/SleepEvent.h>
#include <model/WakeUpEvent.h>
#include <platform/base/FileManager.h>

using namespace Base;
using namespace Model;

namespace Charts {

namespace {

// A session's readings further apart than this are not joined.
constexpr double minimumGapLimit = 600;
constexpr double usualIntervals = 5;

double gapLimitOf(MonitoringSession::EventList const& events)
{
    std::vector<double> intervals;
    intervals.reserve(events.size());
    double previous = NAN;
    for (auto const& event : events) {
        if (!event->date() || !dynamic_cast<BatteryEvent const*>(event.get()))
            continue;
        double time = event->date()->timeIntervalSinceReferenceDate();
        if (time > previous)
            intervals.push_back(time - previous);
        previous = time;
    }
    if (intervals.empty())
        return minimumGapLimit;
    auto middle = intervals.begin() + ptrdiff_t(intervals.size() / 2);
    std::nth_element(intervals.begin(), middle, intervals.end());
    return std::max(minimumGapLimit, usualIntervals * *middle);
}

std::optional<double> healthPercent(int32_t maxCapacity, int32_t designCapacity)
{
    if (maxCapacity <= 0 || designCapacity <= 0)
        return std::nullopt;
    return 100.0 * maxCapacity / designCapacity;
}

} // namespace

HistoryReader::HistoryReader(ChartData& data)
    : m_data(data)
{ }

void HistoryReader::addSession(MonitoringSession const& session)
{
    endSession();
    if (auto const& date = session.date()) {
        double start = date->timeIntervalSinceReferenceDate();
        // Health is the session's last word on the battery, wherever it lies.
        if (m_data.kind() != ChartKind::Health
            && (start > m_data.end() || start + std::max(session.duration(), 0.0) < m_data.start()))
            return;
    }
    auto const& events = session.events();
    double gapLimit = m_data.kind() == ChartKind::Health ? 0 : gapLimitOf(events);
    for (auto const& event : events)
        addEvent(*event, gapLimit);
    endSession();
}

void HistoryReader::addEvent(QVLEvent const& event)
{
    addEvent(event, m_defaultGapLimit);
}

void HistoryReader::addEvent(QVLEvent const& event, double gapLimit)
{
    if (!event.date())
        return;
    double time = event.date()->timeIntervalSinceReferenceDate();
    if (auto const* reading = dynamic_cast<BatteryEvent const*>(&event)) {
        ++m_readings;
        if (m_data.kind() == ChartKind::Health) {
            if (auto percent = healthPercent(reading->maxCapacity(), reading->designCapacity()))
                m_sessionHealth = HealthPoint { time, *percent, double(reading->cycleCount()) };
            return;
        }
        if (m_lastReading && time - *m_lastReading > gapLimit) {
            closeMains();
            m_data.values().breakLine();
        }
        // A reading after a sleep without a wake-up ends the sleep.
        closeSleep(time);
        if (m_data.kind() == ChartKind::Charge) {
            auto charge = reading->charge();
            if (charge >= 0)
                m_data.values().add(time, charge);
        } else {
            auto voltage = reading->voltage();
            if (voltage > 0)
                m_data.values().add(time, -double(reading->amperage()) * voltage / 1e6);
        }
        bool plugged = reading->isPlugged();
        if (plugged && !m_mainsSince)
            m_mainsSince = time;
        else if (!plugged && m_mainsSince) {
            m_data.mainsSpans().add(*m_mainsSince, time);
            m_mainsSince.reset();
        }
        m_lastReading = time;
        return;
    }
    if (m_data.kind() == ChartKind::Health)
        return;
    if (dynamic_cast<SleepEvent const*>(&event)) {
        closeMains();
        m_data.values().breakLine();
        m_lastReading.reset();
        if (!m_asleepSince)
            m_asleepSince = time;
    } else if (dynamic_cast<WakeUpEvent const*>(&event)) {
        closeSleep(time);
    }
}

void HistoryReader::closeMains()
{
    if (m_mainsSince && m_lastReading)
        m_data.mainsSpans().add(*m_mainsSince, *m_lastReading);
    m_mainsSince.reset();
}

void HistoryReader::closeSleep(double time)
{
    if (m_asleepSince)
        m_data.sleepSpans().add(*m_asleepSince, std::max(time, *m_asleepSince));
    m_asleepSince.reset();
}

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
    if (auto percent = healthPercent(battery.maxCapacity(), battery.designCapacity()))
        m_health.push_back(
            { snapshot.date()->timeIntervalSinceReferenceDate(), *percent, double(battery.cycleCount()) });
}

void HistoryReader::finish()
{
    endSession();
    if (m_data.kind() != ChartKind::Health)
        return;
    std::stable_sort(m_health.begin(), m_health.end(),
        [](HealthPoint const& a, HealthPoint const& b) { return a.time < b.time; });
    for (auto const& point : m_health) {
        m_data.values().add(point.time, point.percent);
        if (point.cycles >= 0)
            m_data.cycles().add(point.time, point.cycles);
    }
    m_health.clear();
}

bool HistoryReader::readStore(std::string const& identifier, int32_t index, Skip const& skip)
{
    bool found = MonitoringSessionStore::visitSessionsForBattery(
        identifier, index, MonitoringSessionStore::Order::OldestFirst,
        [&](MonitoringSession const& session) { addSession(session); }, skip);
    if (m_data.kind() == ChartKind::Health && MonitoringSessionStore::isSafeIdentifier(identifier)) {
        auto path = BatterySnapshots::pathForBattery(identifier, index);
        auto reading = BatterySnapshots::readFile(path);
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
                    double time = snapshot->date()->timeIntervalSinceReferenceDate();
                    include(time, time);
                }
            }
        }
    }
    return span;
}

} // namespace Charts
