#include "numbers/amount.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "text/leading_integer.h"

namespace densitor {

namespace {

// An amount's fields in 64 bits, so that sums and differences cannot overflow.
struct WideAmount {
  int64_t units = 0;
  int64_t hundredths = 0;
  uint8_t negative = 0;
};

WideAmount Widen(const Amount& a) { return {a.units, a.hundredths, a.negative}; }

// The sum, field by field: equal signs add magnitudes with a carry from the hundredths; different
// signs take the smaller magnitude from the larger with a borrow, the result having the sign of the
// larger (zero with `negative` 0 when both are equal).
WideAmount AddFields(const WideAmount& a, const WideAmount& b) {
  WideAmount sum;
  if (a.negative == b.negative) {
    sum.units = a.units + b.units;
    sum.hundredths = a.hundredths + b.hundredths;
    if (sum.hundredths >= 100) {
      sum.hundredths -= 100;
      sum.units += 1;
    }
    sum.negative = a.negative;
    return sum;
  }
  if (a.units == b.units && a.hundredths == b.hundredths) return sum;
  const bool aLarger =
      a.units > b.units || (a.units == b.units && a.hundredths > b.hundredths);
  const WideAmount& larger = aLarger ? a : b;
  const WideAmount& smaller = aLarger ? b : a;
  sum.units = larger.units - smaller.units;
  sum.hundredths = larger.hundredths - smaller.hundredths;
  if (sum.hundredths < 0) {
    sum.hundredths += 100;
    sum.units -= 1;
  }
  sum.negative = larger.negative;
  return sum;
}

WideAmount Inverted(const Amount& a) {
  WideAmount w = Widen(a);
  w.negative = a.negative ? 0 : 1;
  return w;
}

// Signed hundredths, exact in 64 bits; 0 for a zero amount whatever its sign.
int64_t SignedHundredths(const Amount& a) {
  if (a.IsZero()) return 0;
  const int64_t magnitude = static_cast<int64_t>(a.units) * 100 + a.hundredths;
  return a.negative ? -magnitude : magnitude;
}

// Decimal digits of n with a dot before every digit that has a multiple of three digits to its
// right, except the first: 1234567 gives 1.234.567. A negative n keeps its minus sign in front.
std::string GroupedDigits(int64_t n) {
  const std::string digits = std::to_string(n < 0 ? -n : n);
  std::string grouped = n < 0 ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped.push_back('.');
    grouped.push_back(digits[i]);
  }
  return grouped;
}

std::string TwoDigits(int value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02i", value);
  return buffer;
}

}  // namespace

void Amount::Clear() { Set(0, 0, 0); }

void Amount::Set(int32_t newUnits, uint8_t newHundredths, uint8_t newNegative) {
  units = newUnits;
  hundredths = newHundredths;
  negative = newNegative;
}

void Amount::Assign(const Amount& other) { Set(other.units, other.hundredths, other.negative); }

bool Amount::FromUnits(int32_t n) {
  if (n == std::numeric_limits<int32_t>::min()) return false;
  Set(n < 0 ? -n : n, 0, n < 0 ? 1 : 0);
  return true;
}

void Amount::FromHundredths(int32_t n) {
  const int64_t magnitude = n < 0 ? -static_cast<int64_t>(n) : n;
  Set(static_cast<int32_t>(magnitude / 100), static_cast<uint8_t>(magnitude % 100), n < 0 ? 1 : 0);
}

bool Amount::FromDouble(double x) {
  const double v = x * 100.0;
  if (!std::isfinite(v)) return false;
  // The 0.49 rule: the magnitude plus 0.49, cut toward zero.
  const double rounded = std::trunc(std::fabs(v) + 0.49);
  constexpr double kLimit = static_cast<double>(kMaxUnits) * 100.0 + 100.0;
  if (rounded >= kLimit) return false;
  const int64_t magnitude = static_cast<int64_t>(rounded);
  Set(static_cast<int32_t>(magnitude / 100), static_cast<uint8_t>(magnitude % 100),
      v < 0 && magnitude > 0 ? 1 : 0);
  return true;
}

bool Amount::FromText(std::string_view text) {
  std::string digits;
  digits.reserve(text.size());
  for (char c : text) {
    if (c != '.' && c != ',') digits.push_back(c);
  }
  uint8_t newNegative = 0;
  if (!digits.empty() && digits.front() == '-') {
    newNegative = 1;
    digits.erase(0, 1);
  }
  int64_t newUnits = 0;
  int32_t newHundredths = 0;
  if (digits.size() < 3) {
    newHundredths = LeadingInteger(digits);
  } else {
    const std::string_view all(digits);
    newUnits = LeadingInteger64(all.substr(0, all.size() - 2));
    newHundredths = LeadingInteger(all.substr(all.size() - 2));
  }
  if (newUnits < 0 || newUnits > kMaxUnits || newHundredths < 0) return false;
  Set(static_cast<int32_t>(newUnits), static_cast<uint8_t>(newHundredths), newNegative);
  return true;
}

int32_t Amount::ToHundredths() const {
  const int64_t value = SignedHundredths(*this);
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

double Amount::ToDouble() const { return static_cast<double>(SignedHundredths(*this)) / 100.0; }

std::string Amount::ToText() const {
  if (IsZero()) return "0,00";
  return (negative ? "-" : "") + GroupedDigits(units) + "," + TwoDigits(hundredths);
}

std::string Amount::ToDigits() const {
  if (IsZero()) return std::string();
  return (negative ? "-" : "") + std::to_string(units) + TwoDigits(hundredths);
}

bool Amount::Add(const Amount& other) {
  const WideAmount sum = AddFields(Widen(*this), Widen(other));
  if (sum.units > kMaxUnits || sum.units < std::numeric_limits<int32_t>::min()) return false;
  // Hundredths stay 0..99 for normalised operands; others are kept to 8 bits.
  Set(static_cast<int32_t>(sum.units), static_cast<uint8_t>(sum.hundredths), sum.negative);
  return true;
}

bool Amount::Subtract(const Amount& other) {
  Amount inverted = other;
  inverted.negative = other.negative ? 0 : 1;
  return Add(inverted);
}

bool Amount::MultiplyBy(double x) {
  if (!std::isfinite(x)) return false;
  return FromDouble(ToDouble() * x);
}

bool Amount::MultiplyBy(int32_t x) { return MultiplyBy(static_cast<double>(x)); }

bool Amount::DivideBy(double x) {
  if (!std::isfinite(x) || x == 0) return false;
  return MultiplyBy(1.0 / x);
}

bool Amount::DivideBy(int32_t x) { return DivideBy(static_cast<double>(x)); }

bool Amount::IsZero() const { return units == 0 && hundredths == 0; }

bool Amount::Equals(const Amount& other) const {
  return units == other.units && hundredths == other.hundredths && negative == other.negative;
}

bool Amount::IsGreater(const Amount& other) const {
  return AddFields(Widen(other), Inverted(*this)).negative != 0;
}

bool Amount::IsLess(const Amount& other) const {
  return AddFields(Widen(*this), Inverted(other)).negative != 0;
}

bool Amount::IsGreaterOrEqual(const Amount& other) const {
  return Equals(other) || IsGreater(other);
}

bool Amount::IsLessOrEqual(const Amount& other) const { return Equals(other) || IsLess(other); }

}  // namespace densitor
