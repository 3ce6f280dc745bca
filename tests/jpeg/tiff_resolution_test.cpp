// TIFF files made by ImageMagick and libtiff's tools, set to 300 dpi in place in both byte
// orders, with the copies of the resolution kept in step, and the files that must be refused
// whole; each written file read back by tiffinfo and the metadata tool, its pixels compared.
#include <gtest/gtest.h>

#include <string>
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
using test::Quoted;
using test::RunTool;
using test::StateOf;
using test::TempDir;

bool Convert(const std::string& options, const std::string& path) {
  return RunTool("convert -size 40x30 gradient:red-blue " + options + " " + Quoted(path)).status ==
         0;
}

// tiffinfo's lines without those that give the resolution and without the XMP packet's padding
// (blank lines, which take up a value's growth).
std::string OtherTags(const std::string& path) {
  const std::string output = RunTool("tiffinfo " + Quoted(path)).output;
  std::string kept;
  std::size_t from = 0;
  while (from < output.size()) {
    std::size_t end = output.find('\n', from);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(from, end - from);
    const bool blank = line.find_first_not_of(' ') == std::string::npos;
    if (line.find("Resolution") == std::string::npos && !blank) kept += line + "\n";
    from = end + 1;
  }
  return kept;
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
  if (!HaveTools({"convert", "compare", "tiffinfo"})) GTEST_SKIP() << "ImageMagick or libtiff-tools missing";
  const TiffCase cases[] = {
      {"little-endian, 72 dpi", "-endian LSB -units PixelsPerInch -density 72",
       ResolutionState::ToWrite},
      {"big-endian, 72 dpi", "-endian MSB -units PixelsPerInch -density 72",
       ResolutionState::ToWrite},
      {"big-endian, per centimetre", "-endian MSB -units PixelsPerCentimeter -density 28",
       ResolutionState::ToWrite},
      {"little-endian, 300 dpi already", "-endian LSB -units PixelsPerInch -density 300",
       ResolutionState::InOrder},
  };
  TempDir dir;
  for (const TiffCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.File("scan.tif");
    const std::string old = dir.File("alt.tif");
    ASSERT_TRUE(Convert(c.options, path));
    ASSERT_TRUE(Convert(c.options, old));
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
  if (!HaveTools({"convert", "exiftool"})) GTEST_SKIP() << "ImageMagick or the metadata tool missing";
  // One resource "8BIM" 0x03ED: 72 pixels per inch (16.16) both ways, widths and heights in inches.
  const Bytes record = {'8', 'B', 'I', 'M', 0x03, 0xED, 0, 0, 0, 0, 0, 16, 0, 72, 0, 0,
                        0,   1,   0,   1,   0,    72,   0, 0, 0, 1, 0, 1};
  for (const char* order : {"LSB", "MSB"}) {
    SCOPED_TRACE(order);
    TempDir dir;
    const std::string path = dir.File("scan.tif");
    const std::string resources = dir.File("record.8bim");
    test::WriteBytes(resources, record);
    ASSERT_TRUE(Convert(std::string("-endian ") + order +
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

// The file offset of the IFD0 entry of `tag`, or 0.
std::size_t EntryAt(const Bytes& tiff, uint16_t tag) {
  const ByteOrder order = tiff[0] == 'I' ? ByteOrder::LittleEndian : ByteOrder::BigEndian;
  const uint32_t ifd = Get32(tiff.data() + 4, order);
  const uint16_t count = Get16(tiff.data() + ifd, order);
  for (std::size_t e = ifd + 2; e < ifd + 2 + count * 12u; e += 12) {
    if (Get16(tiff.data() + e, order) == tag) return e;
  }
  return 0;
}

TEST(TiffResolution, FilesThatCannotBeWrittenInPlaceAreRefusedUntouched) {
  if (!HaveTools({"convert", "tiffcp"})) GTEST_SKIP() << "ImageMagick or libtiff-tools missing";
  TempDir dir;
  const std::string made = dir.File("gut.tif");
  ASSERT_TRUE(Convert("-endian MSB -units PixelsPerInch -density 72", made));
  const std::string big = dir.File("big.tif");
  ASSERT_EQ(RunTool("tiffcp -8 " + Quoted(made) + " " + Quoted(big)).status, 0);
  const Bytes good = test::ReadBytes(made);
  const ByteOrder order = ByteOrder::BigEndian;
  const std::size_t x = EntryAt(good, 282);
  const std::size_t strips = EntryAt(good, 273);
  ASSERT_GT(x, 0u);
  ASSERT_GT(strips, 0u);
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
  damages.push_back({"no XResolution entry", changed(x, 0xC000, true)});
  damages.push_back(
      {"XResolution beyond the end", changed(x + 8, static_cast<uint32_t>(good.size() - 4))});
  damages.push_back({"XResolution inside IFD0", changed(x + 8, ifd + 2)});
  const uint32_t pixelsAt = Get16(good.data() + strips + 2, order) == 3
                               ? Get16(good.data() + strips + 8, order)
                               : Get32(good.data() + strips + 8, order);
  damages.push_back({"XResolution on the pixels", changed(x + 8, pixelsAt)});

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
