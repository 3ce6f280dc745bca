// Clearing and copying folder trees through a file list, on real trees.

#include "fileops/folder_tree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "fileops/source_change.h"
#include "fileops/tree_helpers.h"
#include "platform/file_status.h"
#include "support/test_support.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::Exists;
using test::IsReadOnly;
using test::MakeReadOnly;
using test::Touch;

class FolderTreeTest : public test::TreeTest {
 protected:
  FileList list_;
};

TEST_F(FolderTreeTest, ClearByExtensionRemovesOnlyEmptiedFolders) {
  for (const char* name : {"t/a.tmp", "t/keep.jpg", "t/x/b.tmp", "t/y/c.tmp", "t/y/z/keep.txt"}) {
    Touch(At(name));
  }
  MakeReadOnly(At("t/x/b.tmp"));
  const bool folderBits = MakeReadOnly(At("t/y/z"));
  std::string folder = Path("t");
  EXPECT_EQ(ClearFolderTree(list_, folder, "tmp"), 3);
  EXPECT_FALSE(Exists(At("t/a.tmp")));
  EXPECT_FALSE(Exists(At("t/x")));  // emptied, read-only file and all
  EXPECT_FALSE(Exists(At("t/y/c.tmp")));
  EXPECT_TRUE(Exists(At("t/y/z/keep.txt")));
  if (folderBits) {
    EXPECT_TRUE(IsReadOnly(At("t/y/z")));  // a folder that stays keeps its attributes
  }
  EXPECT_TRUE(Exists(At("t/keep.jpg")));
  EXPECT_EQ(list_.Count(), 0);

  // Everything, with the root; a trailing separator changes nothing.
  platform::ApplyAttributes(Path("t/y/z"), 0);
  folder = Path("t") + "/";
  EXPECT_EQ(ClearFolderTree(list_, folder, true), 2);
  EXPECT_FALSE(Exists(At("t")));
  folder = Path("t");
  EXPECT_EQ(ClearFolderTree(list_, folder), 0);  // no longer there
  std::string empty;
  EXPECT_EQ(ClearFolderTree(list_, empty), 0);
}

TEST_F(FolderTreeTest, ClearLeavesWhatLinksLeadTo) {
  Touch(At("t/own.jpg"));
  if (!LinkOutside("t")) GTEST_SKIP() << "symbolic links cannot be made here";
  std::string folder = Path("t");
  ClearFolderTree(list_, folder, true);
  EXPECT_FALSE(Exists(At("t/own.jpg")));
  EXPECT_FALSE(Exists(At("t/filelink.jpg")));
  ExpectOutsideUntouched();
  EXPECT_FALSE(IsReadOnly(At("outside")));
}

TEST_F(FolderTreeTest, CopyRebuildsTheTreeWithTimesAndAttributes) {
  Touch(At("src/top.jpg"), 4);
  Touch(At("src/sub/deep/x.jpg"), 8);
  Touch(At("src/sub/note.txt"), 2);
  fs::create_directories(At("src/empty"));
  const auto past = fs::last_write_time(At("src/top.jpg")) - std::chrono::hours(24 * 30);
  fs::last_write_time(At("src/sub/deep/x.jpg"), past);
  MakeReadOnly(At("src/top.jpg"));

  std::string source = Path("src") + "/";
  std::string target = Path("new/target");
  EXPECT_EQ(CopyFolderTree(list_, source, target, "jpg"), 0);
  EXPECT_EQ(fs::file_size(At("new/target/top.jpg")), 4u);
  EXPECT_EQ(fs::file_size(At("new/target/sub/deep/x.jpg")), 8u);
  EXPECT_EQ(fs::last_write_time(At("new/target/sub/deep/x.jpg")), past);
  EXPECT_TRUE(IsReadOnly(At("new/target/top.jpg")));
  EXPECT_FALSE(Exists(At("new/target/sub/note.txt")));
  EXPECT_FALSE(Exists(At("new/target/empty")));
  EXPECT_EQ(list_.Count(), 0);

  std::string missing = Path("missing");
  EXPECT_EQ(CopyFolderTree(list_, missing, target), 1);
}

TEST_F(FolderTreeTest, CopyFromTheCurrentFolder) {
  Touch(At("src/a.jpg"));
  Touch(At("src/s/b.jpg"));
  test::CurrentFolder current(At("src"));
  std::string source;
  std::string target = Path("out");
  EXPECT_EQ(CopyFolderTree(list_, source, target), 0);
  EXPECT_TRUE(Exists(At("out/a.jpg")));
  EXPECT_TRUE(Exists(At("out/s/b.jpg")));
}

TEST_F(FolderTreeTest, CopyThatFailsForSomeFileSaysSo) {
  Touch(At("src/a.jpg"));
  Touch(At("src/s/b.jpg"));
  Touch(At("out/s"));  // a file where the folder s must go
  std::string source = Path("src");
  std::string target = Path("out");
  EXPECT_EQ(CopyFolderTree(list_, source, target), 2);
  EXPECT_TRUE(Exists(At("out/a.jpg")));
}

// A file rewritten while it is copied is not copied: its old copy stays, and the result says so.
TEST_F(FolderTreeTest, CopyOfAFileChangedWhileReadSaysSo) {
  Touch(At("src/a.jpg"), 50);
  Touch(At("src/s/b.jpg"), 60);
  Touch(At("out/s/b.jpg"), 7);
  std::string source = Path("src");
  std::string target = Path("out");
  {
    // A subfolder's files come before the folder's own: b.jpg is the first file copied.
    test::ChangeDuringCopy changing(Path("src/s/b.jpg"), test::SourceChange::RewrittenInPlace);
    EXPECT_EQ(CopyFolderTree(changing.calls(), list_, source, target, std::string()), 2);
    EXPECT_TRUE(changing.happened());
  }
  EXPECT_EQ(fs::file_size(At("out/a.jpg")), 50u);
  EXPECT_EQ(fs::file_size(At("out/s/b.jpg")), 7u);
}

// A subfolder the tree search cannot read: its file is not copied, and the result says so. Root
// reads every folder; the test takes that power away for its span.
TEST_F(FolderTreeTest, CopyWithAnUnreadableSubfolderSaysSo) {
  for (const char* name : {"src/a.jpg", "src/closed/b.jpg", "src/open/c.jpg"}) Touch(At(name));
  std::string source = Path("src");
  std::string target = Path("out");
  {
    test::PermissionsBind bind;
    if (!test::MakeUnreadable(At("src/closed"))) {
      GTEST_SKIP() << "permissions do not stop this process here, so no folder is unreadable";
    }
    EXPECT_EQ(CopyFolderTree(list_, source, target), 2);
    EXPECT_TRUE(Exists(At("out/a.jpg")));
    EXPECT_TRUE(Exists(At("out/open/c.jpg")));
    EXPECT_EQ(list_.Count(), 0);
    test::MakeReadable(At("src/closed"));
  }
  EXPECT_FALSE(Exists(At("out/closed")));
  EXPECT_EQ(CopyFolderTree(list_, source, target), 0);
  EXPECT_TRUE(Exists(At("out/closed/b.jpg")));
}

}  // namespace
}  // namespace densitor
