// Temporary files that a killed run left behind: only names of the writers' exact pattern are
// taken, only while nobody holds them, and never a backup, a folder or a link.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include "fileutil/platform/platform.h"
#include "jpeg/jpeg_writing.h"
#include "jpeg_file_state.h"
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

}  // namespace
}  // namespace densitor
