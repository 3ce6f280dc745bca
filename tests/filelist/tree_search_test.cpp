#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "filelist/file_list.h"
#include "list_helpers.h"
#include "platform/file_status.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "support/scratch_mount.h"
#include "support/test_support.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::Join;
using test::Levels;
using test::MakeFile;
using test::Names;
using test::RelativePaths;
using test::SearchOrder;
using test::TempDir;

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// The tree of the worked example: root holds alpha, beta and r.jpg; alpha holds x.jpg and gamma
// with y.jpg; beta holds z.jpg.
class TreeSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeFile(dir_.path() / "alpha" / "x.jpg");
    MakeFile(dir_.path() / "alpha" / "gamma" / "y.jpg");
    MakeFile(dir_.path() / "beta" / "z.jpg");
    MakeFile(dir_.path() / "r.jpg");
    MakeFile(dir_.path() / "notes.txt");
    root_ = dir_.path().string();
    // The file system decides the order of alpha and beta; everything else follows from it.
    std::vector<std::string> order = SearchOrder(Join(root_, "*.*"), true);
    ASSERT_EQ(Sorted(order), (std::vector<std::string>{"alpha", "beta"}));
    alphaFirst_ = order[0] == "alpha";
  }
  // Concatenates the alpha and beta parts in the order the search delivers them.
  template <typename T>
  std::vector<T> InRootOrder(std::vector<T> head, const std::vector<T>& alpha,
                             const std::vector<T>& beta, const std::vector<T>& tail) {
    const auto& first = alphaFirst_ ? alpha : beta;
    const auto& second = alphaFirst_ ? beta : alpha;
    head.insert(head.end(), first.begin(), first.end());
    head.insert(head.end(), second.begin(), second.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  }
  std::string P(const std::string& a) { return a; }
  template <typename... Rest>
  std::string P(const std::string& a, const Rest&... rest) {
    return Join(a, rest...);
  }

  TempDir dir_;
  std::string root_;
  bool alphaFirst_ = true;
  FileList list_;
};

TEST_F(TreeSearchTest, SubfoldersComeBeforeTheFolderOwnFiles) {
  std::string folder = root_;
  const int32_t n = list_.FindAllInTree(folder, "jpg");
  EXPECT_EQ(n, list_.Count());
  EXPECT_EQ(list_.baseFolder, root_);
  EXPECT_EQ(RelativePaths(list_),
            InRootOrder<std::string>(
                {}, {"alpha", P("alpha", "gamma"), P("alpha", "gamma", "y.jpg"), P("alpha", "x.jpg")},
                {"beta", P("beta", "z.jpg")}, {"r.jpg"}));
  EXPECT_EQ(Levels(list_), InRootOrder<int32_t>({}, {0, 1, 2, 1}, {0, 1}, {0}));
  for (int32_t i = 0; i < list_.Count(); ++i) {
    const FileEntry* entry = list_.Entry(i);
    const bool folderEntry = std::string(entry->name).find('.') == std::string::npos;
    EXPECT_EQ(entry->isFolder, folderEntry ? 1 : 0) << list_.Path(i);
    EXPECT_EQ(std::string(list_.Path(i)), Join(list_.Folder(i), list_.Name(i)));
    if (folderEntry) {
      EXPECT_EQ(entry->size, 0u);
    }
  }
}

TEST_F(TreeSearchTest, FilesFirstPutsEachFolderOwnFilesFirst) {
  list_.filesFirst = 1;
  std::string folder = root_;
  ASSERT_EQ(list_.FindAllInTree(folder, "jpg"), 7);
  EXPECT_EQ(RelativePaths(list_),
            InRootOrder<std::string>(
                {"r.jpg"}, {"alpha", P("alpha", "x.jpg"), P("alpha", "gamma"), P("alpha", "gamma", "y.jpg")},
                {"beta", P("beta", "z.jpg")}, {}));
  EXPECT_EQ(Levels(list_), InRootOrder<int32_t>({0}, {0, 1, 1, 2}, {0, 1}, {}));
}

TEST_F(TreeSearchTest, FilesOnlyAndFoldersOnly) {
  std::string folder = root_;
  ASSERT_EQ(list_.FindFilesInTree(folder, "jpg"), 4);
  EXPECT_EQ(RelativePaths(list_),
            InRootOrder<std::string>({}, {P("alpha", "gamma", "y.jpg"), P("alpha", "x.jpg")},
                                     {P("beta", "z.jpg")}, {"r.jpg"}));
  EXPECT_EQ(Levels(list_), InRootOrder<int32_t>({}, {2, 1}, {1}, {0}));

  list_.Reset();
  ASSERT_EQ(list_.FindFilesInTree(folder), 5);  // every file, notes.txt too
  const std::vector<std::string> all = RelativePaths(list_);
  EXPECT_EQ(Sorted({all[3], all[4]}), (std::vector<std::string>{"notes.txt", "r.jpg"}));

  list_.Reset();
  ASSERT_EQ(list_.FindFoldersInTree(folder), 3);
  EXPECT_EQ(RelativePaths(list_),
            InRootOrder<std::string>({}, {"alpha", P("alpha", "gamma")}, {"beta"}, {}));
  EXPECT_EQ(Levels(list_), InRootOrder<int32_t>({}, {0, 1}, {0}, {}));

  // With filesFirst a subfolder's entry follows its subtree.
  list_.Reset();
  list_.filesFirst = 1;
  ASSERT_EQ(list_.FindFoldersInTree(folder), 3);
  EXPECT_EQ(RelativePaths(list_),
            InRootOrder<std::string>({}, {P("alpha", "gamma"), "alpha"}, {"beta"}, {}));
  EXPECT_EQ(Levels(list_), InRootOrder<int32_t>({}, {1, 0}, {0}, {}));
}

TEST_F(TreeSearchTest, CallerSettingsActOnFilesOnly) {
  MakeFile(dir_.path() / "beta" / "a.jpg");
  MakeFile(dir_.path() / "beta" / "b.jpg", 0);
  list_.sortMode = ByName;
  list_.filterFlags = SkipEmpty;
  std::string folder = root_;
  list_.FindAllInTree(folder, "jpg");
  const std::vector<std::string> paths = RelativePaths(list_);
  // Subfolders still come in search order; beta's files are sorted and the empty one is left out.
  const auto beta = std::find(paths.begin(), paths.end(), "beta");
  ASSERT_NE(beta, paths.end());
  ASSERT_LE(beta + 3, paths.end());
  EXPECT_EQ(*(beta + 1), P("beta", "a.jpg"));
  EXPECT_EQ(*(beta + 2), P("beta", "z.jpg"));
  EXPECT_EQ(std::count(paths.begin(), paths.end(), P("beta", "b.jpg")), 0);
  EXPECT_EQ(paths.front(), alphaFirst_ ? "alpha" : "beta");
}

TEST(TreeSearchEdgeTest, RootWithoutSubfoldersGivesTheFlatResult) {
  TempDir dir;
  for (const char* name : {"a.jpg", "B.JPG", "c.jpg"}) MakeFile(dir.path() / name);
  std::string folder = dir.path().string();
  FileList flat;
  FileList tree;
  ASSERT_EQ(flat.FindFiles(folder, "jpg"), 3);
  ASSERT_EQ(tree.FindAllInTree(folder, "jpg"), 3);
  EXPECT_EQ(Names(tree), Names(flat));
  EXPECT_EQ(tree.totalBytes, flat.totalBytes);
}

TEST(TreeSearchEdgeTest, EmptySubfoldersAndFoldersNamedLikeFiles) {
  TempDir dir;
  fs::create_directories(dir.path() / "one");
  fs::create_directories(dir.path() / "holiday.jpg");
  std::string folder = dir.path().string();
  FileList list;
  ASSERT_EQ(list.FindAllInTree(folder, "jpg"), 2);
  EXPECT_EQ(Sorted(Names(list)), (std::vector<std::string>{"holiday.jpg", "one"}));
  EXPECT_TRUE(list.IsFolder(0));
  EXPECT_TRUE(list.IsFolder(1));
  list.Reset();
  EXPECT_EQ(list.FindFilesInTree(folder, "jpg"), 0);
}

TEST(TreeSearchEdgeTest, HiddenSubfoldersAreWalkedWhileHiddenFilesAreLeftOut) {
  TempDir dir;
  MakeFile(dir.path() / ".hidden" / "seen.jpg");
  MakeFile(dir.path() / ".hidden" / ".unseen.jpg");
  std::string folder = dir.path().string();
  FileList list;
  list.filterFlags = SkipHidden;
  ASSERT_EQ(list.FindAllInTree(folder, "jpg"), 2);
  EXPECT_EQ(RelativePaths(list), (std::vector<std::string>{".hidden", Join(".hidden", "seen.jpg")}));
}

TEST(TreeSearchEdgeTest, SubfolderScanOrders) {
  TempDir dir;
  for (const char* name : {"b", "C", "a"}) fs::create_directory(dir.path() / name);
  MakeFile(dir.path() / "file.jpg");
  std::string folder = dir.path().string();
  FileList list;
  ASSERT_EQ(list.FindSubfolders(folder), 3);
  EXPECT_EQ(Names(list), SearchOrder(Join(folder, "*.*"), true));
  list.Reset();
  list.sortMode = ByName;
  ASSERT_EQ(list.FindSubfolders(folder), 3);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "b", "C"}));
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(list.IsFolder(i));
    EXPECT_EQ(list.Level(i), 0);
  }
}

// A tree deeper than any recursion would like: 300 nested folders with a file at the bottom.
TEST(TreeSearchEdgeTest, VeryDeepTree) {
  TempDir dir;
  fs::path deepest = dir.path();
  for (int level = 0; level < 300; ++level) deepest /= "d";
  if ((deepest / "bottom.jpg").string().size() > platform::MaxPathLength()) {
    GTEST_SKIP() << "the system takes no path of " << (deepest / "bottom.jpg").string().size()
                 << " characters";
  }
  fs::create_directories(deepest);
  MakeFile(deepest / "bottom.jpg");
  std::string folder = dir.path().string();
  FileList list;
  ASSERT_EQ(list.FindAllInTree(folder, "jpg"), 301);
  EXPECT_EQ(list.Level(299), 299);
  EXPECT_TRUE(list.IsFolder(299));
  EXPECT_STREQ(list.Name(300), "bottom.jpg");
  EXPECT_EQ(list.Level(300), 300);
  EXPECT_EQ(fs::path(list.Path(300)), deepest / "bottom.jpg");
}

// The longest names a file system takes, for a folder and for files in it and beside it: every
// search finds them whole. Here 255 bytes; on the NTFS volume, where there is one, the longest
// Windows names (up to 765 bytes of UTF-8, far beyond the record's 259).
void ExpectLongestNamesFoundWhole(const std::string& root,
                                  std::string (*longest)(const std::string&)) {
  const std::string folderName = longest("");
  const std::string fileName = longest(".jpg");
  const std::string folder = Join(root, folderName);
  ASSERT_EQ(platform::MakeFolder(folder), Status::Ok);
  const std::string inner = Join(folder, fileName);
  const std::string top = Join(root, fileName);
  ASSERT_TRUE(test::CopySampleTo("jfif72-exif-mm.jpg", inner));
  ASSERT_TRUE(test::CopySampleTo("exif-mm-216.jpg", top));

  std::string searched = folder;
  FileList flat;
  ASSERT_EQ(flat.FindFiles(searched, "jpg"), 1);
  EXPECT_EQ(flat.Name(0), fileName);
  EXPECT_EQ(flat.Folder(0), folder);
  EXPECT_EQ(flat.Path(0), inner);

  std::string rootText = root;
  FileList tree;
  ASSERT_EQ(tree.FindAllInTree(rootText, "jpg"), 3);
  const std::vector<std::string> paths = {tree.Path(0), tree.Path(1), tree.Path(2)};
  EXPECT_EQ(paths, (std::vector<std::string>{folder, inner, top}));
  EXPECT_EQ(tree.Name(0), folderName);
  EXPECT_EQ(RelativePaths(tree), (std::vector<std::string>{folderName, Join(folderName, fileName),
                                                            fileName}));
  EXPECT_TRUE(tree.unheld.empty());

  FileList walk;
  ASSERT_TRUE(walk.FirstFile(searched, "jpg"));
  EXPECT_EQ(walk.CurrentName(), fileName);
  EXPECT_EQ(walk.CurrentPath(), inner);
  EXPECT_FALSE(walk.NextFile());
  ASSERT_TRUE(walk.FirstFolder(rootText));
  EXPECT_EQ(walk.CurrentName(), folderName);
  EXPECT_EQ(walk.CurrentPath(), folder);
  walk.CloseEnumeration();
  EXPECT_EQ(walk.CountFilesInTree(rootText, "jpg"), 2);
}

TEST(TreeSearchEdgeTest, LongestNamesAreFoundWhole) {
  TempDir dir;
  ExpectLongestNamesFoundWhole(dir.path().string(), test::ByteLimitedName);
}

TEST(TreeSearchEdgeTest, LongestWindowsNamesAreFoundWhole) {
  test::WideNameVolume volume;
  if (!volume.available()) GTEST_SKIP() << "no file system for names beyond 255 bytes here";
  ExpectLongestNamesFoundWhole(volume.path(), test::LongestWindowsName);
}

#ifndef _WIN32
// Paths up to the longest the system accepts are stored whole, also where they outgrow the record.
TEST(TreeSearchEdgeTest, LongestPathsAreStoredWhole) {
  TempDir dir;
  const std::size_t longest = platform::MaxPathLength();
  fs::path folder = dir.path();
  const std::string part(200, 'p');
  while (folder.string().size() + 1 + part.size() + 1 + 20 < longest) folder /= part;
  fs::create_directories(folder);
  const std::size_t room = longest - folder.string().size() - 1;  // name length
  const std::string name = std::string(room - 4, 'n') + ".jpg";
  MakeFile(folder / name);
  const std::string expected = (folder / name).string();
  ASSERT_EQ(expected.size(), longest);

  std::string root = dir.path().string();
  FileList list;
  const int32_t n = list.FindAllInTree(root, "jpg");
  ASSERT_GT(n, 1);
  ASSERT_EQ(n, list.Count());
  EXPECT_EQ(std::string(list.Path(n - 1)), expected);
  EXPECT_EQ(std::string(list.Folder(n - 1)), folder.string());
  EXPECT_EQ(std::string(list.Name(n - 1)), name);
  EXPECT_EQ(fs::path(list.Path(n - 2)), folder);  // the deepest folder's own entry
  EXPECT_TRUE(list.unheld.empty());
}

// Links to folders are listed but never entered: no loop, nothing from outside the tree.
TEST(TreeSearchEdgeTest, LinkedFoldersAreNotEntered) {
  TempDir dir;
  TempDir outside;
  const fs::path root = dir.path() / "root";
  MakeFile(root / "a" / "b.jpg");
  MakeFile(outside.path() / "foreign.jpg");
  fs::create_directory_symlink(root, root / "a" / "loop");           // back to the root
  fs::create_directory_symlink(root / "a", root / "a" / "self");     // to itself
  fs::create_directory_symlink(outside.path(), root / "out");        // out of the tree
  fs::create_symlink(root / "a" / "b.jpg", root / "same.jpg");        // a link to a file
  std::string folder = root.string();
  FileList list;
  const int32_t n = list.FindAllInTree(folder, "jpg");
  std::vector<std::string> paths = RelativePaths(list);
  EXPECT_EQ(n, 6);
  EXPECT_EQ(Sorted(paths), Sorted({"a", Join("a", "b.jpg"), Join("a", "loop"), Join("a", "self"),
                                   "out", "same.jpg"}));
  for (int32_t i = 0; i < list.Count(); ++i) {
    const std::string name = list.Name(i);
    const bool link = name == "loop" || name == "self" || name == "out" || name == "same.jpg";
    EXPECT_EQ(list.Entry(i)->isLink, link ? 1 : 0) << name;
    EXPECT_EQ(list.IsFolder(i), name != "b.jpg" && name != "same.jpg") << name;
  }
  list.Reset();
  EXPECT_EQ(list.FindFoldersInTree(folder), 4);
}
#endif

// A folder the walk cannot read keeps its entry, nothing below it is listed, and it is reported
// with the reason; its siblings and everything else are walked as usual. Two real ways to such a
// folder: no permissions (which do not bind a process running as root), and a path longer than
// the system takes (which binds everyone, but exists only where the platform has that limit). A
// process running as root loses the power to override permissions for the first way's span.
TEST(TreeSearchEdgeTest, UnreadableFoldersAreReported) {
  struct Way {
    const char* what;
    Status status;
  };
  for (const Way& way : {Way{"no permissions", Status::AccessDenied},
                         Way{"a path beyond the system's limit", Status::NameTooLong}}) {
    SCOPED_TRACE(way.what);
    TempDir dir;
    MakeFile(dir.path() / "offen" / "a.jpg");
    MakeFile(dir.path() / "r.jpg");
    std::string blocked;
    std::optional<test::PermissionsBind> bind;
    if (way.status == Status::AccessDenied) {
      bind.emplace();
      MakeFile(dir.path() / "zu" / "b.jpg");
      if (!test::MakeUnreadable(dir.path() / "zu")) {
        std::cout << "not tried here: " << way.what << ": permissions do not stop this process "
                  << "(root, or no such permissions here)\n";
        continue;
      }
      blocked = (dir.path() / "zu").string();
    } else {
      blocked = test::MakeFolderBeyondPathLimit(dir.path() / "offen");
      if (blocked.empty()) {
        std::cout << "not tried here: " << way.what << ": no such limit here\n";
        continue;
      }
      MakeFile(dir.path() / "offen" / "b.jpg");  // a file beside the chain is still found
    }
    std::string folder = dir.path().string();
    FileList list;
    list.FindAllInTree(folder, "jpg");
    const std::vector<std::string> paths = RelativePaths(list);
    ASSERT_EQ(list.unreadFolders.size(), 1u);
    EXPECT_EQ(list.unreadFolders[0].path, blocked);
    EXPECT_EQ(list.unreadFolders[0].status, way.status);
    // The unread folder is still listed as a folder; the readable parts are all there.
    const std::string relative = blocked.substr(folder.size() + 1);
    const auto at = std::find(paths.begin(), paths.end(), relative);
    ASSERT_NE(at, paths.end());
    EXPECT_TRUE(list.IsFolder(static_cast<int32_t>(at - paths.begin())));
    EXPECT_EQ(std::count(paths.begin(), paths.end(), Join("offen", "a.jpg")), 1);
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "r.jpg"), 1);
    for (const std::string& path : paths) EXPECT_EQ(path.find("unerreichbar"), std::string::npos);
    // The same list searched again reports the folder once; Reset forgets it.
    list.Reset();
    EXPECT_TRUE(list.unreadFolders.empty());
    list.FindFilesInTree(folder, "jpg");
    EXPECT_EQ(list.unreadFolders.size(), 1u);
    list.Reset();
    if (way.status == Status::AccessDenied) test::MakeReadable(blocked);
    if (way.status == Status::NameTooLong) test::RemoveChain(dir.path() / "offen");
  }
}

// A missing root is no unread folder: the search finds nothing and says nothing, as before.
TEST(TreeSearchEdgeTest, MissingRootIsNotReported) {
  TempDir dir;
  std::string folder = (dir.path() / "fehlt").string();
  FileList list;
  EXPECT_EQ(list.FindAllInTree(folder, "jpg"), 0);
  EXPECT_TRUE(list.unreadFolders.empty());
}

// Where the search tells which file an entry is, it says what GetFileId says: two names of
// one file (a hard link, a symbolic link) carry the same identity, other files another one.
TEST(TreeSearchEdgeTest, EntriesCarryTheIdentityOfTheirFile) {
  TempDir dir;
  MakeFile(dir.path() / "a" / "eins.jpg");
  MakeFile(dir.path() / "b" / "zwei.jpg");
  fs::create_hard_link(dir.path() / "a" / "eins.jpg", dir.path() / "b" / "hart.jpg");
#ifndef _WIN32
  fs::create_symlink(dir.path() / "a" / "eins.jpg", dir.path() / "b" / "weich.jpg");
#endif
  FileList list;
  std::string root = dir.path().string();
  const int32_t n = list.FindAllInTree(root, "jpg");
  std::vector<platform::FileId> identities;
  platform::FileId first;
  ASSERT_EQ(platform::GetFileId((dir.path() / "a" / "eins.jpg").string(), first), Status::Ok);
  int sameAsFirst = 0;
  for (int32_t i = 0; i < n; ++i) {
    const FileEntry* entry = list.Entry(i);
    ASSERT_NE(entry, nullptr);
    if (entry->isFolder != 0 || entry->identified == 0) continue;
    platform::FileId asked;
    ASSERT_EQ(platform::GetFileId(list.Path(i), asked), Status::Ok) << list.Path(i);
    const platform::FileId carried = entry->id;
    EXPECT_EQ(carried, asked) << list.Path(i);
    if (carried == first) ++sameAsFirst;
    identities.push_back(carried);
  }
#ifndef _WIN32
  // The POSIX search reads every item's status anyway, so it always knows.
  EXPECT_EQ(identities.size(), 4u);
  EXPECT_EQ(sameAsFirst, 3);
#endif
}

}  // namespace
}  // namespace densitor
