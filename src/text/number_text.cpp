#include "text/number_text.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace densitor {

namespace {

// The nearest whole number, halves away from zero, exact for every double: the fraction
// value - trunc(value) is computed without rounding. (Adding 0.5 would itself round:
// 0.49999999999999994 + 0.5 gives 1, and odd numbers from 2^52 on would go up by one; some
// run-times' std::round does just that.)
double RoundHalfAwayExact(double value) {
  const double whole = std::trunc(value);
  if (std::fabs(value - whole) >= 0.5) return whole + (value < 0 ? -1.0 : 1.0);
  return whole;
}

}  // namespace

std::string FormatNumber(double value, int32_t decimals, bool stripZeros, bool padWithBlanks) {
  if (decimals > kMaxFormatDecimals) return std::string();
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

  const int precision = decimals < 0 ? 6 : decimals;
  const int length = std::snprintf(nullptr, 0, "%.*f", precision, value);
  if (length <= 0) return std::string();
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%.*f", precision, value);
  text.resize(static_cast<std::size_t>(length));

  if (stripZeros && text.find('.') != std::string::npos) {
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == '0') --end;
    if (end > 0 && text[end - 1] == '.') --end;
    if (padWithBlanks) {
      for (std::size_t i = end; i < text.size(); ++i) text[i] = ' ';
    } else {
      text.resize(end);
    }
  }
  return text;
}

int64_t RoundHalfAway(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = RoundHalfAwayExact(value);
  // 2^63 is exactly representable; every whole double below it in magnitude converts safely.
  constexpr double kTwoPow63 = 9223372036854775808.0;
  if (rounded >= kTwoPow63) return std::numeric_limits<int64_t>::max();
  if (rounded < -kTwoPow63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(rounded);
}

double RoundToPlaces(double value, int32_t places) {
  double factor = 1;
  switch (places) {
    case -3: factor = 0.001; break;
    case -2: factor = 0.01; break;
    case -1: factor = 0.1; break;
    case 1: factor = 10; break;
    case 2: factor = 100; break;
    case 3: factor = 1000; break;
    default: factor = 1; break;
  }
  // The rounded product stays a double (exact for every whole number it can hold), so no integer
  // range cuts it; NaN and infinities pass through.
  const double product = value * factor;
  // A finite value whose product is not has no fraction at all (it is far above 2^53): it is its
  // own rounding, where the product would come back infinite.
  if (!std::isfinite(product) && std::isfinite(value)) return value;
  const double rounded = RoundHalfAwayExact(product);
  // A result of nothing is a plain 0, as the whole number it stands for is: a negative zero would
  // print as "-0".
  if (rounded == 0) return 0.0;
  return rounded / factor;
}

}  // namespace densitor
