/*
 * Splits separated text into fields, decodes characters written as "(CHR n)", strips blanks and
 * quotes, and reads hexadecimal numbers. Functions returning a string reference edit the caller's
 * string and hand it back, so calls can be nested. Nothing is kept between calls, and malformed
 * input yields some value rather than an error.
 */
#include "text/field_text.h"

#include "base/ascii.h"
#include "platform/text.h"
#include "text/leading_integer.h"

namespace densitor {

namespace {

constexpr std::string_view kChrPrefix = "(CHR ";

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// Digit value of one character: 0-9, A-F and a-f as hexadecimal digits; any other byte by the
// classic rule on its unsigned code (c - 48 up to '9', else c - 55).
uint32_t HexDigit(char c) {
  const uint32_t code = static_cast<unsigned char>(c);
  if (c >= 'a' && c <= 'f') return code - 'a' + 10;
  if (code <= '9') return code - 48;  // wraps for codes below '0', as the 32-bit sum does
  return code - 55;
}

}  // namespace

// Fields count from zero: "a;b;c" with index 1 gives "b", and an index past the last field gives
// an empty one. The text must not be a view of field, which is cleared first.
std::string& GetField(std::string_view text, std::size_t index, char separator,
                      std::string& field) {
  field.clear();
  std::size_t counter = 0;
  for (char c : text) {
    if (c == separator) {
      ++counter;
      if (counter > index) break;
    } else if (counter == index) {
      field.push_back(c);
    }
  }
  // Decoding follows the split, so a separator written as a code, "(CHR 59)" for ';', stays inside
  // its field.
  return DecodeChrCodes(field);
}

std::size_t CountFields(std::string_view text, char separator) {
  if (text.empty()) return 0;
  std::size_t count = 1;
  for (char c : text) {
    if (c == separator) ++count;
  }
  return count;
}

std::string& CutAtSemicolon(std::string& text) {
  const std::size_t semicolon = text.find(';');
  if (semicolon != std::string::npos) text.resize(semicolon);
  return text;
}

std::string& DecodeChrCodes(std::string& text) {
  if (text.find(kChrPrefix) == std::string::npos) return text;

  std::string result;
  result.reserve(text.size());
  std::string group;
  bool groupOpen = false;
  for (char c : text) {
    if (c == '(') {
      // A second '(' proves the pending group plain text: "((CHR 65)" becomes "(A".
      if (groupOpen) result += group;
      group.assign(1, c);
      groupOpen = true;
      continue;
    }
    if (!groupOpen) {
      result.push_back(c);
      continue;
    }
    group.push_back(c);
    if (c != ')') continue;
    groupOpen = false;
    if (group.starts_with(kChrPrefix)) {
      const std::string_view number =
          std::string_view(group).substr(kChrPrefix.size(), group.size() - kChrPrefix.size() - 1);
      // The cast keeps the low eight bits, so a value of 256 ends the text as 0 does.
      const char code = static_cast<char>(static_cast<uint8_t>(LeadingInteger(number)));
      if (code == '\0') break;  // a byte 0 ends the text
      result.push_back(code);
    } else {
      result += group;
    }
  }
  if (groupOpen) result += group;
  text = std::move(result);
  return text;
}

std::string& TrimBlanks(std::string& text) {
  std::size_t begin = 0;
  while (begin < text.size() && IsBlankOrTab(text[begin])) ++begin;
  std::size_t end = text.size();
  while (end > begin && IsBlankOrTab(text[end - 1])) --end;
  // The tail goes first: erasing the front would shift end.
  text.erase(end);
  text.erase(0, begin);
  return text;
}

std::string& TrimAndCollapseBlanks(std::string& text) {
  TrimBlanks(text);
  std::size_t out = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only runs of spaces shrink; inner tabs stay.
    if (text[i] == ' ' && out > 0 && text[out - 1] == ' ') continue;
    text[out++] = text[i];
  }
  text.resize(out);
  return text;
}

std::string& RemoveQuotes(std::string& text) {
  if (!text.empty() && text.front() == '\'') {
    text.erase(0, 1);
    const std::size_t quote = text.find('\'');
    if (quote != std::string::npos) text.resize(quote);
  }
  // Finds a quote only when there was no opening one: abc' becomes abc.
  if (!text.empty() && text.back() == '\'') text.pop_back();
  return text;
}

std::string WideToAnsiText(std::wstring_view wide) {
  const std::size_t end = wide.find(L'\0');
  if (end != std::wstring_view::npos) wide = wide.substr(0, end);
  std::string narrow;
  if (!platform::WideToNarrow(wide, narrow)) return std::string();
  TrimBlanks(narrow);
  if (narrow == "null") narrow.clear();
  return narrow;
}

int32_t ParseHex(std::string_view text) {
  uint32_t value = 0;
  // No character is rejected: "1G" gives 16 + 16 = 32. Beyond eight digits the high bits drop out,
  // and "FFFFFFFF" returns -1.
  for (char c : text) value = value * 16 + HexDigit(c);
  return static_cast<int32_t>(value);
}

uint8_t ParseHexByte(std::string& text) {
  UpperAsciiInPlace(text);
  return static_cast<uint8_t>(ParseHex(std::string_view(text).substr(0, 2)));
}

}  // namespace densitor
