/*
 * Moves files within one file system and across two, and checks that a move either completes or
 * leaves source and target as they were. The result is 0 for success and 1 for every failure tried
 * here. Across file systems a rename is impossible, so the move becomes a copy followed by
 * removing the source; a small mounted disk brings that about. These tests need root and skip
 * themselves without it.
 */
#include "fileops/file_operations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fileops/file_op_helpers.h"
#include "fileops/source_change.h"
#include "platform/paths.h"
#include "support/scratch_mount.h"
#include "support/test_support.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::CurrentDirectoryKept;
using test::DeepFolder;
using test::IsReadOnly;
using test::MakeReadOnly;
using test::Names;
using test::OldStamps;
using test::Pattern;
using test::ReadBytes;
using test::WriteBytes;

// ----- MoveFileLongPath ------------------------------------------------------------------------

class MoveFileTest : public CurrentDirectoryKept {};

TEST_F(MoveFileTest, MissingSourceOrEmptyTargetChangesNothing) {
  const std::string source = dir_.File("a.jpg");
  WriteBytes(source, {1});
  EXPECT_EQ(MoveFileLongPath(dir_.File("missing.jpg"), dir_.File("b.jpg")), 1);
  // The source exists here, so the empty target alone causes the failure, and the source must
  // stay.
  EXPECT_EQ(MoveFileLongPath(source, ""), 1);
  EXPECT_EQ(MoveFileLongPath(dir_.path().string(), dir_.File("b.jpg")), 1);  // a folder
  EXPECT_EQ(Names(dir_.path()), std::set<std::string>{"a.jpg"});
}

TEST_F(MoveFileTest, ReplacesAnExistingReadOnlyTarget) {
  const std::string source = dir_.File("new.jpg");
  const std::string target = dir_.File("old.jpg");
  WriteBytes(source, Pattern(50, 1));
  WriteBytes(target, Pattern(60, 2));
  MakeReadOnly(target);
  ASSERT_EQ(MoveFileLongPath(source, target), 0);
  EXPECT_EQ(ReadBytes(target), Pattern(50, 1));
  // The target is now the source file under a new name, so it has the source's attributes and not
  // the read-only bit of the file it replaced.
  EXPECT_FALSE(IsReadOnly(target));
  EXPECT_EQ(Names(dir_.path()), std::set<std::string>{"old.jpg"});
}

TEST_F(MoveFileTest, FailedRenameKeepsSourceAndTarget) {
  const std::string source = dir_.File("a.jpg");
  WriteBytes(source, {1, 2});
  // The inner folder x keeps "full" from being empty, so no system can put something else in its
  // place by a rename.
  fs::create_directories(dir_.path() / "full" / "x");
  // Onto a folder that holds something, and into a folder that does not exist.
  EXPECT_EQ(MoveFileLongPath(source, dir_.File("full")), 1);
  EXPECT_EQ(MoveFileLongPath(source, dir_.File("none") + platform::kPathSeparator + "a.jpg"), 1);
  EXPECT_EQ(ReadBytes(source), (Bytes{1, 2}));
  EXPECT_TRUE(fs::is_directory(dir_.path() / "full" / "x"));
}

TEST_F(MoveFileTest, SameFileUnderTwoNamesStays) {
  const std::string source = dir_.File("a.jpg");
  WriteBytes(source, {1, 2, 3});
  fs::create_hard_link(source, dir_.path() / "b.jpg");
  // Both names lead to one file, so its content is already where it should be. Copying and then
  // removing, or deleting the target first, would cost one of the names; success here means that
  // both stay.
  EXPECT_EQ(MoveFileLongPath(source, dir_.File("b.jpg")), 0);
  EXPECT_EQ(MoveFileLongPath(source, source), 0);
  EXPECT_EQ(ReadBytes(source), (Bytes{1, 2, 3}));
  EXPECT_EQ(ReadBytes(dir_.File("b.jpg")), (Bytes{1, 2, 3}));
}

// A relative source means the file in the working folder, also when the target is long and its
// folder holds a file of the same name.
TEST_F(MoveFileTest, RelativeSourceMeansTheWorkingFoldersFile) {
  // At 400 characters the target needs long-path handling, while the source is just "a.jpg".
  // Resolving the source against the target's folder would pick up the unrelated file with the 9
  // in it.
  const std::string deep = DeepFolder(dir_.path() / "deep", 400);
  ASSERT_TRUE(CreateFolderPath(deep));
  WriteBytes(deep + platform::kPathSeparator + "a.jpg", {9});  // unrelated
  WriteBytes(dir_.File("a.jpg"), {1});
  fs::current_path(dir_.path());
  const std::string target = deep + platform::kPathSeparator + "b.jpg";
  EXPECT_EQ(MoveFileLongPath("a.jpg", target), 0);
  // The checks below use absolute paths, so they hold from any working folder.
  fs::current_path(before_);
  EXPECT_EQ(ReadBytes(target), Bytes{1});
  EXPECT_EQ(ReadBytes(deep + platform::kPathSeparator + "a.jpg"), Bytes{9});
  EXPECT_FALSE(fs::exists(dir_.path() / "a.jpg"));
}

TEST_F(MoveFileTest, AcrossFileSystemsCopiesThenRemovesTheSource) {
  test::ScratchMount other(dir_.path() / "other", "1m");
  if (!other.mounted()) GTEST_SKIP() << "cannot mount a second file system here (needs root)";
  const std::string source = dir_.File("a.jpg");
  WriteBytes(source, Pattern(300000, 4));
  const platform::FileTimesUtc stamps = OldStamps();
  ASSERT_EQ(platform::SetFileTimesUtc(source, stamps), Status::Ok);
  // Source and target are both read-only, so the move must get past the old target's bit, carry
  // the source's bit over, and still manage to remove a read-only source.
  MakeReadOnly(source);
  const std::string target = (other.path() / "a.jpg").string();
  WriteBytes(target, {5});
  MakeReadOnly(target);

  ASSERT_EQ(MoveFileLongPath(source, target), 0);
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(ReadBytes(target), Pattern(300000, 4));
  EXPECT_TRUE(IsReadOnly(target));
  platform::FileTimesUtc read;
  ASSERT_EQ(platform::GetFileTimesUtc(target, read), Status::Ok);
  // A rename keeps the times by itself, but here they survive only if the copy sets them.
  EXPECT_EQ(FileTimeToU64(read.lastWrite), FileTimeToU64(stamps.lastWrite));

  // Now the other file system is too small: nothing moves, nothing is lost.
  WriteBytes(source, Pattern(900000, 5));
  // Uses up what is left of the 1m disk. Even without that, the 300000 bytes already there and the
  // new 900000 would exceed its 1048576.
  other.Fill();
  const std::string second = (other.path() / "b.jpg").string();
  // Tried once onto an existing file and once onto a new name. The source may be removed only
  // after a complete copy, so it must outlast both failures.
  EXPECT_EQ(MoveFileLongPath(source, target), 1);
  EXPECT_EQ(MoveFileLongPath(source, second), 1);
  EXPECT_EQ(ReadBytes(source), Pattern(900000, 5));
  EXPECT_EQ(ReadBytes(target), Pattern(300000, 4));
  EXPECT_EQ(Names(other.path()), (std::set<std::string>{"a.jpg", "filler"}));
}

// Across file systems a source that changes while it is copied stays where it is, and the target
// stays as it was.
TEST_F(MoveFileTest, AcrossFileSystemsAChangingSourceStays) {
  // 8m holds the 3 MiB copy beside the old target, so a full disk is not what makes the move fail.
  test::ScratchMount other(dir_.path() / "other", "8m");
  if (!other.mounted()) GTEST_SKIP() << "cannot mount a second file system here (needs root)";
  const std::string source = dir_.File("a.jpg");
  const std::string target = (other.path() / "a.jpg").string();
  for (test::SourceChange change : {test::SourceChange::Shrinks, test::SourceChange::Grows,
                                    test::SourceChange::RewrittenInPlace}) {
    SCOPED_TRACE(test::Describe(change));
    // Written anew in each round, because the round before has changed it.
    WriteBytes(source, Pattern(3 * 1024 * 1024, 2));
    WriteBytes(target, Pattern(600, 3));
    test::ChangeDuringCopy changing(source, change);
    EXPECT_EQ(MoveFileLongPath(changing.calls(), source, target), 1);
    // Shows that the change really took place during the copy, so the 1 above was not caused by
    // something earlier.
    EXPECT_TRUE(changing.happened());
    EXPECT_TRUE(fs::exists(source));
    EXPECT_EQ(ReadBytes(target), Pattern(600, 3));
    EXPECT_EQ(Names(other.path()), std::set<std::string>{"a.jpg"});
  }
}
}  // namespace
}  // namespace densitor
