// Folder-tree operations on real trees: copies with times and attributes, the rules of each
// removal, links that lead outside the tree, refused roots and patterns, incomplete listings.

#include "fileops/tree_operations.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "fileops/directory_listing.h"
#include "fileops/source_change.h"
#include "fileops/tree_helpers.h"
#include "platform/folders.h"
#include "support/test_support.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::Exists;
using test::IsReadOnly;
using test::MakeReadOnly;
using test::Touch;

class TreeOperationsTest : public test::TreeTest {};

TEST_F(TreeOperationsTest, CopyMatchingTreeRebuildsFoldersAndKeepsTimesAndAttributes) {
  Touch(At("data/a.jpg"), 10);
  Touch(At("data/x/y/b.jpg"), 20);
  Touch(At("data/x/c.txt"), 30);
  const auto past = fs::last_write_time(At("data/a.jpg")) - std::chrono::hours(24 * 400);
  fs::last_write_time(At("data/x/y/b.jpg"), past);
  MakeReadOnly(At("data/a.jpg"));

  EXPECT_EQ(CopyMatchingTree(Path("data") + "/*.jpg", Path("target")), 0);
  EXPECT_EQ(fs::file_size(At("target/a.jpg")), 10u);
  EXPECT_EQ(fs::file_size(At("target/x/y/b.jpg")), 20u);
  EXPECT_FALSE(Exists(At("target/x/c.txt")));
  EXPECT_EQ(fs::last_write_time(At("target/x/y/b.jpg")), past);
  EXPECT_TRUE(IsReadOnly(At("target/a.jpg")));

  // Nothing matches: 0, and no folder is made.
  EXPECT_EQ(CopyMatchingTree(Path("data") + "/*.gif", Path("none")), 0);
  EXPECT_FALSE(Exists(At("none")));
}

TEST_F(TreeOperationsTest, CopyMatchingTreeTakesAnExistingFolderWhole) {
  // "v1.2" would otherwise split into the folder data and the list "2", meaning all of data.
  Touch(At("data/v1.2/inside.txt"));
  Touch(At("data/outside.txt"));
  EXPECT_EQ(CopyMatchingTree(Path("data/v1.2"), Path("target")), 0);
  EXPECT_TRUE(Exists(At("target/inside.txt")));
  EXPECT_FALSE(Exists(At("target/outside.txt")));
  EXPECT_FALSE(Exists(At("target/v1.2")));
}

TEST_F(TreeOperationsTest, CopyMatchingTreeFromTheCurrentFolder) {
  Touch(At("src/top.jpg"));
  Touch(At("src/sub/deep/low.jpg"));
  test::CurrentFolder current(At("src"));
  EXPECT_EQ(CopyMatchingTree("*.jpg", Path("target")), 0);
  EXPECT_TRUE(Exists(At("target/top.jpg")));
  EXPECT_TRUE(Exists(At("target/sub/deep/low.jpg")));  // the folder below stays whole
}

TEST_F(TreeOperationsTest, CopyMatchingTreeReportsFailuresAndIncompleteListings) {
  Touch(At("data/a.jpg"));
  Touch(At("data/x/b.jpg"));
  Touch(At("target/x"));  // a file where a folder must go
  EXPECT_EQ(CopyMatchingTree(Path("data") + "/*.jpg", Path("target")), 1);

  // A name too long for the tables is not copied: the copy is incomplete, not done.
  Touch(At("big/" + std::string(205, 'n') + ".jpg"));
  Touch(At("big/short.jpg"));
  EXPECT_EQ(CopyMatchingTree(Path("big") + "/*.jpg", Path("copy")), 1);
  EXPECT_TRUE(Exists(At("copy/short.jpg")));
}

TEST_F(TreeOperationsTest, DeleteMatchingTreeFlags) {
  for (const char* name : {"data/a.jpg", "data/x/b.jpg", "data/x/keep.txt", "data/y/c.jpg"}) {
    Touch(At(name));
  }
  EXPECT_EQ(DeleteMatchingTree(Path("data") + "/*.jpg", false, false), 0);
  EXPECT_FALSE(Exists(At("data/a.jpg")));
  EXPECT_FALSE(Exists(At("data/x/b.jpg")));
  EXPECT_TRUE(Exists(At("data/x/keep.txt")));
  EXPECT_TRUE(Exists(At("data/y")));

  // Subfolders go where they became empty; the one holding a file stays and says so.
  EXPECT_EQ(DeleteMatchingTree(Path("data") + "/*.jpg", true, false), 1);
  EXPECT_FALSE(Exists(At("data/y")));
  EXPECT_TRUE(Exists(At("data/x/keep.txt")));

  Touch(At("only/a.jpg"));
  Touch(At("only/s/t/b.jpg"));
  EXPECT_EQ(DeleteMatchingTree(Path("only") + "/*.*", true, true), 0);
  EXPECT_FALSE(Exists(At("only")));
}

TEST_F(TreeOperationsTest, DeleteMatchingTreeLeavesReadOnlyFiles) {
  Touch(At("data/locked.jpg"));
  Touch(At("data/free.jpg"));
  MakeReadOnly(At("data/locked.jpg"));
  EXPECT_EQ(DeleteMatchingTree(Path("data") + "/*.jpg", false, false), 1);
  EXPECT_TRUE(Exists(At("data/locked.jpg")));
  EXPECT_TRUE(IsReadOnly(At("data/locked.jpg")));
  EXPECT_FALSE(Exists(At("data/free.jpg")));
}

TEST_F(TreeOperationsTest, DeleteMatchingTreeRefusesWhatWouldDeleteTooMuch) {
  Touch(At("Archiv/photo.jpg"));
  Touch(At("Archiv/v1.2/old.txt"));
  Touch(At("cwd/here.jpg"));
  // A folder named whole: only its files go.
  EXPECT_EQ(DeleteMatchingTree(Path("Archiv/v1.2"), false, false), 0);
  EXPECT_FALSE(Exists(At("Archiv/v1.2/old.txt")));
  EXPECT_TRUE(Exists(At("Archiv/photo.jpg")));

  // Short extensions would mean every file; an empty folder means none.
  test::CurrentFolder current(At("cwd"));
  for (const std::string& pattern : {Path("Archiv/v1.3"), Path("Archiv") + "/*.gz",
                                     Path("Archiv") + "/x.7", std::string(), std::string("*.jpg")}) {
    EXPECT_EQ(DeleteMatchingTree(pattern, true, true), 1) << pattern;
  }
  EXPECT_TRUE(Exists(At("Archiv/photo.jpg")));
  EXPECT_TRUE(Exists(At("cwd/here.jpg")));
}

TEST_F(TreeOperationsTest, DeleteMatchingTreeWithAnIncompleteListingSaysSo) {
  Touch(At("data/" + std::string(205, 'n') + ".jpg"));
  Touch(At("data/short.jpg"));
  EXPECT_EQ(DeleteMatchingTree(Path("data") + "/*.jpg", false, false), 1);
  EXPECT_FALSE(Exists(At("data/short.jpg")));
}

// A file rewritten while it is copied ends the copy with 1 and is not copied; its old copy stays.
TEST_F(TreeOperationsTest, CopyMatchingTreeStopsAtAFileChangedWhileRead) {
  Touch(At("data/a.jpg"), 50);
  Touch(At("data/x/b.jpg"), 60);
  Touch(At("target/a.jpg"), 7);
  {
    // The folder's own files come before its subfolders': a.jpg is the first file copied.
    test::ChangeDuringCopy changing(Path("data/a.jpg"), test::SourceChange::RewrittenInPlace);
    EXPECT_EQ(CopyMatchingTree(changing.calls(), Path("data") + "/*.jpg", Path("target")), 1);
    EXPECT_TRUE(changing.happened());
  }
  EXPECT_EQ(fs::file_size(At("target/a.jpg")), 7u);
  EXPECT_FALSE(Exists(At("target/x/b.jpg")));  // the copy stopped there
}

// A subfolder the listing cannot read: its file is neither copied nor deleted, so neither call is
// complete. Root reads every folder; the test takes that power away for its span.
TEST_F(TreeOperationsTest, UnreadableSubfolderLeavesBothCallsIncomplete) {
  for (const char* name : {"data/a.jpg", "data/closed/b.jpg", "data/open/c.jpg"}) Touch(At(name));
  {
    test::PermissionsBind bind;
    if (!test::MakeUnreadable(At("data/closed"))) {
      GTEST_SKIP() << "permissions do not stop this process here, so no folder is unreadable";
    }
    EXPECT_EQ(CopyMatchingTree(Path("data") + "/*.jpg", Path("target")), 1);
    EXPECT_TRUE(Exists(At("target/a.jpg")));
    EXPECT_TRUE(Exists(At("target/open/c.jpg")));
    EXPECT_EQ(DeleteMatchingTree(Path("data") + "/*.jpg", false, false), 1);
    EXPECT_FALSE(Exists(At("data/a.jpg")));
    EXPECT_FALSE(Exists(At("data/open/c.jpg")));
    test::MakeReadable(At("data/closed"));
  }
  EXPECT_FALSE(Exists(At("target/closed/b.jpg")));
  EXPECT_TRUE(Exists(At("data/closed/b.jpg")));
  // Readable again, the same calls do the rest and say they are done.
  EXPECT_EQ(CopyMatchingTree(Path("data") + "/*.jpg", Path("target")), 0);
  EXPECT_TRUE(Exists(At("target/closed/b.jpg")));
  EXPECT_EQ(DeleteMatchingTree(Path("data") + "/*.jpg", false, false), 0);
  EXPECT_FALSE(Exists(At("data/closed/b.jpg")));
}

TEST_F(TreeOperationsTest, LinksToOutsideSurviveEveryRemoval) {
  if (!LinkOutside("tree")) GTEST_SKIP() << "symbolic links cannot be made here";
  Touch(At("tree/own.jpg"));
  fs::create_directories(At("tree/sub/empty"));

  EXPECT_EQ(DeleteMatchingTree(Path("tree") + "/*.jpg", true, true), 1);  // the link stays
  ExpectOutsideUntouched();
  EXPECT_FALSE(Exists(At("tree/own.jpg")));
  EXPECT_FALSE(Exists(At("tree/sub")));

  fs::create_directories(At("tree/sub2/empty"));
  std::string tree = Path("tree");
  EXPECT_FALSE(RemoveFolderTree(tree));
  EXPECT_FALSE(Exists(At("tree/sub2")));
  EXPECT_EQ(DeleteFolderTree(Path("tree")), 1);
  EXPECT_EQ(DeleteAllFiles(tree), 0);
  EXPECT_EQ(DeleteFolderFiles(Path("tree")), 0);
  ExpectOutsideUntouched();
}

TEST_F(TreeOperationsTest, DeleteFilesByExtension) {
  Touch(At("data/a.jpg"));
  Touch(At("data/b.jpg"));
  Touch(At("data/c.txt"));
  Touch(At("data/deep/d.jpg"));
  fs::create_directories(At("data/folder.jpg"));
  MakeReadOnly(At("data/b.jpg"));
  std::string folder = Path("data") + "/";
  EXPECT_EQ(DeleteFilesByExtension(folder, "jpg"), 0);
  EXPECT_FALSE(Exists(At("data/a.jpg")));
  EXPECT_FALSE(Exists(At("data/b.jpg")));  // read-only files go too
  EXPECT_TRUE(Exists(At("data/c.txt")));
  EXPECT_TRUE(Exists(At("data/deep/d.jpg")));
  EXPECT_TRUE(Exists(At("data/folder.jpg")));

  std::string empty;
  std::string missing = Path("missing");
  EXPECT_EQ(DeleteFilesByExtension(empty, "jpg"), 1);
  EXPECT_EQ(DeleteFilesByExtension(missing, "jpg"), 1);
  EXPECT_EQ(DeleteAllFiles(folder), 0);
  EXPECT_FALSE(Exists(At("data/c.txt")));
}

TEST_F(TreeOperationsTest, DeleteFolderFilesKeepsReadOnlyFilesAndFolders) {
  Touch(At("data/a.jpg"));
  Touch(At("data/b.txt"));
  Touch(At("data/locked.txt"));
  Touch(At("data/sub/c.jpg"));
  MakeReadOnly(At("data/locked.txt"));
  EXPECT_EQ(DeleteFolderFiles(Path("data")), 0);
  EXPECT_FALSE(Exists(At("data/a.jpg")));
  EXPECT_FALSE(Exists(At("data/b.txt")));
  EXPECT_TRUE(Exists(At("data/locked.txt")));
  EXPECT_TRUE(Exists(At("data/sub/c.jpg")));
}

TEST_F(TreeOperationsTest, RemoveFolderTreeRemovesEmptyBranchesAndRestoresTheRest) {
  fs::create_directories(At("t/a/a1"));
  fs::create_directories(At("t/b/b1"));
  fs::create_directories(At("t/c"));
  MakeReadOnly(At("t/a/a1"));
  std::string tree = Path("t") + "/";
  EXPECT_TRUE(RemoveFolderTree(tree));
  EXPECT_FALSE(Exists(At("t")));

  fs::create_directories(At("t/a/a1"));
  Touch(At("t/b/b1/file.txt"));
  fs::create_directories(At("t/c"));
  const bool folderBits = MakeReadOnly(At("t/b")) && MakeReadOnly(At("t/b/b1"));
  tree = Path("t");
  EXPECT_FALSE(RemoveFolderTree(tree));
  EXPECT_FALSE(Exists(At("t/a")));
  EXPECT_FALSE(Exists(At("t/c")));
  EXPECT_TRUE(Exists(At("t/b/b1/file.txt")));
  // Folders that stay keep their attributes.
  if (folderBits) {
    EXPECT_TRUE(IsReadOnly(At("t/b")));
    EXPECT_TRUE(IsReadOnly(At("t/b/b1")));
  }
  EXPECT_FALSE(IsReadOnly(At("t")));

  std::string missing = Path("missing");
  EXPECT_TRUE(RemoveFolderTree(missing));
}

TEST_F(TreeOperationsTest, DeleteFolderTreeStopsAtTheFirstBranchThatStays) {
  fs::create_directories(At("t/a/a1"));
  Touch(At("t/b/file.txt"));
  fs::create_directories(At("t/c"));
  EXPECT_EQ(DeleteFolderTree(Path("t")), 1);
  EXPECT_FALSE(Exists(At("t/a")));
  EXPECT_TRUE(Exists(At("t/b/file.txt")));
  EXPECT_TRUE(Exists(At("t/c")));  // after the failing branch: not tried

  fs::remove(At("t/b/file.txt"));
  EXPECT_EQ(DeleteFolderTree(Path("t") + "/"), 0);
  EXPECT_FALSE(Exists(At("t")));
  EXPECT_EQ(DeleteFolderTree(Path("t")), 0);  // never existed counts as gone
  EXPECT_EQ(DeleteFolderTree(""), 1);
}

// Only probes that change nothing even if the refusal were missing: an extension no file has.
TEST_F(TreeOperationsTest, TheFileSystemRootIsRefused) {
#ifdef _WIN32
  const std::string roots[] = {"C:", "C:\\", "C:\\Windows\\.."};
#else
  const std::string roots[] = {"/", "//", "/.", "/tmp/.."};
#endif
  for (std::string root : roots) {
    EXPECT_TRUE(platform::IsRootOfFileSystem(root)) << root;
    EXPECT_EQ(DeleteFilesByExtension(root, "zqxw"), 1) << root;
  }
#ifndef _WIN32
  if (test::MakeFolderLink(fs::path(roots[1]), At("rootlink"))) {
    EXPECT_TRUE(platform::IsRootOfFileSystem(Path("rootlink")));
    std::string link = Path("rootlink");
    EXPECT_EQ(DeleteFilesByExtension(link, "zqxw"), 1);
  }
#endif
  for (const std::string& other : {Path(""), Path("missing"), std::string()}) {
    EXPECT_FALSE(platform::IsRootOfFileSystem(other)) << other;
  }
}

}  // namespace
}  // namespace densitor
