// Damaged files that decoders still show: stray bytes between header segments are skipped up to
// the next marker. The files come from tests/jpeg/damaged (see its README for how each was made).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "jpeg/jfif_record.h"
#include "jpeg/jpeg_header.h"
#include "jpeg/jpeg_resolution.h"
#include "jpeg_file_state.h"
#include "jpeg_test_files.h"
#include "platform/times.h"
#include "support/test_support.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::Exif;
using test::Jfif;
using test::Reading;
using test::TempDir;

std::string CopyDamaged(const std::string& name, const TempDir& dir) {
  const std::string path = dir.File(name);
  fs::copy_file(test::DamagedDir() / name, path, fs::copy_options::overwrite_existing);
  return path;
}

// How often "JFIF" and a zero byte occur in the bytes.
size_t JfifMarks(const Bytes& bytes) {
  const Bytes mark = test::Text("JFIF", true);
  size_t count = 0;
  for (auto at = bytes.begin();
       (at = std::search(at, bytes.end(), mark.begin(), mark.end())) != bytes.end(); ++at) {
    ++count;
  }
  return count;
}

// The written file holds the wanted values; its skipped stretches are byte for byte what they
// were, and every other changed byte lies in the JFIF fields or in a metadata segment that the
// walk found intact.
TEST(JpegDamaged, StrayBytesAreSkippedAndStayAsTheyWere) {
  TempDir dir;
  struct Case {
    const char* name;
    bool inserts;  // the file has no JFIF segment and gets one
  };
  for (const Case& c : {Case{"xmp-then-2-stray.jpg", false}, Case{"adobe-then-1-stray.jpg", false}}) {
    SCOPED_TRACE(c.name);
    const std::string path = CopyDamaged(c.name, dir);
    const Bytes before = test::ReadBytes(path);
    const jpeg::HeaderIndex index = jpeg::WalkHeader(before);
    ASSERT_TRUE(index.complete);
    ASSERT_FALSE(index.skipped.empty());
    const jpeg::RecordSegment* jfif = index.FirstOf(jpeg::kJfifRecord);
    EXPECT_EQ(jfif != nullptr, !c.inserts);

    ASSERT_TRUE(WriteJpegResolution(path, 240, 240));
    const Bytes after = test::ReadBytes(path);
    EXPECT_EQ(Jfif(path), (Reading{true, 240, 240}));
    EXPECT_EQ(Exif(path), (Reading{true, 240, 240}));
    const size_t shift = c.inserts ? 18 : 0;
    ASSERT_EQ(after.size(), before.size() + shift);
    EXPECT_EQ(JfifMarks(after), JfifMarks(before) + (c.inserts ? 1 : 0));

    for (const jpeg::ByteRange& skipped : index.skipped) {
      EXPECT_TRUE(std::equal(before.begin() + skipped.begin, before.begin() + skipped.end,
                             after.begin() + skipped.begin + shift))
          << "skipped bytes at " << skipped.begin;
    }
    std::vector<std::pair<size_t, size_t>> writable;  // [begin, end) of the file as it was
    if (jfif != nullptr) writable.emplace_back(jfif->offset + 11, jfif->offset + 16);
    for (const test::SegmentInfo& s : test::Segments(before)) {
      if (s.marker == 0xE1 || s.marker == 0xED) writable.emplace_back(s.offset + 4, s.offset + s.size);
    }
    for (size_t i = 2; i < before.size(); ++i) {
      if (before[i] == after[i + shift]) continue;
      EXPECT_TRUE(std::any_of(writable.begin(), writable.end(),
                              [i](const auto& r) { return i >= r.first && i < r.second; }))
          << "byte " << i << " changed";
    }
    // The walk of the written file skips the same stretches, and a second write changes nothing.
    const jpeg::HeaderIndex written = jpeg::WalkHeader(after);
    ASSERT_EQ(written.skipped.size(), index.skipped.size());
    EXPECT_EQ(written.skipped[0].begin, index.skipped[0].begin + shift);
    EXPECT_TRUE(WriteJpegResolution(path, 240, 240));
    EXPECT_EQ(test::ReadBytes(path), after);
  }
}

// The Exif segment's length is 2 too long and swallows the marker of the JFIF segment behind it;
// the segment's remaining bytes are skipped. Decoders see no JFIF segment there either, but one
// lies in the file, so no second one is put in front of it.
TEST(JpegDamaged, NoJfifSegmentInFrontOfOneHiddenByDamage) {
  TempDir dir;
  const std::string path = CopyDamaged("exif-length-2-long-hides-jfif.jpg", dir);
  const Bytes before = test::ReadBytes(path);
  const jpeg::HeaderIndex index = jpeg::WalkHeader(before);
  ASSERT_TRUE(index.complete);
  EXPECT_EQ(index.FirstOf(jpeg::kJfifRecord), nullptr);
  EXPECT_TRUE(index.jfifMayBeHidden);

  // The Exif segment's length disagrees with its content (it swallowed the next marker): nothing
  // of the file is written. (Judged first: a plain read may move the last access.)
  EXPECT_EQ(JudgeResolution(path, 300, 300), ResolutionState::CannotWrite);
  platform::SetFileTimesUtc(path, test::DistinctTimes());
  const test::FileState state = test::StateOf(path);
  EXPECT_FALSE(WriteJfifDensity(path, 300, 300));
  test::ExpectUntouched(state, path, "JFIF alone");

  EXPECT_FALSE(WriteJpegResolution(path, 300, 300));
  test::ExpectUntouched(state, path, "combined");
  const Bytes after = test::ReadBytes(path);
  EXPECT_EQ(JfifMarks(after), JfifMarks(before));
  for (const jpeg::ByteRange& skipped : index.skipped) {
    EXPECT_TRUE(std::equal(before.begin() + skipped.begin, before.begin() + skipped.end,
                           after.begin() + skipped.begin));
  }
}

// A segment whose length field disagrees with its content: the real resource block whose length
// is 2 short (its list runs past the segment, 2 bytes are skipped behind it), and the Exif segment
// of a sample made 2 short (its last 2 bytes are skipped). Neither the segment nor anything else
// in the file is written, and every check says so: never in order, never writable.
TEST(JpegDamaged, SegmentLengthsThatDisagreeWithTheContentLeaveTheFileAlone) {
  TempDir dir;
  Bytes exifShort = test::ReadBytes((test::SamplesDir() / "jfif72-exif-ii-trailing.jpg").string());
  const size_t exifAt = test::FindSegment(exifShort, 0xE1, test::Text("Exif", true));
  ASSERT_LT(exifAt, exifShort.size());
  const size_t length = exifShort[exifAt + 2] << 8 | exifShort[exifAt + 3];
  exifShort[exifAt + 2] = static_cast<uint8_t>((length - 2) >> 8);
  exifShort[exifAt + 3] = static_cast<uint8_t>(length - 2);
  test::WriteBytes(dir.File("exif-length-2-short.jpg"), exifShort);
  for (const char* name : {"app13-length-2-short.jpg", "exif-length-2-short.jpg"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.File(name);
    if (!fs::exists(path)) CopyDamaged(name, dir);
    ASSERT_TRUE(jpeg::WalkHeader(test::ReadBytes(path)).complete);
    // Judged first: a plain read may move the last access where the system keeps no other way.
    for (int32_t dpi : {72, 300}) {
      EXPECT_EQ(JudgeResolution(path, dpi, dpi), ResolutionState::CannotWrite) << dpi;
    }
    platform::SetFileTimesUtc(path, test::DistinctTimes());
    const test::FileState before = test::StateOf(path);
    for (int32_t dpi : {72, 300}) EXPECT_FALSE(WriteJpegResolution(path, dpi, dpi)) << dpi;
    test::ExpectUntouched(before, path, name);
  }
}

// A chain that cannot be followed is refused whole: the file keeps its bytes and stamps, and
// nothing is left beside it.
TEST(JpegDamaged, UnfollowableChainsAreRefusedUntouched) {
  TempDir dir;
  for (const char* name : {"length-past-end.jpg", "no-marker-after-junk.jpg",
                           "no-start-of-scan.jpg"}) {
    SCOPED_TRACE(name);
    const std::string path = CopyDamaged(name, dir);
    EXPECT_FALSE(jpeg::WalkHeader(test::ReadBytes(path)).complete);
    platform::SetFileTimesUtc(path, test::DistinctTimes());
    const test::FileState before = test::StateOf(path);
    EXPECT_FALSE(WriteJpegResolution(path, 300, 300));
    EXPECT_FALSE(WriteExifResolution(path, 300, 300));
    EXPECT_FALSE(WriteJfifDensity(path, 300, 300));
    test::ExpectUntouched(before, path, name);
    EXPECT_EQ(test::FolderNames(dir.path()), std::set<std::string>{name});
    fs::remove(path);
  }
}

}  // namespace
}  // namespace densitor
