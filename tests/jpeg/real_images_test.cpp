// TIFF and PNG files made by real cameras, scanners and programs, gathered by
// scripts/real-images.sh into the folder DENSITOR_REAL_IMAGES names (scripts/test.sh does that):
// each one is set to 300 dpi, and afterwards says so, decodes to the same pixels and keeps every
// other tag or chunk and its time stamps, as the independent readers see them. Its subfolder
// edge/ holds a TIFF validator's small files, each broken in one way or valid in an unusual one:
// those that cannot be written safely are refused untouched, the others set like the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "jpeg/image_formats.h"
#include "image_tools.h"
#include "jpeg_file_state.h"
#include "support/test_support.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using jpeg::ImageKind;
using test::Quoted;
using test::RunTool;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

bool Has(const std::string& line, const char* part) {
  return line.find(part) != std::string::npos;
}

// tiffinfo's directories, each as its sorted lines (a new IFD0 has its entries in tag order),
// without the lines that give a directory's offset, without libtiff's warnings, and without
// IFD0's resolution: what the write must leave as it was.
std::vector<std::vector<std::string>> TiffDirectories(const std::string& path) {
  std::vector<std::vector<std::string>> directories;
  for (std::string line : Lines(RunTool("tiffinfo " + Quoted(path)).output)) {
    if (line.rfind("TIFF Directory at offset", 0) == 0) {
      directories.emplace_back();
      continue;
    }
    if (directories.empty() || Has(line, "Warning") || line.rfind("TIFFReadDirectory", 0) == 0 ||
        line.rfind("_TIFFVSetField", 0) == 0 ||
        (directories.size() == 1 && Has(line, "Resolution"))) {
      continue;
    }
    // A long value (a program's private block) stands as its start and a hash of it whole.
    if (line.size() > 120) {
      line = line.substr(0, 80) + "... #" + std::to_string(std::hash<std::string>{}(line));
    }
    directories.back().push_back(line);
  }
  for (auto& lines : directories) std::sort(lines.begin(), lines.end());
  return directories;
}

// pngcheck's chunks without their offsets and without pHYs, which the write sets or inserts.
std::vector<std::string> PngChunks(const std::string& path) {
  std::vector<std::string> chunks;
  for (std::string line : Lines(RunTool("pngcheck -v " + Quoted(path)).output)) {
    if (line.rfind("  chunk ", 0) != 0 || Has(line, "pHYs")) continue;
    const std::size_t offset = line.find(" at offset ");
    if (offset != std::string::npos) line.erase(offset, line.find(',', offset) - offset);
    chunks.push_back(line);
  }
  return chunks;
}

// The regular files of a folder, sorted.
std::vector<fs::path> FilesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The decoded pixels of every page, as a checksum and a length.
std::string Pixels(const std::string& path) {
  return RunTool("convert -quiet " + Quoted(path) + " -depth 16 rgba:- 2>/dev/null | cksum").output;
}

TEST(RealImages, SetToTheWantedDpiWithEverythingElseKept) {
  const char* folder = std::getenv("DENSITOR_REAL_IMAGES");
  if (folder == nullptr) GTEST_SKIP() << "DENSITOR_REAL_IMAGES names no folder (scripts/test.sh)";
  if (!test::HaveTools({"convert", "tiffinfo", "pngcheck"})) {
    GTEST_SKIP() << "ImageMagick, libtiff-tools or pngcheck missing";
  }
  const std::vector<fs::path> files = FilesIn(folder);
  ASSERT_FALSE(files.empty()) << folder;

  test::TempDir dir;
  for (const fs::path& original : files) {
    SCOPED_TRACE(original.filename().string());
    std::string extension = original.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
    const bool png = extension == ".png";
    const ImageKind kind = png ? ImageKind::Png : ImageKind::Tiff;
    const std::string path = dir.File(original.filename().string());
    test::WriteBytes(path, test::ReadBytes(original.string()));
    const std::string pixels = Pixels(path);
    ASSERT_FALSE(pixels.empty());
    ASSERT_EQ(pixels.find(" 0\n"), std::string::npos) << "no pixels decoded: " << pixels;
    const auto directories = png ? decltype(TiffDirectories(path)){} : TiffDirectories(path);
    const std::vector<std::string> chunks = png ? PngChunks(path) : std::vector<std::string>{};
    const test::FileState before = test::StateOf(path);  // the readers above touch its access time

    const jpeg::WriteOutcome outcome =
        jpeg::WriteImageResolution(jpeg::WriteContext{}, kind, path, 300, 300);
    ASSERT_TRUE(outcome.all && !outcome.failed());

    test::ExpectSameTimes(test::StateOf(path).times, before.times);
    EXPECT_EQ(jpeg::JudgeImageResolution(kind, path, 300, 300), ResolutionState::InOrder);
    EXPECT_EQ(Pixels(path), pixels);
    if (png) {
      const test::ToolRun check = RunTool("pngcheck -v " + Quoted(path));
      EXPECT_EQ(check.status, 0) << check.output;
      EXPECT_TRUE(Has(check.output, "pHYs") && Has(check.output, "11811x11811 pixels/meter"))
          << check.output;
      EXPECT_EQ(PngChunks(path), chunks);
    } else {
      const std::string info = RunTool("tiffinfo " + Quoted(path)).output;
      const std::size_t first = info.find("TIFF Directory at offset");
      const std::size_t second = info.find("TIFF Directory at offset", first + 1);
      const std::size_t resolution = info.find("Resolution: 300, 300 pixels/inch", first);
      EXPECT_TRUE(resolution != std::string::npos && resolution < second) << info;
      EXPECT_EQ(TiffDirectories(path), directories);
    }
  }
}

// The validator's files whose IFD0 cannot be written safely: a value that overlaps the header, the
// entry table or another value, or lies outside the file; a tag that stands twice; no IFD0 that
// can be read whole.
const std::set<std::string> kRefused = {
    "minimal_IFD_65355_tags.tif",
    "minimal_IFD_65355_zeroedtags.tif",
    "minimal_IFD_incomplete.tif",
    "minimal_IFD_not_word_aligned.tif",
    "minimal_IFD_points_outside_filesize.tif",
    "minimal_offsets_are_zero.tiff",
    "minimal_tag_is_doubled.tif",
    "minimal_tag_points_outside_filesize.tif",
    "minimal_tag_with_count_2M.tif",
    "minimal_without_IFD.tif",
};

TEST(RealImages, ValidatorEdgeCasesAreSetOrRefusedUntouched) {
  const char* folder = std::getenv("DENSITOR_REAL_IMAGES");
  if (folder == nullptr) GTEST_SKIP() << "DENSITOR_REAL_IMAGES names no folder (scripts/test.sh)";
  if (!test::HaveTools({"convert"})) GTEST_SKIP() << "ImageMagick missing";
  const std::vector<fs::path> files = FilesIn(fs::path(folder) / "edge");
  ASSERT_FALSE(files.empty()) << folder;
  std::set<std::string> refused;
  test::TempDir dir;
  for (const fs::path& original : files) {
    const std::string name = original.filename().string();
    SCOPED_TRACE(name);
    const std::string path = dir.File(name);
    test::WriteBytes(path, test::ReadBytes(original.string()));
    const std::string pixels = Pixels(path);
    const test::FileState before = test::StateOf(path);
    const jpeg::WriteOutcome outcome =
        jpeg::WriteImageResolution(jpeg::WriteContext{}, ImageKind::Tiff, path, 300, 300);
    const test::FileState after = test::StateOf(path);
    test::ExpectSameTimes(after.times, before.times);
    if (outcome.failed() || !outcome.all) {
      refused.insert(name);
      EXPECT_EQ(after.bytes, before.bytes);
      EXPECT_EQ(jpeg::JudgeImageResolution(ImageKind::Tiff, path, 300, 300),
                ResolutionState::CannotWrite);
    } else {
      EXPECT_EQ(jpeg::JudgeImageResolution(ImageKind::Tiff, path, 300, 300),
                ResolutionState::InOrder);
      EXPECT_EQ(Pixels(path), pixels);
    }
  }
  EXPECT_EQ(refused, kRefused);
}

}  // namespace
}  // namespace densitor
