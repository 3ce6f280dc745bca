// The Win32 backend on real files: drive letters, Windows attribute bits, the three file times and
// the connection service. Built into the test program only on Windows (run under Wine in CI).
#ifdef _WIN32

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "base/calendar.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/network.h"
#include "platform/paths.h"
#include "platform/times.h"
#include "support/test_support.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Overwrites the first bytes of an existing file in place, as the JPEG writers do.
bool PatchFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Mode "rb+" neither creates nor truncates, so a missing file fails here and the bytes behind
  // the patched ones stay as they were.
  std::FILE* file = nullptr;
  if (platform::OpenFile(path, "rb+", file) != Status::Ok) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // The flush stands left of && and so runs even after a short write; ok can only go from true to
  // false. In the next line fclose comes first for the same reason: the handle is released
  // whatever happened before.
  ok = platform::FlushToDisk(file) == Status::Ok && ok;
  return std::fclose(file) == 0 && ok;
}

// Gives a file stamps of its own: a winter write and a summer access, both with 100-ns digits.
void GiveOldStamps(const std::string& path) {
  // The stamps are read first although all three are replaced below: hasCreation is left as the
  // read set it, and the result goes back through the same structure.
  platform::FileTimesUtc times;
  ASSERT_EQ(platform::GetFileTimesUtc(path, times), Status::Ok);
  // The third value is the day of the week, as in the Win32 SYSTEMTIME layout, so this is 15
  // January 2007, 10:20:30.123.
  ASSERT_TRUE(SystemTimeToFileTime({2007, 1, 0, 15, 10, 20, 30, 123}, times.lastWrite));
  ASSERT_TRUE(SystemTimeToFileTime({2007, 7, 0, 15, 10, 20, 30, 456}, times.lastAccess));
  // Creation is copied before the extra ticks are added, so the two stamps differ and a mix-up of
  // them would show. 123 ms are 1,230,000 ticks of 100 ns; with 4567 more the last write falls at
  // 30.1234567 seconds, which a conversion through milliseconds would cut short.
  times.creation = times.lastWrite;
  times.lastWrite = U64ToFileTime(FileTimeToU64(times.lastWrite) + 4567);
  ASSERT_EQ(platform::SetFileTimesUtc(path, times), Status::Ok);
}

// Reads in pieces of up to 64 bytes and appends just the count fread returned, so zero bytes in
// the content survive. A failed open comes back as a text of its own, which a failing comparison
// then prints instead of an empty string.
std::string ReadWhole(const std::string& path) {
  std::string content;
  std::FILE* file = nullptr;
  if (platform::OpenFile(path, "rb", file) != Status::Ok) return "(cannot open)";
  char buffer[64];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, got);
  std::fclose(file);
  return content;
}

// Compares the stamps as 64-bit tick counts, so a difference of a single 100-ns unit fails. Both
// sides must also report a creation time, or equal but meaningless creation fields could pass.
void ExpectSameStamps(const platform::FileTimesUtc& a, const platform::FileTimesUtc& b) {
  EXPECT_TRUE(a.hasCreation);
  EXPECT_TRUE(b.hasCreation);
  EXPECT_EQ(FileTimeToU64(a.creation), FileTimeToU64(b.creation));
  EXPECT_EQ(FileTimeToU64(a.lastAccess), FileTimeToU64(b.lastAccess));
  EXPECT_EQ(FileTimeToU64(a.lastWrite), FileTimeToU64(b.lastWrite));
}

TEST(Win32Platform, BackslashIsTheSeparator) { EXPECT_EQ(platform::kPathSeparator, '\\'); }

TEST(Win32Attributes, WindowsBitsAsTheSystemReportsThem) {
  TempDir dir;
  std::string file = dir.File("a.jpg");
  test::WriteBytes(file, {0xFF, 0xD8});
  EXPECT_EQ(test::AttributesOf(file), kAttrArchive);
  // A folder may carry further bits, so the directory bit is masked out here, while the new file
  // above must show the archive bit and nothing else.
  EXPECT_EQ(test::AttributesOf(dir.path().string()) & kAttrDirectory, kAttrDirectory);

  FindRecord record;
  platform::DirectorySearch search;
  // A pattern without wildcards finds the one entry of that name; its attributes come with the
  // search record and must agree with the direct query above.
  ASSERT_TRUE(search.First(file, record));
  EXPECT_EQ(record.attributes, kAttrArchive);
}

// The writers' sequence: note the attributes, clear them all, write, put them back.
TEST(Win32Attributes, ReadOnlyClearedAndRestoredAroundAWrite) {
  TempDir dir;
  std::string file = test::CopySample("jfif72-exif-mm.jpg", dir.path());
  ASSERT_EQ(platform::ApplyAttributes(file, kAttrReadOnly | kAttrArchive), Status::Ok);
  uint32_t saved = test::AttributesOf(file);
  ASSERT_EQ(saved, kAttrReadOnly | kAttrArchive);

  ASSERT_EQ(platform::ApplyAttributes(file, 0), Status::Ok);
  // Just the read-only bit is checked: it is the one that would make the open for writing in
  // PatchFile fail.
  EXPECT_EQ(test::AttributesOf(file) & kAttrReadOnly, 0u);
  std::vector<uint8_t> expected = test::ReadBytes(file);
  expected[2] = 0x12;
  expected[3] = 0x34;
  // PatchFile starts at offset 0, so the first two bytes are written again with their own values
  // to reach bytes 2 and 3.
  ASSERT_TRUE(PatchFile(file, {expected[0], expected[1], 0x12, 0x34}));
  ASSERT_EQ(platform::ApplyAttributes(file, saved), Status::Ok);

  EXPECT_EQ(test::AttributesOf(file), saved);
  // Comparing the whole content also shows that the length and the bytes from offset 4 on did not
  // change.
  EXPECT_EQ(test::ReadBytes(file), expected);
  // Windows refuses to delete a read-only file, so the bit is cleared before the temporary folder
  // goes out of scope.
  platform::ApplyAttributes(file, 0);
}

TEST(Win32Times, ThreeStampsKeptAroundAWriteInPlace) {
  TempDir dir;
  std::string file = test::CopySample("exif-ii-72.jpg", dir.path());
  GiveOldStamps(file);
  platform::FileTimesUtc before;
  ASSERT_EQ(platform::GetFileTimesUtc(file, before), Status::Ok);

  // These are the two bytes a JPEG starts with anyway; the write matters here for the new
  // last-write time it causes.
  ASSERT_TRUE(PatchFile(file, {0xFF, 0xD8}));
  platform::FileTimesUtc touched;
  ASSERT_EQ(platform::GetFileTimesUtc(file, touched), Status::Ok);
  // Without this check the comparison at the end would also pass if the write had never moved the
  // stamp, and the restore would prove nothing.
  EXPECT_NE(FileTimeToU64(touched.lastWrite), FileTimeToU64(before.lastWrite));

  // The stamps go back after PatchFile has closed its handle, since a write through a handle still
  // open could move the last-write time again.
  ASSERT_EQ(platform::SetFileTimesUtc(file, before), Status::Ok);
  platform::FileTimesUtc after;
  ASSERT_EQ(platform::GetFileTimesUtc(file, after), Status::Ok);
  ExpectSameStamps(before, after);
}

TEST(Win32Times, StampsCanBeSetOnAReadOnlyFile) {
  TempDir dir;
  std::string file = dir.File("ro.jpg");
  test::WriteBytes(file, {0xFF, 0xD8});
  ASSERT_EQ(platform::ApplyAttributes(file, kAttrReadOnly), Status::Ok);
  // Windows refuses to open a read-only file for writing data, so setting the stamps has to work
  // without such access.
  GiveOldStamps(file);
  platform::FileTimesUtc read;
  ASSERT_EQ(platform::GetFileTimesUtc(file, read), Status::Ok);
  SystemTime st;
  ASSERT_TRUE(FileTimeToSystemTime(read.lastWrite, st));
  EXPECT_EQ(st.wYear, 2007);
  EXPECT_EQ(st.wMonth, 1);
  // The bit must still be there: a service that lifted it to reach the stamps and did not put it
  // back would be caught here.
  EXPECT_EQ(test::AttributesOf(file) & kAttrReadOnly, kAttrReadOnly);
  platform::ApplyAttributes(file, 0);
}

// The grown-file path: new content in a temporary file beside the target, then one replace.
TEST(Win32Replace, GrownFileKeepsStampsAndAttributesAndLeavesNothingBehind) {
  TempDir dir;
  std::string file = test::CopySample("jfif-units0-no-exif.jpg", dir.path());
  GiveOldStamps(file);
  platform::FileTimesUtc before;
  ASSERT_EQ(platform::GetFileTimesUtc(file, before), Status::Ok);
  uint32_t attributes = test::AttributesOf(file);

  std::string tempPath;
  std::FILE* temp = nullptr;
  ASSERT_EQ(platform::CreateTempFileBeside(file, tempPath, temp), Status::Ok);
  // The temporary file has to share the target's folder, which keeps both on one volume, so the
  // replace is a rename and not a copy.
  EXPECT_EQ(fs::path(tempPath).parent_path(), dir.path());
  std::vector<uint8_t> grown = test::ReadBytes(file);
  // The segment goes in behind the two-byte start marker. FF FE is the comment marker, and the
  // length 00 03 counts its own two bytes plus the one data byte 41, so the file grows by 5 bytes.
  grown.insert(grown.begin() + 2, {0xFF, 0xFE, 0x00, 0x03, 0x41});  // a comment segment
  ASSERT_EQ(std::fwrite(grown.data(), 1, grown.size(), temp), grown.size());
  ASSERT_EQ(platform::FlushToDisk(temp), Status::Ok);
  // The handle is closed before the replace, because Windows does not move a file that is open
  // without delete sharing.
  ASSERT_EQ(std::fclose(temp), 0);

  ASSERT_EQ(platform::ReplaceFileKeepingMetadata(tempPath, file), Status::Ok);
  // The new content was written just now and has a fresh last-write time, so the old stamps are
  // set after the replace; set earlier, they would sit on the file that is being replaced.
  ASSERT_EQ(platform::SetFileTimesUtc(file, before), Status::Ok);

  // The stamps first: reading the content may touch the last-access time.
  platform::FileTimesUtc after;
  ASSERT_EQ(platform::GetFileTimesUtc(file, after), Status::Ok);
  ExpectSameStamps(before, after);
  EXPECT_EQ(test::AttributesOf(file), attributes);
  EXPECT_EQ(test::ReadBytes(file), grown);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    left.push_back(entry.path().filename().string());
  }
  // The exact list rules out both a leftover temporary file and a backup copy of the old target.
  EXPECT_EQ(left, std::vector<std::string>{"jfif-units0-no-exif.jpg"});
}

TEST(Win32Replace, TempFilesAreNewAndDistinct) {
  TempDir dir;
  std::string target = dir.File("a.jpg");
  std::string first, second;
  std::FILE* a = nullptr;
  std::FILE* b = nullptr;
  // The target itself does not exist; its folder is what counts, as the missing folder further
  // down shows.
  ASSERT_EQ(platform::CreateTempFileBeside(target, first, a), Status::Ok);
  // The first file still exists and is open at this point, so the second call has to find another
  // name.
  ASSERT_EQ(platform::CreateTempFileBeside(target, second, b), Status::Ok);
  EXPECT_NE(first, second);
  std::fclose(a);
  std::fclose(b);
  EXPECT_EQ(platform::RemoveFile(first), Status::Ok);
  EXPECT_EQ(platform::RemoveFile(second), Status::Ok);
  // A second removal must fail, which shows that the first one really deleted the file.
  EXPECT_NE(platform::RemoveFile(first), Status::Ok);
  std::FILE* none = nullptr;
  EXPECT_EQ(platform::CreateTempFileBeside(dir.File("missing\\a.jpg"), first, none),
            Status::NotFound);
  EXPECT_EQ(none, nullptr);
}

// Bare names (the current folder) and forward slashes are paths like any other.
TEST(Win32Replace, RelativeAndSlashedPathsAreReplaced) {
  TempDir dir;
  ASSERT_EQ(platform::MakeFolder(dir.File("sub")), Status::Ok);
  // Declared after dir and so destroyed before it: the process leaves the temporary folder before
  // that folder is removed, which Windows refuses for a current directory. The destructor also
  // runs when an ASSERT ends the test early.
  struct BackToStart {
    std::string folder;
    ~BackToStart() { platform::ChangeDirectory(folder); }
  } back;
  ASSERT_EQ(platform::CurrentDirectory(back.folder), Status::Ok);
  ASSERT_EQ(platform::ChangeDirectory(dir.path().string()), Status::Ok);
  for (const std::string target : {"a.jpg", "sub/b.jpg", "./c.jpg", "sub\\d.jpg"}) {
    test::WriteBytes(target, {1, 2, 3});
    std::string tempPath;
    std::FILE* temp = nullptr;
    ASSERT_EQ(platform::CreateTempFileBeside(target, tempPath, temp), Status::Ok) << target;
    std::fputs("new", temp);
    std::fclose(temp);
    EXPECT_EQ(platform::ReplaceFileKeepingMetadata(tempPath, target), Status::Ok) << target;
    EXPECT_EQ(ReadWhole(target), "new") << target;
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    // generic_string turns backslashes into slashes, so the target written as "sub\\d.jpg" is
    // listed as "sub/d.jpg".
    left.push_back(entry.path().lexically_relative(dir.path()).generic_string());
  }
  // Directory iteration has no promised order, so the names are sorted before they are compared.
  // Four targets and the folder make five entries; a sixth would be a forgotten temporary file.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"a.jpg", "c.jpg", "sub", "sub/b.jpg", "sub/d.jpg"}));
}

// Windows refuses to replace a read-only file: the writers clear the attributes first. The failed
// replace leaves the target as it was.
TEST(Win32Replace, ReadOnlyTargetIsRefusedAndUntouched) {
  TempDir dir;
  std::string file = dir.File("ro.jpg");
  test::WriteBytes(file, {1, 2, 3});
  ASSERT_EQ(platform::ApplyAttributes(file, kAttrReadOnly), Status::Ok);
  std::string tempPath;
  std::FILE* temp = nullptr;
  ASSERT_EQ(platform::CreateTempFileBeside(file, tempPath, temp), Status::Ok);
  std::fputs("new", temp);
  std::fclose(temp);

  EXPECT_NE(platform::ReplaceFileKeepingMetadata(tempPath, file), Status::Ok);
  EXPECT_EQ(test::ReadBytes(file), (std::vector<uint8_t>{1, 2, 3}));
  // After a refused replace the temporary file is still there and its removal is up to the caller.
  EXPECT_EQ(platform::RemoveFile(tempPath), Status::Ok);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  platform::ApplyAttributes(file, 0);
}

TEST(Win32Files, HardLinksAreCounted) {
  TempDir dir;
  std::string file = dir.File("a.jpg");
  test::WriteBytes(file, {1});
  uint32_t links = 0;
  EXPECT_EQ(platform::HardLinkCount(file, links), Status::Ok);
  EXPECT_EQ(links, 1u);
  fs::create_hard_link(file, dir.path() / "b.jpg");
  EXPECT_EQ(platform::HardLinkCount(file, links), Status::Ok);
  EXPECT_EQ(links, 2u);
  // The 7 is a marker: a failed query must leave the caller's variable alone.
  links = 7;
  EXPECT_EQ(platform::HardLinkCount(dir.File("missing.jpg"), links), Status::NotFound);
  EXPECT_EQ(links, 7u);
  EXPECT_EQ(platform::ResolveForWrite(file), file);  // not a link: the path itself
}

// ----- Paths beyond MAX_PATH --------------------------------------------------------------------

TEST(Win32LongPaths, EveryServiceTakesPathsBeyondMaxPath) {
  TempDir dir;
  std::vector<std::string> folders;
  std::string folder = dir.path().string();
  // Each level adds a backslash and 60 letters, so six levels add 366 characters, well past the
  // 260 of MAX_PATH even under a short temporary folder.
  for (int i = 0; i < 6; ++i) {
    folder += "\\" + std::string(60, static_cast<char>('k' + i));
    ASSERT_EQ(platform::MakeFolder(folder), Status::Ok) << folder.size();
    folders.push_back(folder);
  }
  ASSERT_GT(folder.size(), 400u);
  const std::string file = folder + "\\a.jpg";
  std::FILE* out = nullptr;
  ASSERT_EQ(platform::OpenFile(file, "wb", out), Status::Ok);
  ASSERT_GE(std::fputs("old", out), 0);
  ASSERT_EQ(platform::FlushToDisk(out), Status::Ok);
  ASSERT_EQ(std::fclose(out), 0);

  FindRecord record;
  platform::DirectorySearch search;
  // The upper-case pattern must find the lower-case name, and the record must give the name
  // without its folder.
  ASSERT_TRUE(search.First(folder + "\\*.JPG", record));
  EXPECT_EQ(record.name, "a.jpg");
  EXPECT_EQ(record.size, 3u);
  EXPECT_FALSE(search.Next(record));
  // The same search object is started again with a plain file name, after its first search has run
  // to the end.
  ASSERT_TRUE(search.First(file, record));
  EXPECT_EQ(record.name, "a.jpg");
  // Forward slashes and ".." inside a long path, as the system would resolve them.
  std::string detour = folders[4] + "/../" + folders[4].substr(folders[3].size() + 1) + "/" +
                       folder.substr(folders[4].size() + 1) + "/a.jpg";
  EXPECT_EQ(test::AttributesOf(detour), kAttrArchive);

  ASSERT_EQ(platform::ApplyAttributes(file, kAttrReadOnly | kAttrArchive), Status::Ok);
  EXPECT_EQ(test::AttributesOf(file), kAttrReadOnly | kAttrArchive);
  // The read-only bit has to go before the replace further down, which Windows refuses on such a
  // target.
  ASSERT_EQ(platform::ApplyAttributes(file, 0), Status::Ok);
  GiveOldStamps(file);
  platform::FileTimesUtc times;
  ASSERT_EQ(platform::GetFileTimesUtc(file, times), Status::Ok);
  SystemTime st;
  ASSERT_TRUE(FileTimeToSystemTime(times.lastWrite, st));
  EXPECT_EQ(st.wYear, 2007);
  uint32_t links = 0;
  EXPECT_EQ(platform::HardLinkCount(file, links), Status::Ok);
  EXPECT_EQ(links, 1u);

  std::string tempPath;
  std::FILE* temp = nullptr;
  ASSERT_EQ(platform::CreateTempFileBeside(file, tempPath, temp), Status::Ok);
  EXPECT_EQ(tempPath.substr(0, folder.size() + 1), folder + "\\");
  ASSERT_GE(std::fputs("new", temp), 0);
  ASSERT_EQ(std::fclose(temp), 0);
  ASSERT_EQ(platform::ReplaceFileKeepingMetadata(tempPath, file), Status::Ok);
  EXPECT_EQ(ReadWhole(file), "new");
  // The replace moves the temporary file, so its old name must no longer exist.
  EXPECT_EQ(test::AttributesOf(tempPath), kInvalidFileAttributes);

  EXPECT_EQ(platform::RemoveFolder(folder), Status::NotEmpty);
  EXPECT_EQ(platform::RemoveFile(file), Status::Ok);
  EXPECT_EQ(test::AttributesOf(file), kInvalidFileAttributes);
  // Deepest folder first: a folder that still holds another one is refused as not empty.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    EXPECT_EQ(platform::RemoveFolder(*it), Status::Ok) << it->size();
  }
}

// ----- Drive letters and C:\ paths -------------------------------------------------------------

TEST(Win32Drives, DriveTypesOfLetters) {
  EXPECT_EQ(platform::DriveType("C:"), platform::kDriveFixed);
  EXPECT_EQ(platform::DriveType("C:\\"), platform::kDriveFixed);
  uint64_t toCaller = 0, total = 0, free = 0;
  ASSERT_EQ(platform::DiskFreeSpace("C:\\", toCaller, total, free), Status::Ok);
  EXPECT_GT(total, 0u);
  EXPECT_LE(free, total);
  // The caller's share can be smaller than the free space where quotas apply, so it is compared
  // with the total and not with free.
  EXPECT_LE(toCaller, total);
}

// Temporary folders live on a lettered drive: the searches, probes and time calls take X:\ paths.
TEST(Win32Drives, LetteredPathsThroughSearchesAndProbes) {
  TempDir dir;
  std::string folder = dir.path().string();
  ASSERT_GE(folder.size(), 3u);
  // The cast matters: isalpha is undefined for negative values, which a plain char may hold.
  ASSERT_TRUE(std::isalpha(static_cast<unsigned char>(folder[0])));
  ASSERT_EQ(folder.substr(1, 2), ":\\");
  test::CopySample("exif-ii-upper-ext.JPG", dir.path());

  FindRecord record;
  platform::DirectorySearch search;
  ASSERT_TRUE(search.First(folder + "\\*.jpg", record));
  EXPECT_EQ(record.name, "exif-ii-upper-ext.JPG");
  EXPECT_FALSE(search.Next(record));
  std::string file = folder + "\\exif-ii-upper-ext.JPG";
  EXPECT_EQ(test::AttributesOf(file), kAttrArchive);
  platform::FileTimesUtc times;
  EXPECT_EQ(platform::GetFileTimesUtc(file, times), Status::Ok);
  // The drive root itself is a folder.
  EXPECT_NE(test::AttributesOf(folder.substr(0, 3)) & kAttrDirectory, 0u);
}

TEST(Win32Drives, CurrentDriveAndDirectory) {
  TempDir dir;
  std::string saved;
  ASSERT_EQ(platform::CurrentDirectory(saved), Status::Ok);
  const char savedDrive = platform::CurrentDriveLetter();
  ASSERT_GE(savedDrive, 'A');
  ASSERT_LE(savedDrive, 'Z');
  EXPECT_EQ(std::toupper(static_cast<unsigned char>(saved[0])), savedDrive);

  ASSERT_EQ(platform::ChangeDirectory(dir.path().string()), Status::Ok);
  std::string now;
  ASSERT_EQ(platform::CurrentDirectory(now), Status::Ok);
  // The system may spell the same folder differently, for example with a short 8.3 name, so the
  // folders are compared and not their texts.
  EXPECT_TRUE(fs::equivalent(now, dir.path()));
  EXPECT_EQ(platform::CurrentDriveLetter(), std::toupper(static_cast<unsigned char>(now[0])));

  ASSERT_EQ(platform::SelectDrive(static_cast<char>(std::tolower(savedDrive))), Status::Ok);
  EXPECT_EQ(platform::CurrentDriveLetter(), savedDrive);
  ASSERT_EQ(platform::CurrentDirectory(now), Status::Ok);
  EXPECT_EQ(std::toupper(static_cast<unsigned char>(now[0])), savedDrive);

  EXPECT_EQ(platform::SelectDrive(0), Status::InvalidArgument);
  // '[' follows 'Z' directly in ASCII, the first character beyond the valid letters.
  EXPECT_EQ(platform::SelectDrive('['), Status::InvalidArgument);
  EXPECT_EQ(platform::ChangeDirectory(dir.File("missing")), Status::NotFound);
  ASSERT_EQ(platform::SelectDrive(savedDrive), Status::Ok);
  // Besides restoring the starting point for later tests, this leaves the temporary folder so that
  // it can be removed.
  ASSERT_EQ(platform::ChangeDirectory(saved), Status::Ok);
}

TEST(Win32Drives, FoldersMadeAndRemovedOneLevel) {
  TempDir dir;
  std::string sub = dir.File("Sub");
  EXPECT_EQ(platform::MakeFolder(sub), Status::Ok);
  EXPECT_EQ(platform::MakeFolder(sub), Status::AlreadyExists);
  // The parent "a" does not exist, and MakeFolder does not create it on the way.
  EXPECT_EQ(platform::MakeFolder(dir.File("a\\b")), Status::NotFound);
  test::WriteBytes(sub + "\\x.jpg", {1});
  EXPECT_EQ(platform::RemoveFolder(sub), Status::NotEmpty);
  EXPECT_EQ(platform::RemoveFile(sub + "\\x.jpg"), Status::Ok);
  EXPECT_EQ(platform::RemoveFolder(sub), Status::Ok);
}

// ----- Connections of drive letters ------------------------------------------------------------

// A local drive has no connection, remembered or not: never the "unavailable" answer that makes
// the reconnection try to connect it again.
TEST(Win32Network, LocalDriveIsNotARememberedConnection) {
  // The text is a marker: without a connection the output must stay as the caller left it.
  std::string remote = "untouched";
  const Status result = platform::Network().getConnection("C:", remote);
  EXPECT_NE(result, Status::Ok);
  EXPECT_NE(result, Status::NotReady);
  EXPECT_EQ(remote, "untouched");
}

// Counts the calls to both fakes and is not reset, so the test below compares totals.
uint32_t g_fakeCalls = 0;
// Plays a remembered connection that is not available: X: answers NotReady yet still delivers the
// remote name, which a caller needs to connect again.
Status FakeUnavailable(const std::string& localName, std::string& remoteName) {
  ++g_fakeCalls;
  remoteName = "\\\\Server\\Freigabe";
  return localName == "X:" ? Status::NotReady : Status::NotConnected;
}
// Accepts just the name that FakeUnavailable hands out, so success shows that the name went from
// the first call into the second.
Status FakeConnect(const std::string& localName, const std::string& remoteName) {
  ++g_fakeCalls;
  return localName == "X:" && remoteName == "\\\\Server\\Freigabe" ? Status::Ok
                                                                   : Status::Unsupported;
}

TEST(Win32Network, FakeServiceStandsInAndSystemServiceComesBack) {
  const platform::NetworkService fake = {&FakeUnavailable, &FakeConnect};
  platform::SetNetworkService(&fake);
  std::string remote;
  EXPECT_EQ(platform::Network().getConnection("X:", remote), Status::NotReady);
  EXPECT_EQ(platform::Network().addConnection("X:", remote), Status::Ok);
  EXPECT_EQ(g_fakeCalls, 2u);
  // The pointer to the local fake is withdrawn before fake goes out of scope; nullptr brings back
  // the system service.
  platform::SetNetworkService(nullptr);

  remote.clear();
  EXPECT_NE(platform::Network().getConnection("C:", remote), Status::NotReady);
  // Still 2 calls: the query for C: did not reach the fake.
  EXPECT_EQ(g_fakeCalls, 2u);
}

}  // namespace
}  // namespace densitor

#endif  // _WIN32
