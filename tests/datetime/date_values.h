// Shared by the date tests: dates built from plain numbers, and their text for comparisons and
// failure messages.
#pragma once

#include <cstdint>
#include <string>

#include "datetime/date_time.h"

namespace densitor::test {

inline DateTimeValue Date(int year, int month, int day) {
  DateTimeValue v;
  v.year = static_cast<uint16_t>(year);
  v.month = static_cast<uint8_t>(month);
  v.day = static_cast<uint8_t>(day);
  return v;
}

inline std::string Show(const DateTimeValue& v) {
  return std::to_string(v.day) + "." + std::to_string(v.month) + "." + std::to_string(v.year) +
         " " + std::to_string(v.hour) + ":" + std::to_string(v.minute) + ":" +
         std::to_string(v.second);
}

inline bool Same(const DateTimeValue& a, const DateTimeValue& b) { return Show(a) == Show(b); }

}  // namespace densitor::test
