#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <model/EventRecord.h>
#include <model/MonitoringSession.h>
#include <string>
#include <vector>

namespace Charts {
class ChartData;
}
namespace Model {
class QVLEvent;
}

// The last hours of one battery's history, as the HUD's graph shows them:
// the stored sessions that reach into the span, read once when the HUD
// starts, and the HUD's own readings (and sleeps and wake-ups) appended as
// they come. Events that leave the span are dropped as new ones come (one
// is kept before it, so that the line enters at the edge), and the HUD's
// readings are bounded by maximumReadings however short the interval, so
// the memory is that of the span. Main thread.
class ChargeHistory {
public:
    static constexpr size_t maximumReadings = 100'000;

    // The last `span` seconds; readings of the HUD `interval` seconds apart
    // (0: on kernel events only) are joined into one line.
    ChargeHistory(double span, double interval);

    double span() const { return m_span; }

    // The battery's sessions in the store ("<identifier>-<index>") that
    // reach into the span before `now`: the files are read newest first
    // and only until one starts before the span. Files that cannot be read
    // are left out and named in `unreadable`.
    void readStore(
        std::string const& identifier, int32_t index, double now, std::vector<std::string>& unreadable);
    // Stored sessions given as they are, oldest first (for tests and tools).
    void addStoredSession(Model::MonitoringSession const&, double now);

    // One of the HUD's own events, in time order.
    void addEvent(std::shared_ptr<Model::QVLEvent> const&);

    // The time of the latest event, or of readStore()'s now; 0 before either.
    double latest() const { return m_latest; }

    // The events from end - span to end, as a charge chart's data.
    void fill(Charts::ChartData&) const;

    size_t storedEventCount() const;
    size_t ownEventCount() const { return m_own.size(); }

private:
    void dropBefore(double start);

    double m_span { 3 * 3600 };
    double m_gapLimit { 600 };
    double m_latest { 0 };
    // Oldest first, each cut to what lies in the span; kept as the records
    // a chart reads, made once as the events come.
    std::vector<std::vector<Model::EventRecord>> m_stored;
    std::deque<Model::EventRecord> m_own;
};
