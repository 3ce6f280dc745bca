// The joining of an extension packet over any run of segments:
// - every extension segment counts once, as a piece of the named extension or of another;
// - a complete extension has the full length its pieces give, and each of its bytes maps back to
//   the same byte in the file, inside the piece area of an extension segment of that name;
// - the values the joined packet's reading reports map back to file bytes holding their raw text.

#include "jpeg/fuzz/extended_xmp_fuzz.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

#include "base/byte_order.h"
#include "jpeg/extended_xmp.h"
#include "jpeg/fuzz/segment_list.h"
#include "jpeg/xmp_xml.h"
#include "support/fuzz_check.h"

namespace densitor::test {

namespace {

using jpeg::FilePiece;
using jpeg::HeaderSegment;

constexpr std::string_view kIdentifier{"http://ns.adobe.com/xmp/extension/\0", 35};
constexpr std::size_t kNameAt = 4 + kIdentifier.size();
constexpr std::size_t kPieceAt = kNameAt + 32 + 8;

bool IsExtension(const HeaderSegment& segment) {
  return segment.bytes.size() >= kPieceAt && segment.bytes[0] == 0xFF && segment.bytes[1] == 0xE1 &&
         std::equal(kIdentifier.begin(), kIdentifier.end(), segment.bytes.begin() + 4);
}

std::string_view NameOf(const HeaderSegment& segment) {
  return {reinterpret_cast<const char*>(segment.bytes.data()) + kNameAt, 32};
}

// The bytes of the file at `pieces`, joined.
std::vector<uint8_t> At(std::span<const uint8_t> file, const std::vector<FilePiece>& pieces) {
  std::vector<uint8_t> bytes;
  for (const FilePiece& piece : pieces) {
    Require(piece.at <= file.size() && piece.length <= file.size() - piece.at);
    bytes.insert(bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(piece.at),
                 file.begin() + static_cast<std::ptrdiff_t>(piece.at + piece.length));
  }
  return bytes;
}

void CheckValues(std::span<const uint8_t> file, const jpeg::JoinedBytes& packet,
                 const std::vector<jpeg::XmpFieldValue>& values) {
  for (const jpeg::XmpFieldValue& value : values) {
    const std::vector<FilePiece> pieces = packet.FilePieces(value.at, value.length);
    const std::span<const uint8_t> raw = packet.bytes().subspan(value.at, value.length);
    Require(At(file, pieces) == std::vector<uint8_t>(raw.begin(), raw.end()));
  }
}

}  // namespace

void FuzzExtendedXmp(const uint8_t* data, std::size_t size) {
  currentFuzzInput = std::string_view(reinterpret_cast<const char*>(data), size);
  const std::span<const uint8_t> file(data, size);
  const std::vector<HeaderSegment> segments = SegmentList(file);
  std::vector<HeaderSegment> named;
  std::size_t extensions = 0;
  std::string_view name;
  for (const HeaderSegment& segment : segments) {
    if (!IsExtension(segment)) continue;
    ++extensions;
    if (name.empty()) name = NameOf(segment);
    if (NameOf(segment) == name) named.push_back(segment);
  }
  const jpeg::ExtendedXmp extended = jpeg::JoinExtendedXmp(segments, name);
  Require(extended.pieces == named.size() && extended.pieces + extended.otherPieces == extensions);
  if (!extended.complete) {
    Require(extended.packet.size() == 0);
    return;
  }
  const uint32_t fullLength =
      Get32(named.front().bytes.data() + kNameAt + 32, ByteOrder::BigEndian);
  Require(extended.packet.size() == fullLength);
  const std::vector<FilePiece> pieces = extended.packet.FilePieces(0, extended.packet.size());
  Require(InsideData(pieces, named, kPieceAt));
  const std::span<const uint8_t> joined = extended.packet.bytes();
  Require(At(file, pieces) == std::vector<uint8_t>(joined.begin(), joined.end()));
  const jpeg::XmpPacketReading reading = jpeg::ReadXmpPacket(joined);
  CheckValues(file, extended.packet, reading.resolution);
  CheckValues(file, extended.packet, reading.extendedXmp);
}

}  // namespace densitor::test
