// The further copies of the resolution: the resolution record of an image-editor resource block
// (APP13, 8BIM resource 0x03ED) and the XMP properties tiff:XResolution, tiff:YResolution and
// tiff:ResolutionUnit. After a write every copy says the wanted dpi and nothing else changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fileutil/file_calls.h"
#include "jpeg/jpeg_header.h"
#include "jpeg/jpeg_resolution.h"
#include "jpeg/record_kinds.h"
#include "jpeg/resource_block_record.h"
#include "jpeg/xmp_record.h"
#include "jpeg_file_state.h"
#include "jpeg_test_files.h"
#include "platform/times.h"
#include "seam_writes.h"
#include "support/test_support.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::Exif;
using test::Jfif;
using test::Reading;
using test::TempDir;

const Bytes kXmpId = test::Text("http://ns.adobe.com/xap/1.0/", true);

std::string Text(const Bytes& bytes, size_t from, size_t to) {
  return std::string(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to));
}

// The XMP segment's packet with the values of the three properties blanked out and the
// whitespace before the trailer dropped: what must stay the same across a write.
std::string Masked(const Bytes& file) {
  const size_t at = test::FindSegment(file, 0xE1, kXmpId);
  EXPECT_NE(at, std::string::npos);
  if (at == std::string::npos) return {};
  const size_t size = 2 + ((file[at + 2] << 8) | file[at + 3]);
  std::string text = Text(file, at + 4, at + size);
  for (const std::string name : {"tiff:XResolution", "tiff:YResolution", "tiff:ResolutionUnit"}) {
    for (size_t i = text.find(name); i != std::string::npos; i = text.find(name, i + 1)) {
      const size_t open = text.find_first_of("\"'>", i + name.size());
      const size_t close = text.find_first_of("\"'<", open + 1);
      text.replace(open + 1, close - open - 1, "*");
    }
  }
  const size_t trailer = text.rfind("<?xpacket end=");
  if (trailer != std::string::npos) {
    size_t begin = trailer;
    while (begin > 0 && std::string(" \t\r\n").find(text[begin - 1]) != std::string::npos) --begin;
    text.erase(begin, trailer - begin);
  }
  return text;
}

// File offset of the first resolution record's data (8BIM 0x03ED with an empty name).
size_t RecordAt(const Bytes& file) {
  const Bytes head = {'8', 'B', 'I', 'M', 0x03, 0xED, 0x00, 0x00};
  const auto at = std::search(file.begin(), file.end(), head.begin(), head.end());
  return at == file.end() ? std::string::npos : static_cast<size_t>(at - file.begin()) + 12;
}

// Every copy of two real files says the wanted dpi afterwards; the records keep their display
// units, the XMP packet differs only in the three values and its padding, the file keeps its size
// (the padding takes the longer values), and no byte outside the written fields changes.
TEST(JpegCopies, RealFilesGetEveryCopy) {
  TempDir dir;
  for (const char* name : {"jfif-units0-exif-ii-adobe.jpg", "jfif300-exif-ii-adobe.jpg"}) {
    SCOPED_TRACE(name);
    const std::string path = test::CopySample(name, dir.path());
    const Bytes before = test::ReadBytes(path);
    ResolutionReport report;
    ReadResolutionReport(path, report);
    ASSERT_FALSE(report.copiesX.empty());
    EXPECT_FALSE(report.CopiesSay(240, 240));

    ASSERT_TRUE(WriteJpegResolution(path, 240, 240));
    const Bytes after = test::ReadBytes(path);
    ASSERT_EQ(after.size(), before.size());
    ReadResolutionReport(path, report);
    EXPECT_TRUE(report.CopiesSay(240, 240));
    EXPECT_EQ(Jfif(path), (Reading{true, 240, 240}));
    EXPECT_EQ(Exif(path), (Reading{true, 240, 240}));

    const size_t record = RecordAt(before);
    ASSERT_NE(record, std::string::npos);
    const Bytes expected = {0x00, 0xF0, 0x00, 0x00, 0x00, 0x01, before[record + 6],
                            before[record + 7], 0x00, 0xF0, 0x00, 0x00, 0x00, 0x01,
                            before[record + 14], before[record + 15]};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), after.begin() + record));

    const size_t xmpAt = test::FindSegment(before, 0xE1, kXmpId);
    const size_t xmpEnd = xmpAt + 2 + ((before[xmpAt + 2] << 8) | before[xmpAt + 3]);
    EXPECT_EQ(Masked(after), Masked(before));
    const size_t jfifAt = test::FindSegment(before, 0xE0, test::Text("JFIF", true));
    const size_t exifAt = test::FindSegment(before, 0xE1, test::Text("Exif", true));
    const size_t exifEnd = exifAt + 2 + ((before[exifAt + 2] << 8) | before[exifAt + 3]);
    for (size_t i = 0; i < before.size(); ++i) {
      if (before[i] == after[i]) continue;
      const bool written = (i >= jfifAt + 11 && i < jfifAt + 16) || (i >= exifAt && i < exifEnd) ||
                           (i >= record && i < record + 16) || (i >= xmpAt && i < xmpEnd);
      EXPECT_TRUE(written) << "byte " << i << " changed";
    }
    EXPECT_TRUE(WriteJpegResolution(path, 240, 240));
    EXPECT_EQ(test::ReadBytes(path), after);
  }
  // The attributes of the first file now read as written.
  const Bytes first = test::ReadBytes(dir.File("jfif-units0-exif-ii-adobe.jpg"));
  const std::string text(first.begin(), first.end());
  EXPECT_NE(text.find("tiff:XResolution=\"240/1\""), std::string::npos);
  EXPECT_NE(text.find("tiff:YResolution=\"240/1\""), std::string::npos);
  EXPECT_NE(text.find("tiff:ResolutionUnit=\"2\""), std::string::npos);
}

// A packet that gives the properties as elements: the values change, the packet keeps its size.
TEST(JpegCopies, XmpElementsAreRewrittenInPlace) {
  const Bytes file = test::ReadBytes(
      (test::DamagedDir().parent_path() / "copies" / "cmyk-xmp-elements.jpg").string());
  const jpeg::HeaderIndex index = jpeg::WalkHeader(file);
  const std::vector<const jpeg::RecordSegment*> packets = index.SegmentsOf(jpeg::kXmpRecord);
  ASSERT_EQ(packets.size(), 1u);
  const std::span<const uint8_t> packet = jpeg::XmpPacketOf(packets[0]->bytes);
  const jpeg::XmpPacketReading xmp = jpeg::ReadXmpPacket(packet);
  ASSERT_TRUE(xmp.readable);
  ASSERT_EQ(xmp.resolution.size(), 3u);
  EXPECT_EQ(xmp.resolution[0].text, "72/1");
  std::vector<uint8_t> patchedPacket;
  ASSERT_TRUE(jpeg::PatchXmpPacket(packet, xmp, 300, 300, patchedPacket));
  std::vector<uint8_t> patched;
  ASSERT_TRUE(jpeg::XmpSegmentWith(packets[0]->bytes, patchedPacket, patched));
  ASSERT_EQ(patched.size(), packets[0]->bytes.size());
  const std::string text(patched.begin(), patched.end());
  EXPECT_NE(text.find("<tiff:XResolution>300/1</tiff:XResolution>"), std::string::npos);
  EXPECT_NE(text.find("<tiff:YResolution>300/1</tiff:YResolution>"), std::string::npos);
  EXPECT_NE(text.find("<tiff:ResolutionUnit>2</tiff:ResolutionUnit>"), std::string::npos);
  Bytes written = file;
  std::copy(patched.begin(), patched.end(), written.begin() + static_cast<long>(packets[0]->offset));
  EXPECT_EQ(Masked(written), Masked(file));
  // Its resolution record says 72 pixels per inch and centimetres for display.
  ASSERT_EQ(jpeg::ResolutionRecords(index).size(), 1u);
  ResolutionReport report;
  jpeg::ReadRecords(index, report);
  EXPECT_EQ(report.copiesX, (std::vector<int32_t>{72, 72}));
}

// A damaged resource list or packet is left alone; the other copies are still written and the
// write succeeds.
TEST(JpegCopies, DamagedCopiesAreLeftAlone) {
  TempDir dir;
  const Bytes good = test::ReadBytes((test::SamplesDir() / "jfif-units0-exif-ii-adobe.jpg").string());
  const size_t blockAt = test::FindSegment(good, 0xED, test::Text("Photoshop 3.0", true));
  ASSERT_NE(blockAt, std::string::npos);
  Bytes badList = good;  // the first resource's data size reaches past the segment
  const size_t firstSize = blockAt + 4 + 14 + 8;
  std::fill(badList.begin() + static_cast<long>(firstSize),
            badList.begin() + static_cast<long>(firstSize) + 4, 0x7F);
  Bytes badPacket = good;  // an attribute without its equals sign
  const std::string attribute = "tiff:XResolution=\"";
  const auto at = std::search(badPacket.begin(), badPacket.end(), attribute.begin(), attribute.end());
  ASSERT_NE(at, badPacket.end());
  at[attribute.size() - 2] = ' ';

  struct Case {
    const char* what;
    const Bytes& file;
    size_t keptAt;  // the damaged segment, which must stay as it is
  };
  for (const Case& c : {Case{"resource list", badList, blockAt},
                        Case{"packet", badPacket, test::FindSegment(good, 0xE1, kXmpId)}}) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.File("a.jpg");
    test::WriteBytes(path, c.file);
    ASSERT_TRUE(WriteJpegResolution(path, 240, 240));
    const Bytes after = test::ReadBytes(path);
    const size_t keptEnd = c.keptAt + 2 + ((c.file[c.keptAt + 2] << 8) | c.file[c.keptAt + 3]);
    EXPECT_TRUE(std::equal(c.file.begin() + static_cast<long>(c.keptAt),
                           c.file.begin() + static_cast<long>(keptEnd),
                           after.begin() + static_cast<long>(c.keptAt)));
    ResolutionReport report;
    ReadResolutionReport(path, report);
    EXPECT_TRUE(report.CopiesSay(240, 240));
    EXPECT_EQ(report.copiesX.size(), 1u);  // the one copy that could be read
    EXPECT_EQ(Jfif(path), (Reading{true, 240, 240}));
  }
}

// An XMP packet without padding grows: the new segment goes through a temporary file that
// replaces the original; when that replace fails the file stays as it was.
TEST(JpegCopies, PacketWithoutPaddingGrowsSafely) {
  TempDir dir;
  const std::string packet =
      "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
      "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
      "xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:XResolution='72/1' "
      "tiff:YResolution='72/1' tiff:ResolutionUnit='3'/></rdf:RDF></x:xmpmeta>"
      "<?xpacket end='w'?>";
  const Bytes xmp = test::Segment(0xE1, test::Concat({kXmpId, test::Text(packet)}));
  const Bytes before = test::Jpeg({test::JfifSegment(1, 72, 72), xmp});
  const std::string path = dir.File("a.jpg");
  test::WriteBytes(path, before);
  platform::SetFileTimesUtc(path, test::DistinctTimes());
  const test::FileState state = test::StateOf(path);

  const FileCalls noReplace([](FileCall call, std::span<uint8_t>) {
    return call != FileCall::Replace;
  });
  EXPECT_FALSE(test::WriteJpegThrough(noReplace, path, 300, 300));
  test::ExpectUntouched(state, path, "replace failed");
  EXPECT_EQ(test::FolderNames(dir.path()), std::set<std::string>{"a.jpg"});

  ASSERT_TRUE(WriteJpegResolution(path, 300, 300));
  const Bytes after = test::ReadBytes(path);
  ASSERT_EQ(after.size(), before.size() + 2);  // 72/1 twice becomes 300/1; 3 becomes 2
  const std::string text(after.begin(), after.end());
  EXPECT_NE(text.find("tiff:XResolution='300/1' tiff:YResolution='300/1' "
                      "tiff:ResolutionUnit='2'/>"),
            std::string::npos);
  EXPECT_EQ(Masked(after), Masked(before));
  EXPECT_EQ(Jfif(path), (Reading{true, 300, 300}));
  const size_t scan = test::ScanStart(before);
  EXPECT_TRUE(std::equal(before.begin() + static_cast<long>(scan), before.end(),
                         after.begin() + static_cast<long>(scan) + 2));
  ResolutionReport report;
  ReadResolutionReport(path, report);
  EXPECT_TRUE(report.CopiesSay(300, 300));
  EXPECT_EQ(test::FolderNames(dir.path()), std::set<std::string>{"a.jpg"});
}

// An XMP segment right behind SOI that must grow, in a real file without a JFIF segment: the new
// JFIF segment and the grown XMP segment both go in at offset 2, the JFIF segment first, and the
// rest follows as it was (the Exif fields patched). The same through the replace and through the
// rewrite in place that a hard-linked file gets.
TEST(JpegCopies, GrownXmpRightBehindTheStartFollowsTheNewJfif) {
  const Bytes before = test::SampleWithXmpFirst("exif-ii-72.jpg");
  const std::vector<test::SegmentInfo> old = test::Segments(before);
  ASSERT_GE(old.size(), 3u);
  ASSERT_EQ(test::FindSegment(before, 0xE1, kXmpId), 2u);
  ASSERT_EQ(test::FindSegment(before, 0xE0, test::Text("JFIF", true)), std::string::npos);
  const Bytes jfif = test::JfifSegment(1, 300, 300);
  const size_t scan = test::ScanStart(before);
  ASSERT_NE(scan, std::string::npos);

  for (const bool hardLinked : {false, true}) {
#ifdef _WIN32
    // Wine keeps no link count (a second link reads as one), as the other tests of hard-linked
    // files know: the rewrite in place behind a backup is tried on POSIX only.
    if (hardLinked) continue;
#endif
    SCOPED_TRACE(hardLinked ? "hard-linked" : "single name");
    TempDir dir;
    const std::string path = dir.File("a.jpg");
    test::WriteBytes(path, before);
    std::set<std::string> names = {"a.jpg"};
    if (hardLinked) {
      fs::create_hard_link(path, dir.File("b.jpg"));
      names.insert("b.jpg");
    }

    ASSERT_TRUE(WriteJpegResolution(path, 300, 300));
    const Bytes after = test::ReadBytes(path);
    // 18 bytes of JFIF segment; "72" becomes "300/1" twice.
    constexpr size_t kGrowth = 6;
    ASSERT_EQ(after.size(), before.size() + jfif.size() + kGrowth);
    EXPECT_TRUE(std::equal(jfif.begin(), jfif.end(), after.begin() + 2));
    const std::vector<test::SegmentInfo> now = test::Segments(after);
    ASSERT_EQ(now.size(), old.size() + 1);
    EXPECT_EQ(now[1].offset, 2 + jfif.size());
    EXPECT_EQ(test::FindSegment(after, 0xE1, kXmpId), now[1].offset);
    EXPECT_EQ(now[1].size, old[0].size + kGrowth);
    const std::string packet = Text(after, now[1].offset, now[1].offset + now[1].size);
    EXPECT_NE(packet.find("tiff:XResolution=\"300/1\" tiff:YResolution=\"300/1\" "
                          "tiff:ResolutionUnit=\"2\"/>"),
              std::string::npos)
        << packet;
    EXPECT_EQ(Masked(after), Masked(before));
    for (size_t i = 1; i < old.size(); ++i) {
      EXPECT_EQ(now[i + 1].marker, old[i].marker) << i;
      EXPECT_EQ(now[i + 1].size, old[i].size) << i;
    }
    EXPECT_TRUE(std::equal(before.begin() + static_cast<long>(scan), before.end(),
                           after.begin() + static_cast<long>(scan + jfif.size() + kGrowth)));

    // Read anew, every copy holds 300.
    EXPECT_EQ(Jfif(path), (Reading{true, 300, 300}));
    EXPECT_EQ(Exif(path), (Reading{true, 300, 300}));
    ResolutionReport report;
    ReadResolutionReport(path, report);
    EXPECT_EQ(report.copiesX, std::vector<int32_t>{300});
    EXPECT_EQ(report.copiesY, std::vector<int32_t>{300});
    if (hardLinked) {
      EXPECT_TRUE(fs::equivalent(path, dir.File("b.jpg")));
      EXPECT_EQ(fs::hard_link_count(path), 2u);
    }
    EXPECT_EQ(test::FolderNames(dir.path()), names);  // no temporary file, no backup
  }
}

}  // namespace
}  // namespace densitor
