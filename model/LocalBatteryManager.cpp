/*
 * Turns the readings of one battery into events and keeps its Battery record up to date. The
 * constructor and the poll timer read through probeBattery(), and changes seen by the dynamic
 * store through _handleCallback(); both end in _consumeBatteryEvent(), which adjusts the poll
 * timer, updates the record and posts the event. Sleep and wake bypass that path and go straight
 * to the front session and the observers. Timer, store and observers call back into the manager
 * through a captured this, so the destructor has to detach them.
 */
#include "LocalBatteryManager.h"
#include "BatteryDates.h"
#include "Constants.h"
#include "SleepEvent.h"
#include "WakeUpEvent.h"
#include "ZRSystemInformation.h"
#include <platform/base/Format.h>
#include <platform/base/NotificationCenter.h>
#include <platform/base/Number.h>
#include <platform/base/RunLoop.h>
#include <platform/base/SystemLog.h>
#include <platform/base/UserDefaults.h>
#include <platform/hw/DynamicStore.h>
#include <platform/hw/PowerSources.h>
#include <platform/hw/SleepWakeMonitor.h>

using namespace Base;
using namespace HW;

namespace Model {

// Shared by the managers of all threads, hence atomic; -1 means not counted yet.
std::atomic<int32_t> LocalBatteryManager::s_installedBatteries { -1 };

namespace {

constexpr std::string_view batteryInfoFailure
    = "Failed to obtain battery info. Are you sure that this computer has a battery?\n";

// Accepts a number or text holding one; null or any other type gives 0.
int32_t integerValue(Object const* value)
{
    if (auto const* number = dynamic_cast<Number const*>(value))
        return number->intValue();
    if (auto const* string = dynamic_cast<String const*>(value))
        return string->intValue();
    return 0;
}

} // namespace

int32_t LocalBatteryManager::installedBatteries()
{
    int32_t count = s_installedBatteries.load();
    if (count != -1)
        return count;
    // Listing the supplies is enough to count them; their values are read
    // when a manager is made.
    auto supplies = PowerSources::listSupplies();
    if (!supplies) {
        SystemLog::write(batteryInfoFailure);
        // The failure is cached like a real count, so later calls neither try again nor repeat the
        // log line.
        count = 0;
    } else {
        count = int32_t(supplies->batteries.size());
    }
    s_installedBatteries.store(count);
    return count;
}

void LocalBatteryManager::resetInstalledBatteriesForTesting()
{
    s_installedBatteries.store(-1);
}

LocalBatteryManager::LocalBatteryManager(int32_t index, Use use)
{
    // The index comes first: each manager reads its own battery's facts.
    setIndex(index);
    _initBatteryProperties();
    setMachineType(ZRSystemInformation::withoutLengthCharacter(ZRSystemInformation::machineType()));
    setComputerName(ZRSystemInformation::computerName());
    setServiceUID(_battery->uniqueID());
    // The first reading comes before startMonitoring(), which looks at the record's plugged state
    // to decide about the poll timer.
    probeBattery();
    if (UserDefaults::standardUserDefaults().boolForKey(QVLStartMonitoringAtLaunchKey))
        startMonitoring();

    NotificationCenter::defaultCenter().addObserver(this, std::string(QVLProbeIntervalChangedNotification),
        nullptr, [this](Notification const& notification) { _handleNotification(notification); });
    // The workspace posts on the main thread. A manager of another thread
    // (the migration agent's worker makes and releases them) would have its
    // handler run there while its own thread uses or destroys it, so only a
    // manager of the main thread observes sleep and wake. One read once
    // has no use for them, nor for the system bus they come from.
    if (!RunLoop::isMainThread() || use == Use::OneReading)
        return;
    auto& workspace = NotificationCenter::workspaceCenter();
    for (auto name : { SleepWakeMonitor::willSleepNotification, SleepWakeMonitor::didWakeNotification,
             SleepWakeMonitor::willPowerOffNotification })
        workspace.addObserver(this, std::string(name), nullptr,
            [this](Notification const& notification) { _handleSleepWakeShutdown(notification); });
    SleepWakeMonitor::ensureStarted();
}

LocalBatteryManager::~LocalBatteryManager()
{
    // Observers go first, so that no notification reaches a manager already being taken down.
    NotificationCenter::defaultCenter().removeObserver(this);
    NotificationCenter::workspaceCenter().removeObserver(this);
    stopMonitoring();
    // The poll timer also runs while not monitoring (a manager made on mains
    // power starts it with its first reading); it must not outlive us.
    _stopPollTimer();
}

void LocalBatteryManager::_initBatteryProperties()
{
    // These facts are read once, at construction; when they cannot be read the record keeps what
    // it had.
    auto properties = PowerSources::copySmartBatteryProperties(_index);
    if (!properties)
        return;
    _battery->setManufacturer(properties->objectForKey<String>("Manufacturer"));
    _battery->setDeviceName(properties->objectForKey<String>("DeviceName"));
    _battery->setSerial(properties->objectForKey<String>("Serial"));
    _battery->setManufactureDate(
        dateWithBatteryManufactureDate(integerValue(properties->find("ManufactureDate"))));
    _battery->setDesignCapacity(integerValue(properties->find(kQVLDesignCapacityKey)));
}

std::shared_ptr<Dictionary> LocalBatteryManager::_batteryProperties() const
{
    // Only this manager's battery is read: a machine of many supplies costs
    // each manager one listing, not a reading of every battery.
    auto info = PowerSources::copyBatteryInfoAtIndex(_index);
    // Two kinds of nothing: an empty result means the supplies could not be read and is logged,
    // while a null dictionary inside it is returned silently.
    if (!info) {
        SystemLog::write(batteryInfoFailure);
        return nullptr;
    }
    // An index beyond the machine's batteries reads nothing.
    return *info;
}

void LocalBatteryManager::probeBattery()
{
    // A failed reading is not dropped: null properties still make an event, which is consumed like
    // any other.
    _consumeBatteryEvent(
        BatteryEvent::batteryEventWithDetails(_batteryProperties(), _index, CalendarDate::now()));
}

void LocalBatteryManager::_consumeBatteryEvent(std::shared_ptr<BatteryEvent> const& event)
{
    BatteryManager::_consumeBatteryEvent(event);

    // Compares the record, still holding the previous reading, with the new event, so it must stay
    // above setPlugged(); after the copy both would agree and the timer would never change. Going
    // from mains to battery stops the timer unless _pollsOnBattery is set; going from battery to
    // mains starts it.
    if (_battery->isPlugged() && !event->isPlugged() && !_pollsOnBattery)
        _stopPollTimer();
    else if (!_battery->isPlugged() && event->isPlugged())
        _startPollTimer();

    _battery->setInstalled(event->isInstalled());
    _battery->setCharge(event->charge());
    _battery->setPlugged(event->isPlugged());
    _battery->setCharging(event->isCharging());
    _battery->setCapacity(event->capacity());
    _battery->setMaxCapacity(event->maxCapacity());
    _battery->setAbsoluteMaxCapacity(event->absoluteMaxCapacity());
    _battery->setAmperage(event->amperage());
    _battery->setCycleCount(event->cycleCount());
    _battery->setVoltage(event->voltage());
    _battery->setTimeToEmpty(event->timeToEmpty());
    _battery->setTimeToFullCharge(event->timeToFullCharge());

    // Posted after the copy, so observers that look at the Battery record find the new values.
    NotificationCenter::defaultCenter().post(
        std::string(QVLBatteryPropertiesChangedNotification), this, event);
}

void LocalBatteryManager::startMonitoring()
{
    // A repeated call changes nothing; otherwise it would replace the store already in use.
    if (_monitoring)
        return;
    // The callback ignores which keys changed: a change of any supply makes this manager read its
    // own battery again.
    _dynamicStore
        = DynamicStore::create("BatteryManager", [this](DynamicStore&, auto const&) { _handleCallback(); });
    if (_dynamicStore) {
        // The first list holds exact keys and stays empty; the second holds a pattern matching the
        // state key of every power supply.
        if (!_dynamicStore->setNotificationKeys({}, { "State:/IOKit/PowerSources/.*" }))
            SystemLog::write("failed to set notification keys");
        _dynamicStore->addToCurrentRunLoop();
    } else {
        SystemLog::write("failed to set notification keys");
    }
    // Reached even when the store could not be made, so polling can still give readings. A timer
    // already started by the first reading is kept.
    if (_battery->isPlugged() || _pollsOnBattery)
        _startPollTimer();
    setMonitoring(true);
}

void LocalBatteryManager::stopMonitoring()
{
    if (!_monitoring)
        return;
    if (_dynamicStore) {
        // Taken off the run loop before it is destroyed, so no callback can arrive for a dead
        // store.
        _dynamicStore->removeFromRunLoop();
        _dynamicStore.reset();
    }
    _stopPollTimer();
    setMonitoring(false);
}

void LocalBatteryManager::_handleCallback()
{
    auto properties = _batteryProperties();
    std::shared_ptr<Dictionary> merged;
    if (properties) {
        // A fresh dictionary leaves the one from _batteryProperties() unaltered. The live state is
        // copied in second, so its values win where both have a key. Without properties merged
        // stays null, and the state is not looked up.
        merged = Dictionary::create();
        merged->reserve(properties->count() + 8);
        for (auto const& entry : *properties)
            merged->setObject(entry.value, entry.key);
        auto state = _dynamicStore ? _dynamicStore->copyValue(PowerSources::stateKeyForBattery(_index))
                                   : PowerSources::copyPowerSourceState(_index);
        if (state) {
            for (auto const& entry : *state)
                merged->setObject(entry.value, entry.key);
        }
    }
    _consumeBatteryEvent(BatteryEvent::batteryEventWithDetails(merged, _index, CalendarDate::now()));
}

void LocalBatteryManager::setPollsOnBattery(bool polls)
{
    _pollsOnBattery = polls;
    // Starts at once, even on battery power. Turning the option off keeps the timer of a plugged
    // battery, which polls anyway.
    if (polls)
        _startPollTimer();
    else if (!_battery->isPlugged())
        _stopPollTimer();
}

void LocalBatteryManager::_startPollTimer()
{
    // At most one timer exists, so callers may ask again freely. Whether the power state calls for
    // one is for them to decide.
    if (_pollTimer)
        return;
    auto interval = UserDefaults::standardUserDefaults().integerForKey(QVLProbeIntervalKey);
    // A missing or non-positive setting turns polling off.
    if (interval <= 0)
        return;
    // The interval is fixed here for the timer's life: a setting of 30 reads every 30 seconds,
    // with a tolerance of 3.
    _pollTimer = Timer::scheduledTimer(double(interval), Repeats::Yes, [this](Timer&) { probeBattery(); });
    // A tenth of the period lets the readings of several batteries, and the
    // time-on-battery count, share their wake-ups.
    _pollTimer->setTolerance(interval / 10.0);
}

void LocalBatteryManager::_stopPollTimer()
{
    if (!_pollTimer)
        return;
    // Invalidated as well as released, since its callback uses this; clearing the pointer lets
    // _startPollTimer() make another.
    _pollTimer->invalidate();
    _pollTimer = nullptr;
}

void LocalBatteryManager::_handleNotification(Notification const& notification)
{
    if (notification.name != QVLProbeIntervalChangedNotification)
        return;
    // The old timer must go first, as _startPollTimer() returns early while one exists and would
    // not read the new interval.
    _stopPollTimer();
    _startPollTimer();
}

void LocalBatteryManager::_handleSleepWakeShutdown(Notification const& notification)
{
    std::shared_ptr<QVLEvent> event;
    if (notification.name == SleepWakeMonitor::didWakeNotification)
        event = std::make_shared<WakeUpEvent>();
    else if (notification.name == SleepWakeMonitor::willSleepNotification)
        event = std::make_shared<SleepEvent>();
    else
        return;
    // With no session there is nothing to record in, but the event is still posted.
    if (!_sessions.empty())
        _sessions.front()->addEvent(event);
    // Here the event is a SleepEvent or WakeUpEvent, so observers of this notification cannot
    // assume a BatteryEvent.
    NotificationCenter::defaultCenter().post(
        std::string(QVLBatteryPropertiesChangedNotification), this, event);
}

std::vector<std::string> LocalBatteryManager::name() const
{
    std::string display = _computerName;
    // Uses the stored count without counting; while it is still -1 the plain name is given. With
    // two batteries, index 1 on a computer named "Desk" shows as "Desk (2)".
    if (s_installedBatteries.load() >= 2)
        display = formatString("%@ (%d)", { std::string_view(_computerName), int64_t(_index) + 1 });
    return { display, _machineType };
}

} // namespace Model
