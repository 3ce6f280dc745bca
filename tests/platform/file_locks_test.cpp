// The writer lock and the identity checks of file_locks.h on real files: two processes over two
// hard links of one photo, a second lock of one process, and opens after another file took the
// checked file's name.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/file_locks.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/guarded_renames.h"
#include "support/test_support.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

const std::vector<uint8_t> kPhoto = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4, 0xFF, 0xD9};
const std::vector<uint8_t> kOther = {0xFF, 0xD8, 0xFF, 0xE1, 9, 9, 9, 9, 9, 9, 0xFF, 0xD9};

// Runs the helper program (lock_holder.cpp) with `arguments` and gives its exit code.
int RunHolder(const std::string& arguments) {
  std::string program = fs::path(DENSITOR_LOCK_HOLDER).make_preferred().string();
  const std::string command = "\"" + program + "\" " + arguments;
#ifdef _WIN32
  // cmd takes the outer quotes of a command that starts with one away.
  return std::system(("\"" + command + "\"").c_str());
#else
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

platform::FileId IdOf(const std::string& path) {
  platform::FileId id;
  EXPECT_EQ(platform::GetFileId(path, id), Status::Ok) << path;
  return id;
}

// A photo with a second hard link in a sibling folder, as two runs over two folders meet it.
class TwoLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_.path() / "a");
    fs::create_directory(dir_.path() / "b");
    first_ = dir_.File("a/foto.jpg");
    second_ = dir_.File("b/foto.jpg");
    test::WriteBytes(first_, kPhoto);
    std::error_code error;
    fs::create_hard_link(first_, second_, error);
    if (error) GTEST_SKIP() << "no hard links here: " << error.message();
    uint32_t links = 0;
    if (platform::HardLinkCount(first_, links) != Status::Ok || links != 2) {
      GTEST_SKIP() << "the file system keeps no link count";  // Wine
    }
  }
  TempDir dir_;
  std::string first_;
  std::string second_;
};

TEST_F(TwoLinksTest, AnotherProcessCannotTakeTheLockThroughTheOtherLink) {
  {
    platform::LockedFile lock;
    ASSERT_EQ(lock.Open(first_, IdOf(first_), true), Status::Ok);
    EXPECT_EQ(RunHolder("try \"" + second_ + "\""), 3);
    EXPECT_EQ(RunHolder("try \"" + first_ + "\""), 3);
  }
  // Given back with the object: the other process gets it now.
  EXPECT_EQ(RunHolder("try \"" + second_ + "\""), 0);
}

TEST_F(TwoLinksTest, OneProcessCannotTakeItTwice) {
  platform::QuietReader reader;
  ASSERT_EQ(reader.Open(first_), Status::Ok);
  platform::LockedFile taken;
  ASSERT_EQ(taken.Take(reader, first_, false), Status::Ok);
  EXPECT_EQ(taken.id(), IdOf(second_));
  platform::LockedFile opened;
  EXPECT_EQ(opened.Open(second_, IdOf(second_), true), Status::InUse);
  EXPECT_FALSE(opened.held());
  platform::QuietReader other;
  ASSERT_EQ(other.Open(second_), Status::Ok);
  platform::LockedFile again;
  EXPECT_EQ(again.Take(other, second_, true), Status::InUse);
  // Given back although the reader still holds the open file the lock was taken on.
  taken.Release();
  EXPECT_EQ(opened.Open(second_, IdOf(second_), true), Status::Ok);
  EXPECT_EQ(RunHolder("try \"" + first_ + "\""), 3);
}

#ifndef _WIN32
TEST_F(TwoLinksTest, AKilledHolderLeavesNoLockBehind) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Its own open of the other name, after the fork: nothing shared with the parent.
    platform::LockedFile lock;
    const char answer = lock.Open(second_, IdOf(second_), true) == Status::Ok ? 'y' : 'n';
    if (::write(ready[1], &answer, 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ::close(ready[0]);
  platform::LockedFile lock;
  EXPECT_EQ(answer, 'y');
  EXPECT_EQ(lock.Open(first_, IdOf(first_), true), Status::InUse);
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(lock.Open(first_, IdOf(first_), true), Status::Ok);
}
#endif

TEST(FileLocks, WritesGoThroughTheLockedStream) {
  TempDir dir;
  const std::string photo = dir.File("foto.jpg");
  test::WriteBytes(photo, kPhoto);
  platform::QuietReader reader;
  ASSERT_EQ(reader.Open(photo), Status::Ok);
  platform::LockedFile lock;
  ASSERT_EQ(lock.Take(reader, photo, true), Status::Ok);
  const uint8_t patch[2] = {0xAA, 0xBB};
  ASSERT_EQ(std::fseek(lock.stream(), 4, SEEK_SET), 0);
  ASSERT_EQ(std::fwrite(patch, 1, 2, lock.stream()), 2u);
  ASSERT_EQ(platform::FlushToDisk(lock.stream()), Status::Ok);
  // Others read the file meanwhile; they cannot open it for writing on Win32, where the lock is
  // a share mode (POSIX locks bind only those who take them).
  std::vector<uint8_t> expected = kPhoto;
  expected[4] = 0xAA;
  expected[5] = 0xBB;
  EXPECT_EQ(test::ReadBytes(photo), expected);
#ifdef _WIN32
  std::FILE* writer = nullptr;
  EXPECT_NE(platform::OpenFile(photo, "rb+", writer), Status::Ok);
  EXPECT_EQ(writer, nullptr);
  if (writer != nullptr) std::fclose(writer);
  EXPECT_EQ(platform::ProbeOtherWriters(photo), Status::InUse);
#endif
  EXPECT_EQ(lock.StillNamedBy(photo), Status::Ok);
}

// The holder puts a new file in the locked file's place while it holds the lock, as the writer of
// a file that grows does.
TEST(FileLocks, TheLockedFileCanBeReplaced) {
  TempDir dir;
  const std::string photo = dir.File("foto.jpg");
  test::WriteBytes(photo, kPhoto);
  platform::LockedFile lock;
  ASSERT_EQ(lock.Open(photo, IdOf(photo), true), Status::Ok);
  std::string tempPath;
  std::FILE* temp = nullptr;
  ASSERT_EQ(platform::CreateTempFileBeside(photo, tempPath, temp), Status::Ok);
  ASSERT_EQ(std::fwrite(kOther.data(), 1, kOther.size(), temp), kOther.size());
  ASSERT_EQ(std::fclose(temp), 0);
  EXPECT_EQ(platform::ReplaceFileKeepingMetadata(tempPath, photo), Status::Ok);
  EXPECT_EQ(test::ReadBytes(photo), kOther);
  EXPECT_EQ(lock.StillNamedBy(photo), Status::IdentityChanged);
  lock.Release();
  EXPECT_FALSE(fs::exists(tempPath));
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::set<std::string>{"foto.jpg"});  // no reservation of the replace left
}

// Another program renames a file over the checked one's name between the check and the write.
class SwappedNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    photo_ = dir_.File("foto.jpg");
    test::WriteBytes(photo_, kPhoto);
    checked_ = IdOf(photo_);
    ASSERT_EQ(reader_.Open(photo_), Status::Ok);
    const std::string other = dir_.File("anderes.jpg");
    test::WriteBytes(other, kOther);
#ifdef _WIN32
    // Windows renames nothing over a file that is open: the photo goes aside first.
    ASSERT_EQ(platform::RenameWithoutReplacing(photo_, dir_.File("weg.jpg")), Status::Ok);
    ASSERT_EQ(platform::RenameWithoutReplacing(other, photo_), Status::Ok);
#else
    ASSERT_EQ(platform::RenameReplacing(other, photo_), Status::Ok);
#endif
  }
  TempDir dir_;
  std::string photo_;
  platform::FileId checked_;
  platform::QuietReader reader_;
};

TEST_F(SwappedNameTest, OpensRefuseTheOtherFile) {
  for (const char* mode : {"rb", "rb+"}) {
    std::FILE* file = nullptr;
    EXPECT_EQ(platform::OpenIdentified(photo_, checked_, mode, file), Status::IdentityChanged)
        << mode;
    EXPECT_EQ(file, nullptr);
  }
  platform::LockedFile lock;
  EXPECT_EQ(lock.Open(photo_, checked_, true), Status::IdentityChanged);
  EXPECT_FALSE(lock.held());
  EXPECT_EQ(lock.Take(reader_, photo_, true), Status::IdentityChanged);
  EXPECT_FALSE(lock.held());
  // Nothing is held after the refusals: the file under the name can be locked and opened.
  std::FILE* file = nullptr;
  EXPECT_EQ(platform::OpenIdentified(photo_, IdOf(photo_), "rb+", file), Status::Ok);
  if (file != nullptr) std::fclose(file);
  EXPECT_EQ(lock.Open(photo_, IdOf(photo_), true), Status::Ok);
  EXPECT_EQ(test::ReadBytes(photo_), kOther);
}

#ifndef _WIN32
TEST_F(SwappedNameTest, LockOnTheReadersFileSeesTheNameGone) {
  // POSIX locks the checked file itself through the reader, name or no name; the writer then
  // learns from the name that it is no longer the file there.
  platform::LockedFile lock;
  ASSERT_EQ(lock.Take(reader_, photo_, false), Status::Ok);
  EXPECT_EQ(lock.id(), checked_);
  EXPECT_EQ(lock.StillNamedBy(photo_), Status::IdentityChanged);
  EXPECT_EQ(platform::NameHoldsStream(photo_, lock.stream()), Status::IdentityChanged);
}
#endif

TEST(FileLocks, NamesAreCheckedWithoutFollowingALink) {
  TempDir dir;
  const std::string photo = dir.File("foto.jpg");
  test::WriteBytes(photo, kPhoto);
  const platform::FileId id = IdOf(photo);
  EXPECT_EQ(platform::NameHolds(photo, id), Status::Ok);
  EXPECT_EQ(platform::NameHolds(dir.File("fehlt.jpg"), id), Status::NotFound);
  EXPECT_EQ(platform::NameHolds(dir.path().string(), id), Status::IdentityChanged);
  std::error_code error;
  fs::create_symlink(photo, dir.path() / "link.jpg", error);
  if (!error) {
    EXPECT_EQ(platform::NameHolds(dir.File("link.jpg"), id), Status::IdentityChanged);
  }
  platform::LockedFile lock;
  EXPECT_EQ(lock.StillNamedBy(photo), Status::InvalidArgument);  // holds nothing
#ifdef _WIN32
  EXPECT_NE(lock.Open(dir.path().string(), id, false), Status::Ok);  // no folder opens so
#else
  EXPECT_EQ(lock.Open(dir.path().string(), id, false), Status::IsAFolder);
#endif
  EXPECT_FALSE(lock.held());
}

}  // namespace
}  // namespace densitor
