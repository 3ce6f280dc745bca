/*
 * Checks what the JPEG resolution readers return for shipped samples, crafted headers and broken
 * files, then the byte-order primitives on plain streams. A test puts a file in a temporary
 * folder, reads it by path, and compares the success flag and both densities with a table of
 * expected readings. The crafted cases rewrite the same a.jpg, so each must be read before the
 * next is written. A failed reading is expected as false, 0, 0, which differs from true, 0, 0,
 * where Exif data was accepted but gives no dpi. Most cases also run ExpectReportMatchesReaders,
 * which holds the full report to the same answers as the single readers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "jpeg/jpeg_resolution.h"
#include "jpeg_test_files.h"
#include "support/test_support.h"

namespace densitor {
namespace {

using test::Bytes;
using test::Combined;
using test::Exif;
using test::Jfif;
using test::Reading;
using test::TempDir;

// The report must always say what the two single readers say.
void ExpectReportMatchesReaders(const std::string& path) {
  ResolutionReport report;
  // The report starts with values no failed reading has, success and -1. If ReadResolutionReport
  // left these fields alone for a file without densities, the comparison with the readers' false,
  // 0, 0 would fail.
  report.jfifRead = report.exifRead = true;
  report.jfifX = report.exifX = -1;
  ReadResolutionReport(path, report);
  // The densities are compared even when the flag is false, so the report must hand back 0 and 0
  // for a failed reading and not the values it rejected.
  EXPECT_EQ((Reading{report.jfifRead, report.jfifX, report.jfifY}), Jfif(path)) << path;
  EXPECT_EQ((Reading{report.exifRead, report.exifX, report.exifY}), Exif(path)) << path;
}

// One row of the sample table: the file's name and what each single reader returns for it. The
// combined reading has no column because the test derives it from these two.
struct SampleReading {
  const char* name;
  Reading jfif;
  Reading exif;
};

// What samples/README.md says of each file, read with a JFIF density counting only in dots per
// inch and an Exif unit other than the inch giving 0 and 0.
const SampleReading kSamples[] = {
    {"jfif72-exif-mm.jpg", {true, 72, 72}, {true, 72, 72}},
    {"jfif-units0-exif-ii-adobe.jpg", {false, 0, 0}, {true, 72, 72}},
    {"exif-ii-180-trailing.jpg", {false, 0, 0}, {true, 180, 180}},
    {"exif-mm-stray-ffe0.jpg", {false, 0, 0}, {true, 180, 180}},  // 11796480/65536
    {"jfif-units0-app1-other.jpg", {false, 0, 0}, {false, 0, 0}},
    {"jfif300-exif-ii-adobe.jpg", {true, 300, 300}, {true, 300, 300}},
    {"jfif72-exif-mm-b.jpg", {true, 72, 72}, {true, 72, 72}},
    {"jfif-units0-no-exif.jpg", {false, 0, 0}, {false, 0, 0}},
    {"jfif-units0-180-xmp-first.jpg", {false, 0, 0}, {false, 0, 0}},
    {"jfif72-exif-mm-unit-cm.jpg", {true, 72, 72}, {true, 0, 0}},
    {"exif-mm-216.jpg", {false, 0, 0}, {true, 216, 216}},
    {"exif-ii-app13.jpg", {false, 0, 0}, {true, 72, 72}},
    {"jfif72-exif-ii-trailing.jpg", {true, 72, 72}, {true, 72, 72}},
    {"exif-ii-upper-ext.JPG", {false, 0, 0}, {true, 72, 72}},
    {"exif-ii-stray-ffe0-trailing.jpg", {false, 0, 0}, {true, 72, 72}},
    {"exif-ii-no-unit-adobe.jpg", {false, 0, 0}, {false, 0, 0}},
    {"exif-ii-72.jpg", {false, 0, 0}, {true, 72, 72}},
    {"jfif-late-units0-exif-ii.jpg", {false, 0, 0}, {true, 72, 72}},
    {"jfif72-exif-ii-xmp-progressive.jpg", {true, 72, 72}, {true, 72, 72}},
    {"no-app-segments-ext-seq.jpg", {false, 0, 0}, {false, 0, 0}},
};

TEST(JpegReadSamples, EverySampleReadsAsItsHeaderSays) {
  TempDir dir;
  const std::vector<std::string> names = test::SampleNames();
  ASSERT_EQ(names.size(), std::size(kSamples));  // every sample shipped is in the table
  for (const SampleReading& s : kSamples) {
    // Together with the equal counts above, this lookup ties table and folder together in both
    // directions, as long as no name stands twice in the table. A sample that is added or renamed
    // needs its row changed too.
    ASSERT_NE(std::find(names.begin(), names.end(), s.name), names.end()) << s.name;
    const std::string path = test::CopySample(s.name, dir.path());
    EXPECT_EQ(Jfif(path), s.jfif) << s.name;
    EXPECT_EQ(Exif(path), s.exif) << s.name;
    // The JFIF reading wins whenever it succeeds, and Exif is only the fallback.
    // jfif72-exif-mm-unit-cm.jpg gives 72 by 72 although its Exif reading is true, 0, 0;
    // exif-mm-216.jpg has no usable JFIF density and gives 216 by 216.
    EXPECT_EQ(Combined(path), s.jfif.ok ? s.jfif : s.exif) << s.name;
    ExpectReportMatchesReaders(path);
  }
}

TEST(JpegReadSamples, StrayMarkerPairInsideAnotherSegmentIsNotTakenForAnApp0) {
  // Both files hold an FF E0 pair inside their Exif segment and no APP0 at all; a byte scan would
  // read densities from there.
  TempDir dir;
  for (const char* name : {"exif-mm-stray-ffe0.jpg", "exif-ii-stray-ffe0-trailing.jpg"}) {
    const Bytes bytes = test::ReadBytes(test::CopySample(name, dir.path()));
    const Bytes pair = {0xFF, 0xE0};
    // Guards the premise: without the pair in the bytes, the expectation below would hold for a
    // plain byte scan as well and prove nothing.
    ASSERT_NE(std::search(bytes.begin(), bytes.end(), pair.begin(), pair.end()), bytes.end());
    EXPECT_EQ(Jfif(dir.File(name)), (Reading{false, 0, 0})) << name;
  }
}

// ----- Crafted JFIF segments -------------------------------------------------------------------

// The reader reports only 60..1999; whether the segment is in order (JfifSays) holds for units 1
// with any densities, so a wanted 48 or 2880 dpi is recognised once written.
TEST(JpegReadJfif, DensityCountsOnlyInDotsPerInchWithin60To1999) {
  struct Case {
    uint8_t units;
    uint16_t x, y;
    Reading expected;
    bool inOrder;  // whether the report takes the segment as saying x and y
  };
  // The rows sit on both sides of each limit: 60 and 1999 are read, 59 and 2000 are not. One
  // density out of range rejects the pair, so 59 by 300 gives false, 0, 0 and not a lone 300.
  // Units 0, 2 and 3 fail even with 300 by 300, which shows that the unit is judged apart from the
  // range.
  const Case cases[] = {
      {1, 72, 72, {true, 72, 72}, true},     {1, 60, 1999, {true, 60, 1999}, true},
      {1, 1999, 60, {true, 1999, 60}, true}, {1, 59, 300, {false, 0, 0}, true},
      {1, 300, 2000, {false, 0, 0}, true},   {1, 0x0B40, 0x0B40, {false, 0, 0}, true},  // 2880
      {1, 48, 48, {false, 0, 0}, true},      {0, 1, 1, {false, 0, 0}, false},
      {0, 300, 300, {false, 0, 0}, false},
      {2, 300, 300, {false, 0, 0}, false},  // dots per centimetre is no dpi
      {3, 300, 300, {false, 0, 0}, false},
  };
  TempDir dir;
  const std::string path = dir.File("a.jpg");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.units) + " " + std::to_string(c.x) + "x" + std::to_string(c.y));
    test::WriteBytes(path, test::Jpeg({test::JfifSegment(c.units, c.x, c.y)}));
    EXPECT_EQ(Jfif(path), c.expected);
    ExpectReportMatchesReaders(path);
    ResolutionReport report;
    ReadResolutionReport(path, report);
    // Recognition is wider than reading: for units 1 with 48 by 48 the reader returns false while
    // JfifSays(48, 48) is true. Merging the two checks would make a file just written with 48 dpi
    // look as if it still needed writing.
    EXPECT_EQ(report.JfifSays(c.x, c.y), c.inOrder);
    // Being off by one in a single density must be enough for a no. The sum is computed as int, so
    // it cannot wrap around in 16 bits.
    EXPECT_FALSE(report.JfifSays(c.x + 1, c.y));
    EXPECT_FALSE(report.JfifSays(c.x, c.y + 1));
  }
}

TEST(JpegReadJfif, OnlyTheFirstApp0WithTheJfifIdentifierCounts) {
  using test::Segment;
  using test::Text;
  TempDir dir;
  const std::string path = dir.File("a.jpg");
  // This APP0 and the next carry the bytes 01 2C, which is 300 in big-endian order, behind another
  // identifier. The marker alone therefore must not decide what is read as a density.
  const Bytes avi = Segment(0xE0, test::Concat({Text("AVI1", true), {0x01, 0x01, 0x2C, 0x01, 0x2C,
                                                                     0x01, 0x2C, 0, 0, 0, 0}}));
  const Bytes jfxx = Segment(0xE0, test::Concat({Text("JFXX", true), {0x10, 0x01, 0x01, 0x2C,
                                                                      0x01, 0x2C, 0, 0}}));
  const Bytes jfif200 = test::JfifSegment(1, 200, 200);
  struct Case {
    const char* what;
    Bytes file;
    Reading expected;
  };
  // The first JFIF segment settles the answer, so 96 wins over the later 300, but foreign APP0
  // segments and an Exif segment in front of it are passed over. The short segment ends after one
  // byte of the X density. In the last case FF 01 is a marker without a length field, and the
  // three FF bytes stand before the E0 of a segment whose own FF was cut off: two are fill, the
  // third belongs to the marker.
  const Case cases[] = {
      {"foreign APP0 only", test::Jpeg({avi}), {false, 0, 0}},
      {"JFXX only", test::Jpeg({jfxx}), {false, 0, 0}},
      {"foreign APP0 before JFIF", test::Jpeg({avi, test::JfifSegment(1, 150, 150)}),
       {true, 150, 150}},
      {"two JFIF segments", test::Jpeg({test::JfifSegment(1, 96, 96), test::JfifSegment(1, 300, 300)}),
       {true, 96, 96}},
      {"JFIF after Exif", test::Jpeg({test::ExifSegment(test::StandardTiff(true, 72, 72)),
                                      test::JfifSegment(1, 240, 240)}),
       {true, 240, 240}},
      {"JFIF too short for its densities",
       test::Jpeg({Segment(0xE0, test::Concat({Text("JFIF", true), {0x01, 0x02, 0x01, 0x01}}))}),
       {false, 0, 0}},
      {"fill bytes and a standalone marker before the JFIF",
       test::Concat({{0xFF, 0xD8, 0xFF, 0x01, 0xFF, 0xFF, 0xFF},
                     Bytes(jfif200.begin() + 1, jfif200.end()),
                     test::FrameAndScan()}),
       {true, 200, 200}},
  };
  for (const Case& c : cases) {
    test::WriteBytes(path, c.file);
    EXPECT_EQ(Jfif(path), c.expected) << c.what;
    ExpectReportMatchesReaders(path);
  }
}

// ----- Crafted Exif segments -------------------------------------------------------------------

struct ExifCase {
  const char* what;
  test::TiffLayout tiff;
  Reading expected;
};

// Writes each TIFF layout as the only metadata segment of a small JPEG and reads it back. With no
// JFIF segment present, the report's Exif half is tested while its JFIF half has to stay at false,
// 0, 0.
void CheckExifCases(const std::vector<ExifCase>& cases) {
  TempDir dir;
  const std::string path = dir.File("a.jpg");
  for (const ExifCase& c : cases) {
    test::WriteBytes(path, test::Jpeg({test::ExifSegment(c.tiff)}));
    EXPECT_EQ(Exif(path), c.expected) << c.what;
    ExpectReportMatchesReaders(path);
  }
}

TEST(JpegReadExif, ResolutionInBothByteOrders) {
  std::vector<ExifCase> cases;
  for (bool le : {true, false}) {
    cases.push_back({"72/1 inch", test::StandardTiff(le, 72, 72), {true, 72, 72}});
    cases.push_back({"unit 3", test::StandardTiff(le, 72, 72, 3), {true, 0, 0}});
    cases.push_back({"unit 1", test::StandardTiff(le, 300, 300, 1), {true, 0, 0}});
    // The unit is the last entry of the standard layout, so pop_back removes exactly that. A
    // missing unit fails the reading, whereas units 1 and 3 above succeed with 0 and 0.
    test::TiffLayout noUnit = test::StandardTiff(le, 72, 72);
    noUnit.entries.pop_back();
    cases.push_back({"no unit", noUnit, {false, 0, 0}});
    test::TiffLayout fractions = test::StandardTiff(le, 0, 0);
    // The quotient is cut off, not rounded: 725/10 is 72.5 and reads as 72.
    fractions.rationals = {{test::kX, 720, 10}, {test::kY, 725, 10}};
    cases.push_back({"720/10 and 725/10", fractions, {true, 72, 72}});
    test::TiffLayout zero = test::StandardTiff(le, 0, 0);
    // A denominator of 0 yields the numerator itself, so 300/0 reads as 300 and nothing is divided
    // by zero. 11796480/65536 comes to exactly 180.
    zero.rationals = {{test::kX, 300, 0}, {test::kY, 11796480, 65536}};
    cases.push_back({"denominator 0", zero, {true, 300, 180}});
    // 4294967295 does not fit a signed 32-bit result and comes back as -1, with the reading still
    // marked as successful. A caller has to check the range of the values and not rely on the flag
    // alone.
    test::TiffLayout big = test::StandardTiff(le, 0xFFFFFFFFu, 600);
    cases.push_back({"numerator over 31 bits", big, {true, -1, 600}});
  }
  CheckExifCases(cases);
}

TEST(JpegReadExif, EntriesCountWhereverTheyStandAndOnlyWithTheirType) {
  using test::kUnit;
  using test::kX;
  using test::kXRes;
  using test::kY;
  using test::kYRes;
  using test::RationalAt;
  using test::ShortValue;
  std::vector<ExifCase> cases;
  for (bool le : {true, false}) {
    test::TiffLayout unsorted = test::StandardTiff(le, 150, 160);
    // TIFF asks for entries in ascending tag order, but the reader must not depend on it: here the
    // unit comes first and X last, and both densities are still found.
    unsorted.entries = {ShortValue(kUnit, 2), RationalAt(kYRes, kY), RationalAt(kXRes, kX)};
    cases.push_back({"unit before X and Y", unsorted, {true, 150, 160}});

    test::TiffLayout xMissing = test::StandardTiff(le, 150, 160);
    // A missing density leaves only its own value at 0. The reading succeeds because the unit is
    // there, so true does not promise two usable densities.
    xMissing.entries = {RationalAt(kYRes, kY), ShortValue(kUnit, 2)};
    cases.push_back({"X missing", xMissing, {true, 0, 160}});

    test::TiffLayout xShort = test::StandardTiff(le, 150, 160);
    // Entry 1 is X in the standard layout. A SHORT holds its 150 in the entry itself, yet it is
    // not converted: an X that is not a rational counts as missing.
    xShort.entries[1] = ShortValue(kXRes, 150);
    cases.push_back({"X of type SHORT", xShort, {true, 0, 160}});

    test::TiffLayout unitLong = test::StandardTiff(le, 150, 160);
    // The fields are tag, type 4 (LONG), count 1 and value 2. The value would mean inch, but with
    // the wrong type the entry counts as absent, and without a unit the whole reading fails.
    unitLong.entries[3] = {kUnit, 4, 1, 2};
    cases.push_back({"unit of type LONG", unitLong, {false, 0, 0}});

    test::TiffLayout unitTwice = test::StandardTiff(le, 150, 160);
    // An entry of the wrong type is passed over and does not end the search for its tag, so the
    // SHORT further down still supplies the unit.
    unitTwice.entries = {{kUnit, 4, 1, 2}, RationalAt(kXRes, kX), RationalAt(kYRes, kY),
                         ShortValue(kUnit, 2)};
    cases.push_back({"unit of type LONG, then SHORT", unitTwice, {true, 150, 160}});

    test::TiffLayout countZero = test::StandardTiff(le, 150, 160);
    countZero.entries[1].count = 0;
    cases.push_back({"X with count 0", countZero, {true, 0, 160}});
  }
  CheckExifCases(cases);
}

TEST(JpegReadExif, OffsetsOutsideTheSegmentAreNeverFollowed) {
  std::vector<ExifCase> cases;
  for (bool le : {true, false}) {
    test::TiffLayout xOutside = test::StandardTiff(le, 150, 160);
    xOutside.entries[1].value = 0x7FFF0000;
    cases.push_back({"X far outside", xOutside, {true, 0, 160}});

    test::TiffLayout xAtEnd = test::StandardTiff(le, 150, 160);
    xAtEnd.entries[1].value = test::kY + 4;  // its denominator would lie behind the segment
    cases.push_back({"X crossing the segment's end", xAtEnd, {true, 0, 160}});

    test::TiffLayout xWrapping = test::StandardTiff(le, 150, 160);
    // In 32 bits 0xFFFFFFFC + 8 wraps to 4, so a check that only compares the end of the rational
    // with the segment's size would accept this offset.
    xWrapping.entries[1].value = 0xFFFFFFFC;
    cases.push_back({"X offset wrapping around", xWrapping, {true, 0, 160}});

    test::TiffLayout ifdOutside = test::StandardTiff(le, 150, 160);
    // A directory that cannot be reached supplies no unit, so the result is a failed reading and
    // not one with 0 for both densities.
    ifdOutside.ifdOffset = 0xFFFFFFF0;
    cases.push_back({"IFD0 outside", ifdOutside, {false, 0, 0}});

    test::TiffLayout tooMany = test::StandardTiff(le, 150, 160);
    // 200 entries of 12 bytes would take 2400 bytes. The four real entries are intact, but a count
    // that does not fit discards the directory as a whole and it is not read as far as it goes.
    tooMany.countOverride = 200;
    cases.push_back({"entry count beyond the segment", tooMany, {false, 0, 0}});
  }
  CheckExifCases(cases);
}

// A rational whose offset points into the TIFF header or into IFD0 itself (its count, entries or
// next-IFD offset) is no rational: it counts as missing. Rationals right beside those structures
// count as usual.
TEST(JpegReadExif, OffsetsIntoTheDirectoryAreNeverFollowed) {
  std::vector<ExifCase> cases;
  for (bool le : {true, false}) {
    // IFD0 at 8: count at 8, four entries at 10..57, next-IFD offset at 58..61.
    const struct {
      uint32_t offset;
      const char* what;
    } into[] = {{0, "X over the byte-order mark"},
                {4, "X over the IFD0 offset"},
                {8, "X over the entry count"},
                {20, "X inside the entries"},
                {54, "X across the last entry and the next-IFD offset"},
                {58, "X over the next-IFD offset"}};
    // A rational takes 8 bytes, and one shared byte is enough to reject it. Offset 4 covers 4..11
    // and so runs from the header into the directory; offset 58 covers 58..65 and only begins in
    // the next-IFD offset. Y keeps its 160 each time, so the bad offset costs X alone.
    for (const auto& c : into) {
      test::TiffLayout layout = test::StandardTiff(le, 150, 160);
      layout.entries[1].value = c.offset;
      cases.push_back({c.what, layout, {true, 0, 160}});
    }
    test::TiffLayout behind = test::StandardTiff(le, 150, 160);
    // 62 is the first byte after the next-IFD offset at 58..61. The entry and the rational's own
    // place have to move together, or the entry would point at bytes that are not the value.
    behind.entries[1].value = 62;
    behind.rationals[0].offset = 62;
    cases.push_back({"X right behind the next-IFD offset", behind, {true, 150, 160}});

    test::TiffLayout valuesFirst = test::StandardTiff(le, 150, 160);
    // With IFD0 moved to 64, the bytes 8..15 right behind the 8-byte TIFF header are free for X.
    // The same offset 8 is rejected above, so the forbidden range must follow the directory's real
    // position and not a fixed one.
    valuesFirst.ifdOffset = 0x40;
    valuesFirst.entries[1].value = 8;
    valuesFirst.rationals[0].offset = 8;
    cases.push_back({"X right behind the header, IFD0 further on", valuesFirst, {true, 150, 160}});
  }
  CheckExifCases(cases);
}

TEST(JpegReadExif, TheFirstApp1WithTheExifIdentifierCounts) {
  using test::Segment;
  using test::Text;
  TempDir dir;
  const std::string path = dir.File("a.jpg");
  const Bytes xmp =
      Segment(0xE1, test::Concat({Text("http://ns.adobe.com/xap/1.0/", true), Text("<x:xmpmeta/>")}));
  // A comment holding what looks like an Exif APP1 with other values.
  const Bytes fake = test::ExifSegment(test::StandardTiff(true, 999, 999));
  const Bytes comment = Segment(0xFE, fake);
  struct Case {
    const char* what;
    Bytes file;
    Reading expected;
  };
  // The segment chain is followed by lengths, so the Exif look-alike inside the comment is never
  // seen and 240 is read, not 999. Only "Exif" and its zero byte identify the segment: a sixth
  // byte of 7F is accepted, and the TIFF data starts behind it. The too short segment has just two
  // bytes there, less than the 8 of a TIFF header.
  const Case cases[] = {
      {"XMP before Exif", test::Jpeg({xmp, test::ExifSegment(test::StandardTiff(false, 350, 350))}),
       {true, 350, 350}},
      {"Exif inside a comment first",
       test::Jpeg({comment, test::ExifSegment(test::StandardTiff(true, 240, 240))}),
       {true, 240, 240}},
      {"two Exif segments",
       test::Jpeg({test::ExifSegment(test::StandardTiff(true, 96, 96)),
                   test::ExifSegment(test::StandardTiff(true, 240, 240))}),
       {true, 96, 96}},
      {"Exif identifier with a different sixth byte",
       test::Jpeg({Segment(0xE1, test::Concat({Text("Exif", true), {0x7F},
                                               test::Tiff(test::StandardTiff(true, 120, 120))}))}),
       {true, 120, 120}},
      {"XMP only", test::Jpeg({xmp}), {false, 0, 0}},
      {"Exif segment too short for a TIFF header",
       test::Jpeg({Segment(0xE1, test::Concat({Text("Exif", true), {0x00, 0x49, 0x49}}))}),
       {false, 0, 0}},
  };
  for (const Case& c : cases) {
    test::WriteBytes(path, c.file);
    EXPECT_EQ(Exif(path), c.expected) << c.what;
    ExpectReportMatchesReaders(path);
  }
}

// ----- Files that are not whole JPEG files -----------------------------------------------------

TEST(JpegReadDamaged, MissingEmptyForeignAndTruncatedFiles) {
  TempDir dir;
  const Bytes good = test::Jpeg({test::JfifSegment(1, 300, 300),
                                 test::ExifSegment(test::StandardTiff(true, 300, 300))});
  // The Exif segment directly follows the JFIF one, so cutting at this offset leaves the
  // start-of-image marker and a whole JFIF segment.
  const size_t exifAt = test::FindSegment(good, 0xE1, test::Text("Exif"));
  struct Case {
    const char* what;
    Bytes file;
    Reading jfif;
    Reading exif;
  };
  // What lies before the damage still counts. Twelve bytes hold the JFIF identifier but no
  // densities, so both readings fail; a cut 40 bytes into the Exif segment costs only Exif. Among
  // the stray bytes, FF 00 is not a marker and must not stop the skipping. Forty bytes of 20
  // contain no further marker, yet the JFIF segment in front of them is read.
  const Case cases[] = {
      {"empty", {}, {false, 0, 0}, {false, 0, 0}},
      {"one byte", {0xFF}, {false, 0, 0}, {false, 0, 0}},
      {"no start-of-image marker", Bytes(good.begin() + 2, good.end()), {false, 0, 0},
       {false, 0, 0}},
      {"text", test::Text("FF E0 JFIF"), {false, 0, 0}, {false, 0, 0}},
      {"ends inside the JFIF segment", Bytes(good.begin(), good.begin() + 12), {false, 0, 0},
       {false, 0, 0}},
      {"ends inside the Exif segment", Bytes(good.begin(), good.begin() + exifAt + 40),
       {true, 300, 300}, {false, 0, 0}},
      {"ends in the scan", Bytes(good.begin(), good.end() - 4), {true, 300, 300},
       {true, 300, 300}},
      // Decoders skip such bytes up to the next marker, and so does the walk.
      {"stray bytes between segments",
       test::Concat({Bytes(good.begin(), good.begin() + exifAt), {0x00, 0xFF, 0x00, 0x0D},
                     Bytes(good.begin() + exifAt, good.end())}),
       {true, 300, 300}, {true, 300, 300}},
      {"no marker behind the JFIF segment",
       test::Concat({Bytes(good.begin(), good.begin() + exifAt), Bytes(40, 0x20)}),
       {true, 300, 300}, {false, 0, 0}},
  };
  for (const Case& c : cases) {
    const std::string path = dir.File("a.jpg");
    test::WriteBytes(path, c.file);
    EXPECT_EQ(Jfif(path), c.jfif) << c.what;
    EXPECT_EQ(Exif(path), c.exif) << c.what;
    ExpectReportMatchesReaders(path);
  }
  EXPECT_EQ(Jfif(dir.File("missing.jpg")), (Reading{false, 0, 0}));
  EXPECT_EQ(Exif(dir.File("missing.jpg")), (Reading{false, 0, 0}));
  EXPECT_EQ(Combined(dir.File("missing.jpg")), (Reading{false, 0, 0}));
  // Some systems let a folder be opened for reading and fail only at the first read, so a
  // successful open does not yet mean there is a file to parse.
  EXPECT_EQ(Jfif(dir.path().string()), (Reading{false, 0, 0}));  // a folder
}

// ----- Byte-order integers ---------------------------------------------------------------------

TEST(JpegByteOrder, PrimitivesWriteAndReadBothOrders) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(WriteUInt16(f, ByteOrder::LittleEndian, 0x1234));
  EXPECT_TRUE(WriteUInt16(f, ByteOrder::BigEndian, 0x1234));
  EXPECT_TRUE(WriteUInt32(f, ByteOrder::LittleEndian, 0x12345678));
  EXPECT_TRUE(WriteUInt32(f, ByteOrder::BigEndian, 0x12345678));
  // C requires a repositioning call between writing and reading on the same stream; this one also
  // flushes the 2 + 2 + 4 + 4 bytes written so far.
  std::rewind(f);
  uint8_t raw[12] = {};
  ASSERT_EQ(std::fread(raw, 1, sizeof raw, f), sizeof raw);
  const uint8_t expected[12] = {0x34, 0x12, 0x12, 0x34, 0x78, 0x56,
                                0x34, 0x12, 0x12, 0x34, 0x56, 0x78};
  EXPECT_TRUE(std::equal(raw, raw + 12, expected));
  std::rewind(f);
  EXPECT_EQ(ReadUInt16(f, ByteOrder::LittleEndian), 0x1234);
  EXPECT_EQ(ReadUInt16(f, ByteOrder::BigEndian), 0x1234);
  EXPECT_EQ(ReadUInt32(f, ByteOrder::LittleEndian), 0x12345678u);
  EXPECT_EQ(ReadUInt32(f, ByteOrder::BigEndian), 0x12345678u);
  // Past the end: the missing bytes count as 0.
  std::fseek(f, -1, SEEK_END);
  // Only the last byte, 78, is left. It fills the highest place in big-endian order and the three
  // missing bytes become 0.
  EXPECT_EQ(ReadUInt32(f, ByteOrder::BigEndian), 0x78000000u);
  // The stream is now at its end, so both bytes are missing. The result 0 looks the same as a
  // stored 0, and the return value alone cannot report a short read.
  EXPECT_EQ(ReadUInt16(f, ByteOrder::LittleEndian), 0u);
  std::fclose(f);
}

TEST(JpegByteOrder, WritesReportAStreamThatCannotTakeThem) {
  TempDir dir;
  const std::string path = dir.File("r.bin");
  test::WriteBytes(path, {1, 2, 3, 4});
  // Opened for reading only, so the write itself is refused. On a writable stream, a failure could
  // stay hidden in the buffer until a later flush.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(WriteUInt16(f, ByteOrder::LittleEndian, 1));
  EXPECT_FALSE(WriteUInt32(f, ByteOrder::BigEndian, 1));
  std::fclose(f);
}

}  // namespace
}  // namespace densitor
