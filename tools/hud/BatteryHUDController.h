#pragma once

#include <memory>
#include <platform/base/Object.h>
#include <platform/gui/ApplicationDelegate.h>

namespace GUI {
class TextField;
}
namespace Model {
class LocalBatteryManager;
}

class ChargeBar;

// The battery HUD's application delegate, made by its interface file with
// outlets to the charge, state and time labels and the charge bar. On
// launch it monitors the first battery and shows each reading the manager
// announces; closing the HUD ends the program. Main thread only.
class BatteryHUDController final : public Base::Object, public GUI::ApplicationDelegate {
    QUORVEL_CLASS(BatteryHUDController, Base::Object)

public:
    BatteryHUDController() = default;
    ~BatteryHUDController() override;

    bool setOutlet(std::string_view, std::shared_ptr<Base::Object> const&) override;

    void applicationDidFinishLaunching(Base::Notification const&) override;
    void applicationWillTerminate(Base::Notification const&) override;
    bool applicationShouldTerminateAfterLastWindowClosed(GUI::Application&) override { return true; }

    // Shows the battery record's state now.
    void update();

private:
    std::shared_ptr<GUI::TextField> m_chargeLabel;
    std::shared_ptr<GUI::TextField> m_stateLabel;
    std::shared_ptr<GUI::TextField> m_timeLabel;
    std::shared_ptr<ChargeBar> m_chargeBar;
    std::shared_ptr<Model::LocalBatteryManager> m_manager;
};
