#pragma once

#include <cstdint>
#include <memory>
#include <platform/base/CalendarDate.h>

// The manufacture date a smart battery reports, packed as
// day + month * 32 + (year - 1980) * 512, as a calendar date at midnight in
// the default time zone. The fields are not range-checked: the calendar
// carries them over, so month 0 is December of the year before and day 0 the
// last day of the month before.
std::shared_ptr<CalendarDate> dateWithBatteryManufactureDate(int32_t packed);
