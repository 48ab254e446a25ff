#pragma once

#include <cstdint>
#include <memory>
#include <platform/base/CalendarDate.h>

namespace Model {

// The manufacture date a smart battery reports, packed as
// day + month * 32 + (year - 1980) * 512, as a calendar date at midnight in
// the default time zone. The fields are not range-checked: the calendar
// carries them over, so month 0 is December of the year before and day 0 the
// last day of the month before.
std::shared_ptr<Base::CalendarDate> dateWithBatteryManufactureDate(int32_t packed);

// Whether a manufacture date is the one a battery that reports none gets
// (the packed value 0, 30 November 1979): the record keeps it, as the
// battery's identifier is made from it, but people are told "unknown".
bool isUnknownBatteryManufactureDate(Base::CalendarDate const&);

} // namespace Model
