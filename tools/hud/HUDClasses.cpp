#include "HUDClasses.h"
#include "BatteryHUDController.h"
#include "ChargeBar.h"

std::span<Base::ClassRegistry::ClassEntry const> batteryHUDClasses()
{
    static Base::ClassRegistry::ClassEntry const classes[] = {
        &ChargeBar::staticClassInfo,
        &BatteryHUDController::staticClassInfo,
    };
    return classes;
}
