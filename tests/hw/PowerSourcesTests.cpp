/*
 * Checks how PowerSources turns the power supply entries of a mock device tree into battery
 * readings, power source states and smart battery facts. A test adds supplies with addSupply(),
 * may change their attributes with set(), and then reads again through the PowerSources calls; the
 * helpers integer() and text() pick single keys out of the result. Attributes go in as millionths
 * of a unit and come out as thousandths, so 1500000 becomes 1500, while times come out in minutes
 * with -1 for no estimate. Table tests call replaceTestbed() before adding the supplies of a row,
 * except where one battery is merely rewritten. The folder override travels through the
 * environment variable QUORVEL_ROOT, which is process-wide and has to be cleared again.
 */
#include "../support/PowerSupplyTestbed.h"
#include "tests/support/TemporaryFolder.h"
#include <cstdlib>
#include <optional>
#include <platform/base/FileManager.h>
#include <platform/base/Number.h>
#include <platform/base/String.h>
#include <platform/hw/PowerSources.h>

using namespace Base;
using namespace HW;

namespace {

// Yields nullopt for a null dictionary as well as for a missing key, so a check against a number
// fails in the test report instead of crashing on a null pointer.
std::optional<int64_t> integer(std::shared_ptr<Dictionary> const& dictionary, std::string_view key)
{
    auto number = dictionary ? dictionary->objectForKey<Number>(key) : nullptr;
    return number ? std::optional(number->longLongValue()) : std::nullopt;
}

// The counterpart of integer() for strings, with the same nullopt for a null dictionary or a
// missing key.
std::optional<std::string> text(std::shared_ptr<Dictionary> const& dictionary, std::string_view key)
{
    auto string = dictionary ? dictionary->objectForKey<String>(key) : nullptr;
    return string ? std::optional(string->text()) : std::nullopt;
}

// Fetches a fresh reading on each call, so it has to be called again after set(). ADD_FAILURE is
// used because the ASSERT macros return without a value and don't compile in a function that
// returns one. The test goes on after the failure with a null pointer, which integer() accepts but
// a direct find() does not.
std::shared_ptr<Dictionary> onlyBatteryInfo()
{
    auto batteries = PowerSources::copyBatteryInfo();
    if (!batteries || batteries->size() != 1) {
        ADD_FAILURE() << "expected exactly one battery";
        return nullptr;
    }
    return batteries->front();
}

using PowerSourcesTest = PowerSupplyTestbed;

} // namespace

// Follows one battery that reports energy and power through a discharging and then a charging
// reading. The division by the voltage drops the fraction: 20 Wh / 12 V is 1666.67 mAh and reads
// 1666, and 10 W / 12 V is 833.33 mA and reads 833.
TEST_F(PowerSourcesTest, EnergyUnitsAreConvertedThroughTheVoltage)
{
    auto ac = addSupply("AC", mains(false));
    auto battery = addSupply("BAT0", energyBattery());

    auto info = onlyBatteryInfo();
    // The mains supply is listed but offline, so neither the charger flag nor the charging flag
    // may appear beside the present flag.
    EXPECT_EQ(integer(info, "Flags"), PowerSources::PresentFlag);
    EXPECT_EQ(integer(info, "Current"), 1666) << "20 Wh at 12 V";
    EXPECT_EQ(integer(info, "Capacity"), 5000) << "60 Wh at 12 V";
    EXPECT_EQ(integer(info, "Amperage"), -833) << "10 W at 12 V, discharging";
    EXPECT_EQ(integer(info, "Voltage"), 12000);
    EXPECT_EQ(integer(info, "Cycle Count"), 42);
    EXPECT_EQ(integer(info, "Time to Empty"), 120) << "the estimates stand in every reading";
    EXPECT_EQ(integer(info, "Time to Full Charge"), -1);
    EXPECT_FALSE(info->find("DesignCapacity")) << "the driver reports no design capacity";

    auto state = PowerSources::copyPowerSourceState(0);
    ASSERT_TRUE(state);
    EXPECT_EQ(text(state, "Name"), "InternalBattery-0");
    EXPECT_EQ(text(state, "Power Source State"), "Battery Power");
    // The state gives the charge as a percentage of a maximum of 100, unlike the mAh of the
    // battery info: 20 of 60 Wh is 33.3 percent and reads 33.
    EXPECT_EQ(integer(state, "Current Capacity"), 33);
    EXPECT_EQ(integer(state, "Max Capacity"), 100);
    EXPECT_EQ(integer(state, "Is Charging"), 0);
    EXPECT_EQ(integer(state, "Is Present"), 1);
    EXPECT_EQ(integer(state, "Time to Empty"), 120) << "20 Wh at 10 W";
    EXPECT_EQ(integer(state, "Time to Full Charge"), -1);

    set(ac, { { "online", "1" } });
    set(battery, { { "status", "Charging" } });
    // Both dictionaries are fetched again after the mains and the status change; the new values
    // show that the second reading does not repeat the first.
    info = onlyBatteryInfo();
    EXPECT_EQ(integer(info, "Flags"),
        PowerSources::ChargerConnectedFlag | PowerSources::ChargingFlag | PowerSources::PresentFlag);
    EXPECT_EQ(integer(info, "Amperage"), 833);
    state = PowerSources::copyPowerSourceState(0);
    EXPECT_EQ(text(state, "Power Source State"), "AC Power");
    EXPECT_EQ(integer(state, "Is Charging"), 1);
    EXPECT_EQ(integer(state, "Time to Empty"), -1);
    // The estimate uses what is still missing, 60 - 20 = 40 Wh, and 40 Wh at 10 W take 4 hours or
    // 240 minutes.
    EXPECT_EQ(integer(state, "Time to Full Charge"), 240) << "40 Wh missing at 10 W";
}

// With charge and current reported directly, no voltage enters the sums: 3000 mAh at 1500 mA last
// 2 hours, the 120 minutes expected below.
TEST_F(PowerSourcesTest, ChargeUnitsAreReadDirectly)
{
    addSupply("BAT0", chargeBattery());

    auto info = onlyBatteryInfo();
    EXPECT_EQ(integer(info, "Current"), 3000);
    EXPECT_EQ(integer(info, "Capacity"), 4000);
    EXPECT_EQ(integer(info, "Amperage"), -1500);
    EXPECT_EQ(integer(info, "Voltage"), 11400);
    EXPECT_EQ(integer(info, "Cycle Count"), 7);

    auto state = PowerSources::copyPowerSourceState(0);
    // The charge alone would give 3000 / 4000 = 75 percent; the different value 76 is what tells
    // the driver's own figure from a computed one.
    EXPECT_EQ(integer(state, "Current Capacity"), 76) << "the driver's percentage wins";
    EXPECT_EQ(integer(state, "Time to Empty"), 120);
    // With one battery, index 0 is the only valid one; an index past the end and a negative one
    // both give null.
    EXPECT_EQ(PowerSources::copyPowerSourceState(1), nullptr);
    EXPECT_EQ(PowerSources::copyPowerSourceState(-1), nullptr);
}

// Drivers may report the current with either sign, so only its size is taken from current_now and
// the direction comes from the status. That is why -1500000 reads 1500 while charging, and 1500000
// reads -1500 while discharging.
TEST_F(PowerSourcesTest, AmperageSignFollowsTheStatus)
{
    struct Case {
        char const* status;
        char const* currentNow;
        int64_t amperage;
    };
    Case const cases[] = {
        { "Discharging", "1500000", -1500 },
        { "Discharging", "-1500000", -1500 },
        { "Charging", "1500000", 1500 },
        { "Charging", "-1500000", 1500 },
        { "Full", "0", 0 },
    };
    // One battery serves all rows, since each row overwrites both attributes that it depends on.
    auto battery = addSupply("BAT0", chargeBattery());
    for (auto const& each : cases) {
        SCOPED_TRACE(std::string(each.status) + " " + each.currentNow);
        set(battery, { { "status", each.status }, { "current_now", each.currentNow } });
        EXPECT_EQ(integer(onlyBatteryInfo(), "Amperage"), each.amperage);
    }
}

// Covers where the charger flag comes from. A listed mains supply decides by its online value,
// even against a status of Charging; with no mains listed, Charging or Full implies a charger and
// Discharging implies none. The power source state has to agree with that flag in each row.
TEST_F(PowerSourcesTest, ChargerAndPresenceFlags)
{
    struct Case {
        char const* what;
        bool withMains;
        // Has an effect only in rows where withMains is true.
        bool mainsOnline;
        char const* status;
        char const* present;
        int64_t flags;
        char const* powerSourceState;
    };
    int64_t const charger = PowerSources::ChargerConnectedFlag;
    int64_t const charging = PowerSources::ChargingFlag;
    int64_t const present = PowerSources::PresentFlag;
    Case const cases[] = {
        { "mains online, battery full", true, true, "Full", "1", charger | present, "AC Power" },
        { "mains offline", true, false, "Discharging", "1", present, "Battery Power" },
        { "mains offline wins over status", true, false, "Charging", "1", charging | present,
            "Battery Power" },
        { "no mains listed, charging", false, false, "Charging", "1", charger | charging | present,
            "AC Power" },
        { "no mains listed, full", false, false, "Full", "1", charger | present, "AC Power" },
        { "no mains listed, discharging", false, false, "Discharging", "1", present, "Battery Power" },
        { "battery taken out", true, true, "Unknown", "0", charger, "AC Power" },
        { "no present file", false, false, "Discharging", "", present, "Battery Power" },
    };
    for (auto const& each : cases) {
        SCOPED_TRACE(each.what);
        replaceTestbed();
        if (each.withMains)
            addSupply("AC", mains(each.mainsOnline));
        auto attributes = chargeBattery(each.status);
        // Any present entry of the sample battery is removed first, so that the row alone decides
        // whether the attribute exists and it can't be listed twice. A battery without the
        // attribute counts as present.
        std::erase_if(attributes, [](auto const& entry) { return entry.first == "present"; });
        if (*each.present)
            attributes.emplace_back("present", each.present);
        addSupply("BAT0", attributes);
        EXPECT_EQ(integer(onlyBatteryInfo(), "Flags"), each.flags);
        auto state = PowerSources::copyPowerSourceState(0);
        EXPECT_EQ(text(state, "Power Source State"), each.powerSourceState);
        // Ties the state to the flags: a battery taken out still has a state, with "Is Present" at
        // 0, rather than a null result.
        EXPECT_EQ(integer(state, "Is Present"), (each.flags & present) ? 1 : 0);
    }
}

TEST_F(PowerSourcesTest, BatteriesAreSortedByNameWithoutPeripherals)
{
    // BAT1 is added before BAT0, so the order of creation can't pass for the sorted order that
    // battery indexes rely on.
    addSupply("BAT1", chargeBattery());
    addSupply("BAT0", energyBattery());
    auto mouse = energyBattery();
    // The scope Device marks the battery of a peripheral; without this entry the mouse would be an
    // ordinary battery and the count below would be three.
    mouse.emplace_back("scope", "Device");
    addSupply("hidpp_battery_0", mouse);
    addSupply("AC", mains(true));
    // A supply of type USB belongs to the chargers even while it is offline.
    addSupply("ucsi-source-psy-USBC000:001", { { "type", "USB" }, { "online", "0" } });

    auto batteries = PowerSources::copyBatteryInfo();
    ASSERT_TRUE(batteries);
    ASSERT_EQ(batteries->size(), 2u);
    // The two sample batteries differ in voltage, 12000 for BAT0 and 11400 for BAT1, which
    // identifies them in readings that are told apart here by position.
    EXPECT_EQ(integer((*batteries)[0], "Voltage"), 12000);
    EXPECT_EQ(integer((*batteries)[1], "Voltage"), 11400);
    auto supplies = PowerSources::listSupplies();
    ASSERT_TRUE(supplies);
    EXPECT_EQ(supplies->batteries, (std::vector<std::string> { "BAT0", "BAT1" }));
    EXPECT_EQ(supplies->chargers, (std::vector<std::string> { "AC", "ucsi-source-psy-USBC000:001" }));
    EXPECT_EQ(integer(PowerSources::copyPowerSourceState(1), "Current Capacity"), 76);
    EXPECT_EQ(PowerSources::copyPowerSourceState(2), nullptr);
}

// One unusable attribute may cost its own key and nothing else: the other five keys and the power
// source state have to survive.
TEST_F(PowerSourcesTest, BadValuesLeaveTheirKeyOut)
{
    enum class Units { Charge, Energy };
    struct Case {
        Units units;
        char const* attribute;
        char const* value;
        // The one key of the six checked below that has to be absent in this row.
        char const* missingKey;
    };
    // The rows cover text, trailing letters, wrong signs and numbers beyond 64 bits. 9999999999999
    // does fit in 64 bits and is still refused, so parsing alone is not enough.
    // -9223372036854775808 has no positive counterpart in 64 bits, so its size can't be taken by
    // plain negation, and 9223372036854775807 leaves no room for scaling up before a division. Bad
    // voltages are tried with charge units only, because energy units need the voltage for the
    // other keys too.
    Case const cases[] = {
        { Units::Charge, "voltage_now", "", "Voltage" },
        { Units::Charge, "voltage_now", "abc", "Voltage" },
        { Units::Charge, "voltage_now", "12abc", "Voltage" },
        { Units::Charge, "voltage_now", "-11400000", "Voltage" },
        { Units::Charge, "voltage_now", "99999999999999999999", "Voltage" },
        { Units::Charge, "voltage_now", "9999999999999", "Voltage" },
        { Units::Charge, "charge_now", "-1", "Current" },
        { Units::Charge, "charge_full", "9999999999999", "Capacity" },
        { Units::Charge, "current_now", "abc", "Amperage" },
        { Units::Charge, "current_now", "-9223372036854775808", "Amperage" },
        { Units::Charge, "cycle_count", "0", "Cycle Count" },
        { Units::Charge, "cycle_count", "-3", "Cycle Count" },
        { Units::Charge, "cycle_count", "99999999999999999999", "Cycle Count" },
        { Units::Energy, "energy_now", "9223372036854775807", "Current" },
        { Units::Energy, "energy_full", "-60000000", "Capacity" },
        { Units::Energy, "power_now", "-9223372036854775808", "Amperage" },
    };
    for (auto const& each : cases) {
        SCOPED_TRACE(std::string(each.attribute) + " = \"" + each.value + "\"");
        replaceTestbed();
        auto attributes = each.units == Units::Charge ? chargeBattery() : energyBattery();
        for (auto& [attribute, value] : attributes) {
            if (attribute == each.attribute)
                value = each.value;
        }
        addSupply("BAT0", attributes);
        auto info = onlyBatteryInfo();
        // A fatal check, because the lines below dereference the pointer.
        ASSERT_TRUE(info);
        EXPECT_FALSE(info->find(each.missingKey));
        for (auto const* key : { "Flags", "Current", "Capacity", "Amperage", "Voltage", "Cycle Count" }) {
            if (std::string_view(key) != each.missingKey) {
                EXPECT_TRUE(info->find(key)) << key << " should stay";
            }
        }
        EXPECT_TRUE(PowerSources::copyPowerSourceState(0));
    }
}

// Energy can't become charge without a voltage, so a voltage of zero has to remove the three
// derived keys instead of leading to a division by zero.
TEST_F(PowerSourcesTest, EnergyWithoutAnyVoltageHasNoChargeFigures)
{
    auto battery = addSupply("BAT0", energyBattery());
    set(battery, { { "voltage_now", "0" } });
    auto info = onlyBatteryInfo();
    EXPECT_FALSE(info->find("Current"));
    EXPECT_FALSE(info->find("Capacity"));
    EXPECT_FALSE(info->find("Amperage"));

    set(battery, { { "voltage_min_design", "10000000" } });
    // Once a design voltage exists, it also stands in for the unusable present voltage in the
    // amperage: 10 W / 10 V is 1000 mA.
    info = onlyBatteryInfo();
    EXPECT_EQ(integer(info, "Current"), 2000) << "20 Wh at the design voltage of 10 V";
    EXPECT_EQ(integer(info, "Amperage"), -1000);
}

TEST_F(PowerSourcesTest, TimeEstimates)
{
    struct Case {
        char const* what;
        char const* status;
        // Laid over the sample battery after it is added; an empty list keeps the sample values,
        // 3000 of 4000 mAh at 1500 mA.
        PowerSupplyTestbed::Attributes attributes;
        int64_t timeToEmpty;
        int64_t timeToFull;
    };
    Case const cases[] = {
        { "computed while discharging", "Discharging", {}, 120, -1 },
        { "computed while charging", "Charging", {}, -1, 40 },
        { "the kernel's time to empty", "Discharging", { { "time_to_empty_now", "5400" } }, 90, -1 },
        { "the kernel's time to full", "Charging", { { "time_to_full_now", "1800" } }, -1, 30 },
        { "the kernel's time rounds to the minute", "Discharging", { { "time_to_empty_now", "5430" } }, 91,
            -1 },
        { "the kernel's garbage is ignored", "Discharging", { { "time_to_empty_now", "abc" } }, 120, -1 },
        { "the kernel's zero means unknown", "Discharging", { { "time_to_empty_now", "0" } }, 120, -1 },
        { "time to full is not asked while discharging", "Discharging", { { "time_to_full_now", "1800" } },
            120, -1 },
        { "energy drawn as current", "Discharging", { { "charge_now", "" }, { "energy_now", "22800000" } },
            80, -1 },
        { "no rate", "Discharging", { { "current_now", "0" } }, -1, -1 },
        { "no rate at all", "Discharging", { { "current_now", "" } }, -1, -1 },
        { "a rate too small to mean anything", "Discharging", { { "current_now", "1000" } }, -1, -1 },
        { "full", "Full", {}, -1, -1 },
        { "not charging", "Not charging", {}, -1, -1 },
    };
    for (auto const& each : cases) {
        SCOPED_TRACE(each.what);
        replaceTestbed();
        auto battery = addSupply("BAT0", chargeBattery(each.status));
        set(battery, each.attributes);
        // The state and the battery info both carry the estimates, and they have to agree.
        for (auto const& details : { PowerSources::copyPowerSourceState(0), onlyBatteryInfo() }) {
            EXPECT_EQ(integer(details, "Time to Empty"), each.timeToEmpty);
            EXPECT_EQ(integer(details, "Time to Full Charge"), each.timeToFull);
        }
    }
}

TEST_F(PowerSourcesTest, PercentageIsComputedWithoutTheDriversOwn)
{
    auto battery = addSupply("BAT0", chargeBattery());
    set(battery, { { "capacity", "" } });
    // Without a usable capacity attribute the percentage is computed: 3000 / 4000 is 75, not the
    // driver's 76.
    EXPECT_EQ(integer(PowerSources::copyPowerSourceState(0), "Current Capacity"), 75);
    set(battery, { { "charge_now", "4400000" } });
    // 4400 of 4000 mAh would be 110 percent; the result is capped at 100.
    EXPECT_EQ(integer(PowerSources::copyPowerSourceState(0), "Current Capacity"), 100);
    set(battery, { { "charge_full", "0" } });
    // A full charge of zero can't serve as a divisor, so the key is left out while the state
    // itself remains.
    EXPECT_FALSE(PowerSources::copyPowerSourceState(0)->find("Current Capacity"));
}

// The listing is taken before the device goes away and is then used to read it by name, which
// plays out a removal between the two steps. That reading is an empty dictionary, not null,
// whereas the calls that list afresh no longer find the battery at all.
TEST_F(PowerSourcesTest, BatteryVanishingWhileRead)
{
    addSupply("AC", mains(true));
    auto battery = addSupply("BAT0", chargeBattery());
    auto supplies = PowerSources::listSupplies();
    ASSERT_TRUE(supplies);
    ASSERT_EQ(supplies->batteries.size(), 1u);

    umockdev_testbed_remove_device(testbed, battery.c_str());
    auto info = PowerSources::copyBatteryInfo(supplies->batteries.front(), *supplies);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->count(), 0u);
    EXPECT_EQ(PowerSources::copyBatteryInfo()->size(), 0u);
    EXPECT_EQ(PowerSources::copyPowerSourceState(0), nullptr);
    EXPECT_EQ(PowerSources::copySmartBatteryProperties(0), nullptr);
}

TEST_F(PowerSourcesTest, WithoutBatteries)
{
    // The folder exists but lists no battery.
    gchar* sys = umockdev_testbed_get_sys_dir(testbed);
    // The path is copied into a string because umockdev hands over memory that g_free() releases
    // on the next line.
    std::string folder = std::string(sys) + "/class/power_supply";
    g_free(sys);
    // A fresh testbed has no such folder until a supply is added, and a missing folder would give
    // nullopt instead of the empty list wanted here.
    ASSERT_TRUE(FileManager::createDirectoryAtPath(folder, true));
    auto batteries = PowerSources::copyBatteryInfo();
    ASSERT_TRUE(batteries);
    EXPECT_TRUE(batteries->empty());
    addSupply("AC", mains(true));
    EXPECT_TRUE(PowerSources::copyBatteryInfo()->empty());
    EXPECT_EQ(PowerSources::copyPowerSourceState(0), nullptr);
    EXPECT_EQ(PowerSources::copySmartBatteryProperties(0), nullptr);
}

// Keeps the missing folder, reported as nullopt, apart from a folder without batteries, reported
// as an empty list. Calls that ask for a single battery give null in both situations.
TEST_F(PowerSourcesTest, WithoutThePowerSupplyFolder)
{
    EXPECT_EQ(PowerSources::copyBatteryInfo(), std::nullopt) << "a testbed without power supplies";

    TemporaryFolder root;
    ::setenv("QUORVEL_ROOT", root.path().c_str(), 1);
    // The battery exists in the testbed but not under the temporary root, so finding nothing shows
    // that QUORVEL_ROOT takes precedence. The checks up to unsetenv() are non-fatal on purpose of
    // order: an ASSERT would return early and leave the variable set for later tests.
    addSupply("BAT0", chargeBattery());
    EXPECT_EQ(PowerSources::copyBatteryInfo(), std::nullopt) << "a root without power supplies";
    EXPECT_EQ(PowerSources::listSupplies(), std::nullopt);
    EXPECT_EQ(PowerSources::copyPowerSourceState(0), nullptr);
    EXPECT_EQ(PowerSources::copySmartBatteryProperties(0), nullptr);
    ::unsetenv("QUORVEL_ROOT");
}

TEST_F(PowerSourcesTest, SmartBatteryPropertiesOfEachBattery)
{
    auto first = chargeBattery();
    first.insert(first.end(),
        { { "manufacturer", "Sample Cells" }, { "model_name", "Pack 42" }, { "serial_number", " 0815\n" },
            { "manufacture_year", "2021" }, { "manufacture_month", "3" }, { "manufacture_day", "14" },
            { "charge_full_design", "4400000" } });
    // Added first and with hardly any attributes, yet it gets index 1, since the facts use the
    // same order by name as the readings.
    addSupply("BAT1", { { "type", "Battery" }, { "manufacturer", "Second" } });
    auto battery = addSupply("BAT0", first);

    auto properties = PowerSources::copySmartBatteryProperties(0);
    ASSERT_TRUE(properties);
    EXPECT_EQ(text(properties, "Manufacturer"), "Sample Cells");
    EXPECT_EQ(text(properties, "DeviceName"), "Pack 42");
    // The surrounding blank and line break are trimmed, and the leading zero stays because the
    // serial is kept as text.
    EXPECT_EQ(text(properties, "Serial"), "0815");
    // The date is packed into one number: the day, plus the month times 32, plus the years since
    // 1980 times 512. For 14 March 2021 that is 14 + 96 + 20992 = 21102.
    EXPECT_EQ(integer(properties, "ManufactureDate"), 14 + 3 * 32 + 41 * 512);
    EXPECT_EQ(integer(properties, "DesignCapacity"), 4400);
    EXPECT_EQ(text(PowerSources::copySmartBatteryProperties(1), "Manufacturer"), "Second")
        << "each battery has facts of its own";
    EXPECT_EQ(PowerSources::copySmartBatteryProperties(2), nullptr);
    EXPECT_EQ(PowerSources::copySmartBatteryProperties(-1), nullptr);

    // Energy units go through the design voltage rather than today's.
    set(battery,
        { { "charge_full_design", "" }, { "energy_full_design", "50160000" },
            { "voltage_min_design", "11400000" }, { "voltage_now", "12000000" } });
    // 50.16 Wh / 11.4 V gives 4400 mAh; the present 12 V would give 4180, which is the fallback
    // checked next, once the design voltage is gone.
    EXPECT_EQ(integer(PowerSources::copySmartBatteryProperties(0), "DesignCapacity"), 4400);
    set(battery, { { "voltage_min_design", "" } });
    EXPECT_EQ(integer(PowerSources::copySmartBatteryProperties(0), "DesignCapacity"), 4180);

    set(battery, { { "manufacture_day", "" }, { "manufacturer", "" }, { "energy_full_design", "" } });
    properties = PowerSources::copySmartBatteryProperties(0);
    // The date needs all its parts, so a missing day drops the whole key even though year and
    // month are still there.
    EXPECT_FALSE(properties->find("ManufactureDate"));
    EXPECT_FALSE(properties->find("Manufacturer"));
    EXPECT_FALSE(properties->find("DesignCapacity"));
    EXPECT_EQ(text(properties, "DeviceName"), "Pack 42");

    set(battery, { { "manufacture_day", "14" }, { "manufacture_year", "1979" } });
    // A year before 1980 would make the year part negative, so the date is left out.
    EXPECT_FALSE(PowerSources::copySmartBatteryProperties(0)->find("ManufactureDate"));
}

// Needs no testbed, since both functions work on the key alone.
TEST(PowerSourcesKeys, StateKeysRoundTrip)
{
    EXPECT_EQ(PowerSources::stateKeyForBattery(0), "State:/IOKit/PowerSources/InternalBattery-0");
    EXPECT_EQ(PowerSources::stateKeyForBattery(12), "State:/IOKit/PowerSources/InternalBattery-12");
    EXPECT_EQ(PowerSources::batteryIndexForStateKey("State:/IOKit/PowerSources/InternalBattery-12"), 12);
    // Each index has exactly one accepted spelling: no leading zero, sign or trailing text, and
    // nothing out of range, as 99999999999 does not fit in 32 bits. The prefix has to match as a
    // whole.
    for (auto const* key : { "State:/IOKit/PowerSources/InternalBattery-",
             "State:/IOKit/PowerSources/InternalBattery-01", "State:/IOKit/PowerSources/InternalBattery--1",
             "State:/IOKit/PowerSources/InternalBattery-+1", "State:/IOKit/PowerSources/InternalBattery-1x",
             "State:/IOKit/PowerSources/InternalBattery-99999999999",
             "State:/IOKit/PowerSources/ExternalBattery-0", "Setup:/IOKit/PowerSources/InternalBattery-0" }) {
        EXPECT_EQ(PowerSources::batteryIndexForStateKey(key), std::nullopt) << key;
    }
}

TEST_F(PowerSourcesTest, CapacitiesUseTheDesignVoltageSoHealthIsTheEnergyRatio)
{
    auto attributes = energyBattery();
    attributes.insert(
        attributes.end(), { { "voltage_min_design", "10000000" }, { "energy_full_design", "80000000" } });
    addSupply("BAT0", attributes);
    auto info = onlyBatteryInfo();
    auto facts = PowerSources::copySmartBatteryProperties(0);
    EXPECT_EQ(integer(info, "Capacity"), 6000) << "60 Wh at 10 V, not at the 12 V of the moment";
    EXPECT_EQ(integer(info, "Current"), 2000);
    EXPECT_EQ(integer(facts, "DesignCapacity"), 8000);
    EXPECT_EQ(integer(info, "DesignCapacity"), 8000) << "readings carry the design capacity too";
    EXPECT_EQ(integer(info, "Amperage"), -833)
        << "the current of the moment goes through the voltage of the moment";
}
