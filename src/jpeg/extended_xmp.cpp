/*
 * Gathers the pieces of one named extension from the header segments and joins them only if they
 * tile it exactly. JoinExtendedXmp filters by name and counts, then sorts, and FitTogether judges
 * the sorted list. The packet is filled after every check has passed, so a failed join returns
 * counts alone. Until then the pieces are views into the segments' bytes.
 */
#include "jpeg/extended_xmp.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/byte_order.h"

namespace densitor::jpeg {

namespace {

constexpr uint8_t kApp1Marker = 0xE1;
// The explicit size 35 keeps the closing zero byte, which a view built from the literal alone
// would drop.
constexpr std::string_view kExtensionIdentifier{"http://ns.adobe.com/xmp/extension/\0", 35};
constexpr std::size_t kIdentifierAt = 4;
constexpr std::size_t kNameAt = kIdentifierAt + kExtensionIdentifier.size();
constexpr std::size_t kNameSize = 32;
constexpr std::size_t kFullLengthAt = kNameAt + kNameSize;
constexpr std::size_t kOffsetAt = kFullLengthAt + 4;
// The fields follow one another: name at 39, full length at 71, offset at 75, piece at 79.
constexpr std::size_t kPieceAt = kOffsetAt + 4;

struct Piece {
  uint64_t fileOffset = 0;  // of the piece's first byte
  std::span<const uint8_t> bytes;
  uint32_t fullLength = 0;
  uint32_t offset = 0;
};

bool IsExtensionSegment(std::span<const uint8_t> bytes) {
  // The size test comes first and also covers the fixed fields that NameOf and Get32 read later.
  return bytes.size() >= kPieceAt && bytes[0] == 0xFF && bytes[1] == kApp1Marker &&
         std::equal(kExtensionIdentifier.begin(), kExtensionIdentifier.end(),
                    bytes.begin() + kIdentifierAt);
}

std::string_view NameOf(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()) + kNameAt, kNameSize};
}

// Whether the pieces, sorted by offset, cover their full length exactly once.
bool FitTogether(const std::vector<Piece>& pieces) {
  if (pieces.empty() || pieces.front().fullLength == 0) return false;
  uint64_t end = 0;
  for (const Piece& piece : pieces) {
    // Pieces of 100 bytes at 0 and 50 at 100 move the end to 100, then 150; a gap or an overlap
    // breaks the match.
    if (piece.fullLength != pieces.front().fullLength || piece.offset != end) return false;
    end += piece.bytes.size();
  }
  return end == pieces.front().fullLength;
}

}  // namespace

ExtendedXmp JoinExtendedXmp(std::span<const HeaderSegment> segments, std::string_view identifier) {
  ExtendedXmp extended;
  std::vector<Piece> pieces;
  bool lengthsAgree = true;
  for (const HeaderSegment& segment : segments) {
    if (!IsExtensionSegment(segment.bytes)) continue;
    if (NameOf(segment.bytes) != identifier) {
      ++extended.otherPieces;
      continue;
    }
    ++extended.pieces;
    // The length field counts itself but not the two marker bytes.
    if (Get16(segment.bytes.data() + 2, ByteOrder::BigEndian) + std::size_t{2} !=
        segment.bytes.size()) {
      lengthsAgree = false;
    }
    pieces.push_back(Piece{segment.offset + kPieceAt, segment.bytes.subspan(kPieceAt),
                           Get32(segment.bytes.data() + kFullLengthAt, ByteOrder::BigEndian),
                           Get32(segment.bytes.data() + kOffsetAt, ByteOrder::BigEndian)});
  }
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const Piece& a, const Piece& b) { return a.offset < b.offset; });
  if (!lengthsAgree || !FitTogether(pieces)) return extended;
  for (const Piece& piece : pieces) extended.packet.Append(piece.fileOffset, piece.bytes);
  extended.complete = true;
  return extended;
}

}  // namespace densitor::jpeg
