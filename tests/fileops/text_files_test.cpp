// Bounded texts and the line readers on real files.

#include "fileops/text_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "fileops/tree_helpers.h"
#include "support/test_support.h"

namespace densitor {
namespace {

// The capacity counts the terminator: at 5, "abcdef" keeps four characters and returns 1 for the
// cut, while "abcd" fits exactly and returns 0.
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
    // The '#' fill makes an overrun visible at dst[capacity]. The largest capacity here is 5, so
    // that index stays inside the 8 bytes.
    std::memset(dst, '#', sizeof dst);
    EXPECT_EQ(CopyBounded(dst, c.capacity, c.src), c.result) << c.src << " " << c.capacity;
    EXPECT_STREQ(dst, c.expected);
    EXPECT_EQ(dst[c.capacity], '#') << "wrote past the capacity";
  }
}

TEST(BoundedTextTest, AppendBounded) {
  char dst[8] = "abc";
  // Index 6 is the first byte beyond the largest capacity used below, so it must keep its mark.
  dst[6] = '#';
  // The capacity is that of the whole buffer, not the room left: "abcde" and its terminator need 6
  // bytes, so at 5 only the 'd' is added and the result is 1. At 6 the 'e' then fits exactly.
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
    // The result is 1, as for a cut text, although not even a terminator is written.
    EXPECT_EQ(CopyBounded(dst, capacity, "a"), 1);
    EXPECT_EQ(AppendBounded(dst, capacity, "a"), 1);
    EXPECT_STREQ(dst, "xyz");
  }
}

TEST(TextConversionTest, CaseCopiesAndFlattening) {
  std::string out;
  // Only ASCII letters change case; bytes above 0x7F stay as they are, in both directions.
  EXPECT_EQ(CopyUpperCase(out, "abz AZ \xe4\xfc-1"), 0);
  EXPECT_EQ(out, "ABZ AZ \xe4\xfc-1");
  EXPECT_EQ(CopyLowerCase(out, "ABZ az \xc4-1"), 0);
  EXPECT_EQ(out, "abz az \xc4-1");

  // A line break becomes one blank, and white space next to it goes with it ("x\t\ny" gives "x
  // y"), but a tab on its own stays. Only the lower-case "<br>" counts as a break, and a break at
  // the very end leaves no blank.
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
      // Binary mode keeps "\r\n" and "\n" as given on Windows too. The inner scope closes the
      // stream, so the content is on disk before the file is opened for reading.
      std::ofstream out(path, std::ios::binary);
      out << content;
    }
    file_ = std::fopen(path.c_str(), "rb");
    return file_;
  }
  // Runs before the members are destroyed, so the file is closed before dir_ goes. A test calls
  // Open once, since only the last stream is kept for closing.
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
  // Only the first semicolon splits the line; later ones belong to the text.
  EXPECT_EQ(ReadLineAfterSemicolon(f, out, 100), 0);
  EXPECT_STREQ(out, "comment;more");
  // "plain" has no semicolon: the text is empty but the result is 0, which tells such a line from
  // the end of the file, where it is 1.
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
  // A carriage return inside a line is ordinary text.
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
  // A maximum of 1 has room for the terminator only, yet it uses up the whole line "abcdef". That
  // the next read gives "x" also shows that the two refused calls did not move the stream.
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
  // The maximum passed is 1,000 more than out holds: the reader is expected to limit itself to
  // kLineBufferBytes, terminator included. Raising that limit in the reader would make this call
  // write past out.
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
  // A refused stream still empties the buffer, so "keep" is gone.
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

class TextFileTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = dir_.File(name);
    // The stream closes when the function returns, so callers read a complete file.
    std::ofstream out(path, std::ios::binary);
    out << content;
    return path;
  }
  test::TempDir dir_;
};

TEST_F(TextFileTest, LinesThatDoNotFitArePassedOver) {
  const std::string path = Write("t.txt", "12345\n678\n9\n");
  char out[16];
  std::memset(out, '#', sizeof out);
  // "12345\n678" and its terminator fill the 10 bytes, so "9" is left out. The call still returns
  // true, and no line break follows the last line taken.
  EXPECT_TRUE(ReadTextFile(path, out, 10, false));
  EXPECT_STREQ(out, "12345\n678");
  EXPECT_EQ(out[10], '#');
  // A later, shorter line can still be taken.
  const std::string second = Write("u.txt", "abcdefghij\nxy;comment\r\nz\n");
  // With true, each line ends at its semicolon: "xy;comment" counts as "xy". The ten characters of
  // the first line do not fit into 8 bytes, but "xy\nz" does.
  EXPECT_TRUE(ReadTextFile(second, out, 8, true));
  EXPECT_STREQ(out, "xy\nz");
}

TEST_F(TextFileTest, LongLinesAreTakenWholeOrNotAtAll) {
  const std::string longLine(kLineBufferBytes + 100, 'L');
  const std::string path = Write("long.txt", longLine + "\nshort\n");
  std::string out(2 * kLineBufferBytes, '\0');
  EXPECT_TRUE(ReadTextFile(path, out.data(), static_cast<int32_t>(out.size()), false));
  EXPECT_EQ(std::string(out.c_str()), longLine + "\nshort");
  // The long line alone exceeds this capacity, so it is skipped without leaving a cut piece.
  EXPECT_TRUE(ReadTextFile(path, out.data(), kLineBufferBytes, false));
  EXPECT_STREQ(out.c_str(), "short");
}

TEST_F(TextFileTest, WhatCannotBeRead) {
  char out[8] = "keep";
  // A failed read empties the buffer, unless the capacity is 0 as in the second call, which leaves
  // it untouched.
  EXPECT_FALSE(ReadTextFile(dir_.File("missing.txt"), out, sizeof out, false));
  EXPECT_STREQ(out, "");
  std::strcpy(out, "keep");
  EXPECT_FALSE(ReadTextFile(dir_.File("missing.txt"), out, 0, false));
  EXPECT_STREQ(out, "keep");
  EXPECT_FALSE(ReadTextFile(dir_.path().string(), out, sizeof out, false));  // a folder
#ifndef _WIN32
  EXPECT_FALSE(ReadTextFile("/dev/zero", out, sizeof out, false));
#endif
}

TEST_F(TextFileTest, TraceLinesAreAppended) {
  // WriteTestOutput takes no path and writes to the current folder, so the temporary folder must
  // be current before the first call.
  test::CurrentFolder current(dir_.path());
  EXPECT_EQ(WriteTestOutput("hello"), 0);
  EXPECT_EQ(WriteTestOutput("second line"), 0);
  std::ifstream in(dir_.File("testoutput.txt"));
  std::string first;
  std::string second;
  std::getline(in, first);
  std::getline(in, second);
  // "dd.mm.yyyy  hh:mm:ss : text"
  const std::regex line(R"(\d\d\.\d\d\.\d{4}  \d\d:\d\d:\d\d : )");
  EXPECT_TRUE(std::regex_search(first, line)) << first;
  EXPECT_EQ(first.substr(first.size() - 8), " : hello");
  EXPECT_EQ(second.substr(second.size() - 14), " : second line");
  EXPECT_TRUE(in.get() == EOF);
  // Windows does not remove a file that is still open here, so the reader is closed first.
  in.close();

  // A folder in the trace file's place: nothing is written, and nothing fails.
  std::filesystem::remove(dir_.File("testoutput.txt"));
  std::filesystem::create_directory(dir_.File("testoutput.txt"));
  EXPECT_EQ(WriteTestOutput("lost"), 0);
}

}  // namespace
}  // namespace densitor
