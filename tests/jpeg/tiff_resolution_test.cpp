// TIFF files made by ImageMagick and libtiff's tools, set to 300 dpi in place in both byte
// orders, with the copies of the resolution kept in step, and the files that must be refused
// whole; each written file read back by tiffinfo and the metadata tool, its pixels compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_order.h"
#include "jpeg/image_formats.h"
#include "image_tools.h"
#include "jpeg_file_state.h"
#include "support/test_support.h"

namespace densitor {
namespace {

using jpeg::ImageKind;
using test::Bytes;
using test::FileState;
using test::HaveTools;
using test::MakePicture;
using test::Quoted;
using test::RunTool;
using test::StateOf;
using test::TempDir;

// tiffinfo's lines without those that give the resolution or the directory's offset, without the
// XMP packet's padding (blank lines, which take up a value's growth) and without libtiff's
// warnings (of entries out of tag order, which a new IFD0 puts in order).
std::string OtherTags(const std::string& path) {
  const std::string output = RunTool("tiffinfo " + Quoted(path)).output;
  std::string kept;
  std::size_t from = 0;
  while (from < output.size()) {
    std::size_t end = output.find('\n', from);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(from, end - from);
    const bool blank = line.find_first_not_of(' ') == std::string::npos;
    const bool dropped = line.find("Resolution") != std::string::npos ||
                         line.rfind("TIFF Directory at offset", 0) == 0 ||
                         line.rfind("TIFFReadDirectory", 0) == 0 ||
                         line.find("Warning") != std::string::npos;
    if (!dropped && !blank) kept += line + "\n";
    from = end + 1;
  }
  return kept;
}

// The lines of `text` in sorted order: the same tags, wherever the directory has them.
std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t end = text.find('\n', from);
    lines.push_back(text.substr(from, end - from));
    from = end == std::string::npos ? text.size() : end + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::size_t DifferingBytes(const Bytes& a, const Bytes& b) {
  std::size_t count = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) count += a[i] != b[i] ? 1 : 0;
  return count;
}

struct TiffCase {
  const char* what;
  const char* options;
  ResolutionState before;
};

TEST(TiffResolution, BothByteOrdersInPlace) {
  if (!HaveTools({"convert", "compare", "tiffinfo"})) {
    GTEST_SKIP() << "ImageMagick or libtiff-tools missing";
  }
  const TiffCase cases[] = {
      {"little-endian, 72 dpi", "-define tiff:endian=lsb -units PixelsPerInch -density 72",
       ResolutionState::ToWrite},
      {"big-endian, 72 dpi", "-define tiff:endian=msb -units PixelsPerInch -density 72",
       ResolutionState::ToWrite},
      {"big-endian, per centimetre",
       "-define tiff:endian=msb -units PixelsPerCentimeter -density 28",
       ResolutionState::ToWrite},
      {"little-endian, 300 dpi already",
       "-define tiff:endian=lsb -units PixelsPerInch -density 300",
       ResolutionState::InOrder},
  };
  TempDir dir;
  for (const TiffCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.File("scan.tif");
    const std::string old = dir.File("alt.tif");
    ASSERT_TRUE(MakePicture(c.options, path));
    ASSERT_TRUE(MakePicture(c.options, old));
    // The byte order asked for: "II" or "MM".
    const char mark = std::string_view(c.what).starts_with("little") ? 'I' : 'M';
    ASSERT_EQ(test::ReadBytes(path).at(0), mark);
    const std::string tagsBefore = OtherTags(path);
    const FileState before = StateOf(path);
    EXPECT_EQ(jpeg::JudgeImageResolution(ImageKind::Tiff, path, 300, 300), c.before);

    const jpeg::WriteOutcome outcome =
        jpeg::WriteImageResolution(jpeg::WriteContext{}, ImageKind::Tiff, path, 300, 300);
    EXPECT_TRUE(outcome.all && !outcome.failed());
    const FileState after = StateOf(path);
    test::ExpectSameTimes(after.times, before.times);
    // Two rationals and the unit at most: nothing else moved.
    EXPECT_LE(DifferingBytes(after.bytes, before.bytes), 18u);
    if (c.before == ResolutionState::InOrder) {
      EXPECT_EQ(after.bytes, before.bytes);
    }
    const std::string info = RunTool("tiffinfo " + Quoted(path)).output;
    EXPECT_NE(info.find("Resolution: 300, 300 pixels/inch"), std::string::npos) << info;
    EXPECT_EQ(OtherTags(path), tagsBefore);
    EXPECT_EQ(test::DifferingPixels(path, old), 0);
    EXPECT_EQ(jpeg::JudgeImageResolution(ImageKind::Tiff, path, 300, 300),
              ResolutionState::InOrder);
  }
}

// ImageMagick puts the image editor's resource list (tag 34377) with a resolution record into the
// file, the metadata tool an XMP packet (tag 700); both say 72 dpi.
TEST(TiffResolution, ResourceRecordAndXmpKeptInStep) {
  if (!HaveTools({"convert", "exiftool"})) {
    GTEST_SKIP() << "ImageMagick or the metadata tool missing";
  }
  // One resource "8BIM" 0x03ED: 72 pixels per inch (16.16) both ways, widths and heights in inches.
  const Bytes record = {'8', 'B', 'I', 'M', 0x03, 0xED, 0, 0, 0, 0, 0, 16, 0, 72, 0, 0,
                        0,   1,   0,   1,   0,    72,   0, 0, 0, 1, 0, 1};
  for (const char* order : {"lsb", "msb"}) {
    SCOPED_TRACE(order);
    TempDir dir;
    const std::string path = dir.File("scan.tif");
    const std::string resources = dir.File("record.8bim");
    test::WriteBytes(resources, record);
    ASSERT_TRUE(MakePicture(std::string("-define tiff:endian=") + order +
                            " -units PixelsPerInch -density 72 -profile " + Quoted(resources),
                        path));
    ASSERT_EQ(RunTool("exiftool -q -overwrite_original -XMP-tiff:XResolution=72 "
                      "-XMP-tiff:YResolution=72 -XMP-tiff:ResolutionUnit=inches " +
                      Quoted(path)).status, 0);
    const std::string tagsBefore = OtherTags(path);
    EXPECT_EQ(jpeg::JudgeImageResolution(ImageKind::Tiff, path, 300, 300),
              ResolutionState::ToWrite);
    const jpeg::WriteOutcome outcome =
        jpeg::WriteImageResolution(jpeg::WriteContext{}, ImageKind::Tiff, path, 300, 300);
    EXPECT_TRUE(outcome.all && !outcome.failed());
    const std::string read =
        RunTool("exiftool -q -q -T -n -IFD0:XResolution -IFD0:YResolution -IFD0:ResolutionUnit "
                "-Photoshop:XResolution -Photoshop:YResolution -XMP-tiff:XResolution "
                "-XMP-tiff:YResolution -XMP-tiff:ResolutionUnit " + Quoted(path)).output;
    EXPECT_EQ(read, "300\t300\t2\t300\t300\t300\t300\t2\n");
    EXPECT_EQ(OtherTags(path), tagsBefore);
  }
}

// The file offset of the entry of `tag` in the directory at `ifd` (IFD0 where 0), or 0.
std::size_t EntryAt(const Bytes& tiff, uint16_t tag, uint32_t ifd = 0) {
  const ByteOrder order = tiff[0] == 'I' ? ByteOrder::LittleEndian : ByteOrder::BigEndian;
  if (ifd == 0) ifd = Get32(tiff.data() + 4, order);
  const uint16_t count = Get16(tiff.data() + ifd, order);
  for (std::size_t e = ifd + 2; e < ifd + 2 + count * 12u; e += 12) {
    if (Get16(tiff.data() + e, order) == tag) return e;
  }
  return 0;
}

// Where IFD0 lacks a resolution entry or a rational cannot be written where it is, a new IFD0 goes
// to the end of the file, with every entry of the old one, and the header points at it: every old
// byte but the header's pointer stays as it was.
TEST(TiffResolution, NewIfd0WhereTheEntriesCannotBeWrittenInPlace) {
  if (!HaveTools({"convert", "compare", "tiffinfo", "tiffset"})) {
    GTEST_SKIP() << "a tool is missing";
  }
  TempDir dir;
  const std::string made = dir.File("gut.tif");
  ASSERT_TRUE(MakePicture("-define tiff:endian=lsb -units PixelsPerInch -density 72", made));
  const Bytes good = test::ReadBytes(made);
  const std::size_t x = EntryAt(good, 282);
  const std::size_t strips = EntryAt(good, 273);
  ASSERT_GT(x, 0u);
  ASSERT_GT(strips, 0u);
  const ByteOrder order = ByteOrder::LittleEndian;
  const uint32_t pixelsAt = Get16(good.data() + strips + 2, order) == 3
                                ? Get16(good.data() + strips + 8, order)
                                : Get32(good.data() + strips + 8, order);
  struct Case {
    const char* what;
    Bytes bytes;
    bool secondPage = false;  // whose resolution must stay 72
  };
  std::vector<Case> cases;
  Bytes onPixels = good;
  Put32(onPixels.data() + x + 8, order, pixelsAt);
  cases.push_back({"XResolution on the pixels", onPixels});
  Bytes renamed = good;
  Put16(renamed.data() + x, order, 0xC000);  // a private tag: no XResolution any more
  cases.push_back({"no XResolution entry", renamed});
  const std::string unset = dir.File("ohne.tif");
  ASSERT_TRUE(MakePicture("-define tiff:endian=msb -units PixelsPerInch -density 72", unset));
  for (const char* tag : {"282", "283", "296"}) {
    ASSERT_EQ(RunTool(std::string("tiffset -u ") + tag + " " + Quoted(unset)).status, 0);
  }
  cases.push_back({"no resolution entries at all (big-endian)", test::ReadBytes(unset)});
  // A second page whose entries point at IFD0's rationals, as a microscopy program writes its
  // stacks: writing them in place would set the second page too.
  const std::string pages = dir.File("seiten.tif");
  ASSERT_EQ(RunTool("convert -size 40x30 gradient:red-blue gradient:blue-red -define "
                    "tiff:endian=lsb -units PixelsPerInch -density 72 " + Quoted(pages)).status,
            0);
  Bytes shared = test::ReadBytes(pages);
  const std::size_t table = Get32(shared.data() + 4, order);
  const uint32_t second =
      Get32(shared.data() + table + 2 + Get16(shared.data() + table, order) * 12u, order);
  ASSERT_GT(second, 0u);
  for (const uint16_t tag : {282, 283}) {
    const std::size_t mine = EntryAt(shared, tag);
    const std::size_t theirs = EntryAt(shared, tag, second);
    ASSERT_GT(theirs, 0u);
    Put32(shared.data() + theirs + 8, order, Get32(shared.data() + mine + 8, order));
  }
  cases.push_back({"a second page sharing IFD0's rationals", shared, true});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.File("scan.tif");
    test::WriteBytes(path, c.bytes);
    const std::string tagsBefore = OtherTags(path);
    const FileState before = StateOf(path);
    EXPECT_EQ(jpeg::JudgeImageResolution(ImageKind::Tiff, path, 300, 300),
              ResolutionState::ToWrite);
    const jpeg::WriteOutcome outcome =
        jpeg::WriteImageResolution(jpeg::WriteContext{}, ImageKind::Tiff, path, 300, 300);
    EXPECT_TRUE(outcome.all && !outcome.failed());
    const FileState after = StateOf(path);
    test::ExpectSameTimes(after.times, before.times);
    ASSERT_GT(after.bytes.size(), before.bytes.size());
    Bytes prefix(after.bytes.begin(),
                 after.bytes.begin() + static_cast<std::ptrdiff_t>(before.bytes.size()));
    const ByteOrder fileOrder = prefix[0] == 'I' ? ByteOrder::LittleEndian : ByteOrder::BigEndian;
    EXPECT_GE(Get32(prefix.data() + 4, fileOrder), before.bytes.size());
    std::copy_n(before.bytes.begin() + 4, 4, prefix.begin() + 4);
    EXPECT_EQ(prefix, before.bytes);  // the header's pointer alone changed
    const std::string info = RunTool("tiffinfo " + Quoted(path)).output;
    const std::size_t first = info.find("Resolution: 300, 300 pixels/inch");
    EXPECT_NE(first, std::string::npos) << info;
    if (c.secondPage) {
      EXPECT_NE(info.find("Resolution: 72, 72 pixels/inch", first), std::string::npos) << info;
    }
    EXPECT_EQ(SortedLines(OtherTags(path)), SortedLines(tagsBefore));  // now in tag order
    if (c.secondPage) {  // page by page: compare takes a file of pages for one image's frames
      EXPECT_EQ(test::DifferingPixels(path + "[0]", pages + "[0]"), 0);
      EXPECT_EQ(test::DifferingPixels(path + "[1]", pages + "[1]"), 0);
    } else {
      EXPECT_EQ(test::DifferingPixels(path, made), 0);
    }
    EXPECT_EQ(jpeg::JudgeImageResolution(ImageKind::Tiff, path, 300, 300),
              ResolutionState::InOrder);
  }
}

TEST(TiffResolution, FilesThatCannotBeWrittenAreRefusedUntouched) {
  if (!HaveTools({"convert", "tiffcp"})) GTEST_SKIP() << "ImageMagick or libtiff-tools missing";
  TempDir dir;
  const std::string made = dir.File("gut.tif");
  ASSERT_TRUE(MakePicture("-define tiff:endian=msb -units PixelsPerInch -density 72", made));
  const std::string big = dir.File("big.tif");
  ASSERT_EQ(RunTool("tiffcp -8 " + Quoted(made) + " " + Quoted(big)).status, 0);
  const Bytes good = test::ReadBytes(made);
  ASSERT_EQ(good.at(0), 'M');
  const ByteOrder order = ByteOrder::BigEndian;
  const std::size_t x = EntryAt(good, 282);
  ASSERT_GT(x, 0u);
  const uint32_t ifd = Get32(good.data() + 4, order);
  struct Damage {
    const char* what;
    Bytes bytes;
  };
  std::vector<Damage> damages = {{"BigTIFF", test::ReadBytes(big)}};
  const auto changed = [&good](std::size_t at, uint32_t value, bool sixteen = false) {
    Bytes bytes = good;
    if (sixteen) {
      Put16(bytes.data() + at, ByteOrder::BigEndian, static_cast<uint16_t>(value));
    } else {
      Put32(bytes.data() + at, ByteOrder::BigEndian, value);
    }
    return bytes;
  };
  damages.push_back({"IFD0 beyond the end", changed(4, static_cast<uint32_t>(good.size() + 64))});
  damages.push_back({"two entries of XResolution",
                     changed(EntryAt(good, 283), 282, true)});
  damages.push_back(
      {"XResolution beyond the end", changed(x + 8, static_cast<uint32_t>(good.size() - 4))});
  damages.push_back({"XResolution inside IFD0", changed(x + 8, ifd + 2)});

  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    const std::string path = dir.File("kaputt.tif");
    test::WriteBytes(path, damage.bytes);
    const FileState before = StateOf(path);
    EXPECT_EQ(jpeg::JudgeImageResolution(ImageKind::Tiff, path, 300, 300),
              ResolutionState::CannotWrite);
    const jpeg::WriteOutcome outcome =
        jpeg::WriteImageResolution(jpeg::WriteContext{}, ImageKind::Tiff, path, 300, 300);
    EXPECT_FALSE(outcome.all);
    EXPECT_EQ(outcome.failure, jpeg::WriteFailure::None);
    test::ExpectUntouched(before, path, "after the refused write");
  }
}

}  // namespace
}  // namespace densitor
