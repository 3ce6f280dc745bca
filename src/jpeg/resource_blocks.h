// The image-editor resource blocks of a JPEG header: APP13 segments whose identifier is
// "Photoshop 3.0" and a zero byte, followed by a list of resources. A large block is written over
// several APP13 segments in a row, its list running on from one segment's data into the next, so
// segments that follow each other directly in the segment chain are read as one block. What is
// taken from a block is its resolution record (resource 0x03ED of signature "8BIM"), with the file
// offsets of its bytes, which may lie in two segments.
//
// Each resource: a signature (4 bytes), its id (2), a name (a length byte and that many bytes,
// padded to an even size), the data size (4) and the data (padded to an even size), all numbers
// big-endian. Signatures are those of the programs that write resources ("8BIM", "PHUT", "AgHg",
// "DCSR", "MeSa", ...): any four printable ASCII characters are taken, so that a list carrying a
// signature not known here is still walked to its end. What makes a walk trustworthy is that the
// resources follow each other up to the exact end of the block; a record whose id merely matches
// inside another program's resources is never taken, as ids count only under "8BIM".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "jpeg/joined_bytes.h"

namespace densitor::jpeg {

// How the walk of a block's resource list ended.
enum class ResourceWalk {
  Clean,         // resource after resource up to the exact end of the block's data
  RunsPastEnd,   // a resource's header or data would reach beyond the end of the block's data
  BadSignature,  // a resource begins with bytes that are no signature
  BadSegment,    // the length field of one of the block's segments disagrees with its bytes
};

// A resolution record holds 16 bytes: horizontal resolution (16.16 fixed point), its unit (2;
// 1 = pixels per inch, 2 = pixels per centimetre), the display unit of the width (2), then the
// same three for the vertical resolution and the height.
constexpr std::size_t kResolutionDataSize = 16;
constexpr uint16_t kResolutionResourceId = 0x03ED;

// One resource 0x03ED of signature "8BIM".
struct ResolutionResource {
  std::size_t at = 0;   // position of its data in the block's joined data
  uint32_t size = 0;    // its data size as the resource gives it
  bool usable = false;  // the data is long enough for a resolution record
  std::array<uint8_t, kResolutionDataSize> bytes{};  // its first 16 bytes when usable
  std::vector<FilePiece> pieces;  // where those 16 bytes lie in the file, in order
};

struct ResourceBlock {
  std::vector<std::size_t> segments;  // indices into the caller's list, in file order
  ResourceWalk walk = ResourceWalk::Clean;
  // Every resource carries one of the signatures "8BIM", "PHUT", "AgHg", "DCSR" and "MeSa".
  bool onlyKnownSignatures = true;
  // Every resolution resource, in block order; empty unless the walk was clean, since the
  // records of a list that cannot be walked may lie anywhere.
  std::vector<ResolutionResource> resolutions;
};

// Reads the resource blocks among `segments` (the header's segments in file order, all of them or
// its APP13 segments): the APP13 segments identified as resource blocks are joined where their
// chain indices follow each other directly, and each block's list is walked. Other segments are
// passed over.
std::vector<ResourceBlock> ReadResourceBlocks(std::span<const HeaderSegment> segments);

// The fields of a resolution record.
struct RecordResolution {
  uint32_t horizontal = 0;  // 16.16 fixed point
  uint16_t horizontalUnit = 0;
  uint16_t widthUnit = 0;
  uint32_t vertical = 0;
  uint16_t verticalUnit = 0;
  uint16_t heightUnit = 0;
  bool operator==(const RecordResolution&) const = default;
};

constexpr uint16_t kPixelsPerInch = 1;

RecordResolution DecodeResolutionRecord(const std::array<uint8_t, kResolutionDataSize>& bytes);

// A resolution in whole pixels per inch (the integer part of the fixed-point value), or -1 when
// its unit is not 1 (pixels per inch).
int32_t WholePixelsPerInch(uint32_t fixedPoint, uint16_t unit);

// The record's bytes with the horizontal and vertical resolution set to `x` and `y` pixels per
// inch (unit 1) and the display units of width and height as they are. `x` and `y` must lie in
// 1..65535.
std::array<uint8_t, kResolutionDataSize> PatchedResolutionBytes(
    const std::array<uint8_t, kResolutionDataSize>& bytes, int32_t x, int32_t y);

// Bytes to be written into the file at offset `at`.
struct FilePatch {
  uint64_t at = 0;
  std::vector<uint8_t> bytes;
  bool operator==(const FilePatch&) const = default;
};

// The patched record (PatchedResolutionBytes) as writes at its file offsets, one per piece.
// False, with `patches` untouched, when the resource is not usable or `x` or `y` lies outside
// 1..65535.
bool PatchResolutionResource(const ResolutionResource& resource, int32_t x, int32_t y,
                             std::vector<FilePatch>& patches);

}  // namespace densitor::jpeg
