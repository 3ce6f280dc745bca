// Exchanging two names and renaming without replacing (guarded_renames.h) on the real file system,
// and the way a writer puts a new file in place with them when another file took the name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_locks.h"
#include "platform/file_status.h"
#include "platform/guarded_renames.h"
#include "support/test_support.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

const std::vector<uint8_t> kOld = {0xFF, 0xD8, 1, 1, 0xFF, 0xD9};
const std::vector<uint8_t> kNew = {0xFF, 0xD8, 2, 2, 2, 2, 0xFF, 0xD9};
const std::vector<uint8_t> kOther = {0xFF, 0xD8, 3, 0xFF, 0xD9};

platform::FileId IdOf(const std::string& path) {
  platform::FileId id;
  EXPECT_EQ(platform::GetFileId(path, id), Status::Ok) << path;
  return id;
}

TEST(GuardedRenames, ExchangeSwapsTwoFiles) {
  TempDir dir;
  const std::string first = dir.File("foto.jpg");
  const std::string second = dir.File(".neu.tmp");
  test::WriteBytes(first, kOld);
  test::WriteBytes(second, kNew);
  const platform::FileId firstId = IdOf(first);
  const platform::FileId secondId = IdOf(second);
  const Status status = platform::ExchangeNames(first, second);
  if (status == Status::Unsupported) {
    // Both names as they were.
    EXPECT_EQ(test::ReadBytes(first), kOld);
    EXPECT_EQ(test::ReadBytes(second), kNew);
    GTEST_SKIP() << "this system or file system exchanges no names";
  }
  ASSERT_EQ(status, Status::Ok);
  EXPECT_EQ(test::ReadBytes(first), kNew);
  EXPECT_EQ(test::ReadBytes(second), kOld);
  EXPECT_EQ(IdOf(first), secondId);
  EXPECT_EQ(IdOf(second), firstId);
  // A name that holds nothing cannot be exchanged; the other stays.
  EXPECT_EQ(platform::ExchangeNames(first, dir.File("fehlt.jpg")), Status::NotFound);
  EXPECT_EQ(test::ReadBytes(first), kNew);
  EXPECT_EQ(platform::ExchangeNames("", first), Status::InvalidArgument);
}

// The writer's replace (guarded_renames.h): exchange, check, and exchange back when another
// program put a file under the target's name after the check.
TEST(GuardedRenames, ExchangeBackLeavesAFileSwappedInUntouched) {
  TempDir dir;
  const std::string photo = dir.File("foto.jpg");
  const std::string temporary = dir.File(".densitor-neu.tmp");
  test::WriteBytes(photo, kOld);
  const platform::FileId checked = IdOf(photo);
  test::WriteBytes(temporary, kNew);
  const std::string other = dir.File("anderes.jpg");
  test::WriteBytes(other, kOther);
  ASSERT_EQ(platform::RenameReplacing(other, photo), Status::Ok);  // after the check

  const Status exchanged = platform::ExchangeNames(temporary, photo);
  if (exchanged == Status::Unsupported) GTEST_SKIP() << "no exchange of names here";
  ASSERT_EQ(exchanged, Status::Ok);
  ASSERT_EQ(platform::NameHolds(temporary, checked), Status::IdentityChanged);
  ASSERT_EQ(platform::ExchangeNames(temporary, photo), Status::Ok);
  EXPECT_EQ(test::ReadBytes(photo), kOther);
  EXPECT_EQ(test::ReadBytes(temporary), kNew);

  // Without the swap the check passes and the old file stands under the temporary name.
  test::WriteBytes(photo, kOld);
  const platform::FileId now = IdOf(photo);
  ASSERT_EQ(platform::ExchangeNames(temporary, photo), Status::Ok);
  EXPECT_EQ(platform::NameHolds(temporary, now), Status::Ok);
  EXPECT_EQ(test::ReadBytes(photo), kNew);
}

TEST(GuardedRenames, RenameWithoutReplacingLeavesATakenName) {
  TempDir dir;
  const std::string from = dir.File(".densitor-kopie.tmp");
  const std::string to = dir.File(".densitor-0000000000000001.bak");
  test::WriteBytes(from, kOld);
  const platform::FileId id = IdOf(from);

  test::WriteBytes(to, kOther);
  EXPECT_EQ(platform::RenameWithoutReplacing(from, to), Status::AlreadyExists);
  EXPECT_EQ(test::ReadBytes(to), kOther);
  EXPECT_EQ(test::ReadBytes(from), kOld);
  std::error_code error;
  fs::remove(to);
  fs::create_symlink(dir.path() / "nirgends", to, error);  // a link that leads nowhere
  if (!error) {
    EXPECT_EQ(platform::RenameWithoutReplacing(from, to), Status::AlreadyExists);
    EXPECT_TRUE(fs::is_symlink(to));
    EXPECT_EQ(test::ReadBytes(from), kOld);
    fs::remove(to);
  }

  ASSERT_EQ(platform::RenameWithoutReplacing(from, to), Status::Ok);
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(IdOf(to), id);
  uint32_t links = 0;
  ASSERT_EQ(platform::HardLinkCount(to, links), Status::Ok);
  EXPECT_EQ(links, 1u);  // no second name left behind
  EXPECT_EQ(platform::RenameWithoutReplacing(from, dir.File("x.bak")), Status::NotFound);
  EXPECT_EQ(platform::RenameWithoutReplacing(to, ""), Status::InvalidArgument);
}

}  // namespace
}  // namespace densitor
