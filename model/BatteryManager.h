#pragma once

#include "Battery.h"
#include "BatteryEvent.h"
#include "MonitoringSession.h"
#include <memory>
#include <platform/base/Object.h>
#include <string>
#include <vector>

namespace Model {

// The base of every source of battery readings. It holds what all sources
// share: the Battery record with the latest values, an event list of its
// own, the sessions with the running one at index 0, the monitoring and
// logging switches, and the source's identity. Every new event enters
// through _consumeBatteryEvent(), which adds it to the running session while
// logging is on. Reading hardware is left to subclasses. A manager is used
// on the thread that made it; a subclass stops its own monitoring in its
// destructor, before this base is destroyed.
class BatteryManager : public Base::Object {
public:
    using SessionList = std::vector<std::shared_ptr<MonitoringSession>>;
    using EventList = MonitoringSession::EventList;

    BatteryManager();
    ~BatteryManager() override;

    BatteryManager(BatteryManager const&) = delete;
    BatteryManager& operator=(BatteryManager const&) = delete;

    std::shared_ptr<Battery> const& battery() const { return _battery; }
    void setBattery(std::shared_ptr<Battery> battery) { _battery = std::move(battery); }
    bool isMonitoring() const { return _monitoring; }
    void setMonitoring(bool monitoring) { _monitoring = monitoring; }
    bool isLogging() const { return _logging; }
    void setLogging(bool logging) { _logging = logging; }
    EventList const& events() const { return _events; }
    void setEvents(EventList events) { _events = std::move(events); }
    SessionList const& sessions() const { return _sessions; }
    void setSessions(SessionList sessions) { _sessions = std::move(sessions); }
    std::string const& machineType() const { return _machineType; }
    void setMachineType(std::string machineType) { _machineType = std::move(machineType); }
    std::string const& serviceUID() const { return _serviceUID; }
    void setServiceUID(std::string serviceUID) { _serviceUID = std::move(serviceUID); }
    int32_t index() const { return _index; }
    void setIndex(int32_t index) { _index = index; }

    // The running session stays first; the given sessions follow in order.
    void appendSessions(SessionList const&);
    void flushEvents() { _events.clear(); }

    // A description of the source for display; nothing in the base.
    virtual std::vector<std::string> name() const { return {}; }
    // The name of the image of the manager's machine type (see
    // QVLHWIconCache).
    std::string iconName() const;

    virtual void probeBattery() { }
    virtual void startMonitoring();
    virtual void stopMonitoring();
    // Closes the running session and opens a new one with a first reading.
    void startNewSession();

protected:
    // The entry of every new event: into the running session while logging.
    virtual void _consumeBatteryEvent(std::shared_ptr<BatteryEvent> const&);

    std::shared_ptr<Battery> _battery;
    bool _monitoring { false };
    bool _logging { true };
    EventList _events;
    SessionList _sessions;
    std::string _machineType;
    std::string _serviceUID;
    int32_t _index { 0 };

private:
    void _loadSessions();
};

} // namespace Model
