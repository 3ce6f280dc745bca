// Reading a whole number from the front of a text, the way the C run-time's atoi reads it, but
// without its undefined behaviour: numbers beyond the range give the nearest limit.
#pragma once

#include <cstdint>
#include <string_view>

namespace densitor {

// Skips leading white space (blank, tab, line feed, carriage return, vertical tab, form feed),
// reads an optional sign and then the digits up to the first other character. A text without
// digits gives 0. A number beyond the 64-bit range gives INT64_MAX or INT64_MIN.
int64_t LeadingInteger64(std::string_view text);

// As LeadingInteger64, limited to the 32-bit range: beyond it the result is INT32_MAX or
// INT32_MIN (where atoi itself has no defined result).
int32_t LeadingInteger(std::string_view text);

}  // namespace densitor
