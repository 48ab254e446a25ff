/*
 * Pairs a battery record with a date and an optional comment, compares such pairs and moves them
 * in and out of keyed archives. The shorter constructors delegate to the longest one, filling in
 * an empty record and the current date. Comparisons read capacity and cycle count through helpers
 * that count a missing battery as 0, so ordering and equality need no battery checks of their own.
 */
#include "BatterySnapshot.h"
#include <cmath>
#include <limits>
#include <platform/base/ClassRegistry.h>
#include <platform/base/archive/KeyedArchiver.h>
#include <platform/base/archive/KeyedUnarchiver.h>

using namespace Base;

namespace Model {

QUORVEL_DEFINE_CLASS(BatterySnapshot, "BatterySnapshot", Decoded)

namespace {

int32_t order(int64_t x, int64_t y)
{
    return x < y ? -1 : x > y ? 1 : 0;
}

// Whole seconds since the reference date, truncated toward zero; dates
// beyond 32 bits saturate, so far dates still sort in their order.
int64_t wholeSeconds(std::shared_ptr<CalendarDate> const& date)
{
    // A missing date counts as 0, just like the reference date itself, and so sorts after earlier
    // dates and before later ones.
    if (!date)
        return 0;
    // Fractions are dropped: 10.2 and 10.9 both give 10, and -0.5 and 0.5 both give 0, so such
    // dates compare as equal.
    double seconds = std::trunc(date->timeIntervalSinceReferenceDate());
    if (seconds >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (seconds <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int64_t(seconds);
}

int64_t maxCapacity(BatterySnapshot const& snapshot)
{
    return snapshot.battery() ? snapshot.battery()->maxCapacity() : 0;
}

int64_t cycleCount(BatterySnapshot const& snapshot)
{
    return snapshot.battery() ? snapshot.battery()->cycleCount() : 0;
}

} // namespace

std::shared_ptr<BatterySnapshot> BatterySnapshot::snapshot()
{
    return std::make_shared<BatterySnapshot>();
}

BatterySnapshot::BatterySnapshot()
    : BatterySnapshot(Battery::battery())
{ }

BatterySnapshot::BatterySnapshot(std::shared_ptr<Battery> battery)
    : BatterySnapshot(std::move(battery), CalendarDate::now())
{ }

BatterySnapshot::BatterySnapshot(std::shared_ptr<Battery> battery, std::shared_ptr<CalendarDate> date)
    : m_date(std::move(date))
    , m_battery(std::move(battery))
{ }

BatterySnapshot::BatterySnapshot(KeyedUnarchiver& coder)
    : m_battery(coder.decodeObjectOfClassForKey<Battery>("battery"))
{
    // A value of another kind is left out, and the archive no longer reads
    // whole: saving this snapshot would lose it.
    auto date = coder.decodeObjectForKey("date");
    m_date = CalendarDate::fromDateObject(date);
    // An absent date is accepted and leaves m_date null; only a value that was there but gave no
    // date is reported.
    if (date && !m_date)
        coder.failWithError(Error("the value for \"date\" is of the wrong kind"));
    m_comment = coder.decodeObjectOfClassForKey<String>("comment");
}

// Cycle count plays no part here, and a missing battery matches one whose maximum capacity is 0.
bool BatterySnapshot::isEqual(Object const& other) const
{
    auto const* snapshot = dynamic_cast<BatterySnapshot const*>(&other);
    if (!snapshot)
        return false;
    // Two missing values are equal, so that every snapshot equals itself.
    auto same = [](auto const& a, auto const& b) { return a && b ? a->isEqual(*b) : !a && !b; };
    return same(snapshot->m_date, m_date) && same(snapshot->m_comment, m_comment)
        && maxCapacity(*snapshot) == maxCapacity(*this);
}

std::string BatterySnapshot::description() const
{
    return "Battery: " + (m_battery ? m_battery->description() : std::string("(null)"))
        + "\nDate: " + (m_date ? m_date->description() : std::string("(null)"));
}

// The descending modes swap the operands: with maximum capacities 5000 and 4800, ascending gives 1
// and descending gives -1. Modes are matched as whole values, not as bits, so 3 falls to the
// default and gives 0.
int32_t BatterySnapshot::compareSnapshot(BatterySnapshot const& other, int32_t mode) const
{
    switch (mode) {
    case MaxCapacityAscending:
        return order(maxCapacity(*this), maxCapacity(other));
    case MaxCapacityDescending:
        return order(maxCapacity(other), maxCapacity(*this));
    case CycleCountAscending:
        return order(cycleCount(*this), cycleCount(other));
    case CycleCountDescending:
        return order(cycleCount(other), cycleCount(*this));
    case DateAscending:
        return order(wholeSeconds(m_date), wholeSeconds(other.m_date));
    case DateDescending:
        return order(wholeSeconds(other.m_date), wholeSeconds(m_date));
    default:
        return 0;
    }
}

void BatterySnapshot::encodeWithCoder(KeyedArchiver& coder) const
{
    // These keys must stay the ones the decoding constructor asks for, or stored snapshots lose
    // the field.
    coder.encodeObject(m_battery.get(), "battery");
    coder.encodeObject(m_date.get(), "date");
    coder.encodeObject(m_comment.get(), "comment");
}

} // namespace Model
