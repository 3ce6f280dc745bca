/*
 * Walks and counts folders built on disk, and checks which files and subfolders come up, in what
 * order and with what sizes. WalkFiles and WalkFolders drive a First call and its Next calls to
 * the end and return the names seen on the way; the count tests read return values and totalBytes
 * instead. Neither a walk nor a count stores entries, so Count() stays 0. A list used several
 * times carries filterFlags and totalBytes from one call to the next until Reset, and
 * CloseEnumeration ends a walk that is left early.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "datetime/date_time.h"
#include "filelist/file_list.h"
#include "filelist/list_helpers.h"
#include "platform/file_status.h"
#include "platform/folders.h"
#include "support/test_support.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::Join;
using test::MakeFile;
using test::SearchOrder;
using test::TempDir;

// The folder is taken by value, so whatever the walk does to the text stays in this copy. A
// FirstFile that fails gives an empty vector; a missing folder and a folder without a match
// therefore look the same to the caller.
std::vector<std::string> WalkFiles(FileList& list, std::string folder, const std::string& filter) {
  std::vector<std::string> names;
  if (list.FirstFile(folder, filter)) {
    do {
      names.push_back(list.CurrentName());
    } while (list.NextFile());
  }
  return names;
}

// The names come in the directory's own order, so a caller sorts them before comparing with a
// fixed list.
std::vector<std::string> WalkFolders(FileList& list, std::string folder) {
  std::vector<std::string> names;
  if (list.FirstFolder(folder)) {
    do {
      names.push_back(list.CurrentName());
    } while (list.NextFolder());
  }
  return names;
}

// Adds the bit to the attributes already there instead of replacing them. Callers pass names with
// a leading dot, so the item is hidden on POSIX too. A failed ASSERT here leaves only this helper;
// the test goes on, marked as failed.
void MakeHidden(const fs::path& path) {
  const std::string text = path.string();
  ASSERT_EQ(platform::ApplyAttributes(text, test::AttributesOf(text) | kAttrHidden), Status::Ok);
}

// Seven files lie at the top, 10+20+30+40+0+60+70 = 230 bytes; the counts in the tests rest on
// these numbers. e.tif is empty for SkipEmpty, notes has no extension, and sub/g.jpg may turn up
// only when a whole tree is counted.
class FileWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = dir_.path().string();
    MakeFile(dir_.path() / "a.jpg", 10);
    MakeFile(dir_.path() / "B.JPG", 20);
    MakeFile(dir_.path() / "c.jpg", 30);
    MakeFile(dir_.path() / "d.tif", 40);
    MakeFile(dir_.path() / "e.tif", 0);
    MakeFile(dir_.path() / "f.png", 60);
    MakeFile(dir_.path() / "notes", 70);
    fs::create_directory(dir_.path() / "album.jpg");  // a folder with a photo's name
    fs::create_directory(dir_.path() / "sub");
    MakeFile(dir_.path() / "sub" / "g.jpg", 80);
  }
  TempDir dir_;
  std::string folder_;
};

TEST_F(FileWalkTest, FilesComeExtensionByExtensionAndTheWalkStaysEnded) {
  FileList list;
  // The order within one extension is whatever the directory search delivers, so it is asked for
  // rather than assumed. That raw search matches the folder album.jpg as well, which has to go: 3
  // jpg and 2 tif files remain.
  std::vector<std::string> expected = SearchOrder(Join(folder_, "*.jpg"));
  std::erase(expected, "album.jpg");
  for (const std::string& tif : SearchOrder(Join(folder_, "*.tif"))) expected.push_back(tif);
  ASSERT_EQ(expected.size(), 5u);
  EXPECT_EQ(WalkFiles(list, folder_, "jpg,tif"), expected);
  EXPECT_FALSE(list.NextFile());  // after the end, still the end
  EXPECT_EQ(list.Count(), 0);     // a walk stores nothing
  list.CloseEnumeration();
  EXPECT_FALSE(list.searchHandle.IsOpen());

  // Every file, the first item "." passed over; folders never.
  std::vector<std::string> all = WalkFiles(list, folder_, "");
  EXPECT_EQ(all.size(), 7u);
  for (const std::string& name : all) EXPECT_NE(name, "album.jpg");
  std::string root = folder_;
  // One png, no gif and two tif files: an extension without a match in the middle must not end the
  // walk.
  EXPECT_EQ(WalkFiles(list, root, "png,gif,tif").size(), 3u);
  EXPECT_TRUE(WalkFiles(list, root, "gif,bmp").empty());
  EXPECT_TRUE(WalkFiles(list, Join(folder_, "missing"), "jpg").empty());
}

TEST_F(FileWalkTest, CurrentItemDescribesTheFile) {
  FileList list;
  std::string folder = folder_;
  ASSERT_TRUE(list.FirstFile(folder, "png"));
  EXPECT_STREQ(list.CurrentName(), "f.png");
  EXPECT_EQ(list.CurrentFolder(), folder_);
  EXPECT_EQ(list.CurrentPath(), Join(folder_, "f.png"));
  EXPECT_STREQ(list.CurrentRelativePath(), "f.png");
  EXPECT_EQ(list.CurrentSize(), 60u);
  EXPECT_EQ(list.current.isFolder, 0);
  // The file was only just made and has no fixed date, so the expected stamp is read from disk by
  // a separate search.
  FindRecord record;
  platform::DirectorySearch search;
  ASSERT_TRUE(search.First(Join(folder_, "f.png"), record));
  DateTimeValue modified{};
  TimeTToDateTimeValue(modified, record.lastWriteTime);
  EXPECT_EQ(list.CurrentModified().year, modified.year);
  EXPECT_EQ(list.CurrentModified().second, modified.second);
  EXPECT_FALSE(list.NextFile());
  EXPECT_STREQ(list.CurrentName(), "f.png");  // the last item stays
  list.CloseEnumeration();
}

TEST_F(FileWalkTest, FiltersLeaveFilesOut) {
  MakeFile(dir_.path() / ".hidden.jpg", 5);
  struct Case {
    uint32_t flags;
    std::size_t files;  // of the 8 files
  };
  // The fixture's seven files and .hidden.jpg make 8. SkipEmpty drops e.tif and SkipDotNames drops
  // .hidden.jpg, two different files, so both flags together leave 6.
  const Case cases[] = {{0, 8}, {SkipEmpty, 7}, {SkipDotNames, 7}, {SkipEmpty | SkipDotNames, 6}};
  for (const Case& c : cases) {
    FileList list;
    list.filterFlags = c.flags;
    EXPECT_EQ(WalkFiles(list, folder_, "").size(), c.files) << c.flags;
  }
  MakeHidden(dir_.path() / ".hidden.jpg");  // hidden by its name on POSIX, by its bit on Win32
  FileList list;
  list.filterFlags = SkipHidden;
  std::vector<std::string> visible = WalkFiles(list, folder_, "jpg");
  // Plain byte order, in which capitals come before small letters: B.JPG precedes a.jpg.
  std::sort(visible.begin(), visible.end());
  EXPECT_EQ(visible, (std::vector<std::string>{"B.JPG", "a.jpg", "c.jpg"}));
}

TEST_F(FileWalkTest, ListHandedInFromTheTableItself) {
  FileList list;
  list.ParseExtensionList("jpg,tif");
  std::string folder = folder_;
  // The filter is an element of the very table that FirstFile refills. Its text must be read
  // before the table is emptied, or a reference to the element would dangle.
  ASSERT_TRUE(list.FirstFile(folder, list.extensions[1]));
  EXPECT_EQ(list.extensionCount, 1);
  // The walk before left "tif" as the only entry, so extensions[0] now means the two tif files and
  // no longer the three jpg files.
  EXPECT_EQ(WalkFiles(list, folder_, list.extensions[0]).size(), 2u);  // d.tif, e.tif
}

TEST_F(FileWalkTest, FoldersWalkAndCount) {
  fs::create_directory(dir_.path() / ".secret");
  MakeHidden(dir_.path() / ".secret");
  FileList list;
  std::vector<std::string> folders = WalkFolders(list, folder_);
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (std::vector<std::string>{".secret", "album.jpg", "sub"}));
  std::string folder = folder_;
  ASSERT_TRUE(list.FirstFolder(folder));
  EXPECT_EQ(list.current.isFolder, 1);
  EXPECT_EQ(list.CurrentSize(), 0u);
  EXPECT_EQ(list.CurrentPath(), Join(folder_, list.CurrentName()));
  list.CloseEnumeration();

  EXPECT_EQ(list.CountFoldersIn(folder), 3);
  EXPECT_FALSE(list.searchHandle.IsOpen());
  // Here the flag drops the hidden folder .secret from the count, whereas CountFilesInTree still
  // goes into hidden folders.
  list.filterFlags = SkipHidden;
  EXPECT_EQ(list.CountFoldersIn(folder), 2);
  std::string empty = Join(folder_, "sub");
  EXPECT_EQ(list.CountFoldersIn(empty), 0);
  EXPECT_FALSE(list.searchHandle.IsOpen());
  std::string missing = Join(folder_, "missing");
  EXPECT_EQ(list.CountFoldersIn(missing), 0);
}

TEST_F(FileWalkTest, CountsAddSizesUntilReset) {
  FileList list;
  std::string folder = folder_;
  EXPECT_EQ(list.CountFilesIn(folder, "jpg"), 3);
  EXPECT_EQ(list.totalBytes, 60.0);
  EXPECT_EQ(list.CountFilesIn(folder, "jpg"), 3);
  EXPECT_EQ(list.totalBytes, 120.0);
  // The running sum takes the tif files too: 60 + 60 + 40 + 0 = 160.
  EXPECT_EQ(list.CountFilesWithExtension(folder, "tif"), 2);
  EXPECT_EQ(list.totalBytes, 160.0);
  list.Reset();
  EXPECT_EQ(list.CountFilesIn(folder), 7);
  EXPECT_EQ(list.totalBytes, 230.0);
  // A file two extensions match counts twice.
  list.Reset();
  // f.png is matched by png and again by *, so 1 + 7 = 8 files and 60 + 230 = 290 bytes.
  EXPECT_EQ(list.CountFilesIn(folder, "png,*"), 8);
  EXPECT_EQ(list.totalBytes, 290.0);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_FALSE(list.searchHandle.IsOpen());
}

TEST_F(FileWalkTest, TreeCountTakesEveryLevelButNoLinkBack) {
  MakeFile(dir_.path() / "sub" / "deeper" / "h.jpg", 1);
  MakeFile(dir_.path() / ".hidden" / "i.jpg", 2);
  MakeHidden(dir_.path() / ".hidden");
  MakeFile(dir_.path() / "album.jpg" / "j.JPG", 3);
  std::error_code ec;
  // Link targets are resolved from the folder holding the link: loop leads back to sub and up to
  // the root, so following either would count files again. Where links cannot be made, ec is set
  // and the test runs without them.
  fs::create_directory_symlink(".", dir_.path() / "sub" / "loop", ec);
  if (!ec) fs::create_directory_symlink("..", dir_.path() / "sub" / "up", ec);
  FileList list;
  list.filterFlags = SkipHidden;  // acts on files only
  std::string folder = folder_;
  // a, B and c at the top, then g, h, i and j, one in each of four folders.
  EXPECT_EQ(list.CountFilesInTree(folder, "jpg"), 7);
  EXPECT_EQ(list.totalBytes, 10.0 + 20 + 30 + 80 + 1 + 2 + 3);
  EXPECT_EQ(list.CountFilesInTree(folder), 11);
  EXPECT_EQ(list.Count(), 0);
}

// Folders deeper than the record's texts: the item's folder and path are held whole.
TEST(FileWalk, LongFolderTextsAreKeptWhole) {
  TempDir dir;
  // Each level adds a separator and 60 letters, so single names stay short while the whole text
  // passes 600 bytes.
  std::string folder = dir.path().string();
  while (folder.size() < 600) folder = Join(folder, std::string(60, 'x'));
  fs::create_directories(folder);
  MakeFile(fs::path(folder) / "photo.jpg", 4);
  MakeFile(fs::path(folder) / "inner" / "x.jpg", 1);
  FileList list;
  std::string walked = folder;
  ASSERT_TRUE(list.FirstFile(walked, "jpg"));
  EXPECT_EQ(list.CurrentFolder(), folder);
  EXPECT_EQ(list.CurrentPath(), Join(folder, "photo.jpg"));
  EXPECT_STREQ(list.CurrentRelativePath(), "photo.jpg");
  EXPECT_FALSE(list.NextFile());
  ASSERT_TRUE(list.FirstFolder(walked));
  EXPECT_EQ(list.CurrentPath(), Join(folder, "inner"));
  list.CloseEnumeration();
  EXPECT_EQ(list.CountFilesInTree(walked, "jpg"), 2);
  // A short folder afterwards uses the record again.
  std::string shallow = dir.path().string();
  MakeFile(dir.path() / "top.jpg", 1);
  ASSERT_TRUE(list.FirstFile(shallow, "jpg"));
  EXPECT_EQ(list.CurrentPath(), Join(shallow, "top.jpg"));
  // A mark left over from the long folder would send CurrentPath to the wrong text.
  EXPECT_EQ(list.current.longTexts, 0);
  list.CloseEnumeration();
}

}  // namespace
}  // namespace densitor
