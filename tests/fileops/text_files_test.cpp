// Bounded texts and the line readers on real files.

#include "fileops/text_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "support/test_support.h"

namespace densitor {
namespace {

TEST(BoundedTextTest, CopyBounded) {
  struct Case {
    const char* src;
    int32_t capacity;
    const char* expected;
    int result;
  } cases[] = {
      {"abcdef", 5, "abcd", 1}, {"abcd", 5, "abcd", 0}, {"", 1, "", 0},
      {"a", 1, "", 1},          {"abc", 4, "abc", 0},
  };
  for (const Case& c : cases) {
    char dst[8];
    std::memset(dst, '#', sizeof dst);
    EXPECT_EQ(CopyBounded(dst, c.capacity, c.src), c.result) << c.src << " " << c.capacity;
    EXPECT_STREQ(dst, c.expected);
    EXPECT_EQ(dst[c.capacity], '#') << "wrote past the capacity";
  }
}

TEST(BoundedTextTest, AppendBounded) {
  char dst[8] = "abc";
  dst[6] = '#';
  EXPECT_EQ(AppendBounded(dst, 5, "de"), 1);
  EXPECT_STREQ(dst, "abcd");
  EXPECT_EQ(AppendBounded(dst, 6, "e"), 0);
  EXPECT_STREQ(dst, "abcde");
  EXPECT_EQ(dst[6], '#');

  // A text without a terminator inside the capacity is full: cut, nothing appended.
  char full[4] = {'w', 'x', 'y', 'z'};
  EXPECT_EQ(AppendBounded(full, 4, "q"), 1);
  EXPECT_STREQ(full, "wxy");
}

TEST(BoundedTextTest, CapacityBelowOneWritesNothing) {
  char dst[4] = "xyz";
  for (int32_t capacity : {0, -1, -100}) {
    EXPECT_EQ(CopyBounded(dst, capacity, "a"), 1);
    EXPECT_EQ(AppendBounded(dst, capacity, "a"), 1);
    EXPECT_STREQ(dst, "xyz");
  }
}

TEST(TextConversionTest, CaseCopiesAndFlattening) {
  std::string out;
  EXPECT_EQ(CopyUpperCase(out, "abz AZ \xe4\xfc-1"), 0);
  EXPECT_EQ(out, "ABZ AZ \xe4\xfc-1");
  EXPECT_EQ(CopyLowerCase(out, "ABZ az \xc4-1"), 0);
  EXPECT_EQ(out, "abz az \xc4-1");

  struct Case {
    std::string src;
    std::string expected;
  } cases[] = {
      {"a\r\nb<br>c\n", "a b c"},
      {"x\ry", "x y"},
      {"x\t\ny", "x y"},
      {"x\ty", "x\ty"},
      {"<BR>", "<BR>"},
      {"end  ", "end "},  // one blank goes
      {"", ""},
      {"\n", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FlattenLineBreaks(out, c.src), 0);
    EXPECT_EQ(out, c.expected) << c.src;
  }
}

class LineReaderTest : public ::testing::Test {
 protected:
  std::FILE* Open(const std::string& content) {
    const std::string path = dir_.File("lines.txt");
    {
      std::ofstream out(path, std::ios::binary);
      out << content;
    }
    file_ = std::fopen(path.c_str(), "rb");
    return file_;
  }
  void TearDown() override {
    if (file_ != nullptr) std::fclose(file_);
  }
  test::TempDir dir_;
  std::FILE* file_ = nullptr;
};

TEST_F(LineReaderTest, SemicolonRules) {
  char out[100];
  std::FILE* f = Open("name;comment;more\nplain\n;lead\n");
  EXPECT_EQ(ReadLine(f, out, 100), 0);
  EXPECT_STREQ(out, "name;comment;more");
  std::rewind(f);
  EXPECT_EQ(ReadLineBeforeSemicolon(f, out, 100), 0);
  EXPECT_STREQ(out, "name");
  EXPECT_EQ(ReadLineBeforeSemicolon(f, out, 100), 0);
  EXPECT_STREQ(out, "plain");
  std::rewind(f);
  EXPECT_EQ(ReadLineAfterSemicolon(f, out, 100), 0);
  EXPECT_STREQ(out, "comment;more");
  EXPECT_EQ(ReadLineAfterSemicolon(f, out, 100), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(ReadLineAfterSemicolon(f, out, 100), 0);
  EXPECT_STREQ(out, "lead");
  EXPECT_EQ(ReadLineAfterSemicolon(f, out, 100), 1);
  EXPECT_STREQ(out, "");
}

TEST_F(LineReaderTest, CapacitiesAndLineEnds) {
  char out[8];
  std::FILE* f = Open("abcdef\nx\r\ny\rz\nlast");
  EXPECT_EQ(ReadLine(f, out, 4), 0);
  EXPECT_STREQ(out, "abc");  // the rest of the line is dropped, not read as the next line
  EXPECT_EQ(ReadLine(f, out, 8), 0);
  EXPECT_STREQ(out, "x");  // the carriage return before the line feed goes
  EXPECT_EQ(ReadLine(f, out, 8), 0);
  EXPECT_STREQ(out, "y\rz");
  EXPECT_EQ(ReadLine(f, out, 8), 0);
  EXPECT_STREQ(out, "last");
  EXPECT_EQ(ReadLine(f, out, 8), 1);

  // A maximum below 1 writes nothing and reads nothing.
  std::rewind(f);
  std::strcpy(out, "keep");
  EXPECT_EQ(ReadLine(f, out, 0), 1);
  EXPECT_EQ(ReadLineAfterSemicolon(f, out, -5), 1);
  EXPECT_STREQ(out, "keep");
  EXPECT_EQ(ReadLine(f, out, 1), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(ReadLine(f, out, 8), 0);
  EXPECT_STREQ(out, "x");
}

TEST_F(LineReaderTest, LineLongerThanTheBufferIsOneLine) {
  // The comment of a long line must not come back as data of its own.
  const std::string longLine = std::string(kLineBufferBytes + 500, 'a') + ";tail-comment";
  std::FILE* f = Open(longLine + "\nkey;value\n");
  std::string out(kLineBufferBytes, '\0');
  EXPECT_EQ(ReadLineBeforeSemicolon(f, out.data(), kLineBufferBytes + 1000), 0);
  EXPECT_EQ(std::strlen(out.c_str()), static_cast<std::size_t>(kLineBufferBytes - 1));
  EXPECT_EQ(ReadLineBeforeSemicolon(f, out.data(), kLineBufferBytes), 0);
  EXPECT_STREQ(out.c_str(), "key");
  EXPECT_EQ(ReadLineBeforeSemicolon(f, out.data(), kLineBufferBytes), 1);
}

TEST(LineReaderStreamTest, OnlyRegularFilesAreRead) {
  char out[16] = "keep";
#ifndef _WIN32
  // A device that never ends and a pipe whose writer may stay silent.
  std::FILE* zero = std::fopen("/dev/zero", "rb");
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(ReadLine(zero, out, sizeof out), 1);
  EXPECT_STREQ(out, "");
  std::fclose(zero);
  std::FILE* pipe = ::popen("echo one", "r");
  ASSERT_NE(pipe, nullptr);
  EXPECT_EQ(ReadLine(pipe, out, sizeof out), 1);
  ::pclose(pipe);
#else
  std::FILE* console = std::fopen("NUL", "rb");
  ASSERT_NE(console, nullptr);
  EXPECT_EQ(ReadLine(console, out, sizeof out), 1);
  std::fclose(console);
#endif
  EXPECT_EQ(ReadLine(nullptr, out, sizeof out), 1);
}

}  // namespace
}  // namespace densitor
