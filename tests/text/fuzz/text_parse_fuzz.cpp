// The readers of numbers and fields in texts over any bytes:
// - LeadingInteger64 reads exactly what the C run-time's strtoll reads, LeadingInteger the same
//   held to 32 bits;
// - ParseHex of a text of hexadecimal digits (either case) is the number strtoull reads in base
//   16, kept to 32 bits, and the hexadecimal text of any 32-bit number gives it back; for any
//   bytes, a text cut in two reads as the first part times 16 per byte of the second, plus the
//   second (the digit-by-digit rule, wrapping in 32 bits);
// - ParseHexByte upper-cases a to z in place and nothing else, and gives the first two digits as
//   ParseHex counts them, kept to 8 bits;
// - DecodeChrCodes leaves a text without "(CHR " alone, never makes a text longer, and turns every
//   byte written as "(CHR n)" back into the byte, up to the first byte 0;
// - the fields of GetField joined by their separator give the text back (where it holds no code
//   group), CountFields counts them, and an index beyond the last gives an empty field.

#include "text/fuzz/text_parse_fuzz.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/fuzz_check.h"
#include "text/field_text.h"
#include "text/leading_integer.h"

namespace densitor::test {

namespace {

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool AllHexDigits(std::string_view text) {
  for (char c : text) {
    if (!IsHexDigit(c)) return false;
  }
  return true;
}

uint32_t Power16(std::size_t exponent) {
  uint32_t value = 1;
  for (std::size_t i = 0; i < exponent && value != 0; ++i) value *= 16;
  return value;
}

void CheckIntegers(std::string_view input) {
  const int64_t wide = LeadingInteger64(input);
  Require(wide == Atoi64(input));
  Require(LeadingInteger(input) == Atoi32(input));
}

void CheckHex(std::string_view input, std::size_t cut) {
  const auto value = static_cast<uint32_t>(ParseHex(input));
  if (AllHexDigits(input) && input.size() <= 16) {
    const std::string copy(input);
    Require(value == static_cast<uint32_t>(std::strtoull(copy.c_str(), nullptr, 16)));
  }
  const std::string_view head = input.substr(0, cut);
  const std::string_view tail = input.substr(cut);
  Require(value == static_cast<uint32_t>(ParseHex(head)) * Power16(tail.size()) +
                       static_cast<uint32_t>(ParseHex(tail)));

  // The texts printf makes of a number read back to it, in either case, with leading zeros too.
  uint32_t number = 0;
  for (std::size_t i = 0; i < 4 && i < input.size(); ++i) {
    number = number << 8 | static_cast<unsigned char>(input[i]);
  }
  char text[32];
  for (const char* format : {"%X", "%x", "%08X", "%012x"}) {
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(number));
    Require(static_cast<uint32_t>(ParseHex(text)) == number);
  }
  std::snprintf(text, sizeof text, "%02x", static_cast<unsigned>(number & 0xFF));
  std::string byteText = text;
  Require(ParseHexByte(byteText) == (number & 0xFF));
}

void CheckHexByte(std::string_view input) {
  std::string text(input);
  const uint8_t value = ParseHexByte(text);
  Require(text.size() == input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char c = input[i];
    Require(text[i] == (c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c));
  }
  Require(value == static_cast<uint8_t>(ParseHex(std::string_view(text).substr(0, 2))));
  if (input.size() >= 2 && IsHexDigit(input[0]) && IsHexDigit(input[1])) {
    const std::string digits(input.substr(0, 2));
    Require(value == std::strtoul(digits.c_str(), nullptr, 16));
  }
}

void CheckChrCodes(std::string_view input) {
  std::string text(input);
  DecodeChrCodes(text);
  if (input.find("(CHR ") == std::string_view::npos) Require(text == input);
  Require(text.size() <= input.size());

  // Every byte of the input written as a code group decodes back, up to the first byte 0. The
  // number is written in the ways the reading allows: plain, with leading blanks, with a sign,
  // with leading zeros and with 256 added.
  std::string encoded;
  std::size_t end = 0;
  while (end < input.size() && input[end] != '\0') ++end;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const unsigned code = static_cast<unsigned char>(input[i]);
    char group[32];
    const char* formats[] = {"(CHR %u)", "(CHR   %u)", "(CHR +%u)", "(CHR 000%u)"};
    if (i % 5 == 4) {
      std::snprintf(group, sizeof group, "(CHR %u)", code + 256);
    } else {
      std::snprintf(group, sizeof group, formats[i % 5], code);
    }
    encoded += group;
  }
  DecodeChrCodes(encoded);
  Require(encoded == input.substr(0, end));
}

void CheckFields(std::string_view input, char separator) {
  const std::size_t count = CountFields(input, separator);
  std::size_t separators = 0;
  for (char c : input) separators += c == separator;
  Require(count == (input.empty() ? 0 : separators + 1));
  std::string field;
  Require(GetField(input, count, separator, field).empty());
  if (input.find("(CHR ") != std::string_view::npos) {
    for (std::size_t i = 0; i < count; ++i) GetField(input, i, separator, field);
    return;
  }
  std::string joined;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) joined.push_back(separator);
    joined += GetField(input, i, separator, field);
    Require(field.find(separator) == std::string::npos);
  }
  Require(joined == input);
}

}  // namespace

void FuzzTextParsers(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  currentFuzzInput = input;
  CheckIntegers(input);
  CheckHex(input, size == 0 ? 0 : data[0] % (size + 1));
  CheckHexByte(input);
  CheckChrCodes(input);
  CheckFields(input, size == 0 ? ';' : static_cast<char>(data[0]));
}

}  // namespace densitor::test
