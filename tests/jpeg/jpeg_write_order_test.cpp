// The order of a write against other programs: a file another program put in the photo's place or
// rewrote is left alone, a growing file stays untouched until its new content is complete, and a
// read-only file is read-only again before the first write.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "fileutil/file_calls.h"
#include "jpeg/jpeg_resolution.h"
#include "jpeg/jpeg_writing.h"
#include "jpeg/write_context.h"
#include "jpeg_file_state.h"
#include "jpeg_test_files.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/times.h"
#include "seam_writes.h"
#include "support/test_support.h"
#include "write_faults.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using densitor::FileCall;
using test::Bytes;
using test::CallName;
using test::FileCallFaults;
using test::Names;
using test::Prepare;
using test::Scenario;
using test::Scenarios;
using test::TempDir;

// Another program puts a file of the same size and stamps in the photo's place while it is being
// read (a save through a temporary file): the writer sees that the name now leads to another
// file and writes nothing, neither by a patch nor by an insertion.
TEST(JpegWriteOrder, FilePutInItsPlaceMeanwhileIsLeftAlone) {
  TempDir dir;
  const std::string path = dir.File("a.jpg");
  const std::string other = dir.File("neu.jpg");
  for (const char* sample : {"jfif72-exif-mm.jpg", "exif-ii-72.jpg"}) {
    SCOPED_TRACE(sample);
    const Bytes photo = test::ReadBytes((test::SamplesDir() / sample).string());
    test::WriteBytes(path, photo);
    bool swapped = false;
    {
      const FileCalls hook([&](FileCall call, std::span<uint8_t>) {
        if (call != FileCall::Open || swapped) return true;
        swapped = true;
        platform::FileTimesUtc times;
        test::WriteBytes(other, photo);
        EXPECT_EQ(platform::GetFileTimesUtc(path, times), Status::Ok);
        EXPECT_EQ(platform::SetFileTimesUtc(other, times), Status::Ok);
        EXPECT_EQ(platform::RenameReplacing(other, path), Status::Ok);
        return true;
      });
      EXPECT_FALSE(test::WriteJpegThrough(hook, path, 300, 300));
    }
    EXPECT_TRUE(swapped);
    EXPECT_EQ(test::ReadBytes(path), photo);
    EXPECT_EQ(test::FolderNames(dir.path()), (std::set<std::string>{"a.jpg"}));
  }
}

// The check leaves the file open for the write that follows. Whatever happens to the file in
// between, the write rests on what the name holds at the write: the same bytes as a write without
// the check's reader, and the reader is closed afterwards. A reader still holding the photo that
// was there before would have the writer patch that photo's offsets into the new one.
TEST(JpegWriteOrder, ReaderKeptFromTheCheckServesOnlyTheFileItHolds) {
  TempDir dir;
  const std::string path = dir.File("a.jpg");
  const std::string other = dir.File("neu.jpg");
  const std::string expected = dir.File("erwartet.jpg");
  const Bytes patched = test::ReadBytes((test::SamplesDir() / "jfif72-exif-mm.jpg").string());
  const Bytes grown = test::ReadBytes((test::SamplesDir() / "exif-ii-72.jpg").string());
  enum class Meanwhile { Nothing, AnotherPhotoPutInItsPlace, RewrittenInPlace };
  struct Case {
    const char* what;
    const Bytes& checked;
    const Bytes& written;
    Meanwhile meanwhile;
  };
  const Case cases[] = {
      {"patch, nothing meanwhile", patched, patched, Meanwhile::Nothing},
      {"insertion, nothing meanwhile", grown, grown, Meanwhile::Nothing},
      {"another photo put in its place", patched, grown, Meanwhile::AnotherPhotoPutInItsPlace},
      {"another photo put in its place, other way", grown, patched,
       Meanwhile::AnotherPhotoPutInItsPlace},
      {"rewritten in place with other content", patched, grown, Meanwhile::RewrittenInPlace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResolutionReport report;
    platform::QuietReader opened;
    test::WriteBytes(path, c.checked);
    ReadResolutionReport(path, report, opened);
    ASSERT_TRUE(report.jfifRead || report.exifRead);
    const Bytes* written = &c.written;
    switch (c.meanwhile) {
      case Meanwhile::Nothing: break;
      case Meanwhile::AnotherPhotoPutInItsPlace:
        test::WriteBytes(other, c.written);
#ifdef _WIN32
        // Windows lets no other file take the name of a file that is open: the check's photo
        // stays.
        ASSERT_NE(platform::RenameReplacing(other, path), Status::Ok);
        fs::remove(other);
        written = &c.checked;
#else
        ASSERT_EQ(platform::RenameReplacing(other, path), Status::Ok);
#endif
        break;
      case Meanwhile::RewrittenInPlace: {
        std::FILE* file = std::fopen(path.c_str(), "wb");  // the same file, emptied
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(std::fwrite(c.written.data(), 1, c.written.size(), file), c.written.size());
        EXPECT_EQ(std::fclose(file), 0);
        break;
      }
    }
    EXPECT_TRUE(WriteJpegResolution(path, 300, 300, &opened));
    test::WriteBytes(expected, *written);
    ASSERT_TRUE(WriteJpegResolution(expected, 300, 300));
    EXPECT_EQ(test::ReadBytes(path), test::ReadBytes(expected));
    EXPECT_EQ(opened.size(), 0u) << "the reader is closed";
    EXPECT_EQ(test::FolderNames(dir.path()), (std::set<std::string>{"a.jpg", "erwartet.jpg"}));
  }
}

#ifndef _WIN32
// In a folder run the look before the write is what the check's open saw (a name the listing saw,
// no link). A file another program put in the name's place, or rewrote, after that open is not
// the file checked: it is left exactly as that program left it, and the write fails. (Win32 takes
// that look by name, and its write rests on what the name holds then:
// ReaderKeptFromTheCheckServesOnlyTheFileItHolds.)
TEST(JpegWriteOrder, FolderRunWritesOnlyTheFileItsCheckOpened) {
  TempDir dir;
  const std::string path = dir.File("a.jpg");
  const std::string other = dir.File("neu.jpg");
  const Bytes patched = test::ReadBytes((test::SamplesDir() / "jfif72-exif-mm.jpg").string());
  const Bytes grown = test::ReadBytes((test::SamplesDir() / "exif-ii-72.jpg").string());
  for (const bool swap : {true, false}) {
    for (const Bytes* checked : {&patched, &grown}) {
      const Bytes& meanwhile = checked == &patched ? grown : patched;
      SCOPED_TRACE(testing::Message() << (swap ? "put in its place" : "rewritten in place")
                                      << (checked == &patched ? ", patch" : ", insertion"));
      test::WriteBytes(path, *checked);
      ResolutionReport report;
      platform::QuietReader opened;
      ReadResolutionReport(path, report, opened);
      if (swap) {
        test::WriteBytes(other, meanwhile);
        ASSERT_EQ(platform::RenameReplacing(other, path), Status::Ok);
      } else {
        std::FILE* file = std::fopen(path.c_str(), "r+b");  // the same file, other content
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(std::fwrite(meanwhile.data(), 1, meanwhile.size(), file), meanwhile.size());
        EXPECT_EQ(std::fclose(file), 0);
      }
      const Bytes left = test::ReadBytes(path);
      jpeg::WriteContext context;
      context.listed = true;
      const jpeg::WriteOutcome outcome =
          jpeg::WriteResolution(context, path, 300, 300, jpeg::Targets::All(), &opened);
      EXPECT_TRUE(outcome.failed());
      EXPECT_EQ(test::ReadBytes(path), left);
      EXPECT_EQ(opened.size(), 0u) << "the reader is closed";
      EXPECT_EQ(test::FolderNames(dir.path()), (std::set<std::string>{"a.jpg"}));
    }
  }
}

#endif

#ifndef _WIN32
// Another program renames a photo of its own over the name at each file call of a folder run's
// write, from the first call after the check up to the replace: the other photo keeps the name,
// byte for byte, nothing of ours is left beside it, and the write fails. (Windows lets no file take
// the name of an open one.)
TEST(JpegWriteOrder, FileRenamedOverTheNameAtEveryCallIsLeftAlone) {
  TempDir dir;
  const std::string path = dir.File("a.jpg");
  const std::string other = dir.File("neu.jpg");
  const Bytes patched = test::ReadBytes((test::SamplesDir() / "jfif72-exif-mm.jpg").string());
  const Bytes grown = test::ReadBytes((test::SamplesDir() / "exif-ii-72.jpg").string());
  Bytes foreign = test::ReadBytes((test::SamplesDir() / "jfif72-exif-mm-b.jpg").string());
  for (const Bytes* checked : {&patched, &grown}) {
    SCOPED_TRACE(checked == &patched ? "patch" : "insertion");
    // The write of a folder run: the check's reader, the name as the listing saw it.
    const auto write = [&](const FileCalls& calls) {
      test::WriteBytes(path, *checked);
      ResolutionReport report;
      platform::QuietReader opened;
      ReadResolutionReport(path, report, opened);
      jpeg::WriteContext context;
      context.calls = &calls;
      context.listed = true;
      return jpeg::WriteResolution(context, path, 300, 300, jpeg::Targets::All(), &opened);
    };
    std::vector<FileCall> calls;
    {
      FileCallFaults record;
      ASSERT_FALSE(write(record.seam()).failed());
      calls = record.calls();
    }
    // Up to the replace; a patch has none, and every call of it counts.
    const auto replace = std::find(calls.begin(), calls.end(), FileCall::Replace);
    const size_t last = replace == calls.end() ? calls.size() : replace - calls.begin() + 1;
    for (size_t k = 0; k < last; ++k) {
      SCOPED_TRACE(testing::Message() << "before call " << k << ": " << CallName(calls[k]));
      size_t number = 0;
      const FileCalls renaming([&](FileCall, std::span<uint8_t>) {
        if (number++ == k) {
          test::WriteBytes(other, foreign);
          EXPECT_EQ(platform::RenameReplacing(other, path), Status::Ok);
        }
        return true;
      });
      EXPECT_TRUE(write(renaming).failed());
      EXPECT_EQ(test::ReadBytes(path), foreign);
      EXPECT_EQ(test::FolderNames(dir.path()), (std::set<std::string>{"a.jpg"}));
    }
  }
}
#endif

// A file that grows takes every change in its new content: the original stays as it was, its Exif
// fields too, until the replace (or the in-place rewrite of a hard-linked file) begins.
TEST(JpegWriteOrder, GrowingFileIsUntouchedUntilTheNewContentIsComplete) {
  TempDir dir;
  const std::string path = dir.File("a.jpg");
  for (const Scenario& s : Scenarios()) {
    if (test::FindSegment(s.file, 0xE0, test::Text("JFIF", true)) != std::string::npos) continue;
    SCOPED_TRACE(s.what);
    ASSERT_TRUE(Prepare(s, dir));
    size_t looks = 0;
    {
      // Replaced: the last look is right before the replace. Rewritten in place: the file is
      // opened for update only after its copy is complete; every look up to then sees it as it was.
      const FileCalls hook([&](FileCall call, std::span<uint8_t>) {
        if (call == FileCall::Replace || call == FileCall::Open) {
          ++looks;
          EXPECT_EQ(test::ReadBytes(path), s.file) << "look " << looks;
        }
        if (call == FileCall::Replace) {
          // The new content already carries the file's stamps, so a kill right after the
          // replace leaves no new modification time.
          for (const std::string& name : test::FolderNames(dir.path())) {
            if (name == "a.jpg" || name == "b.jpg") continue;
            platform::FileTimesUtc times;
            EXPECT_EQ(platform::GetFileTimesUtc(dir.File(name), times), Status::Ok);
            EXPECT_EQ(FileTimeToU64(times.lastWrite),
                      FileTimeToU64(test::DistinctTimes().lastWrite));
          }
        }
        return true;
      });
      EXPECT_TRUE(test::WriteJpegThrough(hook, path, 300, 300));
    }
    EXPECT_GE(looks, 2u);
    EXPECT_EQ(test::Exif(path), (test::Reading{true, 300, 300}));
    EXPECT_EQ(test::Jfif(path), (test::Reading{true, 300, 300}));
  }
}

// A read-only file written in place has its read-only bit cleared for the open alone: from the
// first write on it is read-only again, so a kill part way never leaves it writable.
TEST(JpegWriteOrder, ReadOnlyFileIsReadOnlyAgainBeforeTheFirstWrite) {
  TempDir dir;
  const std::string path = dir.File("a.jpg");
  std::vector<Scenario> scenarios = Scenarios();
  scenarios.push_back(scenarios.back());
  scenarios.back().what = "insert in place into a read-only file (hard links)";
  scenarios.back().readOnly = true;
  for (const Scenario& s : scenarios) {
    if (!s.readOnly) continue;
    SCOPED_TRACE(s.what);
    if (!Prepare(s, dir)) continue;
    size_t writes = 0;
    {
      const FileCalls hook([&](FileCall call, std::span<uint8_t>) {
        if (call == FileCall::Write) {
          ++writes;
          EXPECT_NE(test::AttributesOf(path) & kAttrReadOnly, 0u) << "write " << writes;
        }
        return true;
      });
      EXPECT_TRUE(test::WriteJpegThrough(hook, path, 300, 300));
    }
    EXPECT_GT(writes, 0u);
    EXPECT_NE(test::AttributesOf(path) & kAttrReadOnly, 0u);
  }
}

}  // namespace
}  // namespace densitor
