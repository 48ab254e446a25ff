/*
 * Turns the kernel's power-supply attribute files into dictionaries that describe batteries and
 * chargers. Each public query first gets a listing of the supplies, picks a battery by its index
 * in that list, then reads that battery's files through SupplyFolder. BatteryReading gathers the
 * raw micro-unit values once and derives charge, rate, percentage and time estimates from them,
 * whether the driver counts in charge or in energy. Missing values travel as empty optionals down
 * to setInteger() and setText(), which then write no key. A thread-local chain of ListingScope
 * objects is the only shared state; it lets the calls of one thread reuse a listing and a charger
 * answer.
 */
#include "PowerSources.h"
#include "MachineFacts.h"
#include <cmath>
#include <limits>
#include <platform/base/FileManager.h>
#include <platform/base/Number.h>
#include <platform/base/String.h>
#include <platform/base/StringUtils.h>

using namespace Base;

namespace HW {

namespace {

// Used both to build and to recognise keys, so the two directions cannot drift apart.
constexpr std::string_view stateKeyPrefix = "State:/IOKit/PowerSources/InternalBattery-";

// Estimates beyond these come from a rate too small to mean anything (a
// battery at rest, or a driver that reports nonsense).
constexpr double longestTimeToEmptyInHours = 240;
constexpr double longestTimeToFullInHours = 20;

// No separator is added after the root because rootFolder() ends in "/". The root is looked up on
// each call, so a changed root takes effect with the next path built.
std::string supplyFolder()
{
    return MachineFacts::rootFolder() + "sys/class/power_supply";
}

// A value outside the 32-bit range becomes nothing instead of being cut down to a wrong but
// plausible number.
std::optional<int32_t> toInt32(std::optional<int64_t> value)
{
    if (!value || *value < std::numeric_limits<int32_t>::min()
        || *value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return int32_t(*value);
}

// Zero passes here, unlike in positive(): an empty battery's charge of 0 is a real reading.
std::optional<int64_t> nonNegative(std::optional<int64_t> value)
{
    return value && *value >= 0 ? value : std::nullopt;
}

std::optional<int64_t> positive(std::optional<int64_t> value)
{
    return value && *value > 0 ? value : std::nullopt;
}

// A preferred value of zero counts as missing and gives way to the fallback. This matters for
// voltages, which end up as divisors.
std::optional<int64_t> firstPositive(std::optional<int64_t> preferred, std::optional<int64_t> fallback)
{
    return positive(preferred) ? preferred : positive(fallback);
}

// A sysfs attribute holds at most a page; a larger file is not one.
constexpr uint64_t maximumAttributeSize = 64 * 1024;

// One supply's attribute files, read as they are when asked.
class SupplyFolder {
public:
    // The full path is fixed at construction, so one object keeps reading the same folder even if
    // the root changes later.
    explicit SupplyFolder(std::string const& name)
        : m_path(supplyFolder() + "/" + name)
    { }

    bool exists() const { return FileManager::isDirectoryAtPath(m_path); }

    // A file that is missing, unreadable or holds nothing but white space gives the same empty
    // result, so callers need only one check.
    std::optional<std::string> text(std::string const& attribute) const
    {
        auto bytes = FileManager::contentsAtPath(m_path + "/" + attribute, maximumAttributeSize);
        if (!bytes)
            return std::nullopt;
        auto text = trimmed({ reinterpret_cast<char const*>(bytes->data()), bytes->size() });
        if (text.empty())
            return std::nullopt;
        return std::string(text);
    }

    // Text that does not parse as a whole number is treated like a missing file.
    std::optional<int64_t> integer(std::string const& attribute) const
    {
        auto value = text(attribute);
        return value ? parseWholeNumber<int64_t>(*value) : std::nullopt;
    }

private:
    std::string m_path;
};

// µWh through µV is Ah, so a thousand times that is mAh; µW through µV
// gives mA the same way.
std::optional<int64_t> milliFromEnergyUnits(std::optional<int64_t> micro, std::optional<int64_t> microvolts)
{
    // The voltage check prevents a division by zero, and the upper limit keeps the multiplication
    // by 1000 from overflowing. There is no lower limit because callers pass non-negative amounts.
    // Example: 50,000,000 µWh at 11,100,000 µV gives 50,000,000,000 / 11,100,000 = 4504 mAh, the
    // fraction being dropped.
    if (!micro || !microvolts || *microvolts <= 0 || *micro > std::numeric_limits<int64_t>::max() / 1000)
        return std::nullopt;
    return *micro * 1000 / *microvolts;
}

std::optional<int64_t> milliFromMicro(std::optional<int64_t> micro)
{
    // Integer division cuts towards zero, so 1999 becomes 1 and -1999 becomes -1.
    return micro ? std::optional(*micro / 1000) : std::nullopt;
}

// What BatteryReading::milliampHoursDesign() gives, from the files it needs
// alone.
std::optional<int64_t> milliampHoursDesign(SupplyFolder const& folder)
{
    // A design charge of 0 still counts as stated and ends the search; only a missing or negative
    // one leads on to the energy file.
    if (auto charge = nonNegative(folder.integer("charge_full_design")))
        return milliFromMicro(charge);
    auto energy = nonNegative(folder.integer("energy_full_design"));
    if (!energy)
        return std::nullopt;
    // The same order of preference as BatteryReading::capacityVoltage(), so that both ways of
    // asking for the design capacity agree.
    auto voltage = firstPositive(
        nonNegative(folder.integer("voltage_min_design")), nonNegative(folder.integer("voltage_now")));
    return milliFromEnergyUnits(energy, voltage);
}

// A battery's attribute files, each read once. Micro-units as the kernel
// gives them; values that cannot be negative are already filtered.
struct BatteryReading {
    // The files are read one after another, so the values may come from slightly different
    // moments. After construction nothing is read again, and the methods below all work on the
    // same set of numbers.
    explicit BatteryReading(std::string const& name)
    {
        SupplyFolder folder(name);
        status = folder.text("status");
        present = folder.integer("present");
        chargeNow = nonNegative(folder.integer("charge_now"));
        chargeFull = nonNegative(folder.integer("charge_full"));
        chargeFullDesign = nonNegative(folder.integer("charge_full_design"));
        energyNow = nonNegative(folder.integer("energy_now"));
        energyFull = nonNegative(folder.integer("energy_full"));
        energyFullDesign = nonNegative(folder.integer("energy_full_design"));
        // Signed on some drivers, unsigned on most; isCharging() and
        // isDischarging() give the direction.
        currentNow = folder.integer("current_now");
        powerNow = folder.integer("power_now");
        voltageNow = nonNegative(folder.integer("voltage_now"));
        voltageMinDesign = nonNegative(folder.integer("voltage_min_design"));
        cycleCount = positive(folder.integer("cycle_count"));
        capacity = nonNegative(folder.integer("capacity"));
        timeToEmptyNow = positive(folder.integer("time_to_empty_now"));
        timeToFullNow = positive(folder.integer("time_to_full_now"));
        // Checked last: a battery taken away while we read is no longer present.
        folderExists = folder.exists();
    }

    // A missing status compares unequal to any text, so a battery without one is neither charging
    // nor discharging. The same holds for other states such as "Full".
    bool isCharging() const { return status == "Charging"; }
    bool isDischarging() const { return status == "Discharging"; }
    // The driver's own "present" file decides when it can be read, and any value but 1 means
    // absent. The folder's existence counts only without that file.
    bool isPresent() const { return present ? *present == 1 : folderExists; }
    // Together with folderExists this tells a battery that vanished before anything was read from
    // one that merely reports little. A new field that is read from a file belongs in this test
    // too.
    bool isEmpty() const
    {
        return !status && !present && !chargeNow && !chargeFull && !chargeFullDesign && !energyNow
            && !energyFull && !energyFullDesign && !currentNow && !powerNow && !voltageNow
            && !voltageMinDesign && !cycleCount && !capacity && !timeToEmptyNow && !timeToFullNow;
    }

    // Rates describe this moment, so the present voltage comes first here, the reverse of
    // capacityVoltage().
    std::optional<int64_t> conversionVoltage() const { return firstPositive(voltageNow, voltageMinDesign); }
    // Capacities go through the design voltage where there is one, as the
    // design capacity does, so that full over design is the battery's health
    // and not the voltage of the moment.
    std::optional<int64_t> capacityVoltage() const { return firstPositive(voltageMinDesign, voltageNow); }

    // The charge file wins whenever it was read, even at 0. Otherwise the energy is converted,
    // which gives nothing when neither voltage is positive.
    std::optional<int64_t> milliampHoursNow() const
    {
        return chargeNow ? milliFromMicro(chargeNow) : milliFromEnergyUnits(energyNow, capacityVoltage());
    }
    std::optional<int64_t> milliampHoursFull() const
    {
        return chargeFull ? milliFromMicro(chargeFull) : milliFromEnergyUnits(energyFull, capacityVoltage());
    }
    std::optional<int64_t> milliampHoursDesign() const
    {
        return chargeFullDesign ? milliFromMicro(chargeFullDesign)
                                : milliFromEnergyUnits(energyFullDesign, capacityVoltage());
    }

    // Negative means current flowing out. The status overrides the driver's sign: a reading of
    // 1,500,000 µA gives -1500 while discharging and 1500 while charging. In other states a value
    // from current_now keeps the driver's sign, while one derived from power_now is positive,
    // since its sign was dropped before conversion.
    std::optional<int64_t> signedMilliamps() const
    {
        std::optional<int64_t> milliamps;
        // The smallest 64-bit integer has no positive counterpart, so it is excluded before
        // std::abs(). The current needs no such test because it has already been divided by 1000
        // when its magnitude is taken.
        if (currentNow)
            milliamps = milliFromMicro(currentNow);
        else if (powerNow && *powerNow != std::numeric_limits<int64_t>::min())
            milliamps = milliFromEnergyUnits(std::abs(*powerNow), conversionVoltage());
        if (!milliamps)
            return std::nullopt;
        if (isDischarging())
            return -std::abs(*milliamps);
        if (isCharging())
            return std::abs(*milliamps);
        return milliamps;
    }

    std::optional<int64_t> percentCharged() const
    {
        // Some batteries report more than their full capacity; the cap keeps the result within the
        // scale of 100 that copyPowerSourceState() publishes.
        if (capacity)
            return std::min<int64_t>(*capacity, 100);
        // Doubles keep the multiplication by 100 from overflowing. Both numbers must come from the
        // same pair, charge or energy, for the ratio to mean anything. Example: 3,000,000 of
        // 4,500,000 µAh is 66.7, rounded to 67.
        double now = 0;
        double full = 0;
        if (chargeNow && chargeFull) {
            now = double(*chargeNow);
            full = double(*chargeFull);
        } else if (energyNow && energyFull) {
            now = double(*energyNow);
            full = double(*energyFull);
        }
        // Catches both a full capacity of zero and the case where neither pair was complete, in
        // which full keeps its initial 0.
        if (full <= 0)
            return std::nullopt;
        return std::min<int64_t>(std::llround(now * 100 / full), 100);
    }

    // Energy in Wh and power in W, converted through the voltage where the
    // driver counts in charge and current.
    std::optional<double> wattHours(std::optional<int64_t> energy, std::optional<int64_t> charge) const
    {
        if (energy)
            return double(*energy) / 1e6;
        // Each division by 1e6 removes one micro prefix: 4,000,000 µAh at 12,000,000 µV is 4 Ah
        // times 12 V, or 48 Wh.
        if (charge && conversionVoltage())
            return double(*charge) / 1e6 * double(*conversionVoltage()) / 1e6;
        return std::nullopt;
    }
    std::optional<double> watts() const
    {
        // Only the magnitude matters, as the callers have already settled the direction from the
        // status. Converting to double before taking it avoids integer overflow.
        if (powerNow)
            return std::abs(double(*powerNow)) / 1e6;
        if (currentNow && conversionVoltage())
            return std::abs(double(*currentNow)) / 1e6 * double(*conversionVoltage()) / 1e6;
        return std::nullopt;
    }

    // Hours at the present rate, when charge and current (or energy and
    // power) go together; the voltage bridges a driver that mixes them.
    std::optional<double> hoursAtPresentRate(
        std::optional<int64_t> energy, std::optional<int64_t> charge) const
    {
        // Matching micro-units cancel out, so µAh over µA is hours directly and no voltage is
        // involved. A rate of zero is passed over to avoid dividing by it.
        if (charge && currentNow && *currentNow != 0)
            return double(*charge) / std::abs(double(*currentNow));
        if (energy && powerNow && *powerNow != 0)
            return double(*energy) / std::abs(double(*powerNow));
        // Reached when the units do not match, for example with energy and current only:
        // 40,000,000 µWh is 40 Wh, 2,000,000 µA at 10 V is 20 W, and the result is 2 hours.
        auto wattHours = this->wattHours(energy, charge);
        auto watts = this->watts();
        if (!wattHours || !watts || *watts <= 0)
            return std::nullopt;
        return *wattHours / *watts;
    }

    // The driver's own estimate is preferred and is not held to the limit in hours; that applies
    // only to the computed one. -1 stands for no estimate.
    int64_t minutesToEmpty() const
    {
        if (!isDischarging())
            return -1;
        if (timeToEmptyNow)
            return minutesFromSeconds(*timeToEmptyNow);
        auto hours = hoursAtPresentRate(energyNow, chargeNow);
        return minutesFromHours(hours, longestTimeToEmptyInHours);
    }

    int64_t minutesToFull() const
    {
        if (!isCharging())
            return -1;
        if (timeToFullNow)
            return minutesFromSeconds(*timeToFullNow);
        // The gap is kept in both units so that hoursAtPresentRate() can choose the one that
        // matches the rate. It is held at zero because a driver may report more charge than the
        // full value.
        std::optional<int64_t> energyMissing;
        std::optional<int64_t> chargeMissing;
        if (energyNow && energyFull)
            energyMissing = std::max<int64_t>(*energyFull - *energyNow, 0);
        if (chargeNow && chargeFull)
            chargeMissing = std::max<int64_t>(*chargeFull - *chargeNow, 0);
        return minutesFromHours(hoursAtPresentRate(energyMissing, chargeMissing), longestTimeToFullInHours);
    }

    static int64_t minutesFromSeconds(int64_t seconds)
    {
        // Rounds to the nearest minute without adding to the seconds, which could overflow: 89
        // seconds give 1 and 90 give 2. Too many minutes for 32 bits become -1, so that
        // setInteger() still writes the key.
        int64_t minutes = seconds / 60 + (seconds % 60 >= 30 ? 1 : 0);
        return minutes <= std::numeric_limits<int32_t>::max() ? minutes : -1;
    }
    static int64_t minutesFromHours(std::optional<double> hours, double longest)
    {
        // The finiteness test is needed for NaN, which would slip through both comparisons. An
        // accepted value is at most 240 hours, or 14,400 minutes.
        if (!hours || !std::isfinite(*hours) || *hours < 0 || *hours > longest)
            return -1;
        return std::llround(*hours * 60);
    }

    // In all these optionals, empty means that the file gave no usable value, including numbers
    // the constructor filtered out by sign.
    std::optional<std::string> status;
    std::optional<int64_t> present;
    std::optional<int64_t> chargeNow;
    std::optional<int64_t> chargeFull;
    std::optional<int64_t> chargeFullDesign;
    std::optional<int64_t> energyNow;
    std::optional<int64_t> energyFull;
    std::optional<int64_t> energyFullDesign;
    std::optional<int64_t> currentNow;
    std::optional<int64_t> powerNow;
    std::optional<int64_t> voltageNow;
    std::optional<int64_t> voltageMinDesign;
    std::optional<int64_t> cycleCount;
    std::optional<int64_t> capacity;
    // In seconds, unlike the computed estimates. Zero is filtered out, which makes the estimate
    // fall back to the present rate.
    std::optional<int64_t> timeToEmptyNow;
    std::optional<int64_t> timeToFullNow;
    bool folderExists { false };
};

// Machines whose firmware lists no charger still say so through the
// battery's status.
bool readChargerConnected(PowerSources::Supplies const& supplies)
{
    // Battery status is consulted only when no charger is listed at all. Once one is listed, its
    // "online" file decides, even if a battery claims to be charging.
    if (supplies.chargers.empty()) {
        for (auto const& battery : supplies.batteries) {
            auto status = SupplyFolder(battery).text("status");
            if (status == "Charging" || status == "Full")
                return true;
        }
        return false;
    }
    for (auto const& charger : supplies.chargers) {
        // One charger that is online is enough. A missing or unreadable value counts as not
        // connected.
        auto online = SupplyFolder(charger).integer("online");
        if (online && *online > 0)
            return true;
    }
    return false;
}

// Head of this thread's chain of scopes, linked through m_outer. Being thread-local, it needs no
// lock, and a scope on one thread does not affect another.
thread_local PowerSources::ListingScope* t_innermostScope = nullptr;

void setInteger(Dictionary& dictionary, std::string_view key, std::optional<int64_t> value)
{
    // The -1 of the time estimates passes through, so "no estimate" is written as a value while an
    // unknown quantity leaves no entry.
    if (auto value32 = toInt32(value))
        dictionary.setObject(Number::create(int64_t(*value32)), key);
}

void setText(Dictionary& dictionary, std::string_view key, std::optional<std::string> value)
{
    if (value)
        dictionary.setObject(String::create(std::move(*value)), key);
}

} // namespace

// A nested scope starts empty and does not take over what the outer one has already listed, so
// opening one forces a fresh look.
PowerSources::ListingScope::ListingScope()
    : m_outer(t_innermostScope)
{
    t_innermostScope = this;
}

PowerSources::ListingScope::~ListingScope()
{
    // Puts the outer scope back with whatever it had remembered. Scopes destroyed out of order
    // would leave the pointer aimed at a dead object.
    t_innermostScope = m_outer;
}

bool PowerSources::isChargerConnected(Supplies const& supplies)
{
    // The remembered answer does not depend on the argument: within a scope the first call decides
    // for all later ones, so callers should pass the supplies that listSupplies() gave them.
    auto* scope = t_innermostScope;
    if (scope && scope->m_chargerConnected)
        return *scope->m_chargerConnected;
    bool connected = readChargerConnected(supplies);
    if (scope)
        scope->m_chargerConnected = connected;
    return connected;
}

std::optional<PowerSources::Supplies> PowerSources::listSupplies()
{
    auto* scope = t_innermostScope;
    // m_listed is kept apart from m_supplies so that a failed listing is remembered as well.
    // Otherwise an empty m_supplies would look like one not yet taken, and the folder would be
    // tried again.
    if (scope && scope->m_listed)
        return scope->m_supplies;
    auto supplies = readSupplies();
    if (scope) {
        scope->m_listed = true;
        scope->m_supplies = supplies;
    }
    return supplies;
}

std::optional<PowerSources::Supplies> PowerSources::readSupplies()
{
    auto names = FileManager::contentsOfDirectoryAtPath(supplyFolder());
    if (!names)
        return std::nullopt;
    Supplies supplies;
    // Nothing is sorted here, so batteries are numbered in the order in which the directory
    // listing returns their names.
    for (auto const& name : *names) {
        SupplyFolder folder(name);
        auto type = folder.text("type");
        // A supply without a "scope" file is kept, as only an explicit "Device" rules it out.
        // Without a readable type it cannot be classed and is skipped.
        if (!type || folder.text("scope") == "Device")
            continue;
        // The prefix match also takes in longer type names that begin with "USB". Types that match
        // neither branch are left out of both lists.
        if (*type == "Battery")
            supplies.batteries.push_back(name);
        else if (*type == "Mains" || type->starts_with("USB"))
            supplies.chargers.push_back(name);
    }
    return supplies;
}

std::optional<std::vector<std::shared_ptr<Dictionary>>> PowerSources::copyBatteryInfo()
{
    auto supplies = listSupplies();
    if (!supplies)
        return std::nullopt;
    std::vector<std::shared_ptr<Dictionary>> batteries;
    batteries.reserve(supplies->batteries.size());
    // All batteries are read against the same listing, but without a ListingScope the charger
    // files are looked at again for each one.
    for (auto const& name : supplies->batteries)
        batteries.push_back(copyBatteryInfo(name, *supplies));
    return batteries;
}

std::optional<std::shared_ptr<Dictionary>> PowerSources::copyBatteryInfoAtIndex(int32_t index)
{
    auto supplies = listSupplies();
    if (!supplies)
        return std::nullopt;
    // The null pointer becomes a filled optional, which lets the caller tell "no such battery"
    // from "no listing". The sign is tested first because a negative index would turn into a huge
    // unsigned number.
    if (index < 0 || size_t(index) >= supplies->batteries.size())
        return nullptr;
    return copyBatteryInfo(supplies->batteries[size_t(index)], *supplies);
}

std::shared_ptr<Dictionary> PowerSources::copyBatteryInfo(
    std::string const& batteryName, Supplies const& supplies)
{
    auto info = Dictionary::create();
    BatteryReading battery(batteryName);
    // Gives an empty dictionary, without even "Flags", for a battery that vanished before any
    // value was read. If some values were caught in time, they are still reported.
    if (!battery.folderExists && battery.isEmpty())
        return info;
    // The bits are independent: a present battery charging from a connected charger gives 1 + 2 +
    // 4 = 7, and one running the machine alone gives 4.
    int32_t flags = 0;
    if (isChargerConnected(supplies))
        flags |= ChargerConnectedFlag;
    if (battery.isCharging())
        flags |= ChargingFlag;
    if (battery.isPresent())
        flags |= PresentFlag;
    info->setObject(Number::create(flags), "Flags");
    setInteger(*info, "Current", battery.milliampHoursNow());
    setInteger(*info, "Capacity", battery.milliampHoursFull());
    setInteger(*info, "DesignCapacity", battery.milliampHoursDesign());
    setInteger(*info, "Amperage", battery.signedMilliamps());
    setInteger(*info, "Voltage", milliFromMicro(battery.voltageNow));
    setInteger(*info, "Cycle Count", battery.cycleCount);
    // The power source's estimates stand in every reading, not only in those
    // that follow a change.
    setInteger(*info, "Time to Empty", battery.minutesToEmpty());
    setInteger(*info, "Time to Full Charge", battery.minutesToFull());
    return info;
}

// Unlike copyBatteryInfo(), this makes no exception for a battery that vanished after the listing:
// the state is still returned, with whatever could be read.
std::shared_ptr<Dictionary> PowerSources::copyPowerSourceState(int32_t index)
{
    auto supplies = listSupplies();
    if (!supplies || index < 0 || size_t(index) >= supplies->batteries.size())
        return nullptr;
    BatteryReading battery(supplies->batteries[size_t(index)]);
    auto state = Dictionary::create();
    state->setObject(String::create("InternalBattery-" + std::to_string(index)), "Name");
    state->setObject(String::create("InternalBattery"), "Type");
    state->setObject(String::create("Internal"), "Transport Type");
    state->setObject(
        String::create(isChargerConnected(*supplies) ? "AC Power" : "Battery Power"), "Power Source State");
    // A percentage rather than mAh, which is why "Max Capacity" below is a fixed 100. The key is
    // absent when no percentage can be worked out.
    setInteger(*state, "Current Capacity", battery.percentCharged());
    state->setObject(Number::create(100), "Max Capacity");
    state->setObject(Number::createBoolean(battery.isCharging()), "Is Charging");
    state->setObject(Number::createBoolean(battery.isPresent()), "Is Present");
    setInteger(*state, "Time to Empty", battery.minutesToEmpty());
    setInteger(*state, "Time to Full Charge", battery.minutesToFull());
    return state;
}

std::string PowerSources::stateKeyForBattery(int32_t index)
{
    return std::string(stateKeyPrefix) + std::to_string(index);
}

std::optional<int32_t> PowerSources::batteryIndexForStateKey(std::string_view key)
{
    if (!key.starts_with(stateKeyPrefix))
        return std::nullopt;
    // Comparing with the rebuilt key rejects other spellings of the same number: a key ending in
    // "-01" is refused because index 1 is spelled "-1". Whether a battery with that index exists
    // is not checked.
    auto index = parseWholeNumber<int32_t>(key.substr(stateKeyPrefix.size()));
    // Only the spelling stateKeyForBattery() makes: no sign, no leading zeros.
    if (!index || *index < 0 || stateKeyForBattery(*index) != key)
        return std::nullopt;
    return index;
}

std::shared_ptr<Dictionary> PowerSources::copySmartBatteryProperties(int32_t index)
{
    auto supplies = listSupplies();
    if (!supplies || index < 0 || size_t(index) >= supplies->batteries.size())
        return nullptr;
    auto const& name = supplies->batteries[size_t(index)];
    // Reads single files instead of building a whole BatteryReading, since hardly any of its
    // values are needed here.
    SupplyFolder battery(name);
    auto properties = Dictionary::create();
    setText(*properties, "Manufacturer", battery.text("manufacturer"));
    setText(*properties, "DeviceName", battery.text("model_name"));
    setText(*properties, "Serial", battery.text("serial_number"));

    // Packed as the batteries' own data sheets do: bits 0-4 the day, 5-8 the
    // month, 9-15 the years since 1980.
    auto year = battery.integer("manufacture_year");
    auto month = battery.integer("manufacture_month");
    auto day = battery.integer("manufacture_day");
    // The ranges keep each part inside its bits; the day is not checked against the length of its
    // month. Multiplying by 32 and 512 shifts by 5 and 9 bits, so 9 June 2015 becomes 9 + 6 * 32 +
    // 35 * 512 = 18121. If any part is missing or out of range, the whole date is left out.
    if (year && month && day && *year >= 1980 && *year < 1980 + 128 && *month >= 1 && *month <= 12
        && *day >= 1 && *day <= 31)
        setInteger(*properties, "ManufactureDate", *day + *month * 32 + (*year - 1980) * 512);

    setInteger(*properties, "DesignCapacity", milliampHoursDesign(battery));
    return properties;
}

} // namespace HW
