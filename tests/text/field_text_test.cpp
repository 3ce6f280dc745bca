#include "text/field_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "text/leading_integer.h"

namespace densitor {
namespace {

TEST(LeadingIntegerTest, ReadsLikeAtoiAndStopsAtTheLimits) {
  struct Case {
    const char* text;
    int32_t expected;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 0},
      {"42", 42},
      {"  42x7", 42},
      {"\t\n\r\v\f 9", 9},
      {"-17", -17},
      {"+5", 5},
      {"- 5", 0},
      {"--5", 0},
      {"007", 7},
      {"2147483647", 2147483647},
      {"2147483648", std::numeric_limits<int32_t>::max()},
      {"-2147483648", std::numeric_limits<int32_t>::min()},
      {"-2147483649", std::numeric_limits<int32_t>::min()},
      {"99999999999999999999999", std::numeric_limits<int32_t>::max()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LeadingInteger(c.text), c.expected) << '"' << c.text << '"';
  }
  EXPECT_EQ(LeadingInteger64("9223372036854775807"), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(LeadingInteger64("9223372036854775808"), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(LeadingInteger64("-9223372036854775808"), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(LeadingInteger64("-99999999999999999999999"), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(LeadingInteger64("12345678901"), 12345678901LL);
}

TEST(FieldTest, GetFieldSplitsAtTheSeparator) {
  struct Case {
    const char* text;
    std::size_t index;
    const char* expected;
  };
  const Case cases[] = {
      {"a;b;;c", 0, "a"}, {"a;b;;c", 1, "b"}, {"a;b;;c", 2, ""}, {"a;b;;c", 3, "c"},
      {"a;b;;c", 4, ""},  {";x", 0, ""},      {";x", 1, "x"},    {"", 0, ""},
      {"abc", 0, "abc"},  {"abc", 1, ""},     {"x;A(CHR 66)C;y", 1, "ABC"},
  };
  for (const Case& c : cases) {
    std::string field = "old content";
    std::string& result = GetField(c.text, c.index, ';', field);
    EXPECT_EQ(&result, &field);
    EXPECT_EQ(field, c.expected) << c.text << " index " << c.index;
  }
  std::string field;
  EXPECT_EQ(GetField("1,2,3", 2, ',', field), "3");
}

TEST(FieldTest, CountFields) {
  EXPECT_EQ(CountFields("a;b;;c", ';'), 4u);
  EXPECT_EQ(CountFields("", ';'), 0u);
  EXPECT_EQ(CountFields("abc", ';'), 1u);
  EXPECT_EQ(CountFields(";", ';'), 2u);
  EXPECT_EQ(CountFields("a,b", ';'), 1u);
}

TEST(FieldTest, CutAtSemicolon) {
  const std::pair<const char*, const char*> cases[] = {
      {"abc;def;g", "abc"}, {"abc", "abc"}, {";x", ""}, {"", ""}, {"ab;", "ab"}};
  for (const auto& [input, expected] : cases) {
    std::string text = input;
    EXPECT_EQ(&CutAtSemicolon(text), &text);
    EXPECT_EQ(text, expected) << input;
  }
}

TEST(DecodeChrCodesTest, ReplacesCodeGroups) {
  const std::pair<std::string, std::string> cases[] = {
      {"Preis (CHR 128) 10", "Preis \x80 10"},
      {"(x(CHR 65)y)", "(xAy)"},
      {"A(CHR 66)C", "ABC"},
      {"((CHR 65)", "(A"},
      {"(CHR 72)(CHR 105)", "Hi"},
      {"(CHR  66 )", "B"},    // leading blanks skipped, digits up to the blank
      {"(CHR 321)", "A"},     // low 8 bits
      {"(CHR -191)", "A"},    // low 8 bits of a negative code
      {"(CHR 99999999999)", "\xFF"},  // beyond 32 bits: the 32-bit limit, low byte FF
      {"(CHR65) (CHR 66)", "(CHR65) B"},
      {"(chr 65) (CHR 66)", "(chr 65) B"},
      {"(ab) (CHR 66) (cd", "(ab) B (cd"},  // a group still open at the end is kept
      {"x(CHR 65", "x(CHR 65"},
      {"a(CHR 0)b", "a"},     // a byte 0 ends the text
      {"(CHR 256)b", ""},
      {"a(CHR x)b", "a"},
      // Without "(CHR " nothing is looked at, parentheses included.
      {"(unchanged (text", "(unchanged (text"},
      {"(chr 65)", "(chr 65)"},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) {
    std::string text = input;
    EXPECT_EQ(&DecodeChrCodes(text), &text);
    EXPECT_EQ(text, expected) << input;
  }
}

TEST(DecodeChrCodesTest, LongTextsAreDecodedWhole) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "ab(CHR 67)";  // 10000 characters
  DecodeChrCodes(text);
  std::string expected;
  for (int i = 0; i < 1000; ++i) expected += "abC";
  EXPECT_EQ(text, expected);
}

TEST(TrimTest, TrimBlanksRemovesBlanksAndTabsAtBothEnds) {
  const std::pair<const char*, const char*> cases[] = {
      {"  abc  ", "abc"}, {"\t a b \t", "a b"}, {"abc", "abc"}, {"   ", ""},
      {"", ""},           {"\tx", "x"},         {"x\n", "x\n"},  {"a  \t  b", "a  \t  b"},
  };
  for (const auto& [input, expected] : cases) {
    std::string text = input;
    EXPECT_EQ(&TrimBlanks(text), &text);
    EXPECT_EQ(text, expected) << '"' << input << '"';
  }
}

TEST(TrimTest, TrimAndCollapseBlanksKeepsInnerTabs) {
  const std::pair<const char*, const char*> cases[] = {
      {"  a   b\t", "a b"}, {"a b", "a b"},     {"a\t\tb", "a\t\tb"},
      {"a \t b", "a \t b"}, {"a    b    c", "a b c"}, {" \t ", ""},
  };
  for (const auto& [input, expected] : cases) {
    std::string text = input;
    EXPECT_EQ(&TrimAndCollapseBlanks(text), &text);
    EXPECT_EQ(text, expected) << '"' << input << '"';
  }
}

TEST(RemoveQuotesTest, RemovesTheEnclosingQuotes) {
  const std::pair<const char*, const char*> cases[] = {
      {"'abc'", "abc"}, {"'ab'cd'", "ab"}, {"abc'", "abc"}, {"'", ""},
      {"''", ""},       {"abc", "abc"},    {"'abc", "abc"}, {"a'b", "a'b"}, {"", ""},
  };
  for (const auto& [input, expected] : cases) {
    std::string text = input;
    EXPECT_EQ(&RemoveQuotes(text), &text);
    EXPECT_EQ(text, expected) << input;
  }
}

TEST(WideToAnsiTextTest, TrimsAndEmptiesNull) {
  const std::pair<std::wstring, std::string> cases[] = {
      {L"  null  ", ""},
      {L"\tnull", ""},
      {L"null", ""},
      {L"NULL", "NULL"},
      {L"nullx", "nullx"},
      {L" a b ", "a b"},
      {L"", ""},
      {std::wstring(L"ab\0cd", 5), "ab"},  // the text ends at its first NUL
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(WideToAnsiText(input), expected);
  }
}

TEST(WideToAnsiTextTest, LongTextsComeBackWhole) {
  std::wstring wide(1500, L'x');
  wide += L"yz";
  const std::string narrow = WideToAnsiText(wide);
  EXPECT_EQ(narrow.size(), 1502u);
  EXPECT_EQ(narrow.substr(1498), "xxyz");
}

#ifndef _WIN32
TEST(WideToAnsiTextTest, PosixGivesUtf8) {
  EXPECT_EQ(WideToAnsiText(L"Gr\u00FC\u00DFe"), "Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_EQ(WideToAnsiText(L"\u20AC 5"), "\xE2\x82\xAC 5");
  EXPECT_EQ(WideToAnsiText(L"\U0001F600"), "\xF0\x9F\x98\x80");
  // A surrogate pair in the units also stands for one character; a lone one cannot be encoded.
  const wchar_t pair[] = {static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00), 0};
  EXPECT_EQ(WideToAnsiText(pair), "\xF0\x9F\x98\x80");
  const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
  EXPECT_EQ(WideToAnsiText(lone), "a?b");
  std::wstring umlauts(1000, L'\u00E4');
  EXPECT_EQ(WideToAnsiText(umlauts).size(), 2000u);
}
#endif

TEST(ParseHexTest, ReadsHexDigitsOfBothCases) {
  const std::pair<const char*, int32_t> cases[] = {
      {"1F", 31},
      {"FF", 255},
      {"", 0},
      {"0", 0},
      {"1f", 31},
      {"ff", 255},
      {"aB", 171},
      {"7FFFFFFF", 2147483647},
      {"FFFFFFFF", -1},
      {"100000000", 0},  // wraps in 32 bits
      {"123456789", 0x23456789},
      // Other characters keep the classic arithmetic on their code.
      {"G", 16},
      {"Z", 35},
      {"1 ", 16 + (32 - 48)},
      {"g", 103 - 55},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(ParseHex(text), expected) << text;
  }
}

TEST(ParseHexTest, ParseHexByteUpperCasesInPlace) {
  struct Case {
    const char* input;
    uint8_t expected;
    const char* after;
  };
  const Case cases[] = {
      {"a0", 160, "A0"}, {"ff", 255, "FF"}, {"1234", 0x12, "1234"}, {"0fx", 15, "0FX"},
      {"", 0, ""},       {"a", 10, "A"},
  };
  for (const Case& c : cases) {
    std::string text = c.input;
    EXPECT_EQ(ParseHexByte(text), c.expected) << c.input;
    EXPECT_EQ(text, c.after);
  }
}

}  // namespace
}  // namespace densitor
