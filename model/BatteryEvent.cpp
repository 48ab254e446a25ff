/*
 * Turns a battery's details dictionary into single values, a sentence for people and a CSV line.
 * The readings come through BatteryValues, a template whose parameter says how a key is looked up:
 * a plain search for the accessors and a writer's first line, a search with the writer's probes
 * for its later lines. Both kinds share the same value rules and the same field order, and differ
 * only in how a key is found.
 */
#include "BatteryEvent.h"
#include "CSVWriter.h"
#include "Constants.h"
#include <cmath>
#include <limits>
#include <model/internal/BatteryValues.h>
#include <optional>
#include <platform/base/ClassRegistry.h>
#include <platform/base/Format.h>
#include <platform/base/Localization.h>
#include <platform/base/Number.h>
#include <platform/base/String.h>
#include <platform/base/archive/KeyedArchiver.h>
#include <platform/base/archive/KeyedUnarchiver.h>
#include <typeinfo>

using namespace Base;

namespace Model {

QUORVEL_DEFINE_CLASS(BatteryEvent, "BatteryEvent", Decoded)

namespace {

// Gives the untranslated word, which description() passes to localized() as the text to look up.
std::string_view word(bool value)
{
    return value ? "yes" : "no";
}

// ProbedSearch uses a key's number as its probe index, so a key added beyond the writer's supply
// has to stop the build here.
static_assert(size_t(BatteryKey::Count) <= CSVWriter::probeCount);

// Finds a value by searching the details.
struct Search {
    Dictionary const* details { nullptr };

    Object const* operator()(BatteryKey key) const
    {
        // An event may have no details; each lookup then yields null without touching a
        // dictionary.
        return details ? details->find(batteryKeyText(key)) : nullptr;
    }
};

// Finds a value through the probes a CSV writer keeps from line to line, a
// probe for each key.
struct ProbedSearch {
    Dictionary const* details { nullptr };
    // Held by reference, so the search must not outlive the writer; it is made for a single line.
    CSVWriter& writer;

    Object const* operator()(BatteryKey key) const
    {
        return details ? details->find(batteryKeyText(key), writer.probe(size_t(key))) : nullptr;
    }
};

BatteryValues<Search> searched(Dictionary const* details)
{
    // The result holds a bare pointer and is meant for immediate use, while the event still keeps
    // the dictionary alive.
    return { Search { details } };
}

// The fields after the date.
template<typename Find>
void appendCSVFields(CSVWriter& writer, std::string_view type, BatteryValues<Find> const& values)
{
    // The order of these calls is the column order, for first and later lines alike; a change here
    // moves the columns in both.
    writer.appendSeparator();
    writer.appendText(type);
    writer.appendIntegers({ values.charge(), values.voltage(), values.amperage(), values.capacity(),
        values.maxCapacity(), values.designCapacity(), values.cycleCount() });
    writer.appendSeparator();
    writer.appendWord(values.isPlugged());
    writer.appendSeparator();
    writer.appendWord(values.isCharging());
}

} // namespace

std::shared_ptr<BatteryEvent> BatteryEvent::batteryEventWithDetails(
    std::shared_ptr<Dictionary> details, int32_t index, std::shared_ptr<CalendarDate> time)
{
    return std::make_shared<BatteryEvent>(std::move(details), index, std::move(time));
}

BatteryEvent::BatteryEvent(
    std::shared_ptr<Dictionary> details, int32_t index, std::shared_ptr<CalendarDate> time)
    : m_details(std::move(details))
    , m_index(index)
{
    setDate(std::move(time));
}

BatteryEvent::BatteryEvent(KeyedUnarchiver& coder)
    : QVLEvent(coder)
    , m_details(coder.decodeObjectOfClassForKey<Dictionary>("details"))
{ }

std::string_view BatteryEvent::type() const
{
    return QVLBatteryEventType;
}

int32_t BatteryEvent::charge() const
{
    // Builds a new reader for each call, as the accessors below do, so a dictionary put in with
    // setDetails counts from the next call on.
    return searched(m_details.get()).charge();
}

int32_t BatteryEvent::capacity() const
{
    return searched(m_details.get()).capacity();
}

int32_t BatteryEvent::maxCapacity() const
{
    return searched(m_details.get()).maxCapacity();
}

int32_t BatteryEvent::designCapacity() const
{
    return searched(m_details.get()).designCapacity();
}

int32_t BatteryEvent::amperage() const
{
    return searched(m_details.get()).amperage();
}

int32_t BatteryEvent::voltage() const
{
    return searched(m_details.get()).voltage();
}

int32_t BatteryEvent::cycleCount() const
{
    return searched(m_details.get()).cycleCount();
}

bool BatteryEvent::isCharging() const
{
    return searched(m_details.get()).isCharging();
}

bool BatteryEvent::isPlugged() const
{
    return searched(m_details.get()).isPlugged();
}

bool BatteryEvent::isInstalled() const
{
    return searched(m_details.get()).isInstalled();
}

double BatteryEvent::timeToFullCharge() const
{
    return searched(m_details.get()).minutesFor(BatteryKey::TimeToFull);
}

double BatteryEvent::timeToEmpty() const
{
    return searched(m_details.get()).minutesFor(BatteryKey::TimeToEmpty);
}

std::string BatteryEvent::description() const
{
    auto plugged = localized(word(isPlugged()));
    auto charging = localized(word(isCharging()));
    return formatString(localized("Charge: %d%%, amperage: %d, plugged: %@, charging: %@"),
        { int64_t(charge()), int64_t(amperage()), std::string_view(plugged), std::string_view(charging) });
}

void BatteryEvent::encodeWithCoder(KeyedArchiver& coder) const
{
    QVLEvent::encodeWithCoder(coder);
    // The dictionary stands for all the readings: after decoding, the accessors work them out from
    // it again.
    coder.encodeObject(m_details.get(), "details");
}

void BatteryEvent::appendCSVLine(CSVWriter& writer) const
{
    // After the first line the writer's probes find the keys where the line
    // before found them.
    writer.appendDate(date().get());
    // A writer's first line has no earlier line to learn key positions from, so it takes the plain
    // search.
    if (writer.wroteLine())
        appendCSVFields(writer, type(), BatteryValues<ProbedSearch> { { m_details.get(), writer } });
    else
        appendCSVFields(writer, type(), searched(m_details.get()));
}

} // namespace Model
