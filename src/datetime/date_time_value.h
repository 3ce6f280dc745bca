// The library's calendar moment: local date and time in a small plain record.
#pragma once

#include <cstdint>

namespace densitor {

// Local date and time. All fields zero means "no date and time". The date part (year, month,
// day) and the time part (hour, minute, second) are also used on their own.
struct DateTimeValue {
  uint16_t year = 0;   // full year, e.g. 2007; 0 means no date
  uint8_t month = 0;   // 1..12
  uint8_t day = 0;     // 1..31
  uint8_t hour = 0;    // 0..23
  uint8_t minute = 0;  // 0..59
  uint8_t second = 0;  // 0..59
};

}  // namespace densitor
