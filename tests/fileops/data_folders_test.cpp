// Data-folder paths with and without overrides, made for real below a temporary start folder.

#include "fileops/data_folders.h"

#include <gtest/gtest.h>

#include <string>

#include "fileops/tree_helpers.h"
#include "base/library_state.h"
#include "platform/paths.h"
#include "support/test_support.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::Exists;

class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = Library(); }
  void TearDown() override { Library() = saved_; }
  std::string Path(const std::string& relative) const { return dir_.File(relative); }
  LibraryState saved_;
  test::TempDir dir_;
};

TEST_F(DataFolderTest, KindFolders) {
  Library().kindFolders = {};
  std::string out = "old";
  struct Case {
    int32_t kind;
    const char* folder;
  } cases[] = {{11201, "daten"}, {11202, "ini"}, {11203, "msk"}, {11204, "drf"},
               {11205, "exp"},   {11206, "tmp"}, {11200, ""},    {11207, ""}};
  for (const Case& c : cases) EXPECT_EQ(GetKindFolder(c.kind, out), c.folder) << c.kind;
  Library().kindFolders[1] = "D:\\cfg";
  EXPECT_EQ(GetKindFolder(DataKindIni, out), "D:\\cfg");
}

TEST_F(DataFolderTest, RelativeKindFolderLiesBelowTheStartDirectory) {
  fs::create_directories(Path("prog"));
  fs::create_directories(Path("elsewhere"));
  Library().kindFolders = {};
  Library().startDirectory = Path("prog");
  test::CurrentFolder current(Path("elsewhere"));
  std::string out;
  EXPECT_EQ(MakeKindFilePath("a.txt", DataKindDaten, out),
            Path("prog") + platform::kPathSeparator + "daten" + platform::kPathSeparator + "a.txt");
  // The folder made is the one the path names, not one below the current folder.
  EXPECT_TRUE(fs::is_directory(Path("prog/daten")));
  EXPECT_FALSE(Exists(Path("elsewhere/daten")));
}

TEST_F(DataFolderTest, OverridesAndTheirForms) {
  Library().kindFolders = {};
  Library().startDirectory = Path("prog");
  std::string out;
  // An absolute override is used as it is, and made.
  Library().kindFolders[5] = Path("abs/scratch");
  EXPECT_EQ(MakeKindFilePath("t.dat", DataKindTmp, out),
            Path("abs/scratch") + platform::kPathSeparator + "t.dat");
  EXPECT_TRUE(fs::is_directory(Path("abs/scratch")));
#ifndef _WIN32
  // Two characters count as relative, even a drive with its colon (a name only POSIX can make).
  Library().kindFolders[4] = "D:";
  EXPECT_EQ(MakeKindFilePath("x", DataKindExp, out),
            Path("prog") + platform::kPathSeparator + "D:" + platform::kPathSeparator + "x");
#endif
  // An unknown kind gives the name back and makes nothing.
  EXPECT_EQ(MakeKindFilePath("plain.txt", 11999, out), "plain.txt");
}

TEST_F(DataFolderTest, WithoutAStartDirectoryThePathStaysRelative) {
  Library().kindFolders = {};
  Library().startDirectory.clear();
  test::CurrentFolder current(dir_.path());
  std::string out;
  EXPECT_EQ(MakeKindFilePath("a.ini", DataKindIni, out),
            std::string("ini") + platform::kPathSeparator + "a.ini");
  EXPECT_TRUE(fs::is_directory(Path("ini")));
}

}  // namespace
}  // namespace densitor
