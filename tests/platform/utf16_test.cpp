// The one pair of conversions between the program's UTF-8 texts and the UTF-16 of the Win32
// system, and the strict form of a redirected report. Platform-free, so tested everywhere.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/fuzz/utf16_fuzz.h"
#include "platform/name_pattern.h"
#include "platform/utf16.h"
#include "support/test_support.h"

namespace densitor::platform {
namespace {

TEST(Utf16, EveryKindOfNameConvertsBothWaysUnchanged) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  const std::vector<Case> cases = {
      {"", u""},
      {"Foto 2007.jpg", u"Foto 2007.jpg"},
      {"M\xC3\xBCller.jpg", u"M\u00FCller.jpg"},                         // in the ANSI code page
      {"Digital \xCE\xBC 800.jpg", u"Digital \u03BC 800.jpg"},           // Greek
      {"\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE.jpg", u"\u0424\u043E\u0442\u043E.jpg"},  // Cyrillic
      {"\xE5\x86\x99\xE7\x9C\x9F.jpg", u"\u5199\u771F.jpg"},             // CJK
      {"\xF0\x9F\x8C\xB4.jpg", u"\U0001F334.jpg"},                       // beyond the BMP: a pair
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", u"\uFFFF\U0010FFFF"},             // the top of each range
      {"\xED\x9F\xBF\xEE\x80\x80", u"\uD7FF\uE000"},                     // around the surrogates
  };
  for (const Case& c : cases) {
    std::u16string wide = u"stale";
    EXPECT_TRUE(Utf8ToUtf16(c.utf8, wide)) << c.utf8;
    EXPECT_EQ(wide, c.utf16) << c.utf8;
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8) << c.utf8;
    EXPECT_EQ(ToStrictUtf8(c.utf8), c.utf8) << c.utf8;
  }
}

// Windows takes any 16-bit units as a name: a surrogate without its partner keeps a 3-byte form
// of its own and comes back as it was.
TEST(Utf16, UnpairedSurrogatesSurviveTheRoundTrip) {
  const std::vector<std::u16string> names = {
      std::u16string(1, char16_t(0xD800)) + u".jpg",
      u"a" + std::u16string(1, char16_t(0xDFFF)),
      std::u16string{char16_t(0xDC00), char16_t(0xD800)},  // low before high: two lone halves
      std::u16string{char16_t(0xD83C), u'x', char16_t(0xDF34)},
  };
  for (const std::u16string& name : names) {
    const std::string utf8 = Utf16ToUtf8(name);
    std::u16string back;
    EXPECT_TRUE(Utf8ToUtf16(utf8, back));
    EXPECT_EQ(back, name);
    // Readers outside the program get the replacement character for each lone half.
    const std::string strict = ToStrictUtf8(utf8);
    std::u16string strictWide;
    ASSERT_TRUE(Utf8ToUtf16(strict, strictWide));
    for (char16_t unit : strictWide) EXPECT_FALSE(unit >= 0xD800 && unit <= 0xDFFF);
  }
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xED\xA0\x80");
}

TEST(Utf16, InvalidUtf8IsRefusedWhole) {
  const std::vector<std::string> invalid = {
      "\x80",                   // a continuation byte alone
      "Foto\xFC.jpg",           // a Latin-1 byte
      "\xC0\xAF",               // overlong '/'
      "\xE0\x80\xAF",           // overlong '/' in three bytes
      "\xF0\x80\x80\xAF",       // and in four
      "\xC3",                   // cut short at the end
      "\xE5\x86",               // cut short at the end
      "\xE5\x86x",              // a continuation missing
      "\xF4\x90\x80\x80",       // beyond U+10FFFF
      "\xF5\x80\x80\x80",       // no such lead byte
      "\xFF",                   //
      "\xED\xA0\xBD\xED\xBC\xB4",  // a pair as two 3-byte forms: its form is one 4-byte character
  };
  for (const std::string& text : invalid) {
    std::u16string wide = u"stale";
    EXPECT_FALSE(Utf8ToUtf16(text, wide)) << testing::PrintToString(text);
    EXPECT_TRUE(wide.empty());
  }
}

TEST(Utf16, StrictFormReplacesEachBadByte) {
  EXPECT_EQ(ToStrictUtf8("a\xFC" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(ToStrictUtf8("\xE5\x86"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(ToStrictUtf8("\xC0\xAF" "x"), "\xEF\xBF\xBD\xEF\xBF\xBDx");
  EXPECT_EQ(ToStrictUtf8("\xED\xA0\x80\xE5\x86\x99"), "\xEF\xBF\xBD\xE5\x86\x99");
  // Plain ASCII, the report's own texts, is never touched.
  const std::string line = "C:\\Bilder\\a.jpg ... FEHLER ! 300 dpi kann nicht eingetragen werden\n";
  EXPECT_EQ(ToStrictUtf8(line), line);
}

// What a console window is handed, piece by piece: every piece within the limit, ending after a
// line end where one is within reach, never inside a pair, and the pieces joined are the whole
// text in its strict form.
TEST(ConsolePieces, CutAtLinesAndCharactersAndLoseNothing) {
  const std::string palm = "\xF0\x9F\x8C\xB4";  // one character, two units
  const std::string name = test::LongestWindowsName(".jpg");
  struct Case {
    const char* what;
    std::string text;
    std::size_t maxUnits;
    std::vector<std::u16string> pieces;
  };
  const std::vector<Case> cases = {
      {"nothing", "", 8, {}},
      {"one short line", "a ... kontrolliert\n", 64, {u"a ... kontrolliert\n"}},
      {"lines end the pieces", "ab\ncd\nef\n", 7, {u"ab\ncd\n", u"ef\n"}},
      {"a line longer than a piece", "abcdefg\n", 3, {u"abc", u"def", u"g\n"}},
      {"a pair is never cut", "ab" + palm + "c", 3, {u"ab", u"\U0001F334c"}},
      {"a pair fills a piece", palm + palm, 2, {u"\U0001F334", u"\U0001F334"}},
      {"a limit below a pair's room", palm + "x", 0, {u"\U0001F334", u"x"}},
      {"broken bytes in their strict form", "a\xFC\n", 8, {u"a\uFFFD\n"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConsolePieces<char16_t>(c.text, c.maxUnits), c.pieces) << c.what;
  }

  // A report line with the longest name the system takes, many of them at the usual limit.
  const std::string line = name + " ... 300 dpi eingetragen\n";
  std::string report;
  for (int i = 0; i < 100; ++i) report += line;
  std::u16string whole;
  ASSERT_TRUE(Utf8ToUtf16(report, whole));
  const std::vector<std::u16string> pieces = ConsolePieces<char16_t>(report, 8192);
  ASSERT_GT(pieces.size(), 1u);
  std::u16string joined;
  for (const std::u16string& piece : pieces) {
    EXPECT_LE(piece.size(), 8192u);
    EXPECT_EQ(piece.back(), u'\n');  // every piece ends with a whole line
    joined += piece;
  }
  EXPECT_EQ(joined, whole);
}

// The Win32 search checks each found name once more in UTF-16, where '?' stands for one unit.
TEST(NamePattern, WideNamesMatchUnitByUnit) {
  EXPECT_TRUE(MatchesNamePattern(std::wstring_view(L"*.jpg"), std::wstring_view(L"\x3bc.jpg")));
  EXPECT_TRUE(MatchesNamePattern(std::wstring_view(L"?.jpg"), std::wstring_view(L"\x3bc.jpg")));
  EXPECT_FALSE(MatchesNamePattern(std::wstring_view(L"*.jpg"), std::wstring_view(L"a.jpgx")));
  EXPECT_TRUE(MatchesNamePattern(std::wstring_view(L"*."), std::wstring_view(L"\x5199")));
  EXPECT_FALSE(MatchesNamePattern(std::wstring_view(L"*."), std::wstring_view(L"\x5199.jpg")));
  EXPECT_TRUE(MatchesNamePattern(std::wstring_view(L"*.*"), std::wstring_view(L"..")));
}

// The fuzz target's properties over its corpus (names of every kind, lone surrogates, broken
// bytes); a broken property aborts the test program.
TEST(Utf16, FuzzCorpusReplays) {
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(DENSITOR_UTF16_CORPUS)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    SCOPED_TRACE(entry.path().string());
    test::FuzzUtf16Conversions(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    ++replayed;
  }
  EXPECT_GT(replayed, 0) << "no corpus in " << DENSITOR_UTF16_CORPUS;
}

}  // namespace
}  // namespace densitor::platform
