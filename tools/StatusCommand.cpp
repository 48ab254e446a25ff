// quorvel status: one reading of every battery, then the machine.

#include "Command.h"
#include "FieldList.h"
#include "OneShotLog.h"
#include "SampleMachine.h"
#include "TextFormat.h"
#include <algorithm>
#include <model/BatteryDates.h>
#include <model/BatteryEvent.h>
#include <model/BatteryFigures.h>
#include <model/LocalBatteryManager.h>
#include <model/ZRSystemInformation.h>
#include <platform/base/Dictionary.h>
#include <platform/base/Number.h>
#include <platform/hw/MachineFacts.h>
#include <platform/hw/PowerSources.h>

using namespace Base;
using namespace HW;
using namespace Model;

namespace {

constexpr Option options[] = {
    { "root", Option::Value::Required, "DIR",
        "Read the machine from a copy of its files under DIR (as QUORVEL_ROOT does)." },
};

// A missing text and an empty one read the same to the user.
std::string orUnknown(std::shared_ptr<String> const& text)
{
    return text && !text->text().empty() ? text->text() : "unknown";
}

// Any negative value means that there is no reading, while 0 is a real one: -1 gives "not
// available" and 0 with " %" gives "0 %". Amperage is not passed through here, because its
// negative values carry meaning.
std::string reading(int64_t value, std::string_view unit)
{
    if (value < 0)
        return "not available";
    return std::to_string(value) + std::string(unit);
}

std::string yesNo(bool value)
{
    return value ? "yes" : "no";
}

// The manager's first reading: the event its constructor took.
std::shared_ptr<BatteryEvent> firstReading(LocalBatteryManager const& manager)
{
    auto const& sessions = manager.sessions();
    // The order of the tests matters: front() may only be called once the list is known not to be
    // empty.
    if (sessions.empty() || sessions.front()->events().empty())
        return nullptr;
    // The cast gives null when the first event is not a BatteryEvent, which batteryFields treats
    // like having no reading.
    return std::dynamic_pointer_cast<BatteryEvent>(sessions.front()->events().front());
}

// Combines two sources: the measured values come from the event of the manager's first reading,
// while design capacity, time estimates and identity come from the battery object.
FieldList batteryFields(int32_t index, int32_t count)
{
    LocalBatteryManager manager(index, LocalBatteryManager::Use::OneReading);
    // A reference to the manager's battery, so the manager has to live until the last field is
    // added.
    auto const& battery = *manager.battery();
    auto event = firstReading(manager);
    // Numbered as --index and the messages number them, from 0.
    FieldList fields(count > 1 ? "Battery " + std::to_string(index) : std::string("Battery"));
    // Without an event a single line replaces the measurements; the identity fields below are
    // shown in both cases.
    if (!event) {
        fields.add("Reading", "not available");
    } else {
        int64_t design = battery.designCapacity();
        fields.add("Charge", reading(event->charge(), " %"));
        fields.add("Capacity", reading(event->capacity(), " mAh"));
        fields.add("Maximum capacity", reading(event->maxCapacity(), " mAh"));
        // Not left to reading(), which would show a design capacity of 0 as "0 mAh" where it means
        // that none is known.
        fields.add("Design capacity", design > 0 ? std::to_string(design) + " mAh" : "not available");
        auto health = healthPercent(event->maxCapacity(), design);
        fields.add("Health", health ? std::to_string(*health) + " %" : "not available");
        fields.add("Cycle count", reading(event->cycleCount(), ""));
        fields.add("Voltage", reading(event->voltage(), " mV"));
        // Negative while the battery discharges.
        fields.add("Amperage",
            event->amperage() == -1 ? "not available" : std::to_string(event->amperage()) + " mA");
        fields.add("Plugged in", yesNo(event->isPlugged()));
        fields.add("Charging", yesNo(event->isCharging()));
        fields.add("Time to empty", timeEstimate(battery.timeToEmpty()));
        fields.add("Time to full charge", timeEstimate(battery.timeToFullCharge()));
    }
    fields.add("Manufacturer", orUnknown(battery.manufacturer()));
    fields.add("Device name", orUnknown(battery.deviceName()));
    fields.add("Serial number", orUnknown(battery.serial()));
    // A date can be present and still stand for "unknown", so both tests are needed before it is
    // formatted.
    auto const& made = battery.manufactureDate();
    fields.add("Manufacture date",
        made && !isUnknownBatteryManufactureDate(*made) ? made->descriptionWithCalendarFormat("%Y-%m-%d")
                                                        : std::string("unknown"));
    // This is the value that the sessions and snapshots commands take as --source.
    fields.add("Service identifier", manager.serviceUID());
    return fields;
}

// Gives an empty string when the profile has no such text, which lets callers test for empty()
// alone.
std::string profileText(Dictionary const& profile, std::string_view key)
{
    auto text = profile.objectForKey<String>(key);
    return text ? text->text() : std::string();
}

// Gives 0 when the profile has no such number, so a caller cannot tell a missing number from a
// stored 0.
int64_t profileNumber(Dictionary const& profile, std::string_view key)
{
    auto number = profile.objectForKey<Number>(key);
    return number ? number->longLongValue() : 0;
}

// Turns the profile's entries into fields, replacing its missing or special values with words for
// the reader.
FieldList machineFields()
{
    auto profile = ZRSystemInformation::miniSystemProfile();
    FieldList fields("Machine");
    auto name = profileText(*profile, "ComputerName");
    fields.add("Computer name", name.empty() ? "unknown" : name);
    auto machine = profileText(*profile, "MachineType");
    auto identifier = bareMachineType(machine);
    // Without a translation the human-readable name is the identifier itself.
    auto human = profileText(*profile, "HumanMachineType");
    // When both names are equal there is no readable one, and the identifier is shown without its
    // length character instead.
    fields.add("Model", human == machine ? identifier.value_or("unknown") : human);
    fields.add("Model identifier", identifier.value_or("unknown"));
    // A clock speed of 0 is left out: four processors read "4 at 2400 MHz" with a known speed and
    // "4" without.
    auto megahertz = profileNumber(*profile, "ProcessorClockSpeedInMHz");
    auto processors = std::to_string(profileNumber(*profile, "CountProcessors"));
    fields.add(
        "Processors", megahertz > 0 ? processors + " at " + std::to_string(megahertz) + " MHz" : processors);
    // The profile keeps the stored generation names ("G4", "Non-PowerPC");
    // people are shown the architecture, with the generation on PowerPC.
    auto type = HW::MachineFacts::processor().type;
    std::string architecture(HW::MachineFacts::architectureName(type));
    if (type == HW::MachineFacts::CPUTypePowerPC) {
        auto generation = profileText(*profile, "ProcessorType");
        // Only names such as "G4" are appended; "Non-PowerPC" or an empty text leaves the
        // architecture alone.
        if (generation.starts_with("G"))
            architecture += " " + generation;
    }
    fields.add("Processor type", architecture);
    auto serial = profileText(*profile, "ComputerSerialNumber");
    // The text "null" and an empty text are different answers: the first is shown as "none", the
    // second as "not readable".
    fields.add("Serial number", serial == "null" ? "none" : serial.empty() ? "not readable" : serial);
    auto system = profileText(*profile, "OperatingSystem");
    fields.add("Operating system", system.empty() ? "unknown" : system);
    auto version = profileText(*profile, "SystemVersion");
    fields.add("System version", version.empty() ? "unknown" : version);
    fields.add("Unique identifier", ZRSystemInformation::systemUniqueID());
    return fields;
}

int run(Arguments const& arguments)
{
    OneShotLog log;
    // Comes before the listing and the battery count, which both look at the machine.
    showSampleMachineWhenNoBattery("quorvel status", arguments.has("root"));
    // One look at the machine's supplies serves every battery.
    PowerSources::ListingScope listing;
    // The lists are all collected before any is written, because the label width they share is the
    // largest among them. This lines up the values of the batteries and the machine.
    std::vector<FieldList> lists;
    auto count = LocalBatteryManager::installedBatteries();
    for (int32_t index = 0; index < count; ++index)
        lists.push_back(batteryFields(index, count));
    // Added even when no battery was found, so there is always at least one list to write.
    lists.push_back(machineFields());
    size_t width = 0;
    for (auto const& list : lists)
        width = std::max(width, list.labelWidth());

    OutputBuffer output;
    if (count == 0)
        output << "No battery found on this machine.\n\n";
    for (size_t i = 0; i < lists.size(); ++i) {
        // A blank line goes between lists, not before the first; the message for no battery brings
        // its own.
        if (i > 0)
            output << '\n';
        lists[i].writeTo(output, width);
    }
    return finishOutput(output, "status");
}

} // namespace

Command const statusCommand {
    .name = "status",
    .synopsis = "",
    .summary = "Show every battery's present state and the machine",
    .description = "Takes one reading of every battery of this machine and shows its charge, capacities and\n"
                   "health (maximum capacity as a share of the design capacity), cycle count, voltage,\n"
                   "amperage (negative while discharging), power state, time estimates, identity and the\n"
                   "service identifier that names its folder in the store; then the machine's profile and\n"
                   "unique identifier.",
    .options = options,
    .operands = Command::Operands::None,
    .run = run,
};
