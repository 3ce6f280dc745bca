// The backup of a rewrite in place: the photo is put back from it only when the photo is byte for
// byte what the rewrite (or putting it back) can have left, and a disk that drops writes or fails
// flushes never leaves the photo without its start marker unless a complete backup stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "fileutil/file_calls.h"
#include "jpeg/backup_rewrite.h"
#include "jpeg/jpeg_resolution.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/times.h"
#include "jpeg_file_state.h"
#include "jpeg_test_files.h"
#include "seam_writes.h"
#include "support/test_support.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::FileState;
using test::StateOf;
using test::TempDir;

// A photo without a JFIF segment, padded behind its end so that it takes several copy pieces.
Bytes LargePhoto() {
  Bytes photo = test::ReadBytes((test::SamplesDir() / "exif-ii-72.jpg").string());
  photo.resize(photo.size() + 600 * 1024, 0x5A);
  return photo;
}

// What writing 300 dpi makes of `old`.
Bytes Rewritten(const TempDir& dir, const Bytes& old) {
  const std::string scratch = dir.File("neu.jpg");
  test::WriteBytes(scratch, old);
  EXPECT_TRUE(WriteJpegResolution(scratch, 300, 300));
  Bytes written = test::ReadBytes(scratch);
  fs::remove(scratch);
  return written;
}

Bytes Blanked(Bytes bytes) {
  bytes[0] = 0;
  bytes[1] = 0;
  return bytes;
}

// `first` up to `at`, `second` from there on.
Bytes Joined(const Bytes& first, const Bytes& second, size_t at) {
  Bytes joined(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(at));
  joined.insert(joined.end(), second.begin() + static_cast<std::ptrdiff_t>(at), second.end());
  return joined;
}

// The photo beside a backup of `old`, in each state a rewrite to `fresh` and putting it back can
// leave, and in states they cannot: a header edited since (a stale backup), another content, a
// stray byte. Only the first are put back; the others stay as they are, and so does the backup.
TEST(BackupRestore, UsedOnlyForWhatTheRewriteCanHaveLeft) {
  TempDir dir;
  const Bytes old = LargePhoto();
  const Bytes fresh = Rewritten(dir, old);
  ASSERT_GT(fresh.size(), old.size());
  Bytes grown = old;
  grown.resize(fresh.size(), 0);  // the rewrite grows the file by zeros first
  const size_t headerEnd = test::ScanStart(fresh);
  const size_t exifAt = test::FindSegment(fresh, 0xE1, test::Text("Exif", true));
  ASSERT_NE(exifAt, std::string::npos);
  Bytes freshEdited = fresh;  // a tool changed a byte of the Exif block after the rewrite
  freshEdited[exifAt + 40] ^= 0x20;
  Bytes oldEdited = old;
  oldEdited[test::FindSegment(old, 0xE1, test::Text("Exif", true)) + 40] ^= 0x20;
  Bytes stray = Joined(Blanked(fresh), Blanked(grown), headerEnd + 1000);
  stray[headerEnd + 5000] ^= 0x01;
  Bytes longer = Blanked(fresh);
  longer.push_back(0);
  const size_t piece = 256 * 1024;
  struct Case {
    const char* what;
    Bytes photo;
    bool used;
  };
  const Case cases[] = {
      {"old, marker cleared", Blanked(old), true},
      {"old grown by zeros, marker cleared", Blanked(grown), true},
      {"new header written, the rest old", Joined(Blanked(fresh), Blanked(grown), headerEnd), true},
      {"new up to a piece, the rest old", Joined(Blanked(fresh), Blanked(grown), piece), true},
      {"new, marker cleared", Blanked(fresh), true},
      {"new, whole", fresh, true},
      {"old, whole (put back, backup not yet removed)", old, true},
      {"put back up to a piece, then new, then old",
       Joined(Joined(Blanked(old), Blanked(fresh), piece + 2), Blanked(grown), 2 * piece), true},
      {"put back up to a piece, the rest new", Joined(Blanked(old), Blanked(fresh), piece + 2),
       true},
      {"new, a header byte edited since", freshEdited, false},
      {"old, a header byte differs from the backup's", oldEdited, false},
      {"a mix with a stray byte", stray, false},
      {"a mix with its marker", Joined(fresh, grown, headerEnd), false},
      {"longer than the new content", longer, false},
      {"another photo", test::ReadBytes((test::SamplesDir() / "exif-mm-216.jpg").string()),
       false},
  };
  const std::string path = dir.File("a.jpg");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteBytes(path, c.photo);
    platform::SetFileTimesUtc(path, test::DistinctTimes());
    platform::FileId identity;
    ASSERT_EQ(platform::GetFileId(path, identity), Status::Ok);
    const std::string backup = jpeg::BackupPathOf(path, identity);
    test::WriteBytes(backup, old);
    const FileState before = StateOf(path);
    if (c.used) {
      EXPECT_EQ(jpeg::RestoreFromBackup(path), jpeg::BackupRestore::Restored);
      EXPECT_EQ(test::ReadBytes(path), old);
      EXPECT_FALSE(fs::exists(backup));
    } else {
      EXPECT_EQ(jpeg::RestoreFromBackup(path), jpeg::BackupRestore::NotRestored);
      test::ExpectUntouched(before, path, "refused");
      EXPECT_EQ(test::ReadBytes(backup), old);
      fs::remove(backup);
    }
    fs::remove(path);
  }
}

// The rewrite in place of a hard-linked photo on a disk that drops writes (the bytes that land are
// zeros, the call reports success) and fails flushes, at every write: the photo ends old or new,
// whole; where it is neither, its complete old content stands beside it as its backup, and the
// next run puts it back. A write that reports success has put the new content down whole.
TEST(BackupRewriteFaults, DroppedWritesAndFailedFlushesNeverLeaveThePhotoWithoutItsContent) {
  TempDir dir;
  const std::string path = dir.File("a.jpg");
  const Bytes old = LargePhoto();
  const Bytes fresh = Rewritten(dir, old);
  auto prepare = [&] {
    std::error_code ec;
    for (const std::string& name : test::FolderNames(dir.path())) fs::remove(dir.File(name), ec);
    test::WriteBytes(path, old);
    platform::SetFileTimesUtc(path, test::DistinctTimes());
    fs::create_hard_link(path, dir.File("b.jpg"), ec);
    return !ec;
  };
  if (!prepare()) GTEST_SKIP() << "no hard links here";
  size_t writes = 0;
  {
    const FileCalls counting(
        [&writes](FileCall call, std::span<uint8_t>) {
          writes += call == FileCall::Write ? 1 : 0;
          return true;
        },
        false);
    ASSERT_TRUE(test::WriteJpegThrough(counting, path, 300, 300));
    ASSERT_EQ(test::ReadBytes(path), fresh);
  }
  const std::set<std::string> photos = {"a.jpg", "b.jpg"};
  struct Way {
    const char* what;
    bool allWrites;     // every write from the chosen one on is dropped, not only that one
    bool flushesFail;   // every flush from the chosen write on fails
  };
  int keptBackups = 0;
  for (const Way& way : {Way{"one write dropped", false, false},
                         Way{"one write dropped, flushes fail", false, true},
                         Way{"writes dropped from then on", true, false},
                         Way{"writes dropped and flushes fail from then on", true, true}}) {
    for (size_t chosen = 0; chosen < writes; ++chosen) {
      SCOPED_TRACE(testing::Message() << way.what << ", write " << chosen);
      ASSERT_TRUE(prepare());
      const FileState before = StateOf(path);
      size_t seen = 0;
      const FileCalls lying(
          [&](FileCall call, std::span<uint8_t> data) {
            const bool reached = seen >= chosen;
            if (call == FileCall::Write) {
              if (seen == chosen || (way.allWrites && reached)) {
                std::fill(data.begin(), data.end(), uint8_t{0});
              }
              ++seen;
            }
            return !(call == FileCall::Flush && way.flushesFail && seen > chosen);
          },
          false);
      const bool result = test::WriteJpegThrough(lying, path, 300, 300);
      const std::set<std::string> names = test::FolderNames(dir.path());
      if (result) {
        EXPECT_EQ(test::ReadBytes(path), fresh);
        EXPECT_EQ(names, photos);
        continue;
      }
      if (names == photos) {
        test::ExpectUntouched(before, path, "no backup left, so the photo must be as it was");
        continue;
      }
      // A backup stands: it holds the old content whole, and the next run puts the photo back.
      ++keptBackups;
      ASSERT_EQ(names.size(), 3u);
      for (const std::string& name : names) {
        if (photos.contains(name)) continue;
        EXPECT_TRUE(name.ends_with(".bak")) << name;
        EXPECT_EQ(test::ReadBytes(dir.File(name)), old) << name;
      }
      EXPECT_EQ(jpeg::RestoreFromBackup(dir.File("b.jpg")), jpeg::BackupRestore::Restored);
      test::ExpectPutBack(before, path);
      EXPECT_EQ(test::FolderNames(dir.path()), photos);
    }
  }
  EXPECT_GT(keptBackups, 0);  // failing flushes after the marker was cleared keep the backup
}

}  // namespace
}  // namespace densitor
