/*
 * Hands out a span over one static table of class entries, so the span stays valid after the call
 * returns.
 */
#include "HUDClasses.h"
#include "BatteryHUDController.h"
#include "ChargeBar.h"
#include "ChargeHistoryView.h"
#include "SizeWatcher.h"

std::span<Base::ClassRegistry::ClassEntry const> batteryHUDClasses()
{
    static Base::ClassRegistry::ClassEntry const classes[] = {
        &ChargeBar::staticClassInfo,
        &ChargeHistoryView::staticClassInfo,
        &SizeWatcher::staticClassInfo,
        &BatteryHUDController::staticClassInfo,
    };
    return classes;
}
