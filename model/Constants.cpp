/*
 * Gives the values of the constants that Constants.h declares, one definition for the whole
 * program. The include is needed for linkage as well as for the names: a const object at namespace
 * scope is private to its source file unless an earlier extern declaration is in sight. The views
 * point at string literals, which live as long as the program, so nothing owns or frees the text.
 * Their initializers are constant expressions, so other static initializers can use them whatever
 * the order of start-up.
 */
#include "Constants.h"

namespace Model {

std::string_view const QVLEventType = "QVLEventType";
std::string_view const QVLSleepEventType = "QVLSleepEventType";
std::string_view const QVLWakeUpEventType = "QVLWakeUpEventType";
std::string_view const QVLBatteryEventType = "QVLBatteryEventType";

std::string_view const kQVLFlagsKey = "Flags";
std::string_view const kQVLTimeToFullKey = "Time to Full Charge";
std::string_view const kQVLTimeToEmptyKey = "Time to Empty";
std::string_view const kQVLChargingKey = "Is Charging";
// This text and the next are values found under kQVLPowerSourceStateKey, not keys.
std::string_view const kQVLPowerSourceBatteryValue = "Battery Power";
std::string_view const kQVLPowerSourceACValue = "AC Power";
std::string_view const kQVLPowerSourceStateKey = "Power Source State";
std::string_view const kQVLIsPresentKey = "Is Present";
std::string_view const kQVLVoltageKey = "Voltage";
std::string_view const kQVLAmperageKey = "Amperage";
std::string_view const kQVLAbsoluteMaxCapacityKey = "AbsoluteMaxCapacity";
// LocalBatteryManager looks this up in the smart battery's properties, so the text must match the
// spelling used there.
std::string_view const kQVLDesignCapacityKey = "DesignCapacity";
std::string_view const kQVLMaxCapacityKey = "Capacity";
// Not the same key as kQVLChargeKey: that text has a space and this one has none, so swapping them
// looks up another entry.
std::string_view const kQVLCapacityKey = "CurrentCapacity";
std::string_view const kQVLCycleCountKey = "Cycle Count";
std::string_view const kQVLChargeKey = "Current Capacity";

std::string_view const QVLBatteryManagerPropertiesChangedNotification = "BatteryManagerPropertiesChanged";
std::string_view const QVLBatteryPropertiesChangedNotification = "BatteryPropertiesChanged";
std::string_view const QVLDisplayStatusItemChangedNotification = "QVLDisplayStatusItemChanged";
std::string_view const QVLDisplayCustomIconChangedNotification = "QVLDisplayCustomIconChanged";
// LocalBatteryManager observes this to remake its poll timer, which reads the interval just once,
// when it is made.
std::string_view const QVLProbeIntervalChangedNotification = "QVLProbeIntervalChanged";
std::string_view const QVLAdvertiseServiceChangedNotification = "QVLAdvertiseServiceChanged";
std::string_view const QVLLookForSharedDataChangedNotification = "QVLLookForSharedDataChanged";
std::string_view const QVLShareOwnDataChangedNotification = "QVLShareOwnDataChanged";

std::string_view const QVLSharingPasswordKey = "QVLSharingPassword";
std::string_view const QVLAdvertiseServiceKey = "QVLAdvertiseService";
std::string_view const QVLShareWithPasswordKey = "QVLShareWithPassword";
std::string_view const QVLLookForSharedDataKey = "QVLLookForSharedData";
std::string_view const QVLShareOwnDataKey = "QVLShareOwnData";
std::string_view const QVLDebugModeKey = "QVLDebugMode";
// The text lacks the "Item" of the constant's name.
std::string_view const QVLStatusItemHideTimeWhenPossibleKey = "QVLStatusHideTimeWhenPossible";
std::string_view const QVLStatusItemModeKey = "QVLStatusItemMode";
std::string_view const QVLDisplayStatusItemKey = "QVLDisplayStatusItem";
std::string_view const QVLRetrieveDataKey = "QVLRetrieveData";
std::string_view const QVLSendOwnDataKey = "QVLSendOwnData";
std::string_view const QVLAlertModeKey = "QVLAlertUsing";
std::string_view const QVLDyingAlertLevelKey = "QVLDyingAlertLevel";
std::string_view const QVLLowAlertLevelKey = "QVLLowAlertLevel";
std::string_view const QVLPlaySoundsKey = "QVLPlaySounds";
std::string_view const QVLExportFolderKey = "QVLExportFolder";
std::string_view const LSUIElementKey = "LSUIElement";
std::string_view const QVLLastLocalBatteryIndexKey = "QVLLastLocalBatteryIndex";
std::string_view const QVLStartMonitoringAtLaunchKey = "QVLStartMonitoringAtLaunch";
std::string_view const QVLShowDesktopBatteryKey = "QVLShowDesktopBattery";
std::string_view const QVLHideDockIconKey = "QVLHideDockIcon";
std::string_view const QVLAutoSaveSessionsKey = "QVLAutoSaveSessions";
std::string_view const QVLSaveSessionOnQuitKey = "QVLSaveSessionOnQuit";
std::string_view const QVLDisplayCustomIconKey = "QVLDisplayCustomIcon";
// In seconds; at zero or below LocalBatteryManager makes no poll timer.
std::string_view const QVLProbeIntervalKey = "QVLProbeInterval";

std::string_view const QVLRemoteBatteryMonitoringServiceType = "_qvl-battd._tcp.";
int32_t const QVLRemoteBatteryMonitoringPort = 4153;

} // namespace Model
