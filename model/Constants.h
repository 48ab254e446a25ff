#pragma once

#include <cstdint>
#include <string_view>

namespace Model {

// The names shared by the battery model and the application built on it:
// event types, the keys and values of a battery's details dictionary,
// notification names, user-settings keys, and the remote-monitoring service.
// Their texts are seen by other programs and by stored data, so they never
// change; some texts do not follow their constant's name.

// Event type names.
extern std::string_view const QVLEventType;
extern std::string_view const QVLSleepEventType;
extern std::string_view const QVLWakeUpEventType;
extern std::string_view const QVLBatteryEventType;

// Details-dictionary keys and values.
extern std::string_view const kQVLFlagsKey;
extern std::string_view const kQVLTimeToFullKey;
extern std::string_view const kQVLTimeToEmptyKey;
extern std::string_view const kQVLChargingKey;
extern std::string_view const kQVLPowerSourceBatteryValue;
extern std::string_view const kQVLPowerSourceACValue;
extern std::string_view const kQVLPowerSourceStateKey;
extern std::string_view const kQVLIsPresentKey;
extern std::string_view const kQVLVoltageKey;
extern std::string_view const kQVLAmperageKey;
extern std::string_view const kQVLAbsoluteMaxCapacityKey;
extern std::string_view const kQVLDesignCapacityKey;
extern std::string_view const kQVLMaxCapacityKey;
extern std::string_view const kQVLCapacityKey;
extern std::string_view const kQVLCycleCountKey;
extern std::string_view const kQVLChargeKey;

// Notification names.
extern std::string_view const QVLBatteryManagerPropertiesChangedNotification;
extern std::string_view const QVLBatteryPropertiesChangedNotification;
extern std::string_view const QVLDisplayStatusItemChangedNotification;
extern std::string_view const QVLDisplayCustomIconChangedNotification;
extern std::string_view const QVLProbeIntervalChangedNotification;
extern std::string_view const QVLAdvertiseServiceChangedNotification;
extern std::string_view const QVLLookForSharedDataChangedNotification;
extern std::string_view const QVLShareOwnDataChangedNotification;

// User-settings keys.
extern std::string_view const QVLSharingPasswordKey;
extern std::string_view const QVLAdvertiseServiceKey;
extern std::string_view const QVLShareWithPasswordKey;
extern std::string_view const QVLLookForSharedDataKey;
extern std::string_view const QVLShareOwnDataKey;
extern std::string_view const QVLDebugModeKey;
extern std::string_view const QVLStatusItemHideTimeWhenPossibleKey;
extern std::string_view const QVLStatusItemModeKey;
extern std::string_view const QVLDisplayStatusItemKey;
extern std::string_view const QVLRetrieveDataKey;
extern std::string_view const QVLSendOwnDataKey;
extern std::string_view const QVLAlertModeKey;
extern std::string_view const QVLDyingAlertLevelKey;
extern std::string_view const QVLLowAlertLevelKey;
extern std::string_view const QVLPlaySoundsKey;
extern std::string_view const QVLExportFolderKey;
extern std::string_view const LSUIElementKey;
extern std::string_view const QVLLastLocalBatteryIndexKey;
extern std::string_view const QVLStartMonitoringAtLaunchKey;
extern std::string_view const QVLShowDesktopBatteryKey;
extern std::string_view const QVLHideDockIconKey;
extern std::string_view const QVLAutoSaveSessionsKey;
extern std::string_view const QVLSaveSessionOnQuitKey;
extern std::string_view const QVLDisplayCustomIconKey;
extern std::string_view const QVLProbeIntervalKey;

// Remote battery monitoring.
extern std::string_view const QVLRemoteBatteryMonitoringServiceType;
extern int32_t const QVLRemoteBatteryMonitoringPort;

} // namespace Model
