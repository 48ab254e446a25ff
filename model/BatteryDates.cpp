#include "BatteryDates.h"

std::shared_ptr<CalendarDate> dateWithBatteryManufactureDate(int32_t packed)
{
    int day = packed & 31;
    int month = (packed >> 5) & 15;
    int year = (packed >> 9) + 1980;
    return CalendarDate::fromComponents(year, month, day, 0, 0, 0);
}
