#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <utility>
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

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::DistinctTimes;
using test::ExpectSameTimes;
using test::ExpectUntouched;
using test::FileState;
using test::FolderNames;
using test::StateOf;
using test::Exif;
using test::Jfif;
using test::Reading;
using test::TempDir;

const Bytes kXmpId = test::Text("http://ns.adobe.com/xap/1.0/", true);

const Bytes kPrefix300 = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46,
                          0x00, 0x01, 0x02, 0x01, 0x01, 0x2C, 0x01, 0x2C, 0x00, 0x00};

std::vector<size_t> ChangedOffsets(const Bytes& before, const Bytes& after) {
  std::vector<size_t> changed;
  for (size_t i = 0; i < std::min(before.size(), after.size()); ++i) {
    if (before[i] != after[i]) changed.push_back(i);
  }
  return changed;
}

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

// ----- Refusals --------------------------------------------------------------------------------

TEST(JpegWriteRefusals, ExifWithUnknownPositionsIsNotWritten) {
  TempDir dir;
  const std::string path = dir.File("a.jpg");
  struct Case {
    const char* what;
    test::TiffLayout tiff;
    // IFD0 holds no resolution entries that can be found (no unit, no IFD0 that can be read):
    // there is no Exif resolution to set, and the combined write sets the JFIF segment alone.
    bool noResolution = false;
  };
  std::vector<Case> cases;
  for (bool le : {true, false}) {
    test::TiffLayout layout = test::StandardTiff(le, 72, 72);
    layout.entries.pop_back();
    cases.push_back({"no unit", layout, true});
    layout = test::StandardTiff(le, 72, 72);
    layout.entries.erase(layout.entries.begin() + 1);
    cases.push_back({"no X", layout});
    layout = test::StandardTiff(le, 72, 72);
    layout.entries[2] = test::ShortValue(test::kYRes, 72);
    cases.push_back({"Y of type SHORT", layout});
    layout = test::StandardTiff(le, 72, 72);
    layout.entries[1].count = 0;
    cases.push_back({"X with count 0", layout});
    layout = test::StandardTiff(le, 72, 72);
    layout.entries[1].value = 0xFFFFFFF8;
    cases.push_back({"X outside the segment", layout});
    layout = test::StandardTiff(le, 72, 72);
    layout.entries[2].value = test::kY + 1;
    cases.push_back({"Y crossing the segment's end", layout});
    layout = test::StandardTiff(le, 72, 72);
    layout.countOverride = 300;
    cases.push_back({"entries beyond the segment", layout, true});
    layout = test::StandardTiff(le, 72, 72);
    layout.ifdOffset = 0x10000;
    cases.push_back({"IFD0 outside", layout, true});
    // Offsets into the structure that locates the rationals: writing there would wreck the block.
    layout = test::StandardTiff(le, 72, 72);
    layout.entries[1].value = 0;
    cases.push_back({"X over the TIFF header", layout});
    layout = test::StandardTiff(le, 72, 72);
    layout.entries[1].value = 20;
    cases.push_back({"X inside IFD0's entries", layout});
    layout = test::StandardTiff(le, 72, 72);
    layout.entries[2].value = 56;
    cases.push_back({"Y over IFD0's next-IFD offset", layout});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes exifOnly = test::Jpeg({test::ExifSegment(c.tiff)});
    test::WriteBytes(path, exifOnly);
    EXPECT_FALSE(WriteExifResolution(path, 300, 300));
    EXPECT_EQ(test::ReadBytes(path), exifOnly);

    // The combined write sets the JFIF segment only where the block has no resolution to set;
    // a resolution that cannot be set leaves the whole file as it is.
    const Bytes withJfif = test::Jpeg({test::JfifSegment(1, 72, 72), test::ExifSegment(c.tiff)});
    test::WriteBytes(path, withJfif);
    EXPECT_EQ(WriteJpegResolution(path, 300, 300), c.noResolution);
    EXPECT_EQ(JudgeResolution(path, 300, 300),
              c.noResolution ? ResolutionState::InOrder : ResolutionState::CannotWrite);
    const Bytes after = test::ReadBytes(path);
    if (!c.noResolution) {
      EXPECT_EQ(after, withJfif);
    }
    for (size_t i : ChangedOffsets(withJfif, after)) EXPECT_TRUE(i >= 13 && i < 18) << i;
  }
}

// A rational is written only where its 8 bytes overlap nothing else the block is known to hold
// (a text's unused tail behind its terminating zero is free), nor the other rational; otherwise
// the Exif part is refused and the whole file stays as it is.
TEST(JpegWriteRefusals, RationalsOverlappingOtherDataAreNotWritten) {
  TempDir dir;
  const std::string path = dir.File("a.jpg");
  using test::Put;
  for (bool le : {true, false}) {
    SCOPED_TRACE(le ? "II" : "MM");
    // IFD0 (5 entries, from 0x08 to 0x4A) with its Make text at 0xE0..0xF4 (11 bytes with its
    // terminating zero, the rest an unused tail), a pointer to an Exif
    // directory at 0x60..0x72 and a next-IFD link to IFD1 at 0xA0..0xBE, whose thumbnail lies at
    // 0xC0..0xE0.
    test::TiffLayout layout = test::StandardTiff(le, 72, 72);
    layout.entries[0] = {0x010F, 2, 20, 0xE0};
    layout.entries.push_back({0x8769, 4, 1, 0x60});
    struct Case {
      const char* what;
      uint32_t x;
      uint32_t y;
      bool written;
    };
    const Case cases[] = {
        {"apart", test::kX, test::kY, true},
        {"both at one place", test::kX, test::kX, true},
        {"Y over the second half of X", test::kX, test::kX + 4, false},
        {"X inside the Exif directory", 0x64, test::kY, false},
        {"Y over IFD1", test::kX, 0xB8, false},
        {"X over the thumbnail", 0xD0, test::kY, false},
        {"Y over the Make text", test::kX, 0xE4, false},
        {"Y over the Make text's zero and tail", test::kX, 0xEA, false},
        {"Y over the Make text's tail behind its zero", test::kX, 0xEB, true},
        {"X over the Make text's tail behind its zero", 0xEC, test::kY, true},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      layout.entries[1].value = c.x;
      layout.entries[2].value = c.y;
      layout.rationals = {{c.x, 72, 1}, {c.y, 72, 1}};
      Bytes tiff = test::Tiff(layout);
      tiff.resize(0x100, 0x00);
      Put(tiff, 0x60, 1, 2, le);  // Exif directory: one entry (ExifVersion, inline), no next
      Put(tiff, 0x62, 0x9000, 2, le);
      Put(tiff, 0x64, 7, 2, le);
      Put(tiff, 0x66, 4, 4, le);
      Put(tiff, 0x6A, 0x30323230, 4, false);
      Put(tiff, 0x6E, 0, 4, le);
      Put(tiff, 8 + 2 + 5 * 12, 0xA0, 4, le);  // IFD0's next-IFD link
      Put(tiff, 0xA0, 2, 2, le);                // IFD1: thumbnail offset and length
      for (uint32_t i = 0; i < 2; ++i) {
        Put(tiff, 0xA2 + 12 * i, 0x0201 + i, 2, le);
        Put(tiff, 0xA4 + 12 * i, 4, 2, le);
        Put(tiff, 0xA6 + 12 * i, 1, 4, le);
        Put(tiff, 0xAA + 12 * i, i == 0 ? 0xC0 : 0x20, 4, le);
      }
      Put(tiff, 0xBA, 0, 4, le);
      const std::string make = "ABCDEFGHIJ";  // and its zero at 0xEA
      std::copy(make.begin(), make.end(), tiff.begin() + 0xE0);
      for (const test::RationalValue& r : layout.rationals) {
        Put(tiff, r.offset, r.numerator, 4, le);
        Put(tiff, r.offset + 4, r.denominator, 4, le);
      }
      const Bytes file = test::Jpeg(
          {test::Segment(0xE1, test::Concat({test::Text("Exif", true), {0x00}, tiff}))});
      test::WriteBytes(path, file);
      EXPECT_EQ(WriteExifResolution(path, 300, 300), c.written);
      if (c.written) {
        EXPECT_EQ(Exif(path), (Reading{true, 300, 300}));
        EXPECT_LE(ChangedOffsets(file, test::ReadBytes(path)).size(), 2u + 16u);
      } else {
        EXPECT_EQ(test::ReadBytes(path), file);
        // Nor does the combined write give the file its JFIF segment: all or nothing.
        EXPECT_FALSE(WriteJpegResolution(path, 300, 300));
        EXPECT_EQ(test::ReadBytes(path), file);
      }
    }
  }
}

TEST(JpegWriteRefusals, NoJfifSegmentWhereItWouldChangeTheColours) {
  TempDir dir;
  const std::string path = dir.File("a.jpg");
  const Bytes exif = test::ExifSegment(test::StandardTiff(true, 72, 72));
  struct Case {
    const char* what;
    Bytes file;
    bool inserted;
  };
  const Case cases[] = {
      {"CMYK", test::Jpeg({exif}, 4), false},
      {"YCCK", test::Jpeg({exif, test::AdobeSegment(2)}, 4), false},
      {"RGB under Adobe transform 0", test::Jpeg({exif, test::AdobeSegment(0)}, 3), false},
      {"two components", test::Jpeg({exif}, 2), false},
      {"YCbCr under Adobe transform 1", test::Jpeg({exif, test::AdobeSegment(1)}, 3), true},
      {"grey", test::Jpeg({exif}, 1), true},
      // Decoders take three components named R, G and B for RGB unless a JFIF or Adobe segment
      // says otherwise.
      {"components named R, G, B", test::Jpeg({exif}, 3, {'R', 'G', 'B'}), false},
      {"R, G, B under Adobe transform 1", test::Jpeg({exif, test::AdobeSegment(1)}, 3, {'R', 'G', 'B'}),
       true},
      {"components named r, g, b", test::Jpeg({exif}, 3, {'r', 'g', 'b'}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteBytes(path, c.file);
    EXPECT_EQ(WriteJfifDensity(path, 300, 300), c.inserted);
    EXPECT_EQ(test::ReadBytes(path).size(), c.file.size() + (c.inserted ? 18 : 0));

    // Where no JFIF segment may be inserted there is no JFIF copy to set: the combined write sets
    // the Exif fields and succeeds, and the file is then in order.
    test::WriteBytes(path, c.file);
    EXPECT_EQ(JudgeResolution(path, 300, 300), ResolutionState::ToWrite);
    EXPECT_TRUE(WriteJpegResolution(path, 300, 300));
    EXPECT_EQ(Exif(path), (Reading{true, 300, 300}));
    EXPECT_EQ(Jfif(path).ok, c.inserted);
    EXPECT_EQ(JudgeResolution(path, 300, 300), ResolutionState::InOrder);
  }
  // A header without a scan holds no image: nothing is set.
  const Bytes noScan = test::Concat({{0xFF, 0xD8}, exif, {0xFF, 0xD9}});
  test::WriteBytes(path, noScan);
  EXPECT_FALSE(WriteJpegResolution(path, 300, 300));
  EXPECT_EQ(JudgeResolution(path, 300, 300), ResolutionState::CannotWrite);
  EXPECT_EQ(test::ReadBytes(path), noScan);
  // A JFIF segment that is there already is patched whatever the colours.
  test::WriteBytes(path, test::Jpeg({test::JfifSegment(0, 1, 1), test::AdobeSegment(0)}, 4));
  EXPECT_TRUE(WriteJfifDensity(path, 300, 300));
  EXPECT_EQ(Jfif(path), (Reading{true, 300, 300}));
}

TEST(JpegWriteRefusals, ForeignApp0SegmentsAreNeverPatched) {
  TempDir dir;
  const std::string path = dir.File("a.jpg");
  using test::Segment;
  using test::Text;
  const Bytes avi = Segment(0xE0, test::Concat({Text("AVI1", true), {0, 0, 0, 0, 0, 0, 0, 0, 0}}));
  const Bytes jfxx = Segment(0xE0, test::Concat({Text("JFXX", true), {0x10, 0, 0, 0, 0, 0, 0}}));
  for (const Bytes& app0 : {avi, jfxx}) {
    const Bytes before = test::Jpeg({app0});
    test::WriteBytes(path, before);
    ASSERT_TRUE(WriteJfifDensity(path, 300, 300));
    EXPECT_EQ(test::ReadBytes(path),
              test::Concat({kPrefix300, Bytes(before.begin() + 2, before.end())}));
    EXPECT_EQ(Jfif(path), (Reading{true, 300, 300}));
  }
  // A JFIF segment too short for its densities is neither patched nor shadowed by a new one.
  const Bytes shortJfif =
      test::Jpeg({Segment(0xE0, test::Concat({Text("JFIF", true), {0x01, 0x02, 0x00}}))});
  test::WriteBytes(path, shortJfif);
  EXPECT_FALSE(WriteJfifDensity(path, 300, 300));
  EXPECT_EQ(test::ReadBytes(path), shortJfif);
}

TEST(JpegWriteRefusals, FilesThatAreNoWholeJpegAreNeverTouched) {
  TempDir dir;
  const Bytes good = test::Jpeg({test::JfifSegment(0, 1, 1),
                                 test::ExifSegment(test::StandardTiff(true, 72, 72))});
  const Bytes noApp0 = test::Jpeg({test::ExifSegment(test::StandardTiff(true, 72, 72))});
  const size_t exifAt = test::FindSegment(good, 0xE1, test::Text("Exif"));
  const size_t scanAt = test::ScanStart(good);
  struct Case {
    const char* what;
    Bytes file;
  };
  const Case cases[] = {
      {"empty", {}},
      {"one byte", {0xFF}},
      {"start-of-image marker only", {0xFF, 0xD8}},
      {"text", test::Text("JFIF Exif")},
      {"no start-of-image marker", Bytes(good.begin() + 2, good.end())},
      {"ends inside the Exif segment", Bytes(good.begin(), good.begin() + exifAt + 30)},
      {"ends before the scan", Bytes(good.begin(), good.begin() + scanAt)},
      {"ends inside the frame header", Bytes(good.begin(), good.begin() + scanAt - 5)},
      {"no marker behind the JFIF segment",
       test::Concat({Bytes(good.begin(), good.begin() + exifAt), Bytes(40, 0x20)})},
      {"stray bytes, then no start of scan",
       test::Concat({Bytes(good.begin(), good.begin() + exifAt), {0x00},
                     Bytes(good.begin() + exifAt, good.begin() + scanAt), {0x00},
                     Bytes(good.begin() + scanAt + 1, good.end())})},
      {"no APP0, ends before the scan",
       Bytes(noApp0.begin(), noApp0.begin() + test::ScanStart(noApp0))},
      {"segment length below 2", test::Concat({{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01}, good})},
  };
  for (const Case& c : cases) {
    const std::string path = dir.File("a.jpg");
    test::WriteBytes(path, c.file);
    platform::SetFileTimesUtc(path, DistinctTimes());
    const FileState before = StateOf(path);
    EXPECT_FALSE(WriteJfifDensity(path, 300, 300)) << c.what;
    EXPECT_FALSE(WriteExifResolution(path, 300, 300)) << c.what;
    EXPECT_FALSE(WriteJpegResolution(path, 300, 300)) << c.what;
    ExpectUntouched(before, path, c.what);
    EXPECT_EQ(FolderNames(dir.path()), std::set<std::string>{"a.jpg"});
  }
  // A file that ends inside its scan data has a whole header and is written.
  const std::string path = dir.File("a.jpg");
  test::WriteBytes(path, Bytes(good.begin(), good.end() - 3));
  EXPECT_TRUE(WriteJpegResolution(path, 300, 300));
  EXPECT_EQ(Jfif(path), (Reading{true, 300, 300}));

  EXPECT_FALSE(WriteJpegResolution(dir.File("missing.jpg"), 300, 300));
  EXPECT_FALSE(WriteJfifDensity(dir.path().string(), 300, 300));
  EXPECT_FALSE(fs::exists(dir.File("missing.jpg")));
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

// A file system of 2 MB, mounted for the test (needs root; skipped elsewhere).
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const fs::path& where) : where_(where) {
    fs::create_directory(where_);
    const std::string command =
        "mount -t tmpfs -o size=2m densitor-test '" + where_.string() + "' 2>/dev/null";
    mounted_ = std::system(command.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) std::system(("umount '" + where_.string() + "' 2>/dev/null").c_str());
  }
  bool mounted() const { return mounted_; }
  // Fills the free space with one file.
  void Fill() const {
    std::FILE* f = std::fopen((where_ / "filler").string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::setvbuf(f, nullptr, _IONBF, 0);
    const Bytes block(4096, 0x55);
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
    }
    std::fputc(0x55, f);
    std::fclose(f);
  }

 private:
  fs::path where_;
  bool mounted_ = false;
};

TEST(JpegWriteFailures, FullDiskLeavesTheFileAsItWas) {
  TempDir dir;
  const fs::path small = dir.path() / "small";
  SmallFileSystem disk(small);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here (needs root)";
  const std::string insert = test::CopySample("exif-ii-72.jpg", small);
  const std::string linked = test::CopySample("exif-mm-216.jpg", small);
  fs::create_hard_link(linked, small / "second-name.jpg");
  const std::string patch = test::CopySample("jfif72-exif-mm.jpg", small);
  disk.Fill();
  for (const std::string& path : {insert, linked}) {
    const FileState before = StateOf(path);
    EXPECT_FALSE(WriteJfifDensity(path, 300, 300)) << path;
    ExpectUntouched(before, path, path.c_str());
  }
  // Patching in place needs no room.
  EXPECT_TRUE(WriteJpegResolution(patch, 300, 300));
  EXPECT_EQ(Jfif(patch), (Reading{true, 300, 300}));
  EXPECT_EQ(FolderNames(small), (std::set<std::string>{"exif-ii-72.jpg", "exif-mm-216.jpg",
                                                       "second-name.jpg", "jfif72-exif-mm.jpg",
                                                       "filler"}));
}

// A hard-linked file is rewritten in place behind a backup copy. Here the copy still fits but the
// 18 more bytes do not: the old content must come back, at its old size, and the copy must go.
TEST(JpegWriteFailures, HardLinkedFileIsPutBackWhenItCannotGrow) {
  TempDir dir;
  const fs::path small = dir.path() / "small";
  SmallFileSystem disk(small);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here (needs root)";
  constexpr size_t kPage = 4096;
  Bytes file = test::Jpeg({test::ExifSegment(test::StandardTiff(true, 72, 72))});
  file.resize(4 * kPage - 10, 0x5A);  // data behind the end of the image; the last page is full
  const std::string path = (small / "linked.jpg").string();
  test::WriteBytes(path, file);
  fs::create_hard_link(path, small / "second-name.jpg");
  test::WriteBytes((small / "room").string(), Bytes(4 * kPage, 0));
  disk.Fill();
  fs::remove(small / "room");  // room for the copy, none for a fifth page

  const FileState before = StateOf(path);
  EXPECT_FALSE(WriteJfifDensity(path, 300, 300));
  ExpectUntouched(before, path, "after a failed growth");
  EXPECT_EQ(fs::file_size(path), file.size());
  EXPECT_EQ(fs::hard_link_count(path), 2u);
  EXPECT_EQ(FolderNames(small),
            (std::set<std::string>{"linked.jpg", "second-name.jpg", "filler"}));
}

// Marks a file immutable for the length of a test (needs root and a file system that knows it).
class Immutable {
 public:
  explicit Immutable(const std::string& path) : path_(path) {
    set_ = std::system(("chattr +i '" + path_ + "' 2>/dev/null").c_str()) == 0;
  }
  ~Immutable() {
    if (set_) std::system(("chattr -i '" + path_ + "'").c_str());
  }
  bool set() const { return set_; }

 private:
  std::string path_;
  bool set_ = false;
};

TEST(JpegWriteFailures, FileThatCannotBeWrittenGivesFalse) {
  TempDir dir;
  for (const char* name : {"jfif-units0-exif-ii-adobe.jpg", "exif-ii-72.jpg"}) {
    SCOPED_TRACE(name);
    const std::string path = test::CopySample(name, dir.path());
    Immutable immutable(path);
    if (!immutable.set()) GTEST_SKIP() << "chattr +i is not available here";
    const FileState before = StateOf(path);
    EXPECT_FALSE(WriteJpegResolution(path, 300, 300));
    EXPECT_FALSE(WriteExifResolution(path, 300, 300));
    EXPECT_FALSE(WriteJfifDensity(path, 300, 300));
    EXPECT_EQ(test::ReadBytes(path), before.bytes);
    EXPECT_EQ(StateOf(path).mode, before.mode);
  }
  EXPECT_EQ(FolderNames(dir.path()).size(), 2u);
}
#endif

}  // namespace
}  // namespace densitor
