// What the JPEG writer refuses to write: Exif fields at unknown or shared positions, a JFIF segment
// that would change the colours, foreign APP0 segments, and files that are no whole JPEG.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "jpeg/jpeg_resolution.h"
#include "jpeg_file_state.h"
#include "jpeg_test_files.h"
#include "platform/times.h"
#include "support/test_support.h"
#include "write_checks.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::ChangedOffsets;
using test::DistinctTimes;
using test::Exif;
using test::ExpectUntouched;
using test::FileState;
using test::FolderNames;
using test::Jfif;
using test::Reading;
using test::StateOf;
using test::TempDir;
using test::kPrefix300;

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

}  // namespace
}  // namespace densitor
