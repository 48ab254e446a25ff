#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <platform/base/Dictionary.h>
#include <string>
#include <string_view>
#include <vector>

namespace HW {

// The machine's batteries and chargers, read from the kernel's power-supply
// class folder under the machine root (see MachineFacts::rootFolder()).
// Batteries are the supplies of type "Battery" that power the system (not
// those of scope "Device", which belong to mice, keyboards and the like),
// numbered in name order; chargers are the "Mains" and "USB" supplies.
//
// Everything is read afresh on each call and nothing is cached (but see
// ListingScope), so any thread may call in. The kernel's values are in micro-units (µAh, µWh, µA,
// µW, µV); we hand out milli-units. A value that is missing, unreadable,
// not a number, negative where it cannot be, or too large for 32 bits
// after conversion leaves its key out of the dictionary. A battery that
// disappears while being read gives whatever could be read before it went.
class PowerSources {
public:
    // Bits of the battery information's "Flags".
    static constexpr int32_t ChargerConnectedFlag = 1;
    static constexpr int32_t ChargingFlag = 2;
    static constexpr int32_t PresentFlag = 4;

    struct Supplies {
        // Sorted by name; a battery's index here is its index everywhere.
        std::vector<std::string> batteries;
        std::vector<std::string> chargers;
    };

    // While one lives, the calls of its thread share one listing of the
    // supplies and one look at the chargers, taken when first needed: a
    // command that reads every battery once reads the folder once, not once
    // per battery. Scopes nest; the innermost counts. Made and destroyed on
    // the same thread, in reverse order of making.
    class ListingScope {
    public:
        ListingScope();
        ~ListingScope();
        ListingScope(ListingScope const&) = delete;
        ListingScope& operator=(ListingScope const&) = delete;

    private:
        friend class PowerSources;
        ListingScope* m_outer { nullptr };
        bool m_listed { false };
        std::optional<Supplies> m_supplies;
        std::optional<bool> m_chargerConnected;
    };

    // Nothing when the power-supply folder is missing or unreadable.
    static std::optional<Supplies> listSupplies();

    // One dictionary per battery in index order ("Flags", "Current",
    // "Capacity", "DesignCapacity", "Amperage", "Voltage", "Cycle Count",
    // and the estimates "Time to Empty" and "Time to Full Charge" in
    // minutes, -1 when there is none); nothing when the
    // power-supply folder is missing or unreadable, an empty list when it
    // holds no battery.
    static std::optional<std::vector<std::shared_ptr<Base::Dictionary>>> copyBatteryInfo();
    // The information of battery n alone: nothing when the folder is
    // missing or unreadable, null when there is no such battery.
    static std::optional<std::shared_ptr<Base::Dictionary>> copyBatteryInfoAtIndex(int32_t index);
    // The information of one listed battery; never null.
    static std::shared_ptr<Base::Dictionary> copyBatteryInfo(std::string const& batteryName, Supplies const&);

    // The state of battery n as the store publishes it under
    // stateKeyForBattery(n); nothing when there is no such battery.
    static std::shared_ptr<Base::Dictionary> copyPowerSourceState(int32_t index);

    static std::string stateKeyForBattery(int32_t index);
    // The index in a key made by stateKeyForBattery(), else nothing.
    static std::optional<int32_t> batteryIndexForStateKey(std::string_view key);

    // Battery n's maker, model, serial number, packed manufacture date and
    // design capacity; nothing when there is no such battery.
    static std::shared_ptr<Base::Dictionary> copySmartBatteryProperties(int32_t index);

private:
    static std::optional<Supplies> readSupplies();
    static bool isChargerConnected(Supplies const&);
};

} // namespace HW
