#pragma once

#include "tests/support/TemporaryFolder.h"
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A machine's files for QUORVEL_ROOT: a copy of one of the fixture machines
// of the hardware tests, with power supplies added as plain files the way
// the kernel shows them under sys/class/power_supply.
class MachineTree {
public:
    using Attributes = std::vector<std::pair<std::string, std::string>>;

    explicit MachineTree(std::string const& machine)
    {
        std::filesystem::copy(std::string(QUORVEL_MACHINES_DIR) + "/" + machine, m_folder.path(),
            std::filesystem::copy_options::recursive);
    }

    std::string const& path() const { return m_folder.path(); }

    void addSupply(std::string const& name, Attributes const& attributes) const
    {
        auto folder = m_folder.path() + "/sys/class/power_supply/" + name;
        std::filesystem::create_directories(folder);
        for (auto const& [attribute, value] : attributes)
            std::ofstream(folder + "/" + attribute) << value << '\n';
    }

    // A discharging battery with its maker, model, serial number and
    // manufacture date, so that it has an identifier of its own.
    static Attributes battery(std::string const& serial)
    {
        return { { "type", "Battery" }, { "status", "Discharging" }, { "present", "1" },
            { "charge_now", "3000000" }, { "charge_full", "4000000" }, { "current_now", "1500000" },
            { "voltage_now", "11400000" }, { "cycle_count", "7" }, { "manufacturer", "Cellworks" },
            { "model_name", "CW-40" }, { "serial_number", serial }, { "manufacture_year", "2019" },
            { "manufacture_month", "3" }, { "manufacture_day", "14" } };
    }
    static Attributes mains(bool online) { return { { "type", "Mains" }, { "online", online ? "1" : "0" } }; }

    // The usual machines of these tests: a laptop (or a PowerPC notebook)
    // with `batteries` batteries and a charger.
    static std::unique_ptr<MachineTree> laptop(int batteries, std::string const& machine = "intel-laptop")
    {
        auto tree = std::make_unique<MachineTree>(machine);
        tree->addSupply("AC", mains(false));
        for (int index = 0; index < batteries; ++index)
            tree->addSupply("BAT" + std::to_string(index), battery("SN" + std::to_string(100 + index)));
        return tree;
    }

private:
    TemporaryFolder m_folder;
};
