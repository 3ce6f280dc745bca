// The failure side of writing TIFF and PNG files: every file call of a write is made to fail in
// turn (a full disk is a failing write), and the process is killed at every call. A write either
// lands whole and says so, or says it failed and leaves the file as it was, with nothing left
// beside it; a kill leaves the old file or the new one (a patch in place: every byte old or new,
// and the next write finishes it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "fileutil/file_calls.h"
#include "jpeg/image_formats.h"
#include "image_tools.h"
#include "jpeg_file_state.h"
#include "support/killed_write.h"
#include "support/scratch_mount.h"
#include "support/test_support.h"

namespace densitor {
namespace {

using jpeg::ImageKind;
using test::Bytes;
using test::FileState;
using test::StateOf;
using test::TempDir;

struct Way {
  const char* what;
  ImageKind kind;
  const char* name;
  const char* options;  // convert's
  bool grows;
  bool appends = false;  // a new IFD0 behind the end: made without resolution entries
};

const Way kWays[] = {
    {"PNG, pHYs patched in place", ImageKind::Png, "bild.png", "-units PixelsPerInch -density 72",
     false},
    {"PNG, pHYs inserted", ImageKind::Png, "bild.png", "-define png:exclude-chunk=pHYs", true},
    {"TIFF little-endian, in place", ImageKind::Tiff, "scan.tif",
     "-define tiff:endian=lsb -units PixelsPerInch -density 72", false},
    {"TIFF big-endian, new IFD0 appended", ImageKind::Tiff, "scan.tif",
     "-define tiff:endian=msb -units PixelsPerInch -density 72", true, true},
};

// Makes the way's file at `path` (convert, and tiffset to take the resolution entries away).
bool Make(const Way& way, const std::string& path) {
  if (!test::MakePicture(way.options, path)) return false;
  for (const char* tag : {"282", "283", "296"}) {
    if (way.appends &&
        test::RunTool(std::string("tiffset -u ") + tag + " " + test::Quoted(path)).status != 0) {
      return false;
    }
  }
  return true;
}

bool WriteThrough(const FileCalls& calls, const Way& way, const std::string& path) {
  jpeg::WriteContext context;
  context.calls = &calls;
  const jpeg::WriteOutcome outcome = jpeg::WriteImageResolution(context, way.kind, path, 300, 300);
  return outcome.all && !outcome.failed();
}

// The calls a write makes; call number `fail` (counting from 0) fails.
std::vector<FileCall> Calls(const Way& way, const std::string& path, std::size_t fail,
                            bool& written) {
  std::vector<FileCall> calls;
  const FileCalls seam([&calls, fail](FileCall call, std::span<uint8_t>) {
    calls.push_back(call);
    return calls.size() - 1 != fail;
  });
  written = WriteThrough(seam, way, path);
  return calls;
}

TEST(ImageWriteFaults, EveryFailingCallLeavesTheFileAsItWasOrWhollyWritten) {
  if (!test::HaveTools({"convert", "tiffset"})) GTEST_SKIP() << "ImageMagick or tiffset missing";
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.what);
    TempDir dir;
    const std::string original = (dir.path() / "original").string();
    const std::string path = dir.File(way.name);
    ASSERT_TRUE(Make(way, original + "." + (way.name + 5)));
    const Bytes old = test::ReadBytes(original + "." + (way.name + 5));
    test::WriteBytes(path, old);
    bool written = false;
    const std::vector<FileCall> calls = Calls(way, path, SIZE_MAX, written);
    ASSERT_TRUE(written);
    const Bytes now = test::ReadBytes(path);
    ASSERT_NE(now, old);
    EXPECT_EQ(now.size() > old.size(), way.grows);
    const auto names = test::FolderNames(dir.path());
    // A new file that cannot be read back through its own descriptor is read back under its
    // name: a failed read right after the flush of an insertion's new file is made good.
    std::set<std::size_t> madeGood;
    for (std::size_t i = 1; way.grows && !way.appends && i < calls.size(); ++i) {
      if (calls[i - 1] != FileCall::FlushToDisk || calls[i] != FileCall::Read) continue;
      for (std::size_t k = i; k < calls.size() && calls[k] == FileCall::Read; ++k) {
        madeGood.insert(k);
      }
      break;
    }
    EXPECT_EQ(madeGood.empty(), !way.grows || way.appends);
    int failures = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "call " << i);
      test::WriteBytes(path, old);
      const FileState before = StateOf(path);
      bool ok = false;
      Calls(way, path, i, ok);
      const FileState after = StateOf(path);
      test::ExpectSameTimes(after.times, before.times);
      if (ok) {
        EXPECT_EQ(after.bytes, now);  // a failed close of a reader changes nothing
        EXPECT_TRUE(calls[i] == FileCall::Close || madeGood.contains(i))
            << static_cast<int>(calls[i]);
      } else if (calls[i] == FileCall::SyncFolder) {
        EXPECT_EQ(after.bytes, now);  // in its place, but not known to be durable
        ++failures;
      } else {
        EXPECT_EQ(after.bytes, before.bytes);
        ++failures;
      }
      EXPECT_EQ(test::FolderNames(dir.path()), names);
    }
    EXPECT_GT(failures, 0);
  }
}

// On a disk with no room left, the writes that need room (a PNG's new file, a TIFF's new IFD0
// behind the end) fail and leave the file as it was with nothing beside it; a patch in place
// needs none and lands.
TEST(ImageWriteFaults, FullDiskLeavesTheFileAsItWasUnlessPatchedInPlace) {
  if (!test::HaveTools({"convert", "tiffset"})) GTEST_SKIP() << "ImageMagick or tiffset missing";
  TempDir dir;
  test::ScratchMount disk(dir.path() / "small", "1m");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here (needs root)";
  std::vector<std::string> paths;
  for (const Way& way : kWays) {
    const std::string made = dir.File(std::to_string(paths.size()) + way.name);
    ASSERT_TRUE(Make(way, made)) << way.what;
    Bytes bytes = test::ReadBytes(made);
    // The last page full, so that an append needs a new one (bytes behind the last IFD are
    // nobody's: a TIFF reader goes by offsets).
    if (way.appends) bytes.resize((bytes.size() / 4096 + 1) * 4096, 0);
    paths.push_back((disk.path() / (std::to_string(paths.size()) + way.name)).string());
    test::WriteBytes(paths.back(), bytes);
  }
  disk.Fill();
  std::set<std::string> names = test::FolderNames(disk.path());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const Way& way = kWays[i];
    SCOPED_TRACE(way.what);
    const FileState before = StateOf(paths[i]);
    const jpeg::WriteOutcome outcome =
        jpeg::WriteImageResolution(jpeg::WriteContext{}, way.kind, paths[i], 300, 300);
    const FileState after = StateOf(paths[i]);
    test::ExpectSameTimes(after.times, before.times);
    if (way.grows) {
      EXPECT_TRUE(outcome.failed());
      EXPECT_EQ(after.bytes, before.bytes);
      EXPECT_NE(jpeg::JudgeImageResolution(way.kind, paths[i], 300, 300),
                ResolutionState::InOrder);
    } else {
      EXPECT_TRUE(outcome.all && !outcome.failed());
      EXPECT_EQ(after.bytes.size(), before.bytes.size());
      EXPECT_EQ(jpeg::JudgeImageResolution(way.kind, paths[i], 300, 300),
                ResolutionState::InOrder);
    }
    EXPECT_EQ(test::FolderNames(disk.path()), names);
  }
}

#ifndef _WIN32
// Writes in a child process killed right before its file call number `kill`; true when it died
// there.
bool KilledWhileWriting(const Way& way, const std::string& path, std::size_t kill) {
  return test::ExitOfKilledWrite(kill, [&](const FileCalls& calls) {
           return WriteThrough(calls, way, path);
         }) == 9;
}

TEST(ImageWriteFaults, KilledAtEveryCallLeavesTheOldOrTheNewFile) {
  if (!test::HaveTools({"convert", "tiffset"})) GTEST_SKIP() << "ImageMagick or tiffset missing";
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.what);
    TempDir dir;
    const std::string path = dir.File(way.name);
    ASSERT_TRUE(Make(way, path));
    const Bytes old = test::ReadBytes(path);
    bool written = false;
    const std::size_t count = Calls(way, path, SIZE_MAX, written).size();
    ASSERT_TRUE(written);
    const Bytes now = test::ReadBytes(path);
    for (std::size_t kill = 0; kill < count; ++kill) {
      SCOPED_TRACE(testing::Message() << "killed before call " << kill);
      test::WriteBytes(path, old);
      ASSERT_TRUE(KilledWhileWriting(way, path, kill));
      const Bytes left = test::ReadBytes(path);
      if (way.appends) {
        // The old bytes, each old or new (the header's pointer), and part of the new IFD0 or all.
        ASSERT_GE(left.size(), old.size());
        ASSERT_LE(left.size(), now.size());
        for (std::size_t i = 0; i < left.size(); ++i) {
          ASSERT_TRUE((i < old.size() && left[i] == old[i]) || left[i] == now[i]) << "byte " << i;
        }
        const ResolutionState state = jpeg::JudgeImageResolution(way.kind, path, 300, 300);
        EXPECT_NE(state, ResolutionState::CannotWrite);
      } else if (way.grows) {
        EXPECT_TRUE(left == old || left == now);
      } else {
        ASSERT_EQ(left.size(), old.size());
        for (std::size_t i = 0; i < left.size(); ++i) {
          ASSERT_TRUE(left[i] == old[i] || left[i] == now[i]) << "byte " << i;
        }
      }
      // The next write finishes the file; a temporary file the kill left is a folder run's to
      // remove, and nothing else stands beside it.
      bool again = false;
      Calls(way, path, SIZE_MAX, again);
      EXPECT_TRUE(again);
      EXPECT_EQ(jpeg::JudgeImageResolution(way.kind, path, 300, 300), ResolutionState::InOrder);
      // A new IFD0 left behind the end by the kill stays there, unused: the next one follows it.
      if (!way.appends) {
        EXPECT_EQ(test::ReadBytes(path), now);
      }
      for (const std::string& name : test::FolderNames(dir.path())) {
        EXPECT_TRUE(name == way.name || (name.starts_with(".densitor-") && name.ends_with(".tmp")))
            << name;
      }
    }
  }
}
#endif

}  // namespace
}  // namespace densitor
