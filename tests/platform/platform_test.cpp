#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "base/calendar.h"
#include "platform/file_settings.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/times.h"
#include "support/test_support.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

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
  EXPECT_EQ(record.name, "a.jpg");
  EXPECT_EQ(record.size, 3u);
  EXPECT_EQ(record.attributes & kAttrDirectory, 0u);
  EXPECT_GT(record.lastWriteTime, 0);
  EXPECT_FALSE(search.Next(record));

  ASSERT_TRUE(search.First(Pattern("Sub.jpg"), record));
  EXPECT_NE(record.attributes & kAttrDirectory, 0u);
  EXPECT_EQ(record.size, 0u);
}

TEST_F(DirectorySearchTest, MissingFolderOrNameFindsNothing) {
  FindRecord record;
  platform::DirectorySearch search;
  EXPECT_FALSE(search.First(Pattern("missing.jpg"), record));
  EXPECT_FALSE(search.First(Pattern("nofolder") + platform::kPathSeparator + "*.jpg", record));
  EXPECT_FALSE(search.IsOpen());
}

TEST(PlatformAttributes, ReadOnlyClearedAndRestored) {
  TempDir dir;
  std::string file = dir.File("ro.jpg");
  test::WriteBytes(file, {0xFF, 0xD8});
  uint32_t normal = test::AttributesOf(file);
  ASSERT_NE(normal, kInvalidFileAttributes);
  EXPECT_EQ(normal & kAttrReadOnly, 0u);

  ASSERT_EQ(platform::ApplyAttributes(file, normal | kAttrReadOnly), Status::Ok);
  uint32_t readOnly = test::AttributesOf(file);
  EXPECT_NE(readOnly & kAttrReadOnly, 0u);
  ASSERT_EQ(platform::ApplyAttributes(file, 0), Status::Ok);
  EXPECT_EQ(test::AttributesOf(file) & kAttrReadOnly, 0u);
  ASSERT_EQ(platform::ApplyAttributes(file, readOnly), Status::Ok);
  EXPECT_EQ(test::AttributesOf(file), readOnly);

  EXPECT_EQ(test::AttributesOf(dir.File("missing")), kInvalidFileAttributes);
  EXPECT_NE(test::AttributesOf(dir.path().string()) & kAttrDirectory, 0u);
  platform::ApplyAttributes(file, 0);
}

// Callers hand back what QueryAttributes gave them, bits that describe the item (folder, link) and
// cannot be set included; the settable bits are applied and nothing fails.
TEST(PlatformAttributes, QueriedBitsGoBackUnchanged) {
  TempDir dir;
  const std::string file = dir.File("a.jpg");
  test::WriteBytes(file, {0xFF, 0xD8});
  const uint32_t fileBits = test::AttributesOf(file);
  ASSERT_NE(fileBits, kInvalidFileAttributes);
  EXPECT_EQ(platform::ApplyAttributes(file, fileBits | kAttrReadOnly | kAttrReparsePoint), Status::Ok);
  EXPECT_EQ(test::AttributesOf(file), fileBits | kAttrReadOnly);
  EXPECT_EQ(platform::ApplyAttributes(file, fileBits | kAttrDirectory), Status::Ok);
  EXPECT_EQ(test::AttributesOf(file), fileBits);

  const std::string folder = dir.path().string();
  const uint32_t folderBits = test::AttributesOf(folder);
  ASSERT_NE(folderBits & kAttrDirectory, 0u);
  EXPECT_EQ(platform::ApplyAttributes(folder, folderBits), Status::Ok);
  EXPECT_EQ(test::AttributesOf(folder), folderBits);
}

TEST(PlatformTimes, StampsComeBackExactly) {
  TempDir dir;
  std::string file = dir.File("t.jpg");
  test::WriteBytes(file, {0xFF, 0xD8});
  platform::FileTimesUtc wanted;
  ASSERT_EQ(platform::GetFileTimesUtc(file, wanted), Status::Ok);
  // A winter and a summer stamp with sub-second parts.
  SystemTime winter{2007, 1, 0, 15, 10, 20, 30, 123};
  SystemTime summer{2007, 7, 0, 15, 10, 20, 30, 456};
  ASSERT_TRUE(SystemTimeToFileTime(winter, wanted.lastWrite));
  ASSERT_TRUE(SystemTimeToFileTime(summer, wanted.lastAccess));
  wanted.lastWrite = U64ToFileTime(FileTimeToU64(wanted.lastWrite) + 4567);
  ASSERT_EQ(platform::SetFileTimesUtc(file, wanted), Status::Ok);

  platform::FileTimesUtc read;
  ASSERT_EQ(platform::GetFileTimesUtc(file, read), Status::Ok);
  EXPECT_EQ(FileTimeToU64(read.lastWrite), FileTimeToU64(wanted.lastWrite));
  EXPECT_EQ(FileTimeToU64(read.lastAccess), FileTimeToU64(wanted.lastAccess));
}

// ExamineFile says in one look what the separate calls say, for the file a link names too.
TEST(PlatformExamine, OneLookSaysWhatTheSeparateCallsSay) {
  TempDir dir;
  const std::string plain = dir.File("a.jpg");
  test::WriteBytes(plain, {0xFF, 0xD8, 0xFF, 0xD9});
  const std::string readOnly = dir.File("ro.jpg");
  test::WriteBytes(readOnly, {0xFF, 0xD8, 0xFF});
  ASSERT_EQ(platform::ApplyAttributes(readOnly, test::AttributesOf(readOnly) | kAttrReadOnly),
            Status::Ok);
  const std::string hidden = dir.File(".versteckt.jpg");
  test::WriteBytes(hidden, {0xFF, 0xD8});
  const std::string link = dir.File("link.jpg");
  std::error_code noLinks;
  fs::create_symlink(plain, link, noLinks);  // Win32 may refuse without the privilege

  struct Case {
    std::string path;
    std::string named;  // the file the path names
  };
  std::vector<Case> cases = {{plain, plain}, {readOnly, readOnly}, {hidden, hidden},
                             {dir.path().string(), dir.path().string()}};
  if (!noLinks) cases.push_back({link, plain});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    platform::FileFacts facts;
    ASSERT_EQ(platform::ExamineFile(c.path, facts), Status::Ok);
    platform::FileTimesUtc times;
    ASSERT_EQ(platform::GetFileTimesUtc(c.named, times), Status::Ok);
    EXPECT_EQ(FileTimeToU64(facts.times.lastWrite), FileTimeToU64(times.lastWrite));
    EXPECT_EQ(facts.times.lastWriteNsRest, times.lastWriteNsRest);
    EXPECT_EQ(FileTimeToU64(facts.times.lastAccess), FileTimeToU64(times.lastAccess));
    EXPECT_EQ(FileTimeToU64(facts.times.creation), FileTimeToU64(times.creation));
    EXPECT_EQ(facts.attributes, test::AttributesOf(c.named));
    platform::ItemInfo item;
    ASSERT_EQ(platform::LookUpItem(c.named, true, item), Status::Ok);
    if (!item.isFolder) {
      EXPECT_EQ(facts.size, item.size);
    }
    platform::FileId id;
    ASSERT_EQ(platform::GetFileId(c.named, id), Status::Ok);
    EXPECT_EQ(facts.id, id);
    EXPECT_EQ(item.id, id);
    EXPECT_EQ(facts.maySetTimes, platform::MaySetFileTimes(c.named) == Status::Ok);
  }
  platform::FileFacts facts;
  EXPECT_EQ(platform::ExamineFile(dir.File("fehlt.jpg"), facts), Status::NotFound);
  platform::ApplyAttributes(readOnly, 0);
}

// ExamineForWrite names the file a write goes to and says of it what ExamineFile says.
TEST(PlatformExamine, ForWriteNamesTheFileALinkLeadsTo) {
  TempDir dir;
  const std::string plain = dir.File("a.jpg");
  test::WriteBytes(plain, {0xFF, 0xD8, 0xFF, 0xD9});
  const std::string link = dir.File("link.jpg");
  std::error_code noLinks;
  fs::create_symlink(plain, link, noLinks);  // Win32 may refuse without the privilege
  std::vector<std::string> paths = {plain};
  if (!noLinks) paths.push_back(link);
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    std::string target;
    platform::FileFacts facts;
    ASSERT_EQ(platform::ExamineForWrite(path, target, facts), Status::Ok);
    EXPECT_EQ(target, platform::ResolveForWrite(path));
    platform::FileFacts named;
    ASSERT_EQ(platform::ExamineFile(target, named), Status::Ok);
    EXPECT_EQ(facts.id, named.id);
    EXPECT_EQ(facts.size, named.size);
    EXPECT_EQ(facts.attributes, named.attributes);
    EXPECT_EQ(FileTimeToU64(facts.times.lastWrite), FileTimeToU64(named.times.lastWrite));
  }
  std::string target;
  platform::FileFacts facts;
  EXPECT_EQ(platform::ExamineForWrite(dir.File("fehlt.jpg"), target, facts), Status::NotFound);
}

// What a backup check asks of a name without following it: the item's kind, which file it is and
// whose it is. The owner is the one a look at the photo sees (POSIX); another user's file differs.
TEST(PlatformExamine, LookUpTellsKindIdentityAndOwner) {
  TempDir dir;
  const std::string photo = dir.File("a.jpg");
  test::WriteBytes(photo, {0xFF, 0xD8, 0xFF, 0xD9});
  platform::FileFacts facts;
  ASSERT_EQ(platform::ExamineFile(photo, facts), Status::Ok);
  platform::ItemInfo info;
  ASSERT_EQ(platform::LookUpItem(photo, false, info), Status::Ok);
  EXPECT_TRUE(info.isRegular);
  EXPECT_EQ(info.id, facts.id);
  EXPECT_EQ(info.owner, facts.settings.owner);
  std::error_code error;
  fs::create_hard_link(photo, dir.path() / "zweit.jpg", error);
  if (!error) {
    ASSERT_EQ(platform::LookUpItem(dir.File("zweit.jpg"), false, info), Status::Ok);
    EXPECT_EQ(info.id, facts.id);  // a backup that is the photo itself shows as such
  }
  fs::create_symlink(photo, dir.path() / "link.jpg", error);
  if (!error) {
    ASSERT_EQ(platform::LookUpItem(dir.File("link.jpg"), false, info), Status::Ok);
    EXPECT_TRUE(info.isLink);
    EXPECT_FALSE(info.isRegular);
    EXPECT_NE(info.id, facts.id);
  }
#ifndef _WIN32
  const std::string foreign = dir.File("fremd.jpg");
  test::WriteBytes(foreign, {0xFF, 0xD8, 0xFF, 0xD9});
  const uint32_t otherUser = facts.settings.owner + 4242;
  if (::chown(foreign.c_str(), otherUser, static_cast<gid_t>(-1)) == 0) {  // root only
    ASSERT_EQ(platform::LookUpItem(foreign, false, info), Status::Ok);
    EXPECT_EQ(info.owner, otherUser);
  }
#endif
}

// The settings a look sees change with every change of the mode; a file nobody touched keeps
// them, and once its last change lies back far enough, the two looks say so for certain.
TEST(PlatformExamine, SettingsShowAChangeOfTheMode) {
  TempDir dir;
  const std::string file = dir.File("a.jpg");
  test::WriteBytes(file, {0xFF, 0xD8, 0xFF, 0xD9});
  platform::FileFacts first;
  ASSERT_EQ(platform::ExamineFile(file, first), Status::Ok);
  for (int wait = 0; !first.settings.settled && wait < 200; ++wait) {
    platform::SleepMilliseconds(10);
    ASSERT_EQ(platform::ExamineFile(file, first), Status::Ok);
  }
  ASSERT_TRUE(first.settings.settled);
  platform::FileFacts again;
  ASSERT_EQ(platform::ExamineFile(file, again), Status::Ok);
  EXPECT_TRUE(platform::SameSettings(first.settings, again.settings));
  ASSERT_EQ(platform::ApplyAttributes(file, first.attributes | kAttrReadOnly), Status::Ok);
  platform::FileFacts changed;
  ASSERT_EQ(platform::ExamineFile(file, changed), Status::Ok);
#ifdef _WIN32
  // ReplaceFile carries the attributes: nothing of them is kept to compare.
  EXPECT_TRUE(platform::SameSettings(first.settings, changed.settings));
#else
  EXPECT_FALSE(platform::SameSettings(first.settings, changed.settings));
#endif
  platform::ApplyAttributes(file, first.attributes);
}

// A stretch of one file goes onto the current position of a stream of another: behind the bytes
// the stream still held, and the stream writes on behind the copied ones. A stretch that runs
// past the end copies what there is. The system copies where it can (Linux); where it cannot,
// nothing is copied and the caller knows to copy itself.
TEST(PlatformCopy, StretchGoesBehindWhatTheStreamWrote) {
  TempDir dir;
  const std::string source = test::CopySample("exif-ii-72.jpg", dir.path(), "quelle.jpg");
  const std::vector<uint8_t> bytes = test::ReadBytes(source);
  ASSERT_GT(bytes.size(), 6000u);
  platform::QuietReader reader;
  ASSERT_EQ(reader.Open(source), Status::Ok);
  struct Case {
    const char* what;
    uint64_t offset;
    uint64_t length;
    uint64_t expected;  // bytes copied
  };
  const uint64_t size = bytes.size();
  const Case cases[] = {
      {"inside", 1000, 5000, 5000},
      {"to the end", 2, size - 2, size - 2},
      {"past the end", size - 100, 4096, 100},
      {"behind the end", size + 10, 50, 0},
      {"nothing", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string target = dir.File("ziel.bin");
    std::FILE* out = std::fopen(target.c_str(), "w+b");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite("ABC", 1, 3, out), 3u);  // still in the stream's buffer
    uint64_t copied = 99;
    const Status status = reader.CopyTo(c.offset, c.length, out, copied);
#if defined(__linux__)
    ASSERT_EQ(status, Status::Ok);
    EXPECT_EQ(copied, c.expected);
#else
    EXPECT_EQ(status, Status::Unsupported);
    EXPECT_EQ(copied, 0u);
#endif
    ASSERT_EQ(std::fwrite("XYZ", 1, 3, out), 3u);
    std::vector<uint8_t> expected = {'A', 'B', 'C'};
    const uint64_t from = std::min<uint64_t>(c.offset, size);
    expected.insert(expected.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from),
                    bytes.begin() + static_cast<std::ptrdiff_t>(from + copied));
    expected.insert(expected.end(), {'X', 'Y', 'Z'});
    // Read back through the stream's own file, from the stream's pending bytes on.
    std::vector<uint8_t> back(expected.size() + 10);
    std::size_t got = 0;
    ASSERT_EQ(platform::ReadStreamAt(out, 0, back.data(), back.size(), got), Status::Ok);
    back.resize(got);
    EXPECT_EQ(back, expected);
    ASSERT_EQ(std::fclose(out), 0);
    EXPECT_EQ(test::ReadBytes(target), expected);
  }
}

TEST(PlatformFolders, FailuresSayWhy) {
  TempDir dir;
  const std::string sub = dir.File("Sub");
  EXPECT_EQ(platform::MakeFolder(sub), Status::Ok);
  EXPECT_EQ(platform::MakeFolder(sub), Status::AlreadyExists);
  EXPECT_EQ(platform::MakeFolder(dir.File("missing/deeper")), Status::NotFound);
  test::WriteBytes(dir.File("Sub/x.jpg"), {1});
  EXPECT_EQ(platform::RemoveFolder(sub), Status::NotEmpty);
  EXPECT_EQ(platform::RemoveFolder(dir.File("missing")), Status::NotFound);
  EXPECT_EQ(platform::ChangeDirectory(dir.File("missing")), Status::NotFound);
  uint64_t toCaller = 0;
  uint64_t total = 0;
  uint64_t free = 0;
  EXPECT_EQ(platform::DiskFreeSpace(dir.path().string(), toCaller, total, free), Status::Ok);
  EXPECT_GT(total, 0u);
  EXPECT_LE(toCaller, total);
#ifndef _WIN32
  // No drive letters here: none is current, none can be selected.
  EXPECT_EQ(platform::CurrentDriveLetter(), 0);
  EXPECT_EQ(platform::SelectDrive('C'), Status::Unsupported);
  EXPECT_EQ(platform::SelectDrive('1'), Status::InvalidArgument);
#endif
}

TEST(PlatformMemory, BlocksAreZeroFilled) {
  platform::MemoryHandle handle = nullptr;
  void* address = nullptr;
  ASSERT_EQ(platform::AllocZeroedBlock(4096, handle, address), Status::Ok);
  ASSERT_NE(handle, nullptr);
  auto* bytes = static_cast<unsigned char*>(address);
  ASSERT_NE(bytes, nullptr);
  EXPECT_TRUE(std::all_of(bytes, bytes + 4096, [](unsigned char b) { return b == 0; }));
  std::memset(bytes, 0xAB, 4096);  // the whole block is ours to write
  platform::FreeBlock(handle);
  platform::FreeBlock(nullptr);

  platform::MemoryHandle untouched = &handle;
  EXPECT_EQ(platform::AllocZeroedBlock(0, untouched, address), Status::InvalidArgument);
  EXPECT_EQ(untouched, &handle);
}

}  // namespace
}  // namespace densitor
