/*
 * Keeps the session list behind a source of battery readings. The constructor opens one active
 * session, and _consumeBatteryEvent() feeds whichever session stands at index 0. A new session
 * therefore goes in at the front, ahead of the one it replaces.
 */
#include "BatteryManager.h"
#include "QVLHWIconCache.h"
#include "ZRSystemInformation.h"

using namespace Base;

namespace Model {

BatteryManager::BatteryManager()
    : _battery(Battery::battery())
    , _logging(true)
    , _machineType(ZRSystemInformation::machineType())
{
    _loadSessions();
}

BatteryManager::~BatteryManager()
{
    // Virtual calls in a destructor reach no subclass override, so the base version is named
    // outright.
    BatteryManager::stopMonitoring();
}

void BatteryManager::_loadSessions()
{
    auto session = MonitoringSession::session();
    session->setEvents(_events);
    session->setActive(true);
    _sessions = { session };
}

void BatteryManager::appendSessions(SessionList const& sessions)
{
    _sessions.insert(_sessions.end(), sessions.begin(), sessions.end());
}

std::string BatteryManager::iconName() const
{
    return QVLHWIconCache::imageNameForModel(_machineType);
}

void BatteryManager::startMonitoring()
{
    if (!_monitoring)
        setMonitoring(true);
}

void BatteryManager::stopMonitoring()
{
    if (_monitoring)
        setMonitoring(false);
}

void BatteryManager::startNewSession()
{
    stopMonitoring();
    if (!_sessions.empty())
        _sessions.front()->setActive(false);
    _events.clear();
    auto session = MonitoringSession::session();
    session->setEvents(_events);
    session->setActive(true);
    _sessions.insert(_sessions.begin(), session);
    // The probe comes after the insert, so that a reading it passes to _consumeBatteryEvent()
    // lands in the new session. Monitoring is then started whether or not it was on before the
    // call.
    probeBattery();
    startMonitoring();
}

void BatteryManager::_consumeBatteryEvent(std::shared_ptr<BatteryEvent> const& event)
{
    // A caller that emptied the session list has no running session to feed.
    if (!_logging || _sessions.empty())
        return;
    _sessions.front()->addEvent(event);
}

} // namespace Model
