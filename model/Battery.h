#pragma once

#include <cstdint>
#include <memory>
#include <platform/base/CalendarDate.h>
#include <platform/base/Object.h>
#include <platform/base/String.h>
#include <platform/base/Timer.h>
#include <string>

namespace Base {
class KeyedUnarchiver;
}

namespace Model {

// The last known state of one battery: readings, flags, time estimates, the
// time spent on battery power, and the identity facts of its electronics.
// Setters enforce range rules so that a reading of -1 (not available) never
// makes a charge, voltage, cycle count or capacity negative and never erases
// the design capacity. While the record is active and not plugged in, a
// repeating 60-second timer on the creating thread's run loop adds a minute
// to the time on battery. A record is used from the thread that made it;
// destroying it stops its timer. Stored in archives as "Battery".
class Battery final : public Base::Object {
    QUORVEL_CLASS(Battery, Base::Object)

public:
    static std::shared_ptr<Battery> battery();
    Battery();
    Battery(
        int32_t charge, int32_t voltage, int32_t amperage, int32_t cycleCount, bool plugged, bool charging);
    // Decoding: every key read as stored, without the setters' rules; the
    // record is inactive and runs no timer.
    explicit Battery(Base::KeyedUnarchiver&);
    ~Battery() override;

    Battery(Battery const&) = delete;
    Battery& operator=(Battery const&) = delete;

    int32_t index() const { return m_index; }
    void setIndex(int32_t);
    int32_t charge() const { return m_charge; }
    void setCharge(int32_t);
    int32_t amperage() const { return m_amperage; }
    void setAmperage(int32_t);
    int32_t peakAmperage() const { return m_peakAmperage; }
    int32_t voltage() const { return m_voltage; }
    void setVoltage(int32_t);
    int32_t cycleCount() const { return m_cycleCount; }
    void setCycleCount(int32_t);
    int32_t capacity() const { return m_capacity; }
    void setCapacity(int32_t);
    int32_t maxCapacity() const { return m_maxCapacity; }
    void setMaxCapacity(int32_t);
    int32_t absoluteMaxCapacity() const { return m_absoluteMaxCapacity; }
    void setAbsoluteMaxCapacity(int32_t);
    int32_t designCapacity() const { return m_absoluteMaxCapacity; }
    void setDesignCapacity(int32_t capacity) { setAbsoluteMaxCapacity(capacity); }

    bool isInstalled() const { return m_installed; }
    void setInstalled(bool installed) { m_installed = installed; }
    bool isCharging() const { return m_charging; }
    void setCharging(bool);
    bool isPlugged() const { return m_plugged; }
    void setPlugged(bool);
    bool isActive() const { return m_active; }
    void setActive(bool);

    double timeToFullCharge() const { return m_timeToFullCharge; }
    void setTimeToFullCharge(double);
    double timeToEmpty() const { return m_timeToEmpty; }
    void setTimeToEmpty(double);
    double timeOnBattery() const { return m_timeOnBattery; }
    void setTimeOnBattery(double);

    std::shared_ptr<Base::String> const& manufacturer() const { return m_manufacturer; }
    void setManufacturer(std::shared_ptr<Base::String> value) { m_manufacturer = std::move(value); }
    std::shared_ptr<Base::String> const& deviceName() const { return m_deviceName; }
    void setDeviceName(std::shared_ptr<Base::String> value) { m_deviceName = std::move(value); }
    std::shared_ptr<Base::String> const& serial() const { return m_serial; }
    void setSerial(std::shared_ptr<Base::String> value) { m_serial = std::move(value); }
    std::shared_ptr<Base::CalendarDate> const& manufactureDate() const { return m_manufactureDate; }
    void setManufactureDate(std::shared_ptr<Base::CalendarDate> value)
    {
        m_manufactureDate = std::move(value);
    }

    // Whether the on-battery timer runs.
    bool hasBatteryTimer() const { return m_onBatteryTimer != nullptr; }

    void incrementTimeOnBattery();
    void resetTimeOnBattery();
    // MD5 of manufacturer, manufacture date, device name and serial; the
    // machine's identifier when any of the four is missing.
    std::string uniqueID() const;

    std::string description() const override;
    void encodeWithCoder(Base::KeyedArchiver&) const override;

private:
    void startBatteryTimer();
    void stopBatteryTimer();
    void setPeakAmperage(int32_t amperage) { m_peakAmperage = amperage; }
    static bool acceptsTime(double);

    int32_t m_index { 0 };
    int32_t m_charge { 0 };
    int32_t m_amperage { 0 };
    int32_t m_peakAmperage { 0 };
    int32_t m_voltage { 0 };
    int32_t m_cycleCount { 0 };
    int32_t m_capacity { 0 };
    int32_t m_maxCapacity { 0 };
    int32_t m_absoluteMaxCapacity { 0 };
    bool m_installed { false };
    bool m_charging { false };
    bool m_plugged { false };
    bool m_active { false };
    double m_timeToFullCharge { 0 };
    double m_timeToEmpty { 0 };
    double m_timeOnBattery { 0 };
    std::shared_ptr<Base::String> m_manufacturer;
    std::shared_ptr<Base::String> m_deviceName;
    std::shared_ptr<Base::String> m_serial;
    std::shared_ptr<Base::CalendarDate> m_manufactureDate;
    std::shared_ptr<Base::Timer> m_onBatteryTimer;
};

} // namespace Model
