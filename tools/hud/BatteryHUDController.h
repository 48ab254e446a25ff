#pragma once

#include <memory>
#include <platform/base/Object.h>
#include <platform/gui/ApplicationDelegate.h>

class ChargeBar;
class LocalBatteryManager;
class TextField;

// The battery HUD's application delegate, made by its interface file with
// outlets to the charge, state and time labels and the charge bar. On
// launch it monitors the first battery and shows each reading the manager
// announces; closing the HUD ends the program. Main thread only.
class BatteryHUDController final : public Object, public ApplicationDelegate {
public:
    static ClassInfo const& staticClassInfo();
    ClassInfo const& classInfo() const override { return staticClassInfo(); }

    BatteryHUDController() = default;
    ~BatteryHUDController() override;

    bool setOutlet(std::string_view, std::shared_ptr<Object> const&) override;

    void applicationDidFinishLaunching(Notification const&) override;
    void applicationWillTerminate(Notification const&) override;
    bool applicationShouldTerminateAfterLastWindowClosed(Application&) override { return true; }

    // Shows the battery record's state now.
    void update();

private:
    std::shared_ptr<TextField> m_chargeLabel;
    std::shared_ptr<TextField> m_stateLabel;
    std::shared_ptr<TextField> m_timeLabel;
    std::shared_ptr<ChargeBar> m_chargeBar;
    std::shared_ptr<LocalBatteryManager> m_manager;
};
