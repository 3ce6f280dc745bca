#include "text/text_transform.h"

#include <gtest/gtest.h>

#include <string>

namespace densitor {
namespace {

// The seven German letters, Latin-1 and UTF-8.
const std::string kLatin1Letters = "\xC4\xD6\xDC\xE4\xF6\xFC\xDF";
const std::string kUtf8Letters =
    "\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F";

TEST(UmlautTest, Utf8ToLatin1) {
  const std::pair<std::string, std::string> cases[] = {
      {"Gr\xC3\xBC\xC3\x9F" "e", "Gr\xFC\xDF" "e"},
      {kUtf8Letters, kLatin1Letters},
      {"caf\xC3\xA9", "caf\xC3\xA9"},       // other letters after C3 stay
      {"x\xC3", "x\xC3"},                   // a lone C3 at the end stays
      {"\xC3\xC3\xA4", "\xC3\xE4"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) {
    std::string text = input;
    EXPECT_EQ(&Utf8UmlautsToLatin1(text), &text);
    EXPECT_EQ(text, expected);
  }
}

TEST(UmlautTest, Latin1ToUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"Gr\xFC\xDF" "e", "Gr\xC3\xBC\xC3\x9F" "e"},
      {kLatin1Letters, kUtf8Letters},
      {"caf\xE9", "caf\xE9"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) {
    std::string text = input;
    EXPECT_EQ(&Latin1UmlautsToUtf8(text), &text);
    EXPECT_EQ(text, expected);
    EXPECT_EQ(Utf8UmlautsToLatin1(text), input);
  }
}

TEST(UmlautTest, TransliterateSpellsOutUmlautsButNotSharpS) {
  const std::pair<std::string, std::string> cases[] = {
      {"Gr\xF6\xDF" "e", "Groe\xDF" "e"},
      {kLatin1Letters, "AeOeUeaeoeue\xDF"},
      {"M\xFCller", "Mueller"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(TransliterateUmlauts(input), expected);
  }
  // Results longer than any fixed buffer come back whole.
  const std::string many(2000, '\xE4');
  std::string expected;
  for (int i = 0; i < 2000; ++i) expected += "ae";
  EXPECT_EQ(TransliterateUmlauts(many), expected);
}

TEST(ReplaceAllTest, ReplacesWithoutOverlapOrRescan) {
  struct Case {
    const char* text;
    const char* find;
    const char* replacement;
    const char* expected;
  };
  const Case cases[] = {
      {"aaaa", "aa", "b", "bb"},
      {"aaa", "aa", "b", "ba"},
      {"aaaa", "", "b", "aaaa"},
      {"abc", "b", "bb", "abbc"},
      {"abc", "x", "y", "abc"},
      {"abab", "ab", "", ""},
      {"", "a", "b", ""},
      {"a.b.c", ".", "\\", "a\\b\\c"},
      {"xaax", "a", "aa", "xaaaax"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplaceAll(c.text, c.find, c.replacement), c.expected)
        << c.text << " / " << c.find << " / " << c.replacement;
  }
  const std::string longResult = ReplaceAll(std::string(2000, 'x'), "x", "yy");
  EXPECT_EQ(longResult, std::string(4000, 'y'));
}

TEST(WrapTest, BreaksAfterTheBlank) {
  struct Case {
    const char* text;
    uint32_t width;
    const char* expected;
  };
  const Case cases[] = {
      {"aaa bbb ccc", 8, "aaa bbb |ccc"},
      {"aaa bbb ccc", 11, "aaa bbb ccc"},
      {"aaa bbb ccc", 100, "aaa bbb ccc"},
      {"aaa bbb ccc", 10, "aaa bbb |ccc"},
      {"aaa bbb ccc", 7, "aaa |bbb ccc"},
      {"aaa bbb ccc", 0, "aaa |bbb |ccc"},
      {"abcdefghij klm", 5, "abcdefghij |klm"},  // a long word is never split
      {"aa  bb", 3, "aa | bb"},
      {"", 0, ""},
      {"one two three four five", 9, "one two |three |four five"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WrapTextWith(c.text, '|', c.width), c.expected) << c.text << " " << c.width;
  }
}

TEST(WrapTest, HtmlOrLineFeed) {
  EXPECT_EQ(WrapText("aaa bbb ccc", true, 8), "aaa bbb <br>ccc");
  EXPECT_EQ(WrapText("aaa bbb ccc", false, 8), "aaa bbb \nccc");
  EXPECT_EQ(WrapText("aaa bbb ccc", true, 11), "aaa bbb ccc");
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "word ";
  const std::string wrapped = WrapText(text, true, 10);
  EXPECT_EQ(wrapped.size(), text.size() + 4 * 499);  // after every second word but the last
  EXPECT_EQ(wrapped.substr(0, 14), "word word <br>");
}

}  // namespace
}  // namespace densitor
