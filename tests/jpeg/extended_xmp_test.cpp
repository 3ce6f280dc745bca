// The joining of an extension packet: its pieces are put together in offset order whatever order
// the segments have, only when they cover it exactly once, and every byte of it maps back to
// where it lies in the file, also a value cut in two by the pieces.
#include "jpeg/extended_xmp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jpeg/fuzz/segment_list.h"
#include "jpeg/xmp_xml.h"
#include "jpeg_test_files.h"

namespace densitor::jpeg {
namespace {

using test::Bytes;
using test::Concat;

const std::string kName = "0123456789ABCDEF0123456789ABCDEF";
const std::string kPacket =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
    "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" tiff:XResolution=\"72/1\"/></rdf:RDF>"
    "</x:xmpmeta>";

Bytes Be32(std::size_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

// The piece [from, to) of kPacket as an extension segment named `name`, stating `full` as the
// extension's length.
Bytes Piece(std::size_t from, std::size_t to, const std::string& name = kName,
            std::size_t full = kPacket.size()) {
  return test::Segment(
      0xE1, Concat({test::Text("http://ns.adobe.com/xmp/extension/", true), test::Text(name),
                    Be32(full), Be32(from), test::Text(kPacket.substr(from, to - from))}));
}

ExtendedXmp Join(const Bytes& file, const std::string& name = kName) {
  return JoinExtendedXmp(test::SegmentList(file), name);
}

TEST(ExtendedXmpTest, JoinsThePiecesInOffsetOrderAndMapsValuesBack) {
  const std::size_t value = kPacket.find("72/1");
  const std::size_t cut = value + 2;  // the value is cut in two
  const Bytes first = Piece(0, cut);
  const Bytes second = Piece(cut, kPacket.size());
  const Bytes between = test::Segment(0xE1, test::Text("http://ns.adobe.com/xap/1.0/", true));
  const Bytes file = Concat({second, between, Piece(0, 0, "F" + kName.substr(1)), first});
  const ExtendedXmp extended = Join(file);
  ASSERT_TRUE(extended.complete);
  EXPECT_EQ(extended.pieces, 2u);
  EXPECT_EQ(extended.otherPieces, 1u);
  const std::string joined(extended.packet.bytes().begin(), extended.packet.bytes().end());
  EXPECT_EQ(joined, kPacket);

  const XmpPacketReading reading = ReadXmpPacket(extended.packet.bytes());
  ASSERT_TRUE(reading.readable);
  ASSERT_EQ(reading.resolution.size(), 1u);
  EXPECT_EQ(reading.resolution[0].at, value);
  const std::size_t firstAt = second.size() + between.size() + Piece(0, 0).size();
  const std::size_t header = 4 + 35 + 32 + 8;
  EXPECT_EQ(extended.packet.FilePieces(value, 4),
            (std::vector<FilePiece>{{firstAt + header + value, 2}, {header, 2}}));
}

TEST(ExtendedXmpTest, PiecesThatDoNotFitLeaveItIncomplete) {
  const std::size_t n = kPacket.size();
  Bytes shortLength = Piece(10, n);
  shortLength.pop_back();  // its length field now says one byte more than it holds
  const Bytes cases[] = {
      Piece(0, 10),                                        // one piece missing
      Concat({Piece(0, 10), Piece(5, n)}),                 // overlapping
      Concat({Piece(0, 10), Piece(10, n), Piece(10, n)}),  // a piece twice
      Concat({Piece(0, 10, kName, n + 1), Piece(10, n)}),  // full lengths disagree
      Concat({Piece(0, 10), Piece(10, n - 1)}),            // short of the full length
      Concat({Piece(0, 10), shortLength}),
      Piece(0, n, "F" + kName.substr(1)),  // another extension's
  };
  for (const Bytes& file : cases) {
    const ExtendedXmp extended = Join(file);
    EXPECT_FALSE(extended.complete);
    EXPECT_EQ(extended.packet.size(), 0u);
  }
  EXPECT_EQ(Join(cases[0], "short").pieces, 0u);
}

TEST(ExtendedXmpTest, JoinedBytesMapOnlyRangesTheyHold) {
  JoinedBytes joined;
  joined.Append(100, Bytes{1, 2, 3});
  joined.Append(500, Bytes{});
  joined.Append(200, Bytes{4, 5});
  EXPECT_EQ(joined.FilePieces(0, 5), (std::vector<FilePiece>{{100, 3}, {200, 2}}));
  EXPECT_EQ(joined.FilePieces(3, 1), (std::vector<FilePiece>{{200, 1}}));
  EXPECT_TRUE(joined.FilePieces(4, 2).empty());
  EXPECT_TRUE(joined.FilePieces(2, 0).empty());
  EXPECT_TRUE(joined.FilePieces(6, 1).empty());
  EXPECT_TRUE(joined.IsStretchBoundary(3));
  EXPECT_FALSE(joined.IsStretchBoundary(0));
  EXPECT_FALSE(joined.IsStretchBoundary(2));
  EXPECT_FALSE(joined.IsStretchBoundary(5));
}

}  // namespace
}  // namespace densitor::jpeg
