// Small operations on 8-bit texts: fields of a separated list, cutting at a semicolon, character
// codes written as (CHR n) groups, trimming, quotes, wide-to-narrow conversion and hexadecimal
// digits.
//
// Operations that change their argument work in place on the caller's std::string and return it.
// Operations that build a new text return a std::string owned by the caller: no result is limited
// to a fixed buffer size, so no text is ever cut short or written past an end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace densitor {

// Field number `index` (from 0) of `text`, split at `separator`, written to `field` and passed
// through DecodeChrCodes. Two separators in a row give an empty field, a separator at the start
// makes field 0 empty, and an index beyond the last field gives an empty text. Returns `field`.
std::string& GetField(std::string_view text, std::size_t index, char separator,
                      std::string& field);

// 0 for an empty text, else 1 plus the number of separator characters.
std::size_t CountFields(std::string_view text, char separator);

// Ends the text before its first ';' (in place). A text without ';' is unchanged.
std::string& CutAtSemicolon(std::string& text);

// Replaces each group "(CHR n)" by the byte whose value is the low 8 bits of the decimal number n
// (read as LeadingInteger reads it: white space skipped, optional sign, 0 without digits; numbers
// beyond the 32-bit range count as the nearest limit). A byte 0 ends the text there. Other
// parenthesised groups stay as they are; a text without "(CHR " is returned unchanged. Works in
// place on texts of any length.
std::string& DecodeChrCodes(std::string& text);

// Removes blanks and tabs from both ends (in place).
std::string& TrimBlanks(std::string& text);

// TrimBlanks, then every run of blanks inside reduced to one blank; tabs inside stay (in place).
std::string& TrimAndCollapseBlanks(std::string& text);

// Removes the enclosing single quotes (in place): a leading quote is dropped and the text ends at
// the next quote; then a trailing quote is dropped. 'abc' gives abc, 'ab'cd' gives ab, abc' abc.
std::string& RemoveQuotes(std::string& text);

// The wide text, up to its first NUL, in the platform's narrow encoding (POSIX: UTF-8; Win32: the
// ANSI code page, unmappable characters as '?'), trimmed of blanks and tabs; the text "null"
// becomes empty, and so does a text the platform cannot convert.
// Returns a text owned by the caller instead of a shared static buffer, whole at any length.
std::string WideToAnsiText(std::wstring_view wide);

// The value of a text of hexadecimal digits: for each character, value = value * 16 + digit.
// Digits are 0-9, A-F and a-f. Any other byte keeps the classic arithmetic on its code c
// (0..255): c - 48 up to '9', else c - 55, so the text is never refused. The value wraps in
// 32 bits.
int32_t ParseHex(std::string_view text);

// Upper-cases the letters a to z of the text in place and returns the byte value of its first
// two hexadecimal digits (as ParseHex counts them, kept to 8 bits). A text shorter than two
// characters gives the value of the digits it has: "" gives 0, "A" gives 10.
uint8_t ParseHexByte(std::string& text);

}  // namespace densitor
