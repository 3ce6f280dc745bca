// The check and correction policy on real and crafted files: every sample and crafted file corrected
// once and then in order, its pixels, stamps and attributes kept.

#include "driver/driver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "crafted_jpeg.h"
#include "driver_runs.h"
#include "platform/file_status.h"
#include "platform/times.h"
#include "support/test_support.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::CraftJpeg;
using test::DriverRunTest;
using test::Exif;
using test::GiveStamps;
using test::Jfif;
using test::RunInProcess;
using test::RunResult;

// Offset of the start-of-scan marker, found by walking the segment chain.
size_t ScanOffset(const std::vector<uint8_t>& bytes) {
  size_t i = 2;
  while (i + 4 <= bytes.size()) {
    if (bytes[i] != 0xFF) return std::string::npos;
    uint8_t marker = bytes[i + 1];
    if (marker == 0xFF) {
      ++i;
      continue;
    }
    if (marker == 0xDA) return i;
    i += 2 + (static_cast<size_t>(bytes[i + 2]) << 8 | bytes[i + 3]);
  }
  return std::string::npos;
}

std::vector<uint8_t> PixelData(const std::vector<uint8_t>& bytes) {
  size_t sos = ScanOffset(bytes);
  EXPECT_NE(sos, std::string::npos);
  if (sos == std::string::npos) return {};
  return std::vector<uint8_t>(bytes.begin() + static_cast<long>(sos), bytes.end());
}

struct FileState {
  platform::FileTimesUtc times;
  uint32_t attributes = 0;
  fs::perms permissions = fs::perms::none;
};

FileState StateOf(const std::string& path) {
  FileState state;
  EXPECT_EQ(platform::GetFileTimesUtc(path, state.times), Status::Ok);
  state.attributes = test::AttributesOf(path);
  state.permissions = fs::status(path).permissions();
  return state;
}

// The last-access stamp is left out: reading the file to check it moves that stamp on file
// systems that keep it, as any reader does, before a write saves and restores the stamps.
void ExpectSameState(const FileState& a, const FileState& b) {
  EXPECT_EQ(FileTimeToU64(a.times.lastWrite), FileTimeToU64(b.times.lastWrite));
  EXPECT_EQ(a.times.lastWriteNsRest, b.times.lastWriteNsRest);
#ifdef _WIN32
  // POSIX cannot set a birth time: a file whose new content replaced it has a new one there.
  EXPECT_EQ(FileTimeToU64(a.times.creation), FileTimeToU64(b.times.creation));
#endif
  EXPECT_EQ(a.attributes, b.attributes);
  EXPECT_EQ(a.permissions, b.permissions);
}

// ----- The check and correction policy on real and crafted files -------------------------------

TEST_F(DriverRunTest, EverySampleIsCorrectedOnceAndThenChecked) {
  for (const std::string& name : test::SampleNames()) {
    std::string file = Copy(name);
    GiveStamps(file);
    std::vector<uint8_t> before = test::ReadBytes(file);
    FileState stateBefore = StateOf(file);

    RunResult first = RunInProcess({file, "300", "/X"});
    bool inOrder = name == "jfif300-exif-ii-adobe.jpg";
    EXPECT_EQ(first.output, file + (inOrder ? " ... kontrolliert\n" : " ... 300 dpi eingetragen\n"));
    EXPECT_EQ(first.exitCode, 0);
    std::vector<uint8_t> after = test::ReadBytes(file);
    EXPECT_EQ(PixelData(after), PixelData(before)) << name;
    if (inOrder) {
      EXPECT_EQ(after, before) << name;
    }
    ExpectSameState(StateOf(file), stateBefore);

    RunResult second = RunInProcess({file, "300", "/X"});
    EXPECT_EQ(second.output, file + " ... kontrolliert\n") << name;
    EXPECT_EQ(test::ReadBytes(file), after) << name;
  }
}

TEST_F(DriverRunTest, ReadOnlyFileIsCorrectedAndStaysReadOnly) {
  std::string file = Copy("jfif72-exif-mm.jpg");
  uint32_t attributes = test::AttributesOf(file);
  ASSERT_EQ(platform::ApplyAttributes(file, attributes | kAttrReadOnly), Status::Ok);
  GiveStamps(file);
  FileState before = StateOf(file);
  ASSERT_NE(before.attributes & kAttrReadOnly, 0u);
  std::vector<uint8_t> bytes = test::ReadBytes(file);

  RunResult first = RunInProcess({file, "300", "/X"});
  EXPECT_EQ(first.output, file + " ... 300 dpi eingetragen\n");
  ExpectSameState(StateOf(file), before);
  EXPECT_EQ(PixelData(test::ReadBytes(file)), PixelData(bytes));

  RunResult second = RunInProcess({file, "300", "/X"});
  EXPECT_EQ(second.output, file + " ... kontrolliert\n");
}

TEST_F(DriverRunTest, CraftedFilesFollowThePolicy) {
  struct Case {
    const char* name;
    std::optional<Jfif> jfif;
    std::optional<Exif> exif;
    CorrectionOutcome first;
    bool sizeGrows;
  };
  const Case cases[] = {
      {"in-order.jpg", Jfif{1, 300, 300}, Exif{true, 300, 1, 300, 1, 2}, Checked, false},
      {"jfif-only-in-order.jpg", Jfif{1, 300, 300}, std::nullopt, Checked, false},
      {"exif-no-unit.jpg", Jfif{1, 300, 300}, Exif{true, 72, 1, 72, 1, -1}, Checked, false},
      {"exif-ii-differs.jpg", Jfif{1, 300, 300}, Exif{true, 72, 1, 72, 1, 2}, Corrected, false},
      {"exif-mm-differs.jpg", Jfif{1, 300, 300}, Exif{false, 300, 1, 150, 1, 2}, Corrected,
       false},
      {"exif-mm-cm.jpg", Jfif{1, 300, 300}, Exif{false, 300, 1, 300, 1, 3}, Corrected, false},
      {"exif-ii-3000-10.jpg", Jfif{1, 300, 300}, Exif{true, 3000, 10, 3005, 10, 2}, Checked,
       false},
      {"jfif72.jpg", Jfif{1, 72, 72}, std::nullopt, Corrected, false},
      {"jfif-x-differs.jpg", Jfif{1, 300, 72}, Exif{true, 300, 1, 300, 1, 2}, Corrected, false},
      {"jfif-units0.jpg", Jfif{0, 1, 1}, Exif{false, 72, 1, 72, 1, 2}, Corrected, false},
      {"jfif-dots-per-cm.jpg", Jfif{2, 300, 300}, std::nullopt, Corrected, false},
      {"no-app0-exif-ii.jpg", std::nullopt, Exif{true, 72, 1, 72, 1, 2}, Corrected, true},
      {"no-app0-exif-mm.jpg", std::nullopt, Exif{false, 72, 1, 72, 1, 2}, Corrected, true},
      {"bare.jpg", std::nullopt, std::nullopt, Corrected, true},
  };
  for (const Case& c : cases) {
    std::string file = Crafted(c.name, CraftJpeg(c.jfif, c.exif));
    GiveStamps(file);
    FileState stateBefore = StateOf(file);
    std::vector<uint8_t> before = test::ReadBytes(file);

    EXPECT_EQ(CheckFileOnly(file, 300), c.first) << c.name;
    EXPECT_EQ(test::ReadBytes(file), before) << c.name;
    EXPECT_EQ(CheckAndCorrectFile(file, 300), c.first) << c.name;
    std::vector<uint8_t> after = test::ReadBytes(file);
    if (c.first == Checked) {
      EXPECT_EQ(after, before) << c.name;
    } else {
      EXPECT_NE(after, before) << c.name;
    }
    EXPECT_EQ(after.size(), before.size() + (c.sizeGrows ? 18 : 0)) << c.name;
    EXPECT_EQ(PixelData(after), PixelData(before)) << c.name;
    ExpectSameState(StateOf(file), stateBefore);
    // A JFIF segment already in order is left as it was when only the Exif block differs.
    if (c.first == Corrected && c.jfif && c.jfif->units == 1 && c.jfif->x == 300 &&
        c.jfif->y == 300) {
      EXPECT_TRUE(std::equal(before.begin(), before.begin() + 20, after.begin())) << c.name;
    }
    EXPECT_EQ(CheckAndCorrectFile(file, 300), Checked) << c.name;
  }
}

// Damaged files that decoders still show are corrected once and then in order; a chain that
// cannot be followed, a segment whose length disagrees with its content (a resource block 2 short,
// an Exif segment that swallows the JFIF marker behind it) or a header without a scan gives the
// failure line on every run, and the file stays as it was.
TEST_F(DriverRunTest, DamagedFilesFollowThePolicy) {
  struct Case {
    const char* name;
    CorrectionOutcome first;
    CorrectionOutcome second;
  };
  const Case cases[] = {
      {"xmp-then-2-stray.jpg", Corrected, Checked},
      {"adobe-then-1-stray.jpg", Corrected, Checked},
      {"app13-length-2-short.jpg", Failed, Failed},
      {"exif-length-2-long-hides-jfif.jpg", Failed, Failed},
      {"length-past-end.jpg", Failed, Failed},
      {"no-marker-after-junk.jpg", Failed, Failed},
      {"no-start-of-scan.jpg", Failed, Failed},
  };
  for (const Case& c : cases) {
    const std::string file = dir_.File(c.name);
    fs::copy_file(test::DamagedDir() / c.name, file);
    GiveStamps(file);
    const FileState stateBefore = StateOf(file);
    const std::vector<uint8_t> before = test::ReadBytes(file);
    EXPECT_EQ(CheckAndCorrectFile(file, 240), c.first) << c.name;
    EXPECT_EQ(CheckAndCorrectFile(file, 240), c.second) << c.name;
    const std::vector<uint8_t> after = test::ReadBytes(file);
    if (c.first == Failed) {
      EXPECT_EQ(after, before) << c.name;
    }
    ExpectSameState(StateOf(file), stateBefore);
  }
}

// A file whose JFIF and Exif resolution are in order is corrected when a further copy differs:
// here the resolution record of its image-editor resource block says 72 pixels per inch. Only
// that record changes, and the next check finds the file in order.
TEST_F(DriverRunTest, FurtherCopyThatDiffersIsCorrected) {
  std::string file = Copy("jfif300-exif-ii-adobe.jpg");
  std::vector<uint8_t> bytes = test::ReadBytes(file);
  const std::vector<uint8_t> head = {'8', 'B', 'I', 'M', 0x03, 0xED, 0x00, 0x00};
  const size_t record =
      static_cast<size_t>(std::search(bytes.begin(), bytes.end(), head.begin(), head.end()) -
                          bytes.begin()) + 12;
  ASSERT_LT(record, bytes.size());
  bytes[record] = 0x00;  // 0x012C0000 (300.0) becomes 0x00480000 (72.0)
  bytes[record + 1] = 0x48;
  test::WriteBytes(file, bytes);
  GiveStamps(file);
  const FileState stateBefore = StateOf(file);

  EXPECT_EQ(CheckAndCorrectFile(file, 300), Corrected);
  const std::vector<uint8_t> after = test::ReadBytes(file);
  ASSERT_EQ(after.size(), bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    EXPECT_TRUE(after[i] == bytes[i] || i == record || i == record + 1) << "byte " << i;
  }
  EXPECT_EQ(after[record], 0x01);
  EXPECT_EQ(after[record + 1], 0x2C);
  ExpectSameState(StateOf(file), stateBefore);
  EXPECT_EQ(CheckAndCorrectFile(file, 300), Checked);
}

// A JFIF segment in dots per inch saying the wanted dpi is in order for every valid resolution,
// also outside the 60..1999 that ReadJfifDensity reports: once written, the file is checked.
TEST_F(DriverRunTest, EveryValidResolutionIsInOrderOnceWritten) {
  for (int32_t dpi : {48, 59, 60, 1999, 2000, 2400, 2880}) {
    SCOPED_TRACE(dpi);
    std::string file = Crafted("f.jpg", CraftJpeg(Jfif{1, 72, 72}, std::nullopt));
    EXPECT_EQ(CheckAndCorrectFile(file, dpi), Corrected);
    const std::vector<uint8_t> corrected = test::ReadBytes(file);
    EXPECT_EQ(corrected[13], 1);
    EXPECT_EQ(corrected[14] * 256 + corrected[15], dpi);
    EXPECT_EQ(corrected[16] * 256 + corrected[17], dpi);
    EXPECT_EQ(CheckFileOnly(file, dpi), Checked);
    EXPECT_EQ(CheckAndCorrectFile(file, dpi), Checked);
    EXPECT_EQ(test::ReadBytes(file), corrected);

    // A file that holds the value already, never written by a run, is in order from the start.
    const auto value = static_cast<uint16_t>(dpi);
    std::string held = Crafted("g.jpg", CraftJpeg(Jfif{1, value, value}, std::nullopt));
    const std::vector<uint8_t> before = test::ReadBytes(held);
    EXPECT_EQ(CheckFileOnly(held, dpi), Checked);
    EXPECT_EQ(CheckAndCorrectFile(held, dpi), Checked);
    EXPECT_EQ(test::ReadBytes(held), before);
  }
}

}  // namespace
}  // namespace densitor
