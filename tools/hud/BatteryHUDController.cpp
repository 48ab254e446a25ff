#include "BatteryHUDController.h"
#include "ChargeBar.h"
#include <cmath>
#include <model/Battery.h>
#include <model/Constants.h>
#include <model/LocalBatteryManager.h>
#include <platform/base/ClassRegistry.h>
#include <platform/base/NotificationCenter.h>
#include <platform/base/StringUtils.h>
#include <platform/gui/Application.h>
#include <platform/gui/TextField.h>

using namespace Base;
using namespace HW;
using namespace Gfx;
using namespace GUI;
using namespace Model;

QUORVEL_DEFINE_CLASS(BatteryHUDController, "BatteryHUDController", Allocated)

BatteryHUDController::~BatteryHUDController()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

bool BatteryHUDController::setOutlet(std::string_view name, std::shared_ptr<Object> const& value)
{
    auto connect = [&](auto& outlet) {
        outlet = std::dynamic_pointer_cast<typename std::decay_t<decltype(outlet)>::element_type>(value);
        return outlet != nullptr || !value;
    };
    if (name == "chargeLabel")
        return connect(m_chargeLabel);
    if (name == "stateLabel")
        return connect(m_stateLabel);
    if (name == "timeLabel")
        return connect(m_timeLabel);
    if (name == "chargeBar")
        return connect(m_chargeBar);
    return false;
}

void BatteryHUDController::applicationDidFinishLaunching(Notification const&)
{
    Application::shared().activateIgnoringOtherApps(true);
    if (LocalBatteryManager::installedBatteries() < 1) {
        if (m_stateLabel)
            m_stateLabel->setStringValue("No battery");
        return;
    }
    m_manager = std::make_shared<LocalBatteryManager>(0);
    NotificationCenter::defaultCenter().addObserver(this,
        std::string(QVLBatteryPropertiesChangedNotification), m_manager.get(),
        [this](Notification const&) { update(); });
    m_manager->startMonitoring();
    m_manager->probeBattery();
    update();
}

void BatteryHUDController::applicationWillTerminate(Notification const&)
{
    if (m_manager)
        m_manager->stopMonitoring();
}

void BatteryHUDController::update()
{
    auto battery = m_manager ? m_manager->battery() : nullptr;
    if (!battery)
        return;
    int32_t charge = battery->charge();
    bool known = charge >= 0;
    if (m_chargeLabel)
        m_chargeLabel->setStringValue(known ? std::to_string(charge) + " %" : "—");
    if (m_chargeBar)
        m_chargeBar->setFraction(known ? charge / 100.0 : 0);
    if (m_stateLabel) {
        m_stateLabel->setStringValue(battery->isCharging() ? "Charging"
                : battery->isPlugged()                     ? "On power"
                                                           : "On battery");
    }
    if (m_timeLabel) {
        double remaining = battery->isCharging() ? battery->timeToFullCharge() : battery->timeToEmpty();
        if (remaining > 0)
            m_timeLabel->setStringValue(
                compactDuration(remaining) + (battery->isCharging() ? " to full" : " remaining"));
        else
            m_timeLabel->setStringValue(battery->isPlugged() && !battery->isCharging()
                    ? "Fully charged"
                    : "Time left: not known yet");
    }
}
