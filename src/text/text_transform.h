// Text transforms for German texts: the German letters between UTF-8 and Latin-1, umlauts written
// as two letters, replacing every occurrence of a text, and wrapping long texts at blanks.
//
// The German letters are Ä Ö Ü ä ö ü ß: bytes C4 D6 DC E4 F6 FC DF in Latin-1 (and code page
// 1252), C3 84, C3 96, C3 9C, C3 A4, C3 B6, C3 BC, C3 9F in UTF-8.
//
// The two UTF-8 conversions work in place on the caller's std::string. The other operations return
// a new std::string owned by the caller (instead of a shared static buffer), whole at any length.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace densitor {

// Each UTF-8 German letter becomes its Latin-1 byte; other bytes after C3 are left alone.
std::string& Utf8UmlautsToLatin1(std::string& text);

// Each Latin-1 German letter becomes its two UTF-8 bytes; all other bytes stay. The text grows by
// one byte per letter.
std::string& Latin1UmlautsToUtf8(std::string& text);

// A copy of the Latin-1 text with ä written as ae, Ä as Ae, ö as oe, Ö as Oe, ü as ue, Ü as Ue;
// ß and every other byte are copied unchanged.
std::string TransliterateUmlauts(std::string_view text);

// A copy of the text with every occurrence of `find` replaced, from left to right, without
// overlaps; the text put in is not searched again. An empty `find` gives an unchanged copy.
std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view replacement);

// A text longer than `width` characters gets `breakChar` after each blank where the current line
// plus the next word (up to and including its blank) would be longer than `width`. The blank stays
// at the end of its line; no blank is removed and a longer word is never split. A text of at most
// `width` characters comes back unchanged.
std::string WrapTextWith(std::string_view text, char breakChar, uint32_t width);

// WrapTextWith with the HTML line break "<br>" when `html` is set, else a line feed.
std::string WrapText(std::string_view text, bool html, uint32_t width);

}  // namespace densitor
