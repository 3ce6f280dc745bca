// The resource block reader: lists of every signature are walked to their exact end, blocks
// written over consecutive segments are read as one, resolution records that straddle two
// segments are found with both pieces, and only the record's resolution fields change in a patch.
#include "jpeg/resource_blocks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "independent_reader.h"
#include "jpeg/fuzz/segment_list.h"
#include "jpeg/jpeg_header.h"
#include "jpeg/resource_block_record.h"
#include "jpeg_test_files.h"
#include "support/test_support.h"

namespace densitor::jpeg {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::Concat;

// Most significant byte first, the order of a resource's size field and of the record's values:
// 72u << 16 comes out as 00 48 00 00.
Bytes Be32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

// One resource: signature, id, name (padded to even), size, data (padded to even).
Bytes Resource(const std::string& signature, uint16_t id, const Bytes& data,
               const std::string& name = "") {
  // An empty name still takes two bytes, its zero length byte and a pad byte. A nameless resource
  // therefore has 4 + 2 + 2 + 4 = 12 bytes in front of its data, which is the 12 in the positions
  // the tests expect. With the name "ab" it is 14 bytes.
  Bytes name_field = Concat({{static_cast<uint8_t>(name.size())}, test::Text(name)});
  if (name_field.size() % 2 != 0) name_field.push_back(0);
  Bytes padded = data;
  if (padded.size() % 2 != 0) padded.push_back(0);
  // The size field holds the length without the pad byte, so a reader has to step over the padding
  // by itself: three data bytes are announced as 3 and take 4.
  return Concat({test::Text(signature),
                 {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)},
                 name_field,
                 Be32(static_cast<uint32_t>(data.size())),
                 padded});
}

// A resolution record: both resolutions 72 pixels per inch, display units `width` and `height`.
Bytes Record(uint16_t width = 1, uint16_t height = 1) {
  // Each resolution is a 16.16 fixed-point number, hence the shift, followed by its unit 1 and the
  // display unit, two bytes each, for 16 bytes in all. Only the low byte of `width` and `height`
  // is stored, so values above 255 would be cut.
  return Concat({Be32(72u << 16),
                 {0, 1, 0, static_cast<uint8_t>(width)},
                 Be32(72u << 16),
                 {0, 1, 0, static_cast<uint8_t>(height)}});
}

// The listing starts 18 bytes into the segment: two marker bytes, two length bytes and the 14
// bytes of the identifier with its closing zero. The file offsets expected below are built on that
// 18.
Bytes Block(const Bytes& listing) {
  return test::Segment(0xED, Concat({test::Text("Photoshop 3.0", true), listing}));
}

// The files of these tests are bare segments with no SOI in front, so the first segment starts at
// offset 0.
std::vector<ResourceBlock> Read(const Bytes& file) {
  return ReadResourceBlocks(test::SegmentList(file));
}

// `walk` and `known` are separate verdicts: a list with a signature that is not known can still be
// walked cleanly to its end.
struct WalkCase {
  const char* name;
  Bytes listing;
  ResourceWalk walk;
  bool known;
  std::vector<std::size_t> records;  // positions of the records' data in the listing
};

// Covers both ways a walk can end. A clean one reports its records, while a failed one must report
// none, even where an intact record stands in front of the fault.
TEST(ResourceBlocksTest, WalksListsOfEverySignatureToTheirEnd) {
  const Bytes iptc = Resource("8BIM", 0x0404, {0x1c, 0x02, 0x00});
  const Bytes record = Resource("8BIM", 0x03ED, Record());
  const Bytes odd = Resource("8BIM", 0x0400, {1, 2, 3});
  // Positions add up from the resource sizes. `iptc` takes 12 + 3 + 1 = 16 bytes, so the record
  // data behind it starts at 16 + 12 = 28; the empty "ABCD" resource takes 12, which gives 24; the
  // one named "ab" takes 14 + 4 = 18, which gives 30. Losing the final pad byte is accepted, but
  // one byte too many at the end is not.
  const WalkCase cases[] = {
      {"other signatures behind the record",
       Concat({iptc, record, Resource("PHUT", 0x03ED, test::Text("other")),
               Resource("AgHg", 1, {1, 2}), Resource("DCSR", 2, {7}, "n"),
               Resource("MeSa", 3, test::Text("odd"))}),
       ResourceWalk::Clean,
       true,
       {iptc.size() + 12}},
      {"a signature not known here",
       Concat({Resource("ABCD", 1, {}), record}),
       ResourceWalk::Clean,
       false,
       {24}},
      {"names and odd data padded",
       Concat({Resource("8BIM", 0x0400, {1, 2, 3}, "ab"), record}),
       ResourceWalk::Clean,
       true,
       {18 + 12}},
      {"the last pad byte missing",
       Concat({record, Bytes(odd.begin(), odd.end() - 1)}),
       ResourceWalk::Clean,
       true,
       {12}},
      {"a record too short",
       Resource("8BIM", 0x03ED, {0, 72, 0, 0}),
       ResourceWalk::Clean,
       true,
       {12}},
      {"a signature that is none",
       Concat({record, Resource("8B\x01M", 1, {})}),
       ResourceWalk::BadSignature,
       true,
       {}},
      {"data beyond the end",
       Bytes(record.begin(), record.end() - 4),
       ResourceWalk::RunsPastEnd,
       true,
       {}},
      {"a stray byte behind the list", Concat({record, {0}}), ResourceWalk::RunsPastEnd, true, {}},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = Block(c.listing);
    const std::vector<ResourceBlock> blocks = Read(file);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].walk, c.walk);
    EXPECT_EQ(blocks[0].onlyKnownSignatures, c.known);
    // Fatal on a mismatch, because the loop below indexes both lists with the same counter.
    ASSERT_EQ(blocks[0].resolutions.size(), c.records.size());
    for (std::size_t i = 0; i < c.records.size(); ++i) {
      const ResolutionResource& r = blocks[0].resolutions[i];
      EXPECT_EQ(r.at, c.records[i]);
      // A record that is too short is still listed with its position, but it is not usable, so its
      // pieces and bytes are left unchecked.
      EXPECT_EQ(r.usable, r.size >= kResolutionDataSize);
      if (r.usable) {
        // Pieces are counted in the file and `at` in the listing: a record at 12 in the listing
        // lies at 30 in the file.
        EXPECT_EQ(r.pieces, (std::vector<FilePiece>{{18 + r.at, kResolutionDataSize}}));
        EXPECT_EQ(Bytes(r.bytes.begin(), r.bytes.end()), Record());
      }
    }
  }
}

// One record is cut in two by a segment border, then read, patched and read again, so that both
// the reader and the patch have to step over the 18 bytes in front of the second part.
TEST(ResourceBlocksTest, JoinsConsecutiveSegmentsAndFindsARecordAcrossThem) {
  const Bytes listing =
      Concat({Resource("8BIM", 0x0404, {1, 2}), Resource("8BIM", 0x03ED, Record())});
  // The listing has 14 + 28 = 42 bytes, so the cut is at 32, and the record data starts at 14 + 12
  // = 26.
  const std::size_t cut = listing.size() - 10;  // six record bytes in the first segment
  const Bytes first = Block(Bytes(listing.begin(), listing.begin() + static_cast<long>(cut)));
  const Bytes file =
      Concat({first, Block(Bytes(listing.begin() + static_cast<long>(cut), listing.end()))});
  const std::vector<ResourceBlock> blocks = Read(file);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].segments, (std::vector<std::size_t>{0, 1}));
  ASSERT_EQ(blocks[0].walk, ResourceWalk::Clean);
  ASSERT_EQ(blocks[0].resolutions.size(), 1u);
  const ResolutionResource& record = blocks[0].resolutions[0];
  // The first segment is 18 + 32 = 50 bytes long, so the pieces are 6 bytes at 44 and 10 bytes at
  // 68.
  EXPECT_EQ(record.pieces,
            (std::vector<FilePiece>{{first.size() - 6, 6}, {first.size() + 18, 10}}));

  // The patches are applied to a copy and the whole file is compared, so a change to any byte
  // outside the record, such as a segment header, would show. How the change is divided into
  // patches is left open.
  std::vector<FilePatch> patches;
  ASSERT_TRUE(PatchResolutionResource(record, 300, 240, patches));
  Bytes patched = file;
  for (const FilePatch& patch : patches) {
    std::copy(patch.bytes.begin(), patch.bytes.end(),
              patched.begin() + static_cast<long>(patch.at));
  }
  Bytes expected = file;
  // The border falls inside the horizontal half: 01 2C 00 00 00 01 goes to the first segment, and
  // the display unit and the vertical half go to the second.
  const Bytes wanted = Concat({Be32(300u << 16), {0, 1, 0, 1}, Be32(240u << 16), {0, 1, 0, 1}});
  std::copy(wanted.begin(), wanted.begin() + 6,
            expected.begin() + static_cast<long>(first.size() - 6));
  std::copy(wanted.begin() + 6, wanted.end(),
            expected.begin() + static_cast<long>(first.size() + 18));
  EXPECT_EQ(patched, expected);
  // Reads the patched file from scratch, so the values are also confirmed through the joined
  // segments.
  const RecordResolution again =
      DecodeResolutionRecord(Read(patched).at(0).resolutions.at(0).bytes);
  EXPECT_EQ(WholePixelsPerInch(again.horizontal, again.horizontalUnit), 300);
  EXPECT_EQ(WholePixelsPerInch(again.vertical, again.verticalUnit), 240);
}

// After an odd-sized resource, the next signature may start right at the segment border or behind
// a pad byte, and the reader has to accept both.
TEST(ResourceBlocksTest, APadByteMayBeMissingWhereASegmentEnds) {
  const Bytes odd = Resource("8BIM", 0x0400, {1, 2, 3});  // with its pad byte
  const Bytes record = Resource("8BIM", 0x03ED, Record());
  for (const bool padded : {true, false}) {
    SCOPED_TRACE(padded);
    const Bytes head(odd.begin(), odd.end() - (padded ? 0 : 1));
    const std::vector<ResourceBlock> blocks = Read(Concat({Block(head), Block(record)}));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].walk, ResourceWalk::Clean);
    ASSERT_EQ(blocks[0].resolutions.size(), 1u);
    // `at` counts in the joined listing, where the second segment's own 18 bytes do not appear: 16
    // + 12 = 28 with the pad byte, 15 + 12 = 27 without it.
    EXPECT_EQ(blocks[0].resolutions[0].at, head.size() + 12);
  }
}

// Blocks are joined only across directly adjacent segments. Another marker ends a run, and so does
// an APP13 segment with a different identifier.
TEST(ResourceBlocksTest, SegmentsApartAreBlocksOfTheirOwn) {
  const Bytes record = Block(Resource("8BIM", 0x03ED, Record(2, 2)));
  const Bytes other = test::Segment(0xED, test::Text("Other 1.0", true));
  const Bytes file = Concat({record, test::Segment(0xE1, {1, 2}), record, other, record});
  const std::vector<ResourceBlock> blocks = Read(file);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].segments, std::vector<std::size_t>{0});
  EXPECT_EQ(blocks[1].segments, std::vector<std::size_t>{2});
  EXPECT_EQ(blocks[2].segments, std::vector<std::size_t>{4});
  for (const ResourceBlock& block : blocks) EXPECT_EQ(block.resolutions.size(), 1u);

  // Given the APP13 segments alone, the chain indices still tell them apart.
  const Bytes twice = Concat({record, record});
  std::vector<HeaderSegment> segments = test::SegmentList(twice);
  // The two segments are neighbours in the list, but the index 2 says that another one stood
  // between them in the file, so they must not be joined.
  segments[1].chainIndex = 2;
  EXPECT_EQ(ReadResourceBlocks(segments).size(), 2u);
}

// One bad segment spoils the block it belongs to: the record in the intact first segment is
// withheld as well.
TEST(ResourceBlocksTest, ASegmentWhoseLengthDisagreesLeavesItsBlockAlone) {
  Bytes file =
      Concat({Block(Resource("8BIM", 0x03ED, Record())), Block(Resource("8BIM", 0x0400, {1, 2}))});
  std::vector<HeaderSegment> segments = test::SegmentList(file);
  // Shortens only the view of the second segment. Its length field keeps the old value and so no
  // longer matches the bytes given.
  segments[1].bytes = segments[1].bytes.first(segments[1].bytes.size() - 2);
  const std::vector<ResourceBlock> blocks = ReadResourceBlocks(segments);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].walk, ResourceWalk::BadSegment);
  EXPECT_TRUE(blocks[0].resolutions.empty());
}

TEST(ResourceBlocksTest, PatchSetsPixelsPerInchAndKeepsTheDisplayUnits) {
  std::array<uint8_t, kResolutionDataSize> bytes{};
  const Bytes record = Concat({Be32(0x00488000), {0, 2, 0, 2}, Be32(0x012C0000), {0, 1, 0, 3}});
  std::copy(record.begin(), record.end(), bytes.begin());
  const RecordResolution read = DecodeResolutionRecord(bytes);
  // Per axis the fields are the resolution, its unit and the display unit.
  EXPECT_EQ(read, (RecordResolution{0x00488000, 2, 2, 0x012C0000, 1, 3}));
  // 0x00488000 is 72.5 in 16.16 form. With unit 2 it gives -1, while the same value with unit 1
  // gives 72 two lines below, the half being dropped.
  EXPECT_EQ(WholePixelsPerInch(read.horizontal, read.horizontalUnit), -1);
  EXPECT_EQ(WholePixelsPerInch(read.vertical, read.verticalUnit), 300);
  EXPECT_EQ(WholePixelsPerInch(0x00488000, 1), 72);

  // The horizontal unit goes from 2 to 1 along with the new value, and the display units 2 and 3
  // stay.
  const auto patched = PatchedResolutionBytes(bytes, 2880, 48);
  EXPECT_EQ(Bytes(patched.begin(), patched.end()),
            Concat({Be32(2880u << 16), {0, 1, 0, 2}, Be32(48u << 16), {0, 1, 0, 3}}));

  ResolutionResource resource;
  resource.usable = true;
  resource.bytes = bytes;
  resource.pieces = {{100, 16}};
  // Starts with a patch already in the list, so that the last check shows a refusal neither adds
  // to the list nor disturbs what earlier calls put there.
  std::vector<FilePatch> patches = {{1, {9}}};
  // One bad axis is enough for a refusal. 65536 is the first value that does not fit in the 16
  // whole-number bits: shifted by 16 it would need 33 bits.
  const std::pair<int32_t, int32_t> outside[] = {{0, 300}, {300, 65536}, {-1, 1}};
  for (const auto& [x, y] : outside) {
    EXPECT_FALSE(PatchResolutionResource(resource, x, y, patches));
  }
  // 300 by 300 is in range, so this refusal comes from the flag alone.
  resource.usable = false;
  EXPECT_FALSE(PatchResolutionResource(resource, 300, 300, patches));
  EXPECT_EQ(patches, (std::vector<FilePatch>{{1, {9}}}));
}

// The header segments of a real file; one that reaches past the end is given up to the end.
std::vector<HeaderSegment> HeaderSegments(const Bytes& file) {
  std::vector<HeaderSegment> segments;
  for (const test::SegmentInfo& s : test::Segments(file)) {
    // Below four bytes there is no room for a marker and its length field.
    if (s.size < 4) continue;
    const std::size_t size = std::min(s.size, file.size() - s.offset);
    // The span points into `file`, which therefore has to outlive the segments. The last field
    // numbers the kept segments from 0, so a skipped one leaves no gap.
    segments.push_back({s.offset, std::span(file).subspan(s.offset, size), segments.size()});
  }
  return segments;
}

// A directory iterator gives no fixed order, so the tests look files up by name and do not rely on
// their position.
std::vector<fs::path> RealFiles() {
  std::vector<fs::path> files;
  for (const fs::path& folder :
       {test::SamplesDir(), test::DamagedDir(), test::DamagedDir().parent_path() / "copies"}) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() != ".md") files.push_back(entry.path());
    }
  }
  return files;
}

struct RealCase {
  std::string name;
  ResourceWalk walk;
  std::vector<RecordResolution> records;  // for a clean walk
};

TEST(ResourceBlocksTest, ReadsTheBlocksOfRealFiles) {
  // The "cm" in the names below concerns the display units, which are 2 there. The resolution unit
  // is 1 in all three, so 300 means the same as in the tests above.
  const RecordResolution r72{72u << 16, 1, 1, 72u << 16, 1, 1};
  const RecordResolution r72cm{72u << 16, 1, 2, 72u << 16, 1, 2};
  const RecordResolution r300cm{300u << 16, 1, 2, 300u << 16, 1, 2};
  const RealCase cases[] = {
      {"exif-ii-app13.jpg", ResourceWalk::Clean, {}},
      {"exif-ii-no-unit-adobe.jpg", ResourceWalk::Clean, {}},
      {"jfif-units0-180-xmp-first.jpg", ResourceWalk::Clean, {}},
      {"jfif-units0-exif-ii-adobe.jpg", ResourceWalk::Clean, {r72}},
      {"jfif300-exif-ii-adobe.jpg", ResourceWalk::Clean, {r300cm}},
      {"cmyk-xmp-elements.jpg", ResourceWalk::Clean, {r72cm}},
      {"app13-length-2-short.jpg", ResourceWalk::RunsPastEnd, {}},
      {"length-past-end.jpg", ResourceWalk::BadSegment, {}},
  };
  std::size_t seen = 0;
  for (const fs::path& path : RealFiles()) {
    SCOPED_TRACE(path.filename().string());
    const Bytes file = test::ReadBytes(path.string());
    const std::vector<ResourceBlock> blocks = ReadResourceBlocks(HeaderSegments(file));
    const auto c = std::find_if(std::begin(cases), std::end(cases),
                                [&](const RealCase& k) { return k.name == path.filename(); });
    if (c == std::end(cases)) {
      // A file that is not in the table must hold no record in its first block. Damaged files are
      // exempt, so a new sample with a record has to be added to `cases`.
      EXPECT_TRUE(blocks.empty() || blocks[0].resolutions.empty() ||
                  path.parent_path() == test::DamagedDir());
      continue;
    }
    ++seen;
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].walk, c->walk);
    EXPECT_TRUE(blocks[0].onlyKnownSignatures);
    ASSERT_EQ(blocks[0].resolutions.size(), c->records.size());
    for (std::size_t i = 0; i < c->records.size(); ++i) {
      EXPECT_EQ(DecodeResolutionRecord(blocks[0].resolutions[i].bytes), c->records[i]);
    }
  }
  // Without this count, a sample that was renamed or removed would drop its case silently.
  EXPECT_EQ(seen, std::size(cases));
}

// Two routes to the same records, the block reader and the header walk, must agree on number,
// order, place and bytes.
TEST(ResourceBlocksTest, FindsTheRecordsTheHeaderWalkFindsInRealFiles) {
  for (const fs::path& path : RealFiles()) {
    SCOPED_TRACE(path.filename().string());
    const Bytes file = test::ReadBytes(path.string());
    std::vector<ResolutionResource> mine;
    for (const ResourceBlock& block : ReadResourceBlocks(HeaderSegments(file))) {
      for (const ResolutionResource& r : block.resolutions) {
        // Here each record has to lie whole in one segment; the split record is covered by the
        // constructed file above.
        ASSERT_EQ(r.pieces.size(), 1u);
        mine.push_back(r);
      }
    }
    const std::vector<ResolutionResource> walked = ResolutionRecords(WalkHeader(file));
    ASSERT_EQ(mine.size(), walked.size());
    for (std::size_t i = 0; i < mine.size(); ++i) {
      EXPECT_EQ(mine[i].pieces, walked[i].pieces);
      EXPECT_EQ(mine[i].bytes, walked[i].bytes);
    }
  }
}

TEST(ResourceBlocksTest, AgreesWithAnIndependentReaderOnRealFiles) {
  const test::IndependentTable& table = test::IndependentReadings();
  if (table.empty()) GTEST_SKIP() << "no independent metadata reader on this machine";
  std::size_t compared = 0;
  for (const fs::path& path : RealFiles()) {
    if (path.parent_path() == test::DamagedDir()) continue;
    SCOPED_TRACE(path.filename().string());
    // A file the table does not list is a failure, not a skip, and the check also keeps `at` from
    // throwing on the next line.
    ASSERT_TRUE(table.count(path.filename().string()));
    const std::vector<std::string>& theirs = table.at(path.filename().string());
    // The file's bytes are a temporary that is gone after this statement, so only what the blocks
    // hold themselves, such as the record's byte array, may be used below.
    const std::vector<ResourceBlock> blocks =
        ReadResourceBlocks(HeaderSegments(test::ReadBytes(path.string())));
    const bool has = !blocks.empty() && !blocks[0].resolutions.empty();
    EXPECT_EQ(has, theirs[test::kRecordXResolution] != "-");
    // "-" marks a value the other reader did not find. The check above does not stop the test, so
    // this line keeps a disagreement from reaching an empty block list or parsing the dash as a
    // number.
    if (!has || theirs[test::kRecordXResolution] == "-") continue;
    const RecordResolution r = DecodeResolutionRecord(blocks[0].resolutions[0].bytes);
    // Dividing by 65536 undoes the 16.16 form: 72u << 16 becomes 72.0.
    EXPECT_DOUBLE_EQ(r.horizontal / 65536.0, std::atof(theirs[test::kRecordXResolution].c_str()));
    EXPECT_EQ(r.horizontalUnit, std::atoi(theirs[test::kRecordXResolutionUnit].c_str()));
    EXPECT_DOUBLE_EQ(r.vertical / 65536.0, std::atof(theirs[test::kRecordYResolution].c_str()));
    EXPECT_EQ(r.verticalUnit, std::atoi(theirs[test::kRecordYResolutionUnit].c_str()));
    ++compared;
  }
  // The same number as the cases with a record in the table of real files above. It also fails if
  // the loop compared nothing.
  EXPECT_EQ(compared, 3u);
}

}  // namespace
}  // namespace densitor::jpeg
