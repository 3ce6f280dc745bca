// Temporary files that a killed run left behind: only names of the writers' exact pattern are
// taken, only while nobody holds them, and never a backup, a folder or a link.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "jpeg/backup_rewrite.h"
#include "jpeg/write_context.h"
#include "jpeg/leftover_files.h"
#include "jpeg_file_state.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/temporary_names.h"
#include "support/test_support.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A name the writers make, from fixed bits, as a killed run leaves it.
std::string LeftName(uint64_t low, uint64_t high) {
  return platform::TemporaryName(low, high, ".tmp");
}

TEST(TemporaryFilesTest, OnlyNamesTheWritersMakeAreOurs) {
  const std::string made = LeftName(0x1234, 0x5678);
  ASSERT_EQ(made.size(), std::string(".densitor-").size() + 20 + 4);
  EXPECT_TRUE(jpeg::IsTemporaryName(made)) << made;
  EXPECT_TRUE(jpeg::IsTemporaryName(LeftName(0, 0))) << LeftName(0, 0);
  EXPECT_TRUE(jpeg::IsTemporaryName(LeftName(~0ULL, ~0ULL))) << LeftName(~0ULL, ~0ULL);
  const std::size_t random = std::string(".densitor-").size();
  const std::size_t check = random + 16;
  auto changed = [&](std::size_t at, char to) {
    std::string name = made;
    name[at] = name[at] == to ? static_cast<char>(to + 1) : to;
    return name;
  };
  auto upper = [](std::string name) {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
  };
  const std::string notOurs[] = {
      ".densitor-abc123.tmp",  // a user's own name, of the form earlier versions made
      ".densitor-Ab12Cd.tmp",
      changed(random, 'q'),      // a random letter changed, the check kept
      changed(check + 3, 'q'),   // a check letter changed
      changed(random + 5, '-'),
      upper(made),
      made.substr(0, made.size() - 4) + ".TMP",
      made.substr(0, made.size() - 4) + ".old",
      made + ".jpg",
      "x" + made,
      made.substr(1),
      ".densitor-0000000000001234.bak",
      "",
  };
  for (const std::string& name : notOurs) EXPECT_FALSE(jpeg::IsTemporaryName(name)) << name;
}

// The writers' own temporary files match the pattern, so a kill's leftovers are found.
TEST(TemporaryFilesTest, TheWritersTemporaryFilesAreFound) {
  TempDir dir;
  const std::string photo = test::CopySample("exif-ii-72.jpg", dir.path(), "foto.jpg");
  std::string tempPath;
  std::FILE* temp = nullptr;
  ASSERT_EQ(platform::CreateTempFileBeside(photo, tempPath, temp), Status::Ok);
  EXPECT_TRUE(jpeg::IsTemporaryName(fs::path(tempPath).filename().string())) << tempPath;
  std::string secondPath;
  std::FILE* second = nullptr;
  ASSERT_EQ(platform::CreateTempFileBeside(photo, secondPath, second), Status::Ok);
  EXPECT_NE(secondPath, tempPath);
  EXPECT_TRUE(jpeg::IsTemporaryName(fs::path(secondPath).filename().string())) << secondPath;
  std::fclose(second);
  fs::remove(secondPath);
  // Held while open: not removed.
  EXPECT_EQ(jpeg::RemoveLeftTemporaryFiles(dir.path().string()), 0);
  EXPECT_TRUE(fs::exists(tempPath));
  std::fclose(temp);
  EXPECT_EQ(jpeg::RemoveLeftTemporaryFilesBeside(photo), 1);
  EXPECT_FALSE(fs::exists(tempPath));
}

TEST(TemporaryFilesTest, LeftFilesGoAndEverythingElseStays) {
  TempDir dir;
  const fs::path folder = dir.path();
  const test::Bytes photo = test::ReadBytes((test::SamplesDir() / "exif-ii-72.jpg").string());
  test::WriteBytes((folder / "foto.jpg").string(), photo);
  test::WriteBytes((folder / LeftName(1, 2)).string(), photo);  // left by a kill
  test::WriteBytes((folder / LeftName(3, 4)).string(), {});     // empty, left too
  const std::set<std::string> staying = {"foto.jpg",
                                         ".densitor-abc123.tmp",
                                         ".densitor-Ab12Cd.tmp",
                                         ".densitor-Ab12C.tmp",
                                         ".densitor-Ab12Cd.tmp.jpg",
                                         "x.densitor-Ab12Cd.tmp",
                                         ".densitor-0000000000001234.bak",
                                         ".densitor-Ab12Cd.old",
                                         LeftName(7, 8)};
  for (const std::string& name : staying) {
    if (name == "foto.jpg") continue;
    if (name == LeftName(7, 8)) {  // a folder
      fs::create_directory(folder / name);
    } else {
      test::WriteBytes((folder / name).string(), photo);
    }
  }
  std::set<std::string> expected = staying;
#ifndef _WIN32
  // A link named like ours is no file of ours; neither it nor what it names is removed.
  fs::create_symlink(folder / "foto.jpg", folder / LeftName(5, 6));
  expected.insert(LeftName(5, 6));
#endif
  EXPECT_EQ(jpeg::RemoveLeftTemporaryFiles(folder.string()), 2);
  EXPECT_EQ(test::FolderNames(folder), expected);
  EXPECT_EQ(test::ReadBytes((folder / "foto.jpg").string()), photo);
  EXPECT_EQ(jpeg::RemoveLeftTemporaryFiles(folder.string()), 0);
  EXPECT_EQ(jpeg::RemoveLeftTemporaryFiles((folder / "fehlt").string()), 0);
}

// One look at a folder removes a kill's temporary files (only when asked) and tells whether a
// backup may stand there: every other name of ours may be one, and so may anything in a folder
// that cannot be read.
TEST(TemporaryFilesTest, LookAtAFolderTellsWhetherABackupMayStand) {
  struct Case {
    const char* name;  // one file of ours beside the photo, or none
    bool backupsMayStand;
  };
  const std::string left = LeftName(1, 2);
  const Case cases[] = {
      {nullptr, false},
      {left.c_str(), false},
      {".densitor-abc123.tmp", true},  // no file of ours: it may be anything
      {".densitor-0000000000001234.bak", true},
      {".densitor-Ab12Cd.old", true},
      {".DENSITOR-0000000000001234.BAK", true},
  };
  const test::Bytes photo = test::ReadBytes((test::SamplesDir() / "exif-ii-72.jpg").string());
  for (const Case& c : cases) {
    for (const bool remove : {false, true}) {
      SCOPED_TRACE(std::string(c.name != nullptr ? c.name : "nothing") +
                   (remove ? ", removing" : ", looking only"));
      TempDir dir;
      test::WriteBytes(dir.File("foto.jpg"), photo);
      if (c.name != nullptr) test::WriteBytes(dir.File(c.name), photo);
      const bool temporary = c.name != nullptr && jpeg::IsTemporaryName(c.name);
      const jpeg::LeftFiles left = jpeg::LookForLeftFiles(dir.path().string(), remove);
      EXPECT_EQ(left.backupsMayStand, c.backupsMayStand);
      EXPECT_EQ(left.removed, temporary && remove ? 1 : 0);
      if (c.name != nullptr) {
        EXPECT_EQ(fs::exists(dir.File(c.name)), !(temporary && remove));
      }
    }
  }
  TempDir dir;
  EXPECT_TRUE(jpeg::LookForLeftFiles((dir.path() / "fehlt").string(), true).backupsMayStand);
}

// A folder listed without backups spares the look beside its own files, for the thread that was
// told so and while it was told; files of other folders and other threads still look.
TEST(TemporaryFilesTest, AFolderListedWithoutBackupsSparesOnlyItsOwnLooks) {
  TempDir dir;
  const fs::path listed = dir.path() / "a";
  const fs::path other = dir.path() / "b";
  fs::create_directories(listed);
  fs::create_directories(other);
  const std::string inListed = test::CopySample("exif-ii-72.jpg", listed, "foto.jpg");
  const std::string inOther = test::CopySample("exif-ii-72.jpg", other, "foto.jpg");
  // A backup put there after the listing: only a look finds it.
  for (const std::string& path : {inListed, inOther}) {
    platform::FileId identity;
    ASSERT_EQ(platform::GetFileId(path, identity), Status::Ok);
    test::WriteBytes(jpeg::BackupPathOf(path, identity), test::ReadBytes(path));
  }
  jpeg::BackupWatch watch;
  watch.ListedWithoutBackups(listed.string());  // no separator at its end
  jpeg::WriteContext listing;
  listing.backups = &watch;
  listing.listed = true;
  EXPECT_FALSE(jpeg::BackupStandsBeside(inListed, nullptr, listing));
  EXPECT_EQ(jpeg::RestoreFromBackup(inListed, nullptr, listing), jpeg::BackupRestore::NoBackup);
  EXPECT_TRUE(jpeg::BackupStandsBeside(inOther, nullptr, listing));
  // A name the listing did not see as a plain name (a link), and a check outside the run, look.
  jpeg::WriteContext linked = listing;
  linked.listed = false;
  EXPECT_TRUE(jpeg::BackupStandsBeside(inListed, nullptr, linked));
  EXPECT_TRUE(jpeg::BackupStandsBeside(inListed));
}

}  // namespace
}  // namespace densitor
