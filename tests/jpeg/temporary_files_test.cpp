// Temporary files that a killed run left behind: only names of the writers' exact pattern are
// taken, only while nobody holds them, and never a backup, a folder or a link.
#include <gtest/gtest.h>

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
#include "support/test_support.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(TemporaryFilesTest, OnlyTheExactPatternIsOurs) {
  struct Case {
    const char* name;
    bool ours;
  };
  const Case cases[] = {
      {".densitor-Ab12Cd.tmp", true},      {".densitor-000000.tmp", true},
      {".densitor-zzzzzz.tmp", true},      {".densitor-Ab12C.tmp", false},
      {".densitor-Ab12Cde.tmp", false},    {".densitor-Ab-2Cd.tmp", false},
      {".densitor-Ab.2Cd.tmp", false},     {"x.densitor-Ab12Cd.tmp", false},
      {".densitor-Ab12Cd.tmp.jpg", false}, {".densitor-Ab12Cd.TMP", false},
      {".Densitor-Ab12Cd.tmp", false},     {".densitor-0000000000001234.bak", false},
      {".densitor-Ab12Cd.old", false},     {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(jpeg::IsTemporaryName(c.name), c.ours) << c.name;
}

// The writers' own temporary files match the pattern, so a kill's leftovers are found.
TEST(TemporaryFilesTest, TheWritersTemporaryFilesAreFound) {
  TempDir dir;
  const std::string photo = test::CopySample("exif-ii-72.jpg", dir.path(), "foto.jpg");
  std::string tempPath;
  std::FILE* temp = nullptr;
  ASSERT_EQ(platform::CreateTempFileBeside(photo, tempPath, temp), Status::Ok);
  EXPECT_TRUE(jpeg::IsTemporaryName(fs::path(tempPath).filename().string())) << tempPath;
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
  test::WriteBytes((folder / ".densitor-Ab12Cd.tmp").string(), photo);  // left by a kill
  test::WriteBytes((folder / ".densitor-000000.tmp").string(), {});     // empty, left too
  const std::set<std::string> staying = {"foto.jpg",
                                         ".densitor-Ab12C.tmp",
                                         ".densitor-Ab12Cd.tmp.jpg",
                                         "x.densitor-Ab12Cd.tmp",
                                         ".densitor-0000000000001234.bak",
                                         ".densitor-Ab12Cd.old",
                                         ".densitor-ordner.tmp"};
  for (const std::string& name : staying) {
    if (name == "foto.jpg") continue;
    if (name == ".densitor-ordner.tmp") {
      fs::create_directory(folder / name);
    } else {
      test::WriteBytes((folder / name).string(), photo);
    }
  }
  std::set<std::string> expected = staying;
#ifndef _WIN32
  // A link named like ours is no file of ours; neither it nor what it names is removed.
  fs::create_symlink(folder / "foto.jpg", folder / ".densitor-link01.tmp");
  expected.insert(".densitor-link01.tmp");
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
  const Case cases[] = {
      {nullptr, false},
      {".densitor-Ab12Cd.tmp", false},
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
