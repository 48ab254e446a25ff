#include "BatteryDates.h"

using namespace Base;

namespace Model {

std::shared_ptr<CalendarDate> dateWithBatteryManufactureDate(int32_t packed)
{
    int day = packed & 31;
    int month = (packed >> 5) & 15;
    int year = (packed >> 9) + 1980;
    return CalendarDate::fromComponents(year, month, day, 0, 0, 0);
}

bool isUnknownBatteryManufactureDate(CalendarDate const& date)
{
    // Compared as the day it names in its own zone, so that a date read
    // back from a snapshot made in another zone is recognised too.
    std::string const day = "%Y-%m-%d";
    return date.descriptionWithCalendarFormat(day)
        == dateWithBatteryManufactureDate(0)->descriptionWithCalendarFormat(day);
}

} // namespace Model
