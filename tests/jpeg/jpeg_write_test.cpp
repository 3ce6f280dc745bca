#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "fileutil/file_calls.h"
#include "jpeg/jpeg_resolution.h"
#include "jpeg_file_state.h"
#include "jpeg_test_files.h"
#include "platform/times.h"
#include "seam_writes.h"
#include "support/test_support.h"
#include "write_checks.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::ChangedOffsets;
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

const Bytes kXmpId = test::Text("http://ns.adobe.com/xap/1.0/", true);

// ----- Samples ---------------------------------------------------------------------------------

// Every sample gets 300 dpi: a JFIF segment is patched in its units and density bytes, or a new one
// is inserted after SOI; the Exif fields are patched inside the Exif segment; nothing else changes.
TEST(JpegWriteSamples, OnlyTheResolutionFieldsChange) {
  TempDir dir;
  for (const std::string& name : test::SampleNames()) {
    SCOPED_TRACE(name);
    const std::string path = test::CopySample(name, dir.path());
    const Bytes before = test::ReadBytes(path);
    const Reading exifBefore = Exif(path);
    const size_t jfifAt = test::FindSegment(before, 0xE0, test::Text("JFIF", true));
    const size_t exifAt = test::FindSegment(before, 0xE1, test::Text("Exif", true));
    const size_t exifEnd =
        exifAt == std::string::npos
            ? 0
            : exifAt + 2 + ((before[exifAt + 2] << 8) | before[exifAt + 3]);

    ASSERT_TRUE(WriteJpegResolution(path, 300, 300));
    const Bytes after = test::ReadBytes(path);
    EXPECT_EQ(Jfif(path), (Reading{true, 300, 300}));
    EXPECT_EQ(Exif(path), (exifBefore.ok ? Reading{true, 300, 300} : exifBefore));

    // Map every old byte to where it stands now.
    size_t shift = 0;
    if (jfifAt == std::string::npos) {
      ASSERT_EQ(after.size(), before.size() + 18);
      EXPECT_TRUE(std::equal(kPrefix300.begin(), kPrefix300.end(), after.begin()));
      shift = 18;
    } else {
      ASSERT_EQ(after.size(), before.size());
    }
    // The further copies: resource blocks and XMP segments (checked in detail elsewhere).
    std::vector<test::SegmentInfo> copies;
    for (const test::SegmentInfo& s : test::Segments(before)) {
      if (s.marker == 0xED || (s.marker == 0xE1 && test::FindSegment(before, 0xE1, kXmpId) ==
                                                       s.offset)) {
        copies.push_back(s);
      }
    }
    size_t exifChanges = 0;
    for (size_t i = 2; i < before.size(); ++i) {
      if (before[i] == after[i + shift]) continue;
      const bool inJfif = jfifAt != std::string::npos && i >= jfifAt + 11 && i < jfifAt + 16;
      const bool inExif = exifAt != std::string::npos && i >= exifAt + 10 && i < exifEnd;
      const bool inCopy = std::any_of(copies.begin(), copies.end(), [i](const auto& s) {
        return i >= s.offset + 4 && i < s.offset + s.size;
      });
      EXPECT_TRUE(inJfif || inExif || inCopy) << "byte " << i << " changed";
      if (inExif) ++exifChanges;
    }
    EXPECT_LE(exifChanges, 2u + 8u + 8u);
    const size_t scan = test::ScanStart(before);
    ASSERT_NE(scan, std::string::npos);
    EXPECT_TRUE(std::equal(before.begin() + scan, before.end(), after.begin() + scan + shift));

    // A second write finds everything in order and changes nothing.
    EXPECT_TRUE(WriteJpegResolution(path, 300, 300));
    EXPECT_EQ(test::ReadBytes(path), after);
  }
  EXPECT_EQ(FolderNames(dir.path()).size(), test::SampleNames().size());  // nothing left behind
}

// A file patched in place gets all its edits (JFIF, Exif, the further copies) in one write, which
// is flushed to the disk, and keeps its exact stamps. On a share each write is a round trip.
TEST(JpegWriteSamples, PatchGoesOutInOneWriteAndKeepsItsStamps) {
  TempDir dir;
  int patched = 0;
  for (const std::string& name : test::SampleNames()) {
    SCOPED_TRACE(name);
    const std::string path = test::CopySample(name, dir.path());
    platform::SetFileTimesUtc(path, DistinctTimes());
    const FileState before = StateOf(path);
    std::vector<FileCall> calls;
    const FileCalls recording([&calls](FileCall call, std::span<uint8_t>) {
      calls.push_back(call);
      return true;
    });
    if (!test::WriteJpegThrough(recording, path, 300, 300)) continue;
    const FileState after = StateOf(path);
    ExpectSameTimes(after.times, before.times);
    if (after.bytes.size() != before.bytes.size() || after.bytes == before.bytes) continue;
    ++patched;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), FileCall::Write), 1);
    const auto write = std::find(calls.begin(), calls.end(), FileCall::Write);
    EXPECT_NE(std::find(write, calls.end(), FileCall::FlushToDisk), calls.end());
  }
  EXPECT_GE(patched, 5);
}

// The single-pass WriteJpegResolution gives the file of WriteExifResolution followed by
// WriteJfifDensity, and sets the further copies besides, where every copy that applies can be
// set; where one cannot, it writes nothing at all.
TEST(JpegWriteSamples, CombinedWriteEqualsTheTwoSingleWrites) {
  TempDir dir;
  struct File {
    std::string name;
    Bytes bytes;
    bool written;
  };
  std::vector<File> files;
  for (const std::string& name : test::SampleNames()) {
    files.push_back({name, test::ReadBytes((test::SamplesDir() / name).string()), true});
  }
  test::TiffLayout corrupt = test::StandardTiff(true, 72, 72);
  corrupt.entries[1].value = 0x7FFFFFF0;
  // No JFIF segment may be inserted in front of CMYK: its Exif fields alone are set.
  files.push_back(
      {"cmyk", test::Jpeg({test::ExifSegment(test::StandardTiff(false, 72, 72))}, 4), true});
  // An X resolution outside the block cannot be set: the JFIF segment is not set either.
  files.push_back({"corrupt-exif",
                   test::Jpeg({test::JfifSegment(0, 1, 1), test::ExifSegment(corrupt)}), false});
  files.push_back({"text", test::Text("no image"), false});
  for (const File& file : files) {
    SCOPED_TRACE(file.name);
    for (int32_t dpi : {72, 300, 2880}) {
      const std::string a = dir.File("a.jpg");
      const std::string b = dir.File("b.jpg");
      test::WriteBytes(a, file.bytes);
      test::WriteBytes(b, file.bytes);
      ResolutionReport report;
      ReadResolutionReport(a, report);
      WriteExifResolution(a, dpi, dpi);
      WriteJfifDensity(a, dpi, dpi);
      ASSERT_EQ(WriteJpegResolution(b, dpi, dpi), file.written) << dpi;
      if (!file.written) {
        EXPECT_EQ(test::ReadBytes(b), file.bytes) << dpi;
      } else if (report.copiesX.empty() && report.copiesY.empty()) {
        EXPECT_EQ(test::ReadBytes(a), test::ReadBytes(b)) << dpi;
      } else {
        EXPECT_EQ(Jfif(a), Jfif(b)) << dpi;
        EXPECT_EQ(Exif(a), Exif(b)) << dpi;
        ReadResolutionReport(b, report);
        EXPECT_TRUE(report.CopiesSay(dpi, dpi)) << dpi;
      }
    }
  }
}

TEST(JpegWriteBytes, JfifPatchAndInsertGiveTheExpectedBytes) {
  TempDir dir;
  const std::string path = dir.File("a.jpg");
  const Bytes patchable = test::Jpeg({test::JfifSegment(0, 1, 1)});
  test::WriteBytes(path, patchable);
  ASSERT_TRUE(WriteJfifDensity(path, 300, 300));
  Bytes expected = patchable;
  std::copy_n(Bytes{0x01, 0x01, 0x2C, 0x01, 0x2C}.begin(), 5, expected.begin() + 13);
  EXPECT_EQ(test::ReadBytes(path), expected);

  // 2880 is written as it stands though the reader never confirms it.
  ASSERT_TRUE(WriteJfifDensity(path, 2880, 50));
  std::copy_n(Bytes{0x01, 0x0B, 0x40, 0x00, 0x32}.begin(), 5, expected.begin() + 13);
  EXPECT_EQ(test::ReadBytes(path), expected);
  EXPECT_EQ(Jfif(path), (Reading{false, 0, 0}));

  const Bytes withoutApp0 = test::Jpeg({test::ExifSegment(test::StandardTiff(true, 72, 72))});
  test::WriteBytes(path, withoutApp0);
  ASSERT_TRUE(WriteJfifDensity(path, 300, 300));
  EXPECT_EQ(test::ReadBytes(path),
            test::Concat({kPrefix300, Bytes(withoutApp0.begin() + 2, withoutApp0.end())}));
  EXPECT_EQ(Jfif(path), (Reading{true, 300, 300}));
  EXPECT_EQ(Exif(path), (Reading{true, 72, 72}));
}

TEST(JpegWriteBytes, ExifFieldsInBothByteOrders) {
  TempDir dir;
  const std::string path = dir.File("a.jpg");
  for (bool le : {true, false}) {
    SCOPED_TRACE(le ? "II" : "MM");
    // Unit 3 and 72/1 become unit 2 and 300/1.
    const Bytes before = test::Jpeg({test::ExifSegment(test::StandardTiff(le, 72, 72, 3))});
    test::WriteBytes(path, before);
    ASSERT_TRUE(WriteExifResolution(path, 300, 300));
    const Bytes after = test::ReadBytes(path);
    const size_t tiff = test::FindSegment(before, 0xE1, test::Text("Exif")) + 10;
    const size_t unitField = tiff + 8 + 2 + 3 * 12 + 8;
    Bytes expected = before;
    const Bytes unit = le ? Bytes{0x02, 0x00} : Bytes{0x00, 0x02};
    const Bytes rational = le ? Bytes{0x2C, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}
                              : Bytes{0x00, 0x00, 0x01, 0x2C, 0x00, 0x00, 0x00, 0x01};
    std::copy(unit.begin(), unit.end(), expected.begin() + unitField);
    std::copy(rational.begin(), rational.end(), expected.begin() + tiff + test::kX);
    std::copy(rational.begin(), rational.end(), expected.begin() + tiff + test::kY);
    EXPECT_EQ(after, expected);
    EXPECT_EQ(Exif(path), (Reading{true, 300, 300}));
  }
}

TEST(JpegWriteBytes, ExifEntriesAreFoundWhereverTheyStand) {
  TempDir dir;
  const std::string path = dir.File("a.jpg");
  using test::Segment;
  using test::Text;
  test::TiffLayout unsorted = test::StandardTiff(false, 72, 72);
  unsorted.entries = {test::ShortValue(test::kUnit, 2), test::RationalAt(test::kYRes, test::kY),
                      test::RationalAt(test::kXRes, test::kX)};
  const Bytes xmp =
      Segment(0xE1, test::Concat({Text("http://ns.adobe.com/xap/1.0/", true), Text("<x/>")}));
  const Bytes comment = Segment(0xFE, test::ExifSegment(test::StandardTiff(true, 72, 72)));
  const Bytes cases[] = {
      test::Jpeg({test::ExifSegment(unsorted)}),
      test::Jpeg({xmp, test::ExifSegment(test::StandardTiff(true, 72, 72))}),
      test::Jpeg({comment, test::ExifSegment(test::StandardTiff(false, 72, 72))}),
  };
  for (const Bytes& before : cases) {
    test::WriteBytes(path, before);
    ASSERT_TRUE(WriteExifResolution(path, 240, 240));
    EXPECT_EQ(Exif(path), (Reading{true, 240, 240}));
    const Bytes after = test::ReadBytes(path);
    const size_t exifAt = test::FindSegment(before, 0xE1, Text("Exif", true));
    for (size_t i : ChangedOffsets(before, after)) {
      EXPECT_GT(i, exifAt + 10);  // inside the real Exif segment, never in the XMP or comment
    }
    EXPECT_EQ(after.size(), before.size());
  }
}

// ----- Copies --------------------------------------------------------------------------------

// A seam whose copies never go inside the system.
const FileCalls& CopiesThroughMemory() {
  static const FileCalls memory(nullptr, false);
  return memory;
}

// A grown file's unchanged tail is copied inside the system where it can be: the file comes out
// byte for byte as the copy through memory makes it, for every sample, for a photo with several
// copy pieces of data behind its image, and for a hard-linked photo rewritten in place.
TEST(JpegWriteCopies, SystemCopyGivesTheBytesOfTheCopyThroughMemory) {
  TempDir dir;
  std::vector<std::pair<std::string, Bytes>> files;
  for (const std::string& name : test::SampleNames()) {
    files.emplace_back(name, test::ReadBytes((test::SamplesDir() / name).string()));
  }
  Bytes large = test::ReadBytes((test::SamplesDir() / "exif-mm-216.jpg").string());
  for (size_t i = 0; large.size() < 1200 * 1024; ++i) large.push_back(static_cast<uint8_t>(i * 7));
  files.emplace_back("large", large);
  for (const bool hardLinked : {false, true}) {
    for (const auto& [name, bytes] : files) {
      SCOPED_TRACE(testing::Message() << name << (hardLinked ? ", hard-linked" : ""));
      std::vector<Bytes> results;
      for (const bool inSystem : {true, false}) {
        const std::string path = dir.File(inSystem ? "system.jpg" : "memory.jpg");
        test::WriteBytes(path, bytes);
        std::error_code noLink;
        if (hardLinked) fs::create_hard_link(path, dir.File("link.jpg"), noLink);
        if (noLink) GTEST_SKIP() << "no hard links here";
        bool written = false;
        if (inSystem) {
          written = WriteJpegResolution(path, 300, 300);
        } else {
          written = test::WriteJpegThrough(CopiesThroughMemory(), path, 300, 300);
        }
        EXPECT_TRUE(written);
        EXPECT_EQ(Jfif(path), (Reading{true, 300, 300}));
        results.push_back(test::ReadBytes(path));
        if (hardLinked) {
          EXPECT_EQ(test::ReadBytes(dir.File("link.jpg")), results.back());
          fs::remove(dir.File("link.jpg"));
        }
      }
      EXPECT_EQ(results[0], results[1]);
      if (test::FindSegment(bytes, 0xE0, test::Text("JFIF", true)) == std::string::npos) {
        EXPECT_EQ(results[0].size(), bytes.size() + 18);
      }
    }
  }
  EXPECT_EQ(FolderNames(dir.path()), (std::set<std::string>{"memory.jpg", "system.jpg"}));
}

}  // namespace
}  // namespace densitor
