/*
 * Gathers APP13 segments into blocks, walks the resource list of each block and decodes or patches
 * the 16-byte resolution records found there. ReadResourceBlocks joins the data of neighbouring
 * segments first and walks afterwards, so a resource may straddle a segment boundary. While
 * walking, each record is stored with its bytes and the file pieces they came from.
 * PatchResolutionResource later turns those pieces into writes without reading the file again. The
 * functions keep no state between calls, and nothing here writes to the file.
 */
#include "jpeg/resource_blocks.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/byte_order.h"
#include "jpeg/byte_cursor.h"

namespace densitor::jpeg {

namespace {

// FF ED, the length (2), then the identifier and its zero byte; the resource list follows.
constexpr uint8_t kApp13Marker = 0xED;
constexpr std::size_t kSegmentHeaderSize = 4;
// The explicit length of 14 keeps the closing zero byte, which construction from the literal alone
// would drop; the list therefore starts 18 bytes into a segment.
constexpr std::string_view kBlockIdentifier{"Photoshop 3.0\0", 14};
constexpr std::size_t kDataAt = kSegmentHeaderSize + kBlockIdentifier.size();

constexpr std::string_view kKnownSignatures[] = {"8BIM", "PHUT", "AgHg", "DCSR", "MeSa"};
constexpr std::string_view kRecordSignature = "8BIM";
constexpr std::size_t kSignatureSize = 4;

bool IsBlockSegment(std::span<const uint8_t> bytes) {
  return bytes.size() >= kDataAt && bytes[0] == 0xFF && bytes[1] == kApp13Marker &&
         std::equal(kBlockIdentifier.begin(), kBlockIdentifier.end(),
                    bytes.begin() + kSegmentHeaderSize);
}

// The length field counts itself but not the two marker bytes: a segment of 30 bytes must say 28.
// Reads bytes 2 and 3, so IsBlockSegment has to have accepted the segment first.
bool LengthAgrees(std::span<const uint8_t> bytes) {
  return Get16(bytes.data() + 2, ByteOrder::BigEndian) + std::size_t{2} == bytes.size();
}

std::string_view AsText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool IsSignature(std::string_view signature) {
  return signature.size() == kSignatureSize &&
         std::all_of(signature.begin(), signature.end(),
                     [](char c) { return c >= 0x20 && c < 0x7F; });
}

bool IsKnownSignature(std::string_view signature) {
  return std::find(std::begin(kKnownSignatures), std::end(kKnownSignatures), signature) !=
         std::end(kKnownSignatures);
}

// Data longer than 16 bytes is usable by its first 16; shorter data is still noted, with no bytes
// or pieces. The caller must have checked that the data lies inside the block.
ResolutionResource Resolution(const JoinedBytes& data, std::size_t at, uint32_t size) {
  ResolutionResource resource;
  resource.at = at;
  resource.size = size;
  if (size < kResolutionDataSize) return resource;
  resource.usable = true;
  std::copy_n(data.bytes().begin() + static_cast<std::ptrdiff_t>(at), kResolutionDataSize,
              resource.bytes.begin());
  resource.pieces = data.FilePieces(at, kResolutionDataSize);
  return resource;
}

// Walks the list held in `data`, noting the resolution resources into `block`.
ResourceWalk WalkResources(const JoinedBytes& data, ResourceBlock& block) {
  ByteCursor in(data.bytes());
  while (in.ok() && in.remaining() > 0) {
    const std::string_view signature = AsText(in.Take(kSignatureSize));
    // One to three stray bytes behind the last resource end here, whereas four zero bytes fail as
    // a signature below.
    if (!in.ok()) return ResourceWalk::RunsPastEnd;
    if (!IsSignature(signature)) return ResourceWalk::BadSignature;
    if (!IsKnownSignature(signature)) block.onlyKnownSignatures = false;
    const uint16_t id = in.U16(ByteOrder::BigEndian);
    const uint8_t nameLength = in.U8();
    // An empty name skips 1 byte, a name of 3 skips 3 and a name of 4 skips 5.
    in.Skip(nameLength + ((nameLength + 1) % 2));  // the length byte and the name, even in all
    const uint32_t size = in.U32(ByteOrder::BigEndian);
    const std::size_t at = in.position();
    in.Skip(size);
    if (!in.ok()) return ResourceWalk::RunsPastEnd;
    // The pad byte behind odd data may be missing where the list ends, and where the data ends
    // with its segment and the next segment begins with a resource rather than a zero byte.
    if (size % 2 != 0 && in.remaining() > 0 &&
        !(data.IsStretchBoundary(in.position()) && data.bytes()[in.position()] != 0)) {
      in.Skip(1);
    }
    if (signature == kRecordSignature && id == kResolutionResourceId) {
      block.resolutions.push_back(Resolution(data, at, size));
    }
  }
  return ResourceWalk::Clean;
}

}  // namespace

std::vector<ResourceBlock> ReadResourceBlocks(std::span<const HeaderSegment> segments) {
  std::vector<ResourceBlock> blocks;
  // Runs parallel to blocks: entry b holds the joined data of block b.
  std::vector<JoinedBytes> data;
  std::size_t lastIndex = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const HeaderSegment& segment = segments[i];
    if (!IsBlockSegment(segment.bytes)) continue;
    // Chain indices 3 and 4 make one block; a following 6 starts another.
    const bool continues = !blocks.empty() && segment.chainIndex == lastIndex + 1;
    lastIndex = segment.chainIndex;
    if (!continues) {
      blocks.emplace_back();
      data.emplace_back();
    }
    blocks.back().segments.push_back(i);
    // The mark stays even if later segments agree, and the loop below then leaves the whole block
    // unwalked.
    if (!LengthAgrees(segment.bytes)) blocks.back().walk = ResourceWalk::BadSegment;
    data.back().Append(segment.offset + kDataAt, segment.bytes.subspan(kDataAt));
  }
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    if (blocks[b].walk != ResourceWalk::Clean) continue;
    blocks[b].walk = WalkResources(data[b], blocks[b]);
    if (blocks[b].walk != ResourceWalk::Clean) blocks[b].resolutions.clear();
  }
  return blocks;
}

RecordResolution DecodeResolutionRecord(const std::array<uint8_t, kResolutionDataSize>& bytes) {
  ByteCursor in(bytes);
  RecordResolution record;
  record.horizontal = in.U32(ByteOrder::BigEndian);
  record.horizontalUnit = in.U16(ByteOrder::BigEndian);
  record.widthUnit = in.U16(ByteOrder::BigEndian);
  record.vertical = in.U32(ByteOrder::BigEndian);
  record.verticalUnit = in.U16(ByteOrder::BigEndian);
  record.heightUnit = in.U16(ByteOrder::BigEndian);
  return record;
}

// The fraction is cut off, not rounded: 0x00488000 (72.5) gives 72.
int32_t WholePixelsPerInch(uint32_t fixedPoint, uint16_t unit) {
  return unit == kPixelsPerInch ? static_cast<int32_t>(fixedPoint >> 16) : -1;
}

// Bytes 6, 7, 14 and 15, the display units, are left alone. An x of 300 is stored as 0x012C0000,
// so any old fraction is cleared.
std::array<uint8_t, kResolutionDataSize> PatchedResolutionBytes(
    const std::array<uint8_t, kResolutionDataSize>& bytes, int32_t x, int32_t y) {
  std::array<uint8_t, kResolutionDataSize> patched = bytes;
  Put32(patched.data(), ByteOrder::BigEndian, static_cast<uint32_t>(x) << 16);
  Put16(patched.data() + 4, ByteOrder::BigEndian, kPixelsPerInch);
  Put32(patched.data() + 8, ByteOrder::BigEndian, static_cast<uint32_t>(y) << 16);
  Put16(patched.data() + 12, ByteOrder::BigEndian, kPixelsPerInch);
  return patched;
}

bool PatchResolutionResource(const ResolutionResource& resource, int32_t x, int32_t y,
                             std::vector<FilePatch>& patches) {
  // The integer part of a 16.16 number has 16 bits; a larger value would lose its top bits in the
  // shift.
  constexpr int32_t kLargest = 0xFFFF;
  if (!resource.usable || x < 1 || x > kLargest || y < 1 || y > kLargest) return false;
  const std::array<uint8_t, kResolutionDataSize> patched =
      PatchedResolutionBytes(resource.bytes, x, y);
  std::vector<FilePatch> writes;
  std::size_t from = 0;
  // Pieces of 10 and 6 bytes take patched bytes 0 to 9 and 10 to 15.
  for (const FilePiece& piece : resource.pieces) {
    writes.push_back(
        FilePatch{piece.at,
                  {patched.begin() + static_cast<std::ptrdiff_t>(from),
                   patched.begin() + static_cast<std::ptrdiff_t>(from + piece.length)}});
    from += piece.length;
  }
  patches = std::move(writes);
  return true;
}

}  // namespace densitor::jpeg
