// Replays the fuzz corpus, the samples and the damaged and further-copy files through the checks of the fuzz target, so every build
// runs them, also without clang; and walks each through a file as well as from memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/header_checks.h"
#include "jpeg/exif_record.h"
#include "jpeg/jfif_record.h"
#include "jpeg/jpeg_header.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace densitor::jpeg {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Inputs() {
  std::vector<fs::path> inputs;
  for (const fs::path& folder :
       {fs::path(DENSITOR_FUZZ_CORPUS_DIR), test::SamplesDir(), test::DamagedDir(),
        test::DamagedDir().parent_path() / "copies"}) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.is_regular_file() && entry.path().extension() != ".md") {
        inputs.push_back(entry.path());
      }
    }
  }
  return inputs;
}

bool SameRecords(const HeaderIndex& a, const HeaderIndex& b) {
  return std::equal(a.records.begin(), a.records.end(), b.records.begin(), b.records.end(),
                    [](const RecordSegment& x, const RecordSegment& y) {
                      return x.kind == y.kind && x.offset == y.offset && x.bytes == y.bytes;
                    });
}

bool SameIndex(const HeaderIndex& a, const HeaderIndex& b) {
  return a.isJpeg == b.isJpeg && a.complete == b.complete && SameRecords(a, b) &&
         a.frameComponents == b.frameComponents && a.rgbComponentIds == b.rgbComponentIds &&
         a.adobeTransform == b.adobeTransform && a.skipped.size() == b.skipped.size() &&
         a.jfifMayBeHidden == b.jfifMayBeHidden;
}

TEST(JpegHeaderCorpus, EveryInputPassesTheFuzzChecks) {
  const std::vector<fs::path> inputs = Inputs();
  ASSERT_GT(inputs.size(), 20u);
  size_t planned = 0;
  for (const fs::path& input : inputs) {
    SCOPED_TRACE(input.filename().string());
    const std::vector<uint8_t> bytes = test::ReadBytes(input.string());
    EXPECT_EQ(HeaderFaults(bytes), "");
    const Targets exifAndJfif{.jfif = true, .exif = true};
    if (!PlanResolutionWrite(WalkHeader(bytes), 300, 300, exifAndJfif).WritesNothing()) ++planned;
  }
  EXPECT_GT(planned, 10u);  // the corpus reaches the plan, not only the walk's refusals
}

// The file walk reads the beginning of a file and more only when needed: whatever the header's
// size, it finds what the walk over the whole content finds, through a stream and through the
// readers' descriptor alike.
TEST(JpegHeaderCorpus, FileWalkFindsWhatTheMemoryWalkFinds) {
  test::TempDir dir;
  std::vector<std::vector<uint8_t>> contents;
  for (const fs::path& input : Inputs()) contents.push_back(test::ReadBytes(input.string()));
  // A header far larger than the first piece read: a 60 KB comment segment 3 times before the rest.
  std::vector<uint8_t> large = test::ReadBytes((test::SamplesDir() / "jfif72-exif-mm.jpg").string());
  std::vector<uint8_t> comment = {0xFF, 0xFE, 0xEA, 0x62};
  comment.resize(0xEA62 + 2, 0x20);
  for (int i = 0; i < 3; ++i) large.insert(large.begin() + 2, comment.begin(), comment.end());
  contents.push_back(large);
  const std::string path = dir.File("a.jpg");
  for (const std::vector<uint8_t>& bytes : contents) {
    test::WriteBytes(path, bytes);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    const HeaderIndex fromFile = WalkHeader(file);
    std::fclose(file);
    EXPECT_TRUE(SameIndex(fromFile, WalkHeader(bytes))) << bytes.size();
    // The readers' way: through the descriptor, bounded by the size the open saw.
    platform::QuietReader reader;
    ASSERT_EQ(reader.Open(path), Status::Ok);
    EXPECT_EQ(reader.size(), bytes.size());
    const ReadAtFunction readAt = [&reader](uint64_t offset, uint8_t* data, std::size_t size,
                                            std::size_t& got) {
      EXPECT_EQ(reader.ReadAt(offset, data, size, got), Status::Ok);
    };
    EXPECT_TRUE(SameIndex(WalkHeader(readAt, reader.size()), WalkHeader(bytes))) << bytes.size();
  }
  const HeaderIndex index = WalkHeader(large);
  ASSERT_TRUE(index.complete && index.FirstOf(kJfifRecord) != nullptr);
  ASSERT_NE(index.FirstOf(kExifRecord), nullptr);
  EXPECT_GT(index.FirstOf(kExifRecord)->offset, 3u * 0xEA64);
}

}  // namespace
}  // namespace densitor::jpeg
