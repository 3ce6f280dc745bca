/*
 * Runs the platform layer on real files in temporary folders: wildcard search, attribute bits,
 * file times and zeroed memory blocks. The search tests share a fixture that builds its folder
 * anew for each test, and SearchNames drains a whole search into a set, so the order of the
 * results does not matter. The attribute and time tests set a value and read it back through the
 * same layer, so setter and getter are checked against each other.
 */
#include "fileutil/platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "base/calendar.h"
#include "support/test_support.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A successful First has already filled the record with the first match, hence the do-while:
// calling Next before the insert would lose it. When First fails the set stays empty, which is
// what the "*.png" case expects.
std::set<std::string> SearchNames(const std::string& pattern) {
  std::set<std::string> names;
  platform::DirectorySearch search;
  FindRecord record;
  if (!search.First(pattern, record)) return names;
  do {
    names.insert(record.name);
  } while (search.Next(record));
  return names;
}

class DirectorySearchTest : public ::testing::Test {
 protected:
  // Each file gets three bytes, the size RecordDescribesItem expects. The folder carries a .jpg
  // ending so that the patterns have to return folders as well as files.
  void SetUp() override {
    for (const char* name : {"a.jpg", "B.JPG", "c.jpeg", "d.jpgx", "noext", "e.txt"}) {
      test::WriteBytes(dir_.File(name), {1, 2, 3});
    }
    fs::create_directory(dir_.path() / "Sub.jpg");
  }
  std::string Pattern(const std::string& last) const {
    return dir_.path().string() + platform::kPathSeparator + last;
  }
  TempDir dir_;
};

TEST_F(DirectorySearchTest, PatternsMatchWithoutRegardToCase) {
  struct Case {
    const char* pattern;
    std::set<std::string> expected;
  };
  // The extension must match whole, so "*.jpg" leaves out c.jpeg and d.jpgx. "?" stands for one
  // character, so "?.JPG" takes a.jpg but not Sub.jpg. "*." means names without an extension, and
  // "*.*" also takes noext, which has no dot.
  const Case cases[] = {
      {"*.jpg", {"a.jpg", "B.JPG", "Sub.jpg"}},
      {"?.JPG", {"a.jpg", "B.JPG"}},
      {"*.", {".", "..", "noext"}},
      {"*.*", {".", "..", "a.jpg", "B.JPG", "c.jpeg", "d.jpgx", "noext", "e.txt", "Sub.jpg"}},
      {"*", {".", "..", "a.jpg", "B.JPG", "c.jpeg", "d.jpgx", "noext", "e.txt", "Sub.jpg"}},
      {"*.png", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SearchNames(Pattern(c.pattern)), c.expected) << c.pattern;
  }
}

TEST_F(DirectorySearchTest, RecordDescribesItem) {
  platform::DirectorySearch search;
  FindRecord record;
  ASSERT_TRUE(search.First(Pattern("a.jpg"), record));
  EXPECT_STREQ(record.name, "a.jpg");
  EXPECT_EQ(record.size, 3u);
  EXPECT_EQ(record.attributes & kAttrDirectory, 0u);
  EXPECT_GT(record.lastWriteTime, 0);
  // The pattern has no wildcard, so the first match is also the last. The same search object is
  // then started again with First, with no closing step in between.
  EXPECT_FALSE(search.Next(record));

  ASSERT_TRUE(search.First(Pattern("Sub.jpg"), record));
  EXPECT_NE(record.attributes & kAttrDirectory, 0u);
  EXPECT_EQ(record.size, 0u);
}

TEST_F(DirectorySearchTest, MissingFolderOrNameFindsNothing) {
  FindRecord record;
  platform::DirectorySearch search;
  EXPECT_FALSE(search.First(Pattern("missing.jpg"), record));
  // Here the folder itself is missing, not just the name. Either failure must leave the search
  // closed.
  EXPECT_FALSE(search.First(Pattern("nofolder") + platform::kPathSeparator + "*.jpg", record));
  EXPECT_FALSE(search.IsOpen());
}

TEST(PlatformAttributes, ReadOnlyClearedAndRestored) {
  TempDir dir;
  std::string file = dir.File("ro.jpg");
  test::WriteBytes(file, {0xFF, 0xD8});
  uint32_t normal = platform::QueryAttributes(file);
  ASSERT_NE(normal, kInvalidFileAttributes);
  EXPECT_EQ(normal & kAttrReadOnly, 0u);

  ASSERT_TRUE(platform::ApplyAttributes(file, normal | kAttrReadOnly));
  uint32_t readOnly = platform::QueryAttributes(file);
  EXPECT_NE(readOnly & kAttrReadOnly, 0u);
  // Passing 0 clears the read-only bit; handing back the value queried earlier must then restore
  // exactly the same bits.
  ASSERT_TRUE(platform::ApplyAttributes(file, 0));
  EXPECT_EQ(platform::QueryAttributes(file) & kAttrReadOnly, 0u);
  ASSERT_TRUE(platform::ApplyAttributes(file, readOnly));
  EXPECT_EQ(platform::QueryAttributes(file), readOnly);

  EXPECT_EQ(platform::QueryAttributes(dir.File("missing")), kInvalidFileAttributes);
  EXPECT_NE(platform::QueryAttributes(dir.path().string()) & kAttrDirectory, 0u);
  // Makes the file writable again before the folder goes out of scope, since a plain delete of a
  // read-only file fails on Windows.
  platform::ApplyAttributes(file, 0);
}

// Callers hand back what QueryAttributes gave them, bits that describe the item (folder, link) and
// cannot be set included; the settable bits are applied and nothing fails.
TEST(PlatformAttributes, QueriedBitsGoBackUnchanged) {
  TempDir dir;
  const std::string file = dir.File("a.jpg");
  test::WriteBytes(file, {0xFF, 0xD8});
  const uint32_t fileBits = platform::QueryAttributes(file);
  ASSERT_NE(fileBits, kInvalidFileAttributes);
  EXPECT_TRUE(platform::ApplyAttributes(file, fileBits | kAttrReadOnly | kAttrReparsePoint));
  EXPECT_EQ(platform::QueryAttributes(file), fileBits | kAttrReadOnly);
  // Read-only is still set from the call before. These bits lack it, so it is cleared, while the
  // folder bit has no effect on a file.
  EXPECT_TRUE(platform::ApplyAttributes(file, fileBits | kAttrDirectory));
  EXPECT_EQ(platform::QueryAttributes(file), fileBits);

  const std::string folder = dir.path().string();
  const uint32_t folderBits = platform::QueryAttributes(folder);
  ASSERT_NE(folderBits & kAttrDirectory, 0u);
  EXPECT_TRUE(platform::ApplyAttributes(folder, folderBits));
  EXPECT_EQ(platform::QueryAttributes(folder), folderBits);
}

TEST(PlatformTimes, StampsComeBackExactly) {
  TempDir dir;
  std::string file = dir.File("t.jpg");
  test::WriteBytes(file, {0xFF, 0xD8});
  platform::FileTimesUtc wanted;
  // Starting from the file's own times keeps valid values in whatever the test does not overwrite.
  ASSERT_TRUE(platform::GetFileTimesUtc(file, wanted));
  // A winter and a summer stamp with sub-second parts.
  SystemTime winter{2007, 1, 0, 15, 10, 20, 30, 123};
  SystemTime summer{2007, 7, 0, 15, 10, 20, 30, 456};
  // With one stamp on each side of a daylight saving change, a conversion through local time that
  // is an hour off in one season would show.
  ASSERT_TRUE(SystemTimeToFileTime(winter, wanted.lastWrite));
  ASSERT_TRUE(SystemTimeToFileTime(summer, wanted.lastAccess));
  // File times count in 100 ns steps, so 4567 more turns .123 s into .1234567 s. Rounding to
  // milliseconds or microseconds would fail the comparison.
  wanted.lastWrite = U64ToFileTime(FileTimeToU64(wanted.lastWrite) + 4567);
  ASSERT_TRUE(platform::SetFileTimesUtc(file, wanted));

  platform::FileTimesUtc read;
  ASSERT_TRUE(platform::GetFileTimesUtc(file, read));
  EXPECT_EQ(FileTimeToU64(read.lastWrite), FileTimeToU64(wanted.lastWrite));
  EXPECT_EQ(FileTimeToU64(read.lastAccess), FileTimeToU64(wanted.lastAccess));
}

TEST(PlatformMemory, BlocksAreZeroFilled) {
  platform::MemoryHandle handle = platform::AllocZeroedBlock(4096);
  ASSERT_NE(handle, nullptr);
  // The handle is not used as an address: the bytes are reached through LockBlock, and only until
  // UnlockBlock.
  auto* bytes = static_cast<unsigned char*>(platform::LockBlock(handle));
  ASSERT_NE(bytes, nullptr);
  EXPECT_TRUE(std::all_of(bytes, bytes + 4096, [](unsigned char b) { return b == 0; }));
  platform::UnlockBlock(handle);
  platform::FreeBlock(handle);
  // A size of zero yields a null handle, not an empty block.
  EXPECT_EQ(platform::AllocZeroedBlock(0), nullptr);
}

}  // namespace
}  // namespace densitor
