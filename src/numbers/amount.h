// A signed value with exactly two decimal places, kept as whole units and hundredths with the sign
// apart, with German texts ("1.234.567,05"), exact addition and rounded products.
//
// Limits: every operation keeps `units` within 0 to 2147483647, so the largest magnitude is
// 2147483647,99. An operation whose result would go beyond it, or that gets a factor or value that
// is not a finite number (DivideBy(0) among them), refuses: it returns false and leaves the
// receiver as it was. ToHundredths, whose result has 32 bits, holds magnitudes up to 21474836,47
// (21474836,48 when negative) and gives the nearest 32-bit limit beyond them; every other
// operation is exact over the whole range.
//
// Values filled through Set with hundredths above 99 or negative units are not normalised; the
// operations compute on them field by field without overflow.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace densitor {

class Amount {
 public:
  static constexpr int32_t kMaxUnits = 2147483647;

  int32_t units = 0;      // whole units of the magnitude
  uint8_t hundredths = 0; // 0 to 99
  uint8_t negative = 0;   // 1 when below zero

  void Clear();
  void Set(int32_t newUnits, uint8_t newHundredths, uint8_t newNegative);
  void Assign(const Amount& other);

  // False for INT32_MIN, whose magnitude does not fit `units`.
  bool FromUnits(int32_t n);
  void FromHundredths(int32_t n);
  // x * 100 rounded by the 0.49 rule: a fraction of a hundredth rounds up only from a little above
  // one half (0.125 gives 0,12, 0.126 gives 0,13). False for NaN, infinities and magnitudes beyond
  // the limit.
  bool FromDouble(double x);
  // Reads a German text: dots and commas are left out, a leading '-' makes the amount negative, and
  // the rest is a count of hundredths whose last two digits are the hundredths (atoi-style:
  // "1.234,56" gives 1234,56, "12,5" gives 1,25, "7" gives 0,07, "1.000" gives 10,00). Texts of any
  // length are read. False when the units come out negative or beyond the limit, or the hundredths
  // negative (as in "1-5").
  bool FromText(std::string_view text);

  // units * 100 + hundredths, negated when negative; 0 for a zero amount whatever its sign. Beyond
  // the 32-bit range: INT32_MAX or INT32_MIN.
  int32_t ToHundredths() const;
  // The exact value (computed in 64 bits, so also beyond the 32-bit range of ToHundredths).
  double ToDouble() const;
  // "1.234.567,05", "-12,50"; "0,00" for a zero amount whatever its sign. Returns a text owned by
  // the caller instead of a shared static buffer.
  std::string ToText() const;
  // Digits only: "1205" for 12,05, "007" for 0,07, "-310" for a negative 3,10; empty for a zero
  // amount. Returns a text owned by the caller instead of a shared static buffer.
  std::string ToDigits() const;

  // Exact, field by field. False when the result's units would go beyond the limit.
  bool Add(const Amount& other);
  bool Subtract(const Amount& other);
  // The receiver becomes FromDouble(ToDouble() * x), rounded by the 0.49 rule.
  bool MultiplyBy(double x);
  bool MultiplyBy(int32_t x);
  // MultiplyBy(1.0 / x); DivideBy(0) refuses.
  bool DivideBy(double x);
  bool DivideBy(int32_t x);

  bool IsZero() const;
  // All three fields equal: a zero amount with `negative` 1 differs from one with 0.
  bool Equals(const Amount& other) const;
  // The order of the field arithmetic (other minus receiver has the negative flag), exact over
  // the whole range; a zero with `negative` 1 counts below a zero with 0.
  bool IsGreater(const Amount& other) const;
  bool IsLess(const Amount& other) const;
  bool IsGreaterOrEqual(const Amount& other) const;
  bool IsLessOrEqual(const Amount& other) const;
};

}  // namespace densitor
