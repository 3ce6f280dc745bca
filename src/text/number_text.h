// Numbers shown as text: fixed-decimal formatting with optional removal of trailing zeros, and
// rounding half away from zero, also to a given decimal place.
#pragma once

#include <cstdint>
#include <string>

namespace densitor {

// The value with `decimals` decimals ("%.<decimals>f"; six when `decimals` is negative). With
// `stripZeros`, trailing zeros after a decimal point are removed, and the point too when nothing
// follows it; with `padWithBlanks` they become blanks instead, so the text keeps its width.
// Returns a text owned by the caller (instead of a shared static buffer), whole at any length:
// 1e300 gives all its 301 digits. Values that are not finite give "nan", "inf" or "-inf" on every
// platform. More than kMaxFormatDecimals decimals (past which every double has only zeros) are
// refused with an empty text.
constexpr int32_t kMaxFormatDecimals = 1074;
std::string FormatNumber(double value, int32_t decimals, bool stripZeros, bool padWithBlanks);

// Rounds to the nearest whole number, halves away from zero: 2.5 gives 3, -2.5 gives -3. Exact for
// every double (0.49999999999999994 gives 0). Results beyond the 64-bit range give INT64_MAX or
// INT64_MIN; NaN gives 0.
int64_t RoundHalfAway(double value);

// The value rounded half away from zero to `places`: 1 to 3 keep that many decimals, -1 to -3
// round to tens, hundreds or thousands, any other code rounds to whole numbers. The rounded
// product is kept as a double, not cut to an integer range, so large results are exact too (a
// value too large to be multiplied by the factor has no fraction and comes back as it is); NaN
// and infinities come back as they are. A result of zero is always +0, never -0.
double RoundToPlaces(double value, int32_t places);

}  // namespace densitor
