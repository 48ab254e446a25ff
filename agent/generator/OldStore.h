#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Model {
class BatterySnapshots;
class MonitoringSession;
} // namespace Model

// Writes a store the way earlier releases left it, for the bundled sample,
// the tests and the benchmark: sessions of battery readings in the
// per-index layout ("Sessions/<index>/<start>.monitoringsession"), an old
// snapshots file per battery ("InternalBattery-<index>.batterysnapshots")
// and the old log file. Everything is made with the model's own classes and
// archives, and follows from the arguments alone: the same arguments give
// the same bytes. Files are written plainly, without flushing them to disk.
class OldStore {
public:
    // The store folder to fill; made when missing.
    explicit OldStore(std::string folder);

    // Session `number` of a battery: `eventCount` readings one minute apart
    // (draining from 95 %), starting `number` half-days after 2007-06-01
    // 08:00 in Berlin.
    static std::shared_ptr<Model::MonitoringSession> session(int32_t index, int number, int eventCount);
    // `count` snapshots, a month apart, with a slowly shrinking capacity.
    static std::shared_ptr<Model::BatterySnapshots> snapshots(int32_t index, int count);

    bool writeSessions(int32_t index, int count, int eventCount) const;
    bool writeSnapshots(int32_t index, int count) const;
    bool writeLog(int lineCount) const;

    std::string const& folder() const { return m_folder; }

private:
    std::string m_folder;
};
