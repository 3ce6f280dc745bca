// The resource block reader over any run of segments:
// - each block is made of resource block segments (APP13, "Photoshop 3.0" and a zero byte) that
//   follow each other directly, every such segment belongs to exactly one block, and only a clean
//   walk reports resolution records;
// - a record's 16 bytes lie in its block's segments behind their identifiers, in pieces that hold
//   exactly the bytes reported;
// - patching every record and reading again gives the same blocks, each record saying the wanted
//   resolution in pixels per inch with its display units as they were, and no byte outside the
//   records' pieces changed.

#include "jpeg/fuzz/resource_blocks_fuzz.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

#include "jpeg/fuzz/segment_list.h"
#include "jpeg/resource_blocks.h"
#include "support/fuzz_check.h"

namespace densitor::test {

namespace {

using jpeg::FilePiece;
using jpeg::HeaderSegment;
using jpeg::ResolutionResource;
using jpeg::ResourceBlock;

constexpr std::size_t kDataAt = 18;  // FF ED, length, "Photoshop 3.0" and its zero byte

bool IsBlockSegment(const HeaderSegment& segment) {
  constexpr std::string_view kIdentifier{"Photoshop 3.0\0", 14};
  return segment.bytes.size() >= kDataAt && segment.bytes[0] == 0xFF && segment.bytes[1] == 0xED &&
         std::equal(kIdentifier.begin(), kIdentifier.end(), segment.bytes.begin() + 4);
}

void CheckBlocks(std::span<const uint8_t> file, std::span<const HeaderSegment> segments,
                 const std::vector<ResourceBlock>& blocks) {
  std::vector<int> owners(segments.size(), 0);
  for (const ResourceBlock& block : blocks) {
    Require(!block.segments.empty());
    std::vector<HeaderSegment> own;
    for (std::size_t i = 0; i < block.segments.size(); ++i) {
      const std::size_t index = block.segments[i];
      Require(index < segments.size() && IsBlockSegment(segments[index]));
      if (i > 0)
        Require(segments[index].chainIndex == segments[block.segments[i - 1]].chainIndex + 1);
      ++owners[index];
      own.push_back(segments[index]);
    }
    if (block.walk != jpeg::ResourceWalk::Clean) Require(block.resolutions.empty());
    for (const ResolutionResource& resource : block.resolutions) {
      if (!resource.usable) {
        Require(resource.size < jpeg::kResolutionDataSize && resource.pieces.empty());
        continue;
      }
      Require(InsideData(resource.pieces, own, kDataAt));
      std::size_t from = 0;
      for (const FilePiece& piece : resource.pieces) {
        Require(std::equal(file.begin() + static_cast<std::ptrdiff_t>(piece.at),
                           file.begin() + static_cast<std::ptrdiff_t>(piece.at + piece.length),
                           resource.bytes.begin() + static_cast<std::ptrdiff_t>(from)));
        from += piece.length;
      }
      Require(from == jpeg::kResolutionDataSize);
    }
  }
  for (std::size_t i = 0; i < segments.size(); ++i) {
    Require(owners[i] == (IsBlockSegment(segments[i]) ? 1 : 0));
  }
}

void CheckPatch(std::span<const uint8_t> file, const std::vector<ResourceBlock>& blocks, int32_t x,
                int32_t y) {
  std::vector<uint8_t> patched(file.begin(), file.end());
  std::vector<bool> written(file.size(), false);
  for (const ResourceBlock& block : blocks) {
    for (const ResolutionResource& resource : block.resolutions) {
      std::vector<jpeg::FilePatch> patches;
      Require(jpeg::PatchResolutionResource(resource, x, y, patches) == resource.usable);
      for (const jpeg::FilePatch& patch : patches) {
        Require(patch.at + patch.bytes.size() <= file.size());
        std::copy(patch.bytes.begin(), patch.bytes.end(),
                  patched.begin() + static_cast<std::ptrdiff_t>(patch.at));
        std::fill_n(written.begin() + static_cast<std::ptrdiff_t>(patch.at), patch.bytes.size(),
                    true);
      }
    }
  }
  for (std::size_t i = 0; i < file.size(); ++i) Require(written[i] || patched[i] == file[i]);
  const std::vector<HeaderSegment> segments = SegmentList(patched);
  const std::vector<ResourceBlock> again = jpeg::ReadResourceBlocks(segments);
  Require(again.size() == blocks.size());
  for (std::size_t b = 0; b < again.size(); ++b) {
    Require(again[b].segments == blocks[b].segments && again[b].walk == blocks[b].walk);
    Require(again[b].resolutions.size() == blocks[b].resolutions.size());
    for (std::size_t r = 0; r < again[b].resolutions.size(); ++r) {
      const ResolutionResource& before = blocks[b].resolutions[r];
      const ResolutionResource& after = again[b].resolutions[r];
      Require(after.pieces == before.pieces && after.usable == before.usable);
      if (!after.usable) continue;
      const jpeg::RecordResolution old = jpeg::DecodeResolutionRecord(before.bytes);
      const jpeg::RecordResolution now = jpeg::DecodeResolutionRecord(after.bytes);
      Require(jpeg::WholePixelsPerInch(now.horizontal, now.horizontalUnit) == x);
      Require(jpeg::WholePixelsPerInch(now.vertical, now.verticalUnit) == y);
      Require(now.widthUnit == old.widthUnit && now.heightUnit == old.heightUnit);
    }
  }
}

}  // namespace

void FuzzResourceBlocks(const uint8_t* data, std::size_t size) {
  currentFuzzInput = std::string_view(reinterpret_cast<const char*>(data), size);
  if (size < 4) return;
  const int32_t x = std::max(1, data[0] << 8 | data[1]);
  const int32_t y = std::max(1, data[2] << 8 | data[3]);
  const std::span<const uint8_t> file(data + 4, size - 4);
  const std::vector<HeaderSegment> segments = SegmentList(file);
  const std::vector<ResourceBlock> blocks = jpeg::ReadResourceBlocks(segments);
  CheckBlocks(file, segments, blocks);
  CheckPatch(file, blocks, x, y);
}

}  // namespace densitor::test
