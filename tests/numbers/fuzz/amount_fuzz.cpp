// Amount::FromText over any bytes:
// - a text that is read gives units within 0 to the limit, hundredths 0 to 99, and the minus flag
//   exactly when the text without dots and commas begins with '-'; a refused text leaves the
//   amount as it was;
// - a text of digits (with any dots and commas, and a leading '-') is the count of hundredths its
//   digits make, as the C run-time reads the number;
// - ToText and ToDigits of what was read read back to the same amount (a zero as a zero without
//   minus), and ToText groups the units by thousands.

#include "numbers/fuzz/amount_fuzz.h"

#include <string>
#include <string_view>

#include "numbers/amount.h"
#include "support/fuzz_check.h"

namespace densitor::test {

namespace {

bool SameAmount(const Amount& a, const Amount& b) { return a.Equals(b); }

Amount Sentinel() {
  Amount a;
  a.Set(123456, 78, 1);
  return a;
}

// "1.234.567,05" or "-12,50": groups of three digits after the first (of one to three, no
// leading zero unless it is the only digit), a comma and two digits.
bool IsGroupedText(const std::string& text) {
  std::string_view t = text;
  if (!t.empty() && t.front() == '-') t.remove_prefix(1);
  const std::size_t comma = t.find(',');
  if (comma == std::string_view::npos || t.size() != comma + 3) return false;
  for (std::size_t i = comma + 1; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
  }
  const std::string_view units = t.substr(0, comma);
  const std::size_t firstGroup = units.size() % 4 == 0 ? 0 : units.size() % 4;
  if (firstGroup == 0 || (firstGroup > 1 && units[0] == '0')) return false;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const bool dot = i >= firstGroup && (i - firstGroup) % 4 == 0;
    if (dot ? units[i] != '.' : (units[i] < '0' || units[i] > '9')) return false;
  }
  return true;
}

void CheckReadsBack(const Amount& a) {
  Amount expected = a;
  if (a.IsZero()) expected.negative = 0;
  Amount fromText = Sentinel();
  const std::string text = a.ToText();
  Require(fromText.FromText(text));
  Require(SameAmount(fromText, expected));
  Require(IsGroupedText(text));
  Require(!text.starts_with("-") || a.negative == 1);
  Amount fromDigits = Sentinel();
  Require(fromDigits.FromText(a.ToDigits()));
  Require(SameAmount(fromDigits, expected));
}

}  // namespace

void FuzzAmountText(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  currentFuzzInput = input;

  std::string rest;
  for (char c : input) {
    if (c != '.' && c != ',') rest.push_back(c);
  }
  const bool minus = !rest.empty() && rest.front() == '-';
  if (minus) rest.erase(0, 1);

  Amount a = Sentinel();
  const bool read = a.FromText(input);
  if (!read) {
    Require(SameAmount(a, Sentinel()));
  } else {
    Require(a.units >= 0 && a.units <= Amount::kMaxUnits);
    Require(a.hundredths <= 99);
    Require(a.negative == (minus ? 1 : 0));
    CheckReadsBack(a);
  }

  // Digits alone: the count of hundredths they make (18 digits stay within 64 bits).
  const bool digitsOnly =
      !rest.empty() && rest.size() <= 18 && rest.find_first_not_of("0123456789") == std::string::npos;
  if (digitsOnly) {
    const int64_t count = Atoi64(rest);
    Require(read == (count / 100 <= Amount::kMaxUnits));
    if (read) Require(int64_t{a.units} * 100 + a.hundredths == count);
  }
}

}  // namespace densitor::test
