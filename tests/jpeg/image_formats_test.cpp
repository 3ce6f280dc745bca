// TIFF and PNG files made by Debian's image tools, set to 300 dpi: the in-place and insertion
// paths, both TIFF byte orders, the copies kept in step, and the files that must be refused
// whole; each written file read back by the tools (pngcheck, tiffinfo, the metadata tool) and its
// pixels compared with the old ones.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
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
using test::MakePicture;
using test::Quoted;
using test::RunTool;
using test::StateOf;
using test::TempDir;

jpeg::WriteOutcome Write(ImageKind kind, const std::string& path) {
  return jpeg::WriteImageResolution(jpeg::WriteContext{}, kind, path, 300, 300);
}

// pngcheck's chunk list without the lines that name the resolution and without the offsets
// (an inserted chunk moves those behind it), its summary line left out.
std::string WithoutResolution(const std::string& output) {
  std::string kept;
  std::size_t from = 0;
  while (from < output.size()) {
    std::size_t end = output.find('\n', from);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(from, end - from);
    if (line.find("Resolution") == std::string::npos && line.find("pHYs") == std::string::npos &&
        line.find("pixels/meter") == std::string::npos && line.rfind("File:", 0) != 0 &&
        line.rfind("No errors", 0) != 0) {
      const std::size_t offset = line.find(" at offset 0x");
      kept += offset == std::string::npos ? line
                                          : line.substr(0, offset) + line.substr(offset + 18);
      kept += "\n";
    }
    from = end + 1;
  }
  return kept;
}

// ----- PNG --------------------------------------------------------------------------------------

struct PngCase {
  const char* what;
  const char* options;
  ResolutionState before;
  uint64_t growth;
};

TEST(PngResolution, InPlaceInsertedOrInOrder) {
  if (!HaveTools({"convert", "compare", "pngcheck"})) {
    GTEST_SKIP() << "ImageMagick or pngcheck missing";
  }
  const PngCase cases[] = {
      {"pHYs at 72 dpi: patched in place", "-units PixelsPerInch -density 72",
       ResolutionState::ToWrite, 0},
      {"no pHYs: inserted behind IHDR", "-define png:exclude-chunk=pHYs",
       ResolutionState::ToWrite, 21},
      {"300 dpi given per centimetre: in order", "-units PixelsPerCentimeter -density 118.11",
       ResolutionState::InOrder, 0},
  };
  TempDir dir;
  for (const PngCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.File("bild.png");
    const std::string old = dir.File("alt.png");
    ASSERT_TRUE(MakePicture(c.options, path));
    ASSERT_TRUE(MakePicture(c.options, old));
    const test::ToolRun checkBefore = RunTool("pngcheck -v " + Quoted(path));
    const FileState before = StateOf(path);
    EXPECT_EQ(jpeg::JudgeImageResolution(ImageKind::Png, path, 300, 300), c.before);

    const jpeg::WriteOutcome outcome = Write(ImageKind::Png, path);
    EXPECT_TRUE(outcome.all && !outcome.failed());
    const FileState after = StateOf(path);
    test::ExpectSameTimes(after.times, before.times);
    EXPECT_EQ(after.bytes.size(), before.bytes.size() + c.growth);
    if (c.before == ResolutionState::InOrder) {
      EXPECT_EQ(after.bytes, before.bytes);
    }
    const test::ToolRun check = RunTool("pngcheck -v " + Quoted(path));
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find("(300 dpi)"), std::string::npos) << check.output;
    if (c.growth > 0) {
      // Right behind IHDR (13 bytes of data from offset 16 on, then its CRC).
      EXPECT_NE(check.output.find("chunk pHYs at offset 0x00025"), std::string::npos)
          << check.output;
    }
    EXPECT_EQ(WithoutResolution(check.output), WithoutResolution(checkBefore.output));
    EXPECT_EQ(test::DifferingPixels(path, old), 0);
    EXPECT_EQ(jpeg::JudgeImageResolution(ImageKind::Png, path, 300, 300),
              ResolutionState::InOrder);
  }
}

// A file with a second name: its pHYs is still patched in place, but one that needs a pHYs
// inserted could only be replaced by a new file, which would part it from its other name. The
// check says so before the writer is asked (so /P agrees with the run), and the writer refuses it
// too: both names keep the old bytes.
TEST(PngResolution, SecondNameAllowsPatchesButNoInsertion) {
  if (!HaveTools({"convert"})) {
    GTEST_SKIP() << "ImageMagick missing";
  }
  TempDir dir;
  const std::string patched = dir.File("patched.png");
  const std::string inserted = dir.File("inserted.png");
  ASSERT_TRUE(MakePicture("-units PixelsPerInch -density 72", patched));
  ASSERT_TRUE(MakePicture("-define png:exclude-chunk=pHYs", inserted));
  std::error_code error;
  std::filesystem::create_hard_link(patched, dir.File("patched-link.png"), error);
  std::filesystem::create_hard_link(inserted, dir.File("inserted-link.png"), error);
  if (error) GTEST_SKIP() << "no hard links here: " << error.message();

  EXPECT_EQ(jpeg::JudgeImageResolution(ImageKind::Png, patched, 300, 300),
            ResolutionState::ToWrite);
  const jpeg::WriteOutcome patch = Write(ImageKind::Png, patched);
  EXPECT_TRUE(patch.all && !patch.failed());
  EXPECT_EQ(jpeg::JudgeImageResolution(ImageKind::Png, dir.File("patched-link.png"), 300, 300),
            ResolutionState::InOrder);

  const Bytes before = test::ReadBytes(inserted);
  EXPECT_EQ(jpeg::JudgeImageResolution(ImageKind::Png, inserted, 300, 300),
            ResolutionState::CannotWrite);
  const jpeg::WriteOutcome insert = Write(ImageKind::Png, inserted);
  EXPECT_FALSE(insert.all && !insert.failed());
  EXPECT_EQ(test::ReadBytes(inserted), before);
  EXPECT_EQ(test::ReadBytes(dir.File("inserted-link.png")), before);
}

// The metadata tool puts an eXIf chunk and an XMP packet (iTXt) into the file, both at 72 dpi.
TEST(PngResolution, ExifAndXmpKeptInStep) {
  if (!HaveTools({"convert", "exiftool", "pngcheck"})) GTEST_SKIP() << "a tool is missing";
  TempDir dir;
  const std::string path = dir.File("bild.png");
  ASSERT_TRUE(MakePicture("-units PixelsPerInch -density 72", path));
  ASSERT_EQ(RunTool("exiftool -q -overwrite_original -XResolution=72 -YResolution=72 "
                    "-ResolutionUnit=inches -XMP-tiff:XResolution=72 -XMP-tiff:YResolution=72 "
                    "-XMP-tiff:ResolutionUnit=inches " + Quoted(path)).status, 0);
  const std::string chunks = RunTool("pngcheck -v " + Quoted(path)).output;
  ASSERT_NE(chunks.find("chunk eXIf"), std::string::npos) << chunks;
  ASSERT_NE(chunks.find("chunk iTXt"), std::string::npos) << chunks;
  EXPECT_EQ(jpeg::JudgeImageResolution(ImageKind::Png, path, 300, 300), ResolutionState::ToWrite);

  const jpeg::WriteOutcome outcome = Write(ImageKind::Png, path);
  EXPECT_TRUE(outcome.all && !outcome.failed());
  EXPECT_EQ(RunTool("pngcheck " + Quoted(path)).status, 0);
  const std::string read =
      RunTool("exiftool -q -q -T -n -PNG:PixelsPerUnitX -EXIF:XResolution -EXIF:YResolution "
              "-EXIF:ResolutionUnit -XMP-tiff:XResolution -XMP-tiff:YResolution "
              "-XMP-tiff:ResolutionUnit " + Quoted(path)).output;
  EXPECT_EQ(read, "11811\t300\t300\t2\t300\t300\t2\n");
}

// A chunk walk by hand: the file offset of the first chunk of type `type`, or 0.
std::size_t ChunkAt(const Bytes& png, const char* type) {
  for (std::size_t at = 8; at + 12 <= png.size();) {
    if (std::equal(type, type + 4, png.begin() + static_cast<std::ptrdiff_t>(at) + 4)) return at;
    at += 12 + Get32(png.data() + at, ByteOrder::BigEndian);
  }
  return 0;
}

TEST(PngResolution, DamagedFilesAreRefusedUntouched) {
  if (!HaveTools({"convert"})) GTEST_SKIP() << "ImageMagick missing";
  TempDir dir;
  const std::string made = dir.File("gut.png");
  ASSERT_TRUE(MakePicture("-units PixelsPerInch -density 72", made));
  const Bytes good = test::ReadBytes(made);
  const std::size_t idat = ChunkAt(good, "IDAT");
  ASSERT_GT(idat, 0u);
  const uint32_t idatLength = Get32(good.data() + idat, ByteOrder::BigEndian);
  struct Damage {
    const char* what;
    Bytes bytes;
  };
  std::vector<Damage> damages;
  Bytes badCrc = good;
  badCrc[idat + 8 + idatLength / 2] ^= 0x01;  // one bit of the pixels
  damages.push_back({"a pixel byte that disagrees with its CRC", badCrc});
  damages.push_back({"a chunk that runs past the end", Bytes(good.begin(), good.end() - 13)});
  Bytes noIdat = good;
  noIdat.erase(noIdat.begin() + static_cast<std::ptrdiff_t>(idat),
               noIdat.begin() + static_cast<std::ptrdiff_t>(idat + 12 + idatLength));
  damages.push_back({"no IDAT", noIdat});
  Bytes twoPhys = good;
  const std::size_t phys = ChunkAt(good, "pHYs");
  ASSERT_GT(phys, 0u);
  twoPhys.insert(twoPhys.begin() + static_cast<std::ptrdiff_t>(phys),
                 good.begin() + static_cast<std::ptrdiff_t>(phys),
                 good.begin() + static_cast<std::ptrdiff_t>(phys + 21));
  damages.push_back({"two pHYs chunks", twoPhys});

  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    const std::string path = dir.File("kaputt.png");
    test::WriteBytes(path, damage.bytes);
    const FileState before = StateOf(path);
    EXPECT_EQ(jpeg::JudgeImageResolution(ImageKind::Png, path, 300, 300),
              ResolutionState::CannotWrite);
    const jpeg::WriteOutcome outcome = Write(ImageKind::Png, path);
    EXPECT_FALSE(outcome.all);
    EXPECT_EQ(outcome.failure, jpeg::WriteFailure::None);  // refused, not failed
    test::ExpectUntouched(before, path, "after the refused write");
  }
}

// The small files the fuzz target starts from (made by the tools once, kept with the sources),
// written on every platform, also where the tools are missing: each is set and then in order, or
// refused and untouched.
TEST(ImageFormatsWrite, CorpusFilesAreSetOrRefusedOnEveryPlatform) {
  TempDir dir;
  int written = 0;
  int refused = 0;
  for (const auto& entry : std::filesystem::directory_iterator(DENSITOR_IMAGE_FORMATS_CORPUS)) {
    const Bytes input = test::ReadBytes(entry.path().string());
    if (input.size() < 12) continue;
    const Bytes file(input.begin() + 4, input.end());  // behind the fuzz input's resolution
    const ImageKind kind = jpeg::KindOfContent(file);
    if (kind == ImageKind::Jpeg) continue;
    SCOPED_TRACE(entry.path().filename().string());
    const std::string path = dir.File(kind == ImageKind::Png ? "bild.png" : "scan.tif");
    test::WriteBytes(path, file);
    // Judged before the stamps are taken: under Wine a plain read moves the last access.
    const ResolutionState state = jpeg::JudgeImageResolution(kind, path, 300, 300);
    const FileState before = StateOf(path);
    const jpeg::WriteOutcome outcome = Write(kind, path);
    if (state == ResolutionState::CannotWrite) {
      EXPECT_FALSE(outcome.all);
      EXPECT_EQ(test::ReadBytes(path), file);
      ++refused;
      continue;
    }
    EXPECT_TRUE(outcome.all && !outcome.failed());
    test::ExpectSameTimes(StateOf(path).times, before.times);
    EXPECT_EQ(jpeg::JudgeImageResolution(kind, path, 300, 300), ResolutionState::InOrder);
    ++written;
  }
  EXPECT_GE(written, 6);
  EXPECT_GE(refused, 1);  // BigTIFF
}

}  // namespace
}  // namespace densitor
