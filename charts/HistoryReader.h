#pragma once

#include "ChartData.h"
#include <cstdint>
#include <functional>
#include <model/EventRecord.h>
#include <model/MonitoringSessionStore.h>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Model {
class BatterySnapshot;
class MonitoringSession;
class QVLEvent;
} // namespace Model

namespace Charts {

// Fills a ChartData from a battery's history: stored sessions, read as
// records of their events through the store's visit (oldest first) so that
// memory stays that of a session or two whatever the span, and events given
// one by one, as a running monitor records them (a HUD's own readings).
//
// Charge and power: each battery reading is a point; the line breaks
// between sessions, at a sleep, and where readings are further apart than
// the gap limit (ten minutes, or five times a session's usual interval
// when that is longer), so that time without readings stays empty. Time
// on mains power (readings that say so) and asleep (a sleep event to the
// next wake-up) become spans. A session wholly outside the chart's span of
// time adds nothing.
//
// Health: for each session, its last reading's maximum capacity in percent
// of the design capacity and its cycle count, and the same of each
// snapshot; drawn in time order, unbroken, when finish() is called.
//
// Call finish() once when everything is added. Used on one thread.
class HistoryReader {
public:
    explicit HistoryReader(ChartData&);

    void addSession(Model::MonitoringSession const&);
    // A session given as the records of its events, as the store visits them.
    void addSession(std::span<Model::EventRecord const>);
    // One event of the running session, in time order, as an object or as
    // its record.
    void addEvent(Model::QVLEvent const&);
    void addEvent(Model::EventRecord const&);
    // What follows belongs to another session.
    void endSession();
    void addSnapshot(Model::BatterySnapshot const&);
    void finish();

    // The longest time between two readings that the line bridges in
    // addEvent()'s sessions (ten minutes unless set).
    void setGapLimit(double seconds) { m_defaultGapLimit = seconds; }

    using Skip = std::function<void(Model::MonitoringSessionStore::UnreadableFile const&)>;
    // The stored sessions of the battery "<identifier>-<index>" and, for a
    // health chart, its snapshots. False when the store has neither for it.
    // Files that cannot be read are given to `skip` and left out. Unless
    // asked for every file, a charge or power chart opens only the files
    // whose names put them within reach of its time, so that a week's
    // chart of a store of years reads a week.
    enum class Files : uint8_t {
        WithinReach,
        Every,
    };
    bool readStore(
        std::string const& identifier, int32_t index, Skip const& skip, Files = Files::WithinReach);

    // The span of time the battery's history covers, from the start of its
    // oldest session (by its file's name) to the end of its newest (and,
    // with snapshots, their dates); nothing when it has none.
    struct TimeSpan {
        double start { 0 };
        double end { 0 };
    };
    static std::optional<TimeSpan> storedTimeSpan(
        std::string const& identifier, int32_t index, bool withSnapshots);

    // Battery readings added.
    uint64_t readings() const { return m_readings; }

private:
    struct HealthPoint {
        double time { 0 };
        double percent { 0 };
        double cycles { -1 };
    };

    bool isOutside(std::optional<double> start, double duration) const;
    void addRecords(std::optional<double> start, double duration, std::span<Model::EventRecord const>);
    void addRecord(Model::EventRecord const&, double gapLimit);
    void closeMains();
    void closeSleep(double time);

    ChartData& m_data;
    double m_defaultGapLimit { 600 };
    std::optional<double> m_lastReading;
    std::optional<double> m_mainsSince;
    std::optional<double> m_asleepSince;
    std::optional<HealthPoint> m_sessionHealth;
    // Health only: one point per session and snapshot, drawn at the end.
    std::vector<HealthPoint> m_health;
    // The records of the session being added, kept for the next.
    std::vector<Model::EventRecord> m_records;
    uint64_t m_readings { 0 };
};

} // namespace Charts
