#include "ChargeHistory.h"
#include <algorithm>
#include <charts/ChartData.h>
#include <charts/HistoryReader.h>
#include <model/MonitoringSessionStore.h>
#include <model/QVLEvent.h>
#include <platform/base/CalendarDate.h>

using namespace Base;
using namespace Model;

namespace {

// Readings further apart than this many intervals are not joined, as the
// graphs of stored sessions do it.
constexpr double usualIntervals = 5;
constexpr double minimumGapLimit = 600;

double timeOf(EventRecord const& event)
{
    return event.time.value_or(0);
}

// The events from the last one before `start` on.
template<typename List> size_t firstToKeep(List const& events, double start)
{
    auto after = std::find_if(
        events.begin(), events.end(), [&](auto const& event) { return timeOf(event) >= start; });
    auto index = size_t(after - events.begin());
    return index > 0 ? index - 1 : 0;
}

} // namespace

ChargeHistory::ChargeHistory(double span, double interval)
    : m_span(std::max(span, 0.0))
    , m_gapLimit(std::max(minimumGapLimit, usualIntervals * interval))
{ }

void ChargeHistory::readStore(
    std::string const& identifier, int32_t index, double now, std::vector<std::string>& unreadable)
{
    m_latest = std::max(m_latest, now);
    auto paths = MonitoringSessionStore::sessionFilePaths(
        identifier, index, MonitoringSessionStore::Order::NewestFirst);
    if (!paths)
        return;
    double start = now - m_span;
    // Files are named after their start, newest first: the sessions before
    // the first one that starts before the span ended before it began.
    std::vector<std::shared_ptr<MonitoringSession>> sessions;
    for (auto const& path : *paths) {
        std::string problem;
        auto session = MonitoringSessionStore::readSessionFile(path, problem);
        if (!session) {
            unreadable.push_back(path + ": " + problem);
            continue;
        }
        if (!session->date())
            continue;
        double begins = session->date()->timeIntervalSinceReferenceDate();
        if (begins < now && begins + std::max(session->duration(), 0.0) >= start)
            sessions.push_back(std::move(session));
        if (begins < start)
            break;
    }
    for (auto it = sessions.rbegin(); it != sessions.rend(); ++it)
        addStoredSession(**it, now);
}

void ChargeHistory::addStoredSession(MonitoringSession const& session, double now)
{
    std::vector<EventRecord> events;
    events.reserve(session.events().size());
    for (auto const& event : session.events())
        events.push_back(EventRecord::of(*event));
    size_t first = firstToKeep(events, now - m_span);
    std::vector<EventRecord> kept;
    for (size_t i = first; i < events.size(); ++i) {
        // What the HUD reads itself comes from its own readings.
        if (timeOf(events[i]) < now)
            kept.push_back(events[i]);
    }
    if (!kept.empty())
        m_stored.push_back(std::move(kept));
    m_latest = std::max(m_latest, now);
}

void ChargeHistory::addEvent(std::shared_ptr<QVLEvent> const& event)
{
    if (!event || !event->date())
        return;
    auto record = EventRecord::of(*event);
    double time = timeOf(record);
    m_own.push_back(record);
    while (m_own.size() > maximumReadings)
        m_own.pop_front();
    m_latest = std::max(m_latest, time);
    dropBefore(m_latest - m_span);
}

void ChargeHistory::dropBefore(double start)
{
    m_own.erase(m_own.begin(), m_own.begin() + ptrdiff_t(firstToKeep(m_own, start)));
    // A stored session that ended before the span is dropped whole; a later
    // one loses what lies before it.
    std::erase_if(m_stored, [&](auto const& events) { return timeOf(events.back()) < start; });
    for (auto& events : m_stored)
        events.erase(events.begin(), events.begin() + ptrdiff_t(firstToKeep(events, start)));
}

void ChargeHistory::fill(Charts::ChartData& data) const
{
    Charts::HistoryReader reader(data);
    for (auto const& events : m_stored)
        reader.addSession(std::span<EventRecord const>(events));
    reader.setGapLimit(m_gapLimit);
    for (auto const& event : m_own)
        reader.addEvent(event);
    reader.finish();
}

size_t ChargeHistory::storedEventCount() const
{
    size_t count = 0;
    for (auto const& events : m_stored)
        count += events.size();
    return count;
}
