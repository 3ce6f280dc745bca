/*
 * Runs copying, moving, deleting and probing on paths of up to about 700 characters, well past the
 * classic Windows limit of 260. DeepFolder supplies folder names of a wanted length. Where a test
 * does not create such a folder itself, the copy has to do it. Content, times and folder listings
 * are then checked under the same long names.
 */
#include "fileops/file_operations.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fileops/file_op_helpers.h"
#include "platform/paths.h"
#include "support/test_support.h"

namespace densitor {
namespace {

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

// ----- CopyFileLongPath and long paths -----------------------------------------------------------

class LongPathTest : public CurrentDirectoryKept {};

TEST_F(LongPathTest, CopyCreatesTheMissingFoldersOfALongTarget) {
  const std::string source = dir_.File("short.jpg");
  WriteBytes(source, Pattern(250001, 6));  // two full 100000-byte blocks and a rest
  const platform::FileTimesUtc stamps = OldStamps();
  ASSERT_EQ(platform::SetFileTimesUtc(source, stamps), Status::Ok);
  for (std::size_t length : {std::size_t{300}, std::size_t{650}}) {
    // The folder is not created here, so the copy succeeds only if CopyFileLongPath makes each
    // missing level itself.
    const std::string folder = DeepFolder(dir_.path(), length);
    const std::string target = folder + platform::kPathSeparator + "copy.jpg";
    ASSERT_EQ(CopyFileLongPath(source, target), 0) << length;
    EXPECT_TRUE(FileExistsLongPath(target));
    EXPECT_EQ(ReadBytes(target), Pattern(250001, 6));
    platform::FileTimesUtc read;
    ASSERT_EQ(platform::GetFileTimesUtc(target, read), Status::Ok);
    EXPECT_EQ(FileTimeToU64(read.lastWrite), FileTimeToU64(stamps.lastWrite));
  }
}

TEST_F(LongPathTest, LongSourceAndTargetCopyMoveAndDelete) {
  const std::string folderA = DeepFolder(dir_.path() / "a", 620);
  const std::string folderB = DeepFolder(dir_.path() / "b", 620);
  ASSERT_TRUE(CreateFolderPath(folderA));
  ASSERT_TRUE(CreateFolderPath(folderB));
  const std::string source = folderA + platform::kPathSeparator + "photo.jpg";
  const std::string target = folderB + platform::kPathSeparator + "photo.jpg";
  WriteBytes(source, Pattern(123456, 1));
  WriteBytes(target, {1});  // replaced, never appended to

  ASSERT_EQ(CopyFileLongPath(source, target), 0);
  EXPECT_EQ(ReadBytes(target), Pattern(123456, 1));

  const std::string moved = folderB + platform::kPathSeparator + "moved.jpg";
  // Set only now, after the copy, so that the bit on the moved file can have come only with the
  // move.
  MakeReadOnly(source);
  ASSERT_EQ(MoveFileLongPath(source, moved), 0);
  EXPECT_FALSE(FileExistsLongPath(source));
  EXPECT_EQ(ReadBytes(moved), Pattern(123456, 1));
  EXPECT_TRUE(IsReadOnly(moved));

  EXPECT_TRUE(DeleteFileForced(moved));
  EXPECT_FALSE(FileExistsLongPath(moved));
  // Nothing went through the drive's root or the working folder.
  EXPECT_EQ(Names(folderA), std::set<std::string>{});
  // The moved file has been deleted again, so only the earlier copy is left.
  EXPECT_EQ(Names(folderB), (std::set<std::string>{"photo.jpg"}));
}

TEST_F(LongPathTest, PathsAroundTheClassicLimitAreFound) {
  for (std::size_t length : {std::size_t{255}, std::size_t{256}, std::size_t{700}}) {
    // Keeps 60 characters for the separator and the file name, which stays far below the usual
    // 255-character limit for a single name.
    std::string folder = DeepFolder(dir_.path(), length - 60);
    ASSERT_TRUE(CreateFolderPath(folder)) << length;
    std::string file = folder + platform::kPathSeparator;
    // Fills the name up to the exact length. With a folder of 195 characters and a wanted 255,
    // file holds 196, so 55 times x and the four of ".jpg" are added. The subtraction is unsigned,
    // so the folder must leave at least four characters after its separator.
    file += std::string(length - file.size() - 4, 'x') + ".jpg";
    ASSERT_EQ(file.size(), length);
    WriteBytes(file, {1, 2});
    EXPECT_TRUE(FileExistsLongPath(file)) << length;
    EXPECT_FALSE(FileExistsLongPath(folder)) << length;
    EXPECT_TRUE(DeleteFileForced(file)) << length;
    EXPECT_FALSE(FileExistsLongPath(file)) << length;
  }
}

}  // namespace
}  // namespace densitor
