/*
 * Holds one battery's readings within range and counts its time on battery with a repeating timer.
 * The plugged and active setters decide when that timer runs: each compares the new flag with the
 * stored one, starts or stops the timer on a change, then stores the flag; charging acts through
 * plugged. Each tick passes the same range check as a time set from outside, which lets encoding
 * narrow the times to 32 bits. Decoding fills the fields directly and makes no timer.
 */
#include "Battery.h"
#include "DataDigests.h"
#include "ZRSystemInformation.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <platform/base/ClassRegistry.h>
#include <platform/base/Data.h>
#include <platform/base/Format.h>
#include <platform/base/Localization.h>
#include <platform/base/archive/KeyedArchiver.h>
#include <platform/base/archive/KeyedUnarchiver.h>

using namespace Base;

namespace Model {

QUORVEL_DEFINE_CLASS(Battery, "Battery", Decoded)

namespace {

// In seconds. It is both the timer's period and the amount each tick adds, so the two change
// together.
constexpr double onBatteryInterval = 60.0;

}

std::shared_ptr<Battery> Battery::battery()
{
    return std::make_shared<Battery>();
}

// An empty record counts as unplugged and active, so its timer starts at once.
Battery::Battery()
    : Battery(0, 0, 0, 0, false, false)
{ }

Battery::Battery(
    int32_t charge, int32_t voltage, int32_t amperage, int32_t cycleCount, bool plugged, bool charging)
{
    setCharge(charge);
    setVoltage(voltage);
    setAmperage(amperage);
    setCycleCount(cycleCount);
    // The flags are set while m_active is still false, so these two calls only store them;
    // setActive(true) below is the first that can start the timer.
    setPlugged(plugged);
    setCharging(charging);
    setPeakAmperage(amperage);
    setTimeOnBattery(0);
    setActive(true);
    setInstalled(true);
    // The record's own plugged state decides: charging made it plugged even
    // when the plugged argument said otherwise.
    if (!isPlugged())
        startBatteryTimer();
}

Battery::Battery(KeyedUnarchiver& coder)
    : m_index(coder.decodeInt32ForKey("index"))
    , m_charge(coder.decodeInt32ForKey("charge"))
    , m_amperage(coder.decodeInt32ForKey("amperage"))
    , m_peakAmperage(coder.decodeInt32ForKey("peakAmperage"))
    , m_voltage(coder.decodeInt32ForKey("voltage"))
    , m_cycleCount(coder.decodeInt32ForKey("cycleCount"))
    , m_capacity(coder.decodeInt32ForKey("capacity"))
    , m_maxCapacity(coder.decodeInt32ForKey("maxCapacity"))
    , m_absoluteMaxCapacity(coder.decodeInt32ForKey("absoluteMaxCapacity"))
    , m_installed(coder.decodeBoolForKey("installed"))
    , m_charging(coder.decodeBoolForKey("charging"))
    , m_plugged(coder.decodeBoolForKey("plugged"))
    , m_active(coder.decodeBoolForKey("active"))
    , m_timeToFullCharge(coder.decodeInt32ForKey("timeToFullCharge"))
    , m_timeToEmpty(coder.decodeInt32ForKey("timeToEmpty"))
    , m_timeOnBattery(coder.decodeInt32ForKey("timeOnBattery"))
    , m_manufacturer(coder.decodeObjectOfClassForKey<String>("manufacturer"))
    , m_deviceName(coder.decodeObjectOfClassForKey<String>("deviceName"))
    , m_serial(coder.decodeObjectOfClassForKey<String>("serial"))
    , m_manufactureDate(CalendarDate::fromDateObject(coder.decodeObjectForKey("manufactureDate")))
{ }

Battery::~Battery()
{
    // The timer's callback holds a bare this, so the timer has to be invalidated before the record
    // goes away.
    stopBatteryTimer();
}

void Battery::setIndex(int32_t index)
{
    if (index >= 0)
        m_index = index;
}

void Battery::setCharge(int32_t charge)
{
    m_charge = std::clamp(charge, 0, 100);
}

void Battery::setAmperage(int32_t amperage)
{
    m_amperage = amperage;
    // The peak goes by size and keeps its sign: after a peak of 1500, a reading of -2000 makes it
    // -2000, and 1800 then leaves it alone. The widening to 64 bits matters because the absolute
    // value of the lowest int32_t does not fit in 32 bits.
    if (std::abs(int64_t(amperage)) > std::abs(int64_t(m_peakAmperage)))
        setPeakAmperage(amperage);
}

void Battery::setVoltage(int32_t voltage)
{
    m_voltage = voltage >= 0 ? voltage : 0;
}

void Battery::setCycleCount(int32_t cycleCount)
{
    m_cycleCount = cycleCount > 0 ? cycleCount : 0;
}

void Battery::setCapacity(int32_t capacity)
{
    m_capacity = capacity > 0 ? capacity : 0;
}

void Battery::setMaxCapacity(int32_t capacity)
{
    // Stored as given, so -1 stays -1; healthPercent gives no figure for it.
    m_maxCapacity = capacity;
}

void Battery::setAbsoluteMaxCapacity(int32_t capacity)
{
    if (capacity > 0)
        m_absoluteMaxCapacity = capacity;
}

void Battery::setCharging(bool charging)
{
    // Goes through setPlugged rather than the field, so that a running on-battery timer stops too.
    if (charging && !m_plugged)
        setPlugged(true);
    m_charging = charging;
}

void Battery::setPlugged(bool plugged)
{
    // The comparison needs the old flag, so m_plugged is assigned last. An inactive record only
    // stores the flag; setActive reads it later to decide about the timer.
    if (m_active && plugged != m_plugged) {
        if (plugged)
            stopBatteryTimer();
        else
            startBatteryTimer();
    }
    m_plugged = plugged;
}

void Battery::setActive(bool active)
{
    if (active != m_active) {
        if (active && !m_plugged)
            startBatteryTimer();
        else
            stopBatteryTimer();
    }
    m_active = active;
}

bool Battery::acceptsTime(double seconds)
{
    // The value's integer part, truncated toward zero, must fit in 32 bits
    // and be -1 or more.
    if (std::isnan(seconds))
        return false;
    // Truncation lets -1.9 pass as -1, while -2 and infinity fail; 2147483647.5 passes and
    // 2147483648 does not.
    double whole = std::trunc(seconds);
    return whole >= -1.0 && whole <= double(std::numeric_limits<int32_t>::max());
}

void Battery::setTimeToFullCharge(double seconds)
{
    // A refused value leaves the earlier time in place, here and in the two setters below.
    if (acceptsTime(seconds))
        m_timeToFullCharge = seconds;
}

void Battery::setTimeToEmpty(double seconds)
{
    if (acceptsTime(seconds))
        m_timeToEmpty = seconds;
}

void Battery::setTimeOnBattery(double seconds)
{
    if (acceptsTime(seconds))
        m_timeOnBattery = seconds;
}

void Battery::startBatteryTimer()
{
    // A second timer would count each minute twice, and replacing the pointer would put the first
    // one beyond the reach of stopBatteryTimer.
    if (m_onBatteryTimer)
        return;
    m_onBatteryTimer = Timer::scheduledTimer(
        onBatteryInterval, Repeats::Yes, [this](Timer&) { incrementTimeOnBattery(); });
    // 60 / 10 gives a tolerance of 6 seconds; a late tick still adds a full 60.
    m_onBatteryTimer->setTolerance(onBatteryInterval / 10);
}

void Battery::stopBatteryTimer()
{
    if (!m_onBatteryTimer)
        return;
    m_onBatteryTimer->invalidate();
    m_onBatteryTimer = nullptr;
}

void Battery::incrementTimeOnBattery()
{
    // Adds the nominal interval, not a measured one. Near the 32-bit limit setTimeOnBattery
    // refuses the sum and the total stays where it is.
    setTimeOnBattery(m_timeOnBattery + onBatteryInterval);
}

void Battery::resetTimeOnBattery()
{
    // Stopping first makes the next tick come a full interval after the reset, not partway through
    // the one already running.
    stopBatteryTimer();
    setTimeOnBattery(0);
    if (!m_plugged)
        startBatteryTimer();
}

std::string Battery::uniqueID() const
{
    if (!m_manufacturer || !m_manufactureDate || !m_deviceName || !m_serial)
        return ZRSystemInformation::systemUniqueID();
    // The four parts are joined without separators, in this order; changing the order or the text
    // of a part gives the same battery another identifier.
    auto text
        = m_manufacturer->text() + m_manufactureDate->description() + m_deviceName->text() + m_serial->text();
    return md5HashAsString(*Data::fromString(text));
}

std::string Battery::description() const
{
    auto plugged = localized(m_plugged ? "yes" : "no");
    auto charging = localized(m_charging ? "yes" : "no");
    return formatString(
        localized("Charge: %d%%, voltage: %dmV, amperage: %dmA (peak: %dmA), plugged: %@, charging: "
                  "%@, cycle count: %d"),
        { int64_t(m_charge), int64_t(m_voltage), int64_t(m_amperage), int64_t(m_peakAmperage),
            std::string_view(plugged), std::string_view(charging), int64_t(m_cycleCount) });
}

void Battery::encodeWithCoder(KeyedArchiver& coder) const
{
    coder.encodeInt32(m_index, "index");
    coder.encodeInt32(m_charge, "charge");
    coder.encodeInt32(m_amperage, "amperage");
    coder.encodeInt32(m_peakAmperage, "peakAmperage");
    coder.encodeInt32(m_voltage, "voltage");
    coder.encodeInt32(m_cycleCount, "cycleCount");
    coder.encodeInt32(m_capacity, "capacity");
    coder.encodeInt32(m_maxCapacity, "maxCapacity");
    coder.encodeInt32(m_absoluteMaxCapacity, "absoluteMaxCapacity");
    coder.encodeBool(m_charging, "charging");
    coder.encodeBool(m_plugged, "plugged");
    coder.encodeBool(m_installed, "installed");
    // A record read back is never live: it tracks no battery.
    coder.encodeBool(false, "active");
    // The setters keep the three times within 32 bits.
    coder.encodeInt32(static_cast<int32_t>(m_timeToEmpty), "timeToEmpty");
    // The cast drops fractions: 90.7 is stored as 90.
    coder.encodeInt32(static_cast<int32_t>(m_timeToFullCharge), "timeToFullCharge");
    coder.encodeInt32(static_cast<int32_t>(m_timeOnBattery), "timeOnBattery");
    coder.encodeObject(m_deviceName.get(), "deviceName");
    coder.encodeObject(m_manufacturer.get(), "manufacturer");
    coder.encodeObject(m_manufactureDate.get(), "manufactureDate");
    coder.encodeObject(m_serial.get(), "serial");
}

} // namespace Model
