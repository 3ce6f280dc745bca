// What stands under a photo's backup name decides whether a run puts the photo back: only a
// regular file of the photo's owner that is not the photo itself. Anything else gets the failure
// line, and the photo and the item stay as they are. Putting back killed at any call leaves a
// photo the next run still puts back whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "driver/driver.h"
#include "fileutil/file_calls.h"
#include "jpeg/backup_rewrite.h"
#include "jpeg/write_context.h"
#include "platform/file_status.h"
#include "platform/times.h"
#include "killed_runs.h"
#include "report_lines.h"
#include "support/test_support.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace densitor {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using test::TempDir;

// A photo without a JFIF segment, with data behind its end that takes several copy pieces and
// repeats nowhere (a backup cut short must not look like the photo moved).
Bytes LargePhoto() {
  Bytes photo = test::ReadBytes((test::SamplesDir() / "exif-ii-72.jpg").string());
  uint32_t state = 12345;
  for (size_t k = 0; k < 600 * 1024; ++k) {
    state = state * 1103515245u + 12345u;
    photo.push_back(static_cast<uint8_t>(state >> 16));
  }
  return photo;
}

std::string Failure(const std::string& path) {
  return path + " ... FEHLER ! 300 dpi kann nicht eingetragen werden\n";
}

// What the item under the backup's name is.
enum class Planted { HardLinkOfThePhoto, Truncated, Empty, Folder, SymbolicLink, OtherOwner };

// Puts `planted` under the backup name of `path`, whose old content is `old`; false when this
// system cannot make it.
bool Plant(Planted planted, const std::string& path, const Bytes& old, std::string& backup) {
  platform::FileId identity;
  if (platform::GetFileId(path, identity) != Status::Ok) return false;
  backup = jpeg::BackupPathOf(path, identity);
  std::error_code ec;
  switch (planted) {
    case Planted::HardLinkOfThePhoto: fs::create_hard_link(path, backup, ec); return !ec;
    case Planted::Truncated:
      test::WriteBytes(backup, Bytes(old.begin(), old.end() - 4096));
      return true;
    case Planted::Empty: test::WriteBytes(backup, {}); return true;
    case Planted::Folder: return fs::create_directory(backup, ec);
    case Planted::SymbolicLink:
      test::WriteBytes(backup + ".ziel", old);
      fs::create_symlink(backup + ".ziel", backup, ec);
      return !ec;
    case Planted::OtherOwner:
#ifdef _WIN32
      return false;
#else
      test::WriteBytes(backup, old);
      return geteuid() == 0 && ::chown(backup.c_str(), 4242, 4242) == 0;
#endif
  }
  return false;
}

TEST(BackupRestoreRun, ItemThatCannotBeThePhotosBackupIsRefusedAndNothingTouched) {
  const Bytes old = LargePhoto();
  struct Case {
    const char* what;
    Planted planted;
    bool blanked;  // the photo as a kill leaves it: its start marker zeros
  };
  const Case cases[] = {
      {"the photo itself (a second hard link)", Planted::HardLinkOfThePhoto, true},
      {"the photo itself, marker standing", Planted::HardLinkOfThePhoto, false},
      {"a truncated copy", Planted::Truncated, true},
      {"an empty file", Planted::Empty, true},
      {"a folder", Planted::Folder, true},
      {"a symbolic link to the old content", Planted::SymbolicLink, true},
      {"the old content, of another owner", Planted::OtherOwner, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.File("foto.jpg");
    Bytes photo = old;
    if (c.blanked) photo[0] = photo[1] = 0;
    test::WriteBytes(path, photo);
    std::string backup;
    if (!Plant(c.planted, path, old, backup)) {
      std::printf("  (%s: cannot be made here, left out)\n", c.what);
      continue;
    }
    platform::FileTimesUtc times;
    ASSERT_EQ(platform::GetFileTimesUtc(path, times), Status::Ok);
    const fs::file_status kind = fs::symlink_status(backup);

    for (const std::string& target : {path, dir.path().string()}) {
      const test::RunOutput run = test::RunWithoutKeyWait({target, "300"});
      EXPECT_NE(run.output.find(Failure(path)), std::string::npos) << run.output;
      EXPECT_EQ(run.output.find("wiederhergestellt"), std::string::npos) << run.output;
      platform::FileTimesUtc now;
      ASSERT_EQ(platform::GetFileTimesUtc(path, now), Status::Ok);
      EXPECT_EQ(FileTimeToU64(now.lastWrite), FileTimeToU64(times.lastWrite));
      EXPECT_EQ(test::ReadBytes(path), photo);
      platform::SetFileTimesUtc(path, times);
      EXPECT_EQ(fs::symlink_status(backup).type(), kind.type());
    }
  }
}

#ifndef _WIN32
size_t CallsOf(const std::string& path) {
  size_t count = 0;
  const FileCalls counting([&count](FileCall, std::span<uint8_t>) {
    ++count;
    return true;
  });
  EXPECT_EQ(CheckAndCorrectFile(path, 300, counting), Corrected);
  return count;
}

bool BackupBeside(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().ends_with(".bak")) return true;
  }
  return false;
}

// A hard-linked photo whose rewrite was killed with its backup standing, at a few points (marker
// just cleared, new content part way, new content whole); the run that puts it back is then
// killed at each of its calls in turn. The run after that still puts the photo back and corrects
// it, and leaves nothing beside it.
TEST(BackupRestoreRun, RestoreKilledAtEveryCallIsFinishedByTheNextRun) {
  const Bytes old = LargePhoto();
  TempDir dir;
  const fs::path folder = dir.path() / "bilder";
  const std::string path = (folder / "foto.jpg").string();
  auto prepare = [&] {
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
    test::WriteBytes(path, old);
    fs::create_hard_link(path, folder / "zweit.jpg", ec);
    return !ec;
  };
  if (!prepare()) GTEST_SKIP() << "no hard links here";
  const size_t rewriteCalls = CallsOf(path);
  const Bytes written = test::ReadBytes(path);

  // The kills of the rewrite that leave a backup and a photo that is not the old one.
  std::vector<size_t> interrupted;
  for (size_t kill = 0; kill < rewriteCalls; ++kill) {
    ASSERT_TRUE(prepare());
    ASSERT_TRUE(test::KilledWhileCorrecting(path, kill));
    if (BackupBeside(folder) && test::ReadBytes(path) != old) interrupted.push_back(kill);
  }
  ASSERT_FALSE(interrupted.empty());
  const size_t picks[] = {interrupted.front(), interrupted[interrupted.size() / 2],
                          interrupted.back()};
  for (const size_t first : picks) {
    SCOPED_TRACE(testing::Message() << "rewrite killed before call " << first);
    ASSERT_TRUE(prepare());
    ASSERT_TRUE(test::KilledWhileCorrecting(path, first));
    ASSERT_TRUE(BackupBeside(folder));
    const Bytes left = test::ReadBytes(path);
    size_t restoreCalls = 0;  // the calls of putting back alone (the correction after it is
                              // the rewrite's, killed above)
    {
      const FileCalls counting([&restoreCalls](FileCall, std::span<uint8_t>) {
        ++restoreCalls;
        return true;
      });
      jpeg::WriteContext context;
      context.calls = &counting;
      ASSERT_EQ(jpeg::RestoreFromBackup(path, nullptr, context), jpeg::BackupRestore::Restored);
    }
    ASSERT_GT(restoreCalls, 0u);
    for (size_t second = 0; second < restoreCalls; ++second) {
      SCOPED_TRACE(testing::Message() << "putting back killed before call " << second);
      ASSERT_TRUE(prepare());
      ASSERT_TRUE(test::KilledWhileCorrecting(path, first));
      ASSERT_EQ(test::ReadBytes(path), left);
      ASSERT_TRUE(test::KilledWhileCorrecting(path, second));
      const test::RunOutput run = test::RunWithoutKeyWait({path, "300"});
      EXPECT_EQ(run.output.find("FEHLER"), std::string::npos) << run.output;
      EXPECT_EQ(test::ReadBytes(path), written);
      EXPECT_EQ(test::ReadBytes((folder / "zweit.jpg").string()), written);
      EXPECT_FALSE(BackupBeside(folder));
    }
  }
}
#endif

}  // namespace
}  // namespace densitor
