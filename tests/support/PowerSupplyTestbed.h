#pragma once

#include <cstdlib>
#include <glib.h>
#include <gtest/gtest.h>
#include <string>
#include <umockdev.h>
#include <utility>
#include <vector>

// A fresh umockdev testbed per test: the power supplies a test adds appear
// under /sys/class/power_supply for this process (which runs under
// umockdev-wrapper), and uevent() sends the kernel's event for one of them.
class PowerSupplyTestbed : public ::testing::Test {
protected:
    using Attributes = std::vector<std::pair<std::string, std::string>>;

    void SetUp() override
    {
        ::unsetenv("QUORVEL_ROOT");
        testbed = umockdev_testbed_new();
        // Without the preload library we would read the real /sys.
        ASSERT_TRUE(umockdev_in_mock_environment()) << "run the tests under umockdev-wrapper";
    }
    void TearDown() override { g_object_unref(testbed); }

    // For tables of cases: each case starts from an empty testbed.
    void replaceTestbed()
    {
        g_object_unref(testbed);
        testbed = umockdev_testbed_new();
    }

    // Returns the device's sysfs path, which the other calls take.
    std::string addSupply(std::string const& name, Attributes const& attributes)
    {
        return addDevice("power_supply", name, attributes);
    }

    // A device of any subsystem, under the device at `parent` when one is
    // given (so that its name may repeat a supply's).
    std::string addDevice(std::string const& subsystem, std::string const& name, Attributes const& attributes,
        std::string const& parent = {})
    {
        std::vector<gchar*> list;
        for (auto const& [attribute, value] : attributes) {
            list.push_back(const_cast<gchar*>(attribute.c_str()));
            list.push_back(const_cast<gchar*>(value.c_str()));
        }
        list.push_back(nullptr);
        gchar* properties[] = { nullptr };
        gchar* path = umockdev_testbed_add_devicev(testbed, subsystem.c_str(), name.c_str(),
            parent.empty() ? nullptr : parent.c_str(), list.data(), properties);
        std::string result = path ? path : "";
        g_free(path);
        return result;
    }

    void set(std::string const& path, Attributes const& attributes)
    {
        for (auto const& [attribute, value] : attributes)
            umockdev_testbed_set_attribute(testbed, path.c_str(), attribute.c_str(), value.c_str());
    }

    void uevent(std::string const& path, char const* action = "change")
    {
        umockdev_testbed_uevent(testbed, path.c_str(), action);
    }

    static Attributes mains(bool online) { return { { "type", "Mains" }, { "online", online ? "1" : "0" } }; }

    // 20 of 60 Wh at 12 V, drawing 10 W.
    static Attributes energyBattery(std::string status = "Discharging")
    {
        return { { "type", "Battery" }, { "status", status }, { "present", "1" },
            { "energy_now", "20000000" }, { "energy_full", "60000000" }, { "power_now", "10000000" },
            { "voltage_now", "12000000" }, { "cycle_count", "42" } };
    }

    // 3000 of 4000 mAh at 11.4 V, drawing 1.5 A; the driver's own
    // percentage (76) differs from the computed one (75).
    static Attributes chargeBattery(std::string status = "Discharging")
    {
        return { { "type", "Battery" }, { "status", status }, { "present", "1" }, { "charge_now", "3000000" },
            { "charge_full", "4000000" }, { "current_now", "1500000" }, { "voltage_now", "11400000" },
            { "capacity", "76" }, { "cycle_count", "7" } };
    }

    UMockdevTestbed* testbed { nullptr };
};
