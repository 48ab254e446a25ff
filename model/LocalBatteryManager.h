#pragma once

#include "BatteryManager.h"
#include <atomic>
#include <memory>
#include <platform/base/Notification.h>
#include <platform/base/Timer.h>
#include <string>

namespace HW {
class DynamicStore;
}

namespace Model {

// The manager of one internal battery of this machine, chosen by its index
// among the batteries the kernel reports. Every reading becomes a
// BatteryEvent that reaches the running session, is copied into the Battery
// record and is announced with "BatteryPropertiesChanged" (object: the
// manager, user information: the event). While monitoring, every change of
// any power supply gives a reading; on mains power a poll timer also reads
// every "QVLProbeInterval" seconds, and on battery power too for a manager
// told to poll always (a display that must not show stale figures, as many
// drivers announce no change of charge). A manager made on the main thread,
// where the workspace's notifications are posted, records sleep and wake in
// the running session; one made on another thread does not observe them,
// and neither does one made for a single reading (a status line, a
// battery's name), which so never connects to the system bus.
//
// Everything happens on the thread that made the manager: its change
// source, poll timer and the record's timer fire only while that thread's
// run loop runs. Not copyable.
class LocalBatteryManager final : public BatteryManager {
public:
    // The number of batteries, counted once per process; 0 (with a log
    // line) when the machine's power supplies cannot be read.
    static int32_t installedBatteries();
    // Forgets the count, so that a test can count another machine.
    static void resetInstalledBatteriesForTesting();

    // How the manager is used: kept while a run loop runs, or read once
    // and let go.
    enum class Use : uint8_t { Running, OneReading };

    explicit LocalBatteryManager(int32_t index, Use = Use::Running);
    ~LocalBatteryManager() override;

    // The display name (the computer name, with the battery's number when
    // the machine has several) and the machine type.
    std::vector<std::string> name() const override;
    std::string const& computerName() const { return _computerName; }
    void setComputerName(std::string name) { _computerName = std::move(name); }
    bool hasPollTimer() const { return _pollTimer != nullptr; }
    // Whether the poll timer also runs on battery power; off by default.
    bool pollsOnBattery() const { return _pollsOnBattery; }
    void setPollsOnBattery(bool);

    void probeBattery() override;
    void startMonitoring() override;
    void stopMonitoring() override;

private:
    void _consumeBatteryEvent(std::shared_ptr<BatteryEvent> const&) override;
    void _initBatteryProperties();
    std::shared_ptr<Base::Dictionary> _batteryProperties() const;
    void _handleCallback();
    void _startPollTimer();
    void _stopPollTimer();
    void _handleSleepWakeShutdown(Base::Notification const&);
    void _handleNotification(Base::Notification const&);

    std::unique_ptr<HW::DynamicStore> _dynamicStore;
    std::shared_ptr<Base::Timer> _pollTimer;
    std::string _computerName;
    bool _pollsOnBattery { false };

    static std::atomic<int32_t> s_installedBatteries;
};

} // namespace Model
