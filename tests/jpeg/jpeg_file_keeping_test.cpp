// What a write keeps of a file: its exact times, attributes and mode, its links, and the settings
// it carries, also when they change during an insertion.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "fileutil/file_calls.h"
#include "jpeg/jpeg_resolution.h"
#include "jpeg_file_state.h"
#include "jpeg_test_files.h"
#include "platform/file_settings.h"
#include "platform/file_status.h"
#include "platform/times.h"
#include "seam_writes.h"
#include "support/test_support.h"
#include "write_checks.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::DistinctTimes;
using test::Exif;
using test::ExpectSameTimes;
using test::FileState;
using test::FolderNames;
using test::Jfif;
using test::Reading;
using test::StateOf;
using test::TempDir;
using test::kPrefix300;

// ----- Times, attributes, links ----------------------------------------------------------------

TEST(JpegWriteFileKeeping, ReadOnlyFileStaysReadOnlyWithItsExactTimes) {
  TempDir dir;
  // One file patched in place, one that gets a new JFIF segment.
  for (const char* name : {"jfif-units0-exif-ii-adobe.jpg", "exif-mm-216.jpg"}) {
    SCOPED_TRACE(name);
    const std::string path = test::CopySample(name, dir.path());
    ASSERT_EQ(platform::SetFileTimesUtc(path, DistinctTimes()), Status::Ok);
    ASSERT_EQ(platform::ApplyAttributes(path, kAttrReadOnly), Status::Ok);
#ifndef _WIN32
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read |
                              fs::perms::set_gid);
#endif
    const FileState before = StateOf(path);
    ASSERT_NE(before.attributes & kAttrReadOnly, 0u);

    ASSERT_TRUE(WriteJpegResolution(path, 300, 300));
    const FileState after = StateOf(path);
    EXPECT_NE(after.bytes, before.bytes);
    EXPECT_EQ(Jfif(path), (Reading{true, 300, 300}));
    EXPECT_EQ(Exif(path), (Reading{true, 300, 300}));
    ExpectSameTimes(after.times, before.times);
    EXPECT_EQ(after.attributes, before.attributes);
    EXPECT_EQ(after.mode, before.mode);
  }
  EXPECT_EQ(FolderNames(dir.path()).size(), 2u);
}

#ifndef _WIN32
TEST(JpegWriteFileKeeping, SymbolicLinkStaysALink) {
  TempDir dir;
  fs::create_directory(dir.path() / "real");
  const std::string target = test::CopySample("exif-ii-72.jpg", dir.path() / "real");
  const std::string patchTarget = test::CopySample("jfif72-exif-mm.jpg", dir.path() / "real");
  const std::string link = dir.File("link.jpg");
  const std::string patchLink = dir.File("patch-link.jpg");
  fs::create_symlink(target, link);
  fs::create_symlink(patchTarget, patchLink);
  ASSERT_EQ(platform::SetFileTimesUtc(target, DistinctTimes()), Status::Ok);
  ASSERT_EQ(platform::ApplyAttributes(target, kAttrReadOnly), Status::Ok);
  const FileState before = StateOf(target);

  ASSERT_TRUE(WriteJpegResolution(link, 300, 300));  // inserts a JFIF segment
  ASSERT_TRUE(WriteJpegResolution(patchLink, 300, 300));
  const FileState after = StateOf(target);
  ExpectSameTimes(after.times, before.times);
  EXPECT_EQ(after.mode, before.mode);
  EXPECT_EQ(after.attributes, before.attributes);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_symlink(patchLink));
  EXPECT_EQ(fs::read_symlink(link), fs::path(target));
  EXPECT_EQ(test::ReadBytes(target).size(), before.bytes.size() + 18);
  EXPECT_EQ(Jfif(target), (Reading{true, 300, 300}));
  EXPECT_EQ(Jfif(patchTarget), (Reading{true, 300, 300}));
  EXPECT_EQ(FolderNames(dir.path() / "real"),
            (std::set<std::string>{"exif-ii-72.jpg", "jfif72-exif-mm.jpg"}));
  EXPECT_EQ(FolderNames(dir.path()), (std::set<std::string>{"real", "link.jpg", "patch-link.jpg"}));
}

// The new file of an insertion is born with the file's own permission bits (the umask allowing),
// never wider ones, and ends with exactly the file's mode.
TEST(JpegWriteFileKeeping, NewFileOfAnInsertionIsBornWithTheFilesMode) {
  TempDir dir;
  const mode_t mask = ::umask(022);
  ::umask(mask);
  for (const fs::perms perms : {fs::perms(0644), fs::perms(0640), fs::perms(0600), fs::perms(0444)}) {
    SCOPED_TRACE(static_cast<int>(perms));
    const std::string path = test::CopySample("exif-ii-72.jpg", dir.path(), "a.jpg");
    fs::permissions(path, perms);
    std::vector<fs::perms> seen;  // the new file's bits at each of its writes
    const FileCalls watching([&](FileCall call, std::span<uint8_t>) {
      if (call != FileCall::Write) return true;
      for (const auto& item : fs::directory_iterator(dir.path())) {
        if (item.path().extension() == ".tmp") seen.push_back(item.status().permissions());
      }
      return true;
    });
    ASSERT_TRUE(test::WriteJpegThrough(watching, path, 300, 300));
    ASSERT_FALSE(seen.empty());
    for (const fs::perms bits : seen) {
      EXPECT_EQ(bits & ~(perms & ~fs::perms(mask)), fs::perms::none) << static_cast<int>(bits);
    }
    EXPECT_EQ(fs::status(path).permissions(), perms);
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    fs::remove(path);
  }
}

TEST(JpegWriteFileKeeping, HardLinkedFileKeepsItsLinks) {
  TempDir dir;
  const std::string path = test::CopySample("exif-ii-stray-ffe0-trailing.jpg", dir.path());
  const std::string other = dir.File("other-name.jpg");
  fs::create_hard_link(path, other);
  ASSERT_EQ(platform::SetFileTimesUtc(path, DistinctTimes()), Status::Ok);
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read);
  const FileState before = StateOf(path);

  ASSERT_TRUE(WriteJpegResolution(path, 300, 300));
  const FileState state = StateOf(path);
  ExpectSameTimes(state.times, before.times);
  EXPECT_EQ(state.mode, before.mode);
  EXPECT_EQ(fs::hard_link_count(path), 2u);
  EXPECT_TRUE(fs::equivalent(path, other));
  const Bytes after = test::ReadBytes(other);
  ASSERT_EQ(after.size(), before.bytes.size() + 18);
  EXPECT_TRUE(std::equal(kPrefix300.begin(), kPrefix300.end(), after.begin()));
  EXPECT_EQ(Exif(other), (Reading{true, 300, 300}));
  const size_t scan = test::ScanStart(before.bytes);
  EXPECT_TRUE(std::equal(before.bytes.begin() + scan, before.bytes.end(), after.begin() + scan + 18));
  EXPECT_EQ(FolderNames(dir.path()),
            (std::set<std::string>{"exif-ii-stray-ffe0-trailing.jpg", "other-name.jpg"}));
}

// What the file carries is given to the new file at the start of an insertion; when another
// program changes it while the new content is written (a mode, an extended attribute), the
// change goes to the new file too before it takes the file's place.
TEST(JpegWriteFileKeeping, SettingsChangedDuringAnInsertionReachTheNewFile) {
  TempDir dir;
  const std::string path = test::CopySample("exif-ii-72.jpg", dir.path());
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read);
  // The file's last change lies back far enough to tell a new one apart by its time alone.
  platform::FileFacts facts;
  ASSERT_EQ(platform::ExamineFile(path, facts), Status::Ok);
  for (int wait = 0; !facts.settings.settled && wait < 200; ++wait) {
    platform::SleepMilliseconds(10);
    ASSERT_EQ(platform::ExamineFile(path, facts), Status::Ok);
  }
  ASSERT_TRUE(facts.settings.settled);
  const platform::ExtendedAttribute label{"user.densitor.herkunft", "Kamera 7"};
  bool changed = false;
  Status labelled = Status::Unsupported;
  {
    const FileCalls changing([&](FileCall call, std::span<uint8_t>) {
      if (call == FileCall::Write && !changed) {
        changed = true;
        fs::permissions(path, fs::perms::others_read, fs::perm_options::remove);
        labelled = platform::WriteExtendedAttribute(path, label);
      }
      return true;
    });
    EXPECT_TRUE(test::WriteJpegThrough(changing, path, 300, 300));
  }
  ASSERT_TRUE(changed);
  EXPECT_EQ(Jfif(path), (Reading{true, 300, 300}));
  EXPECT_EQ(fs::status(path).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  if (labelled == Status::Ok) {
    std::vector<platform::ExtendedAttribute> attributes;
    ASSERT_EQ(platform::ReadExtendedAttributes(path, attributes), Status::Ok);
    EXPECT_NE(std::find(attributes.begin(), attributes.end(), label), attributes.end());
  }
}
#endif

}  // namespace
}  // namespace densitor
