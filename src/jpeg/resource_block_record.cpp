#include "jpeg/resource_block_record.h"

#include <algorithm>
#include <string_view>

#include "jpeg/jpeg_resolution.h"
#include "jpeg/write_plan.h"

namespace densitor::jpeg {

namespace {

constexpr std::string_view kIdentifier("Photoshop 3.0\0", 14);

// The segments of a block, as HeaderSegments over the bytes the walk kept.
std::vector<HeaderSegment> BlockSegments(const HeaderIndex& index) {
  std::vector<HeaderSegment> segments;
  for (const RecordSegment* segment : index.SegmentsOf(kResourceBlockRecord)) {
    segments.push_back({segment->offset, segment->bytes, segment->chainIndex});
  }
  return segments;
}

// Whether a segment of the block has a length that disagrees with its content: its length field
// is not its size, or its list runs past the block's end where bytes were skipped right behind
// its last segment (the length cut the list short). Such a block is left alone, and the file
// cannot be set.
bool LengthDisagrees(const HeaderIndex& index, const ResourceBlock& block) {
  if (block.walk == ResourceWalk::BadSegment) return true;
  if (block.walk != ResourceWalk::RunsPastEnd || block.segments.empty()) return false;
  const std::vector<const RecordSegment*> segments = index.SegmentsOf(kResourceBlockRecord);
  return index.SkippedBehind(*segments[block.segments.back()]);
}

// What a record says horizontally and vertically, in whole pixels per inch, or -1 for another
// unit.
void Resolutions(const ResolutionResource& resource, int32_t& horizontal, int32_t& vertical) {
  const RecordResolution record = DecodeResolutionRecord(resource.bytes);
  horizontal = WholePixelsPerInch(record.horizontal, record.horizontalUnit);
  vertical = WholePixelsPerInch(record.vertical, record.verticalUnit);
}

void Read(const HeaderIndex& index, ResolutionReport& report) {
  for (const ResolutionResource& resource : ResolutionRecords(index)) {
    int32_t horizontal = 0;
    int32_t vertical = 0;
    Resolutions(resource, horizontal, vertical);
    report.copiesX.push_back(horizontal);
    report.copiesY.push_back(vertical);
  }
}

// Adds the edits that set one record; false when it cannot be set.
bool PlanRecord(const ResolutionResource& resource, int32_t x, int32_t y, WritePlan& plan) {
  std::vector<FilePatch> patches;
  if (!PatchResolutionResource(resource, x, y, patches)) return false;
  std::size_t from = 0;  // of the record's bytes, piece by piece
  for (const FilePatch& patch : patches) {
    const std::span<const uint8_t> current(resource.bytes.data() + from, patch.bytes.size());
    AddChangedRuns(patch.at, current, patch.bytes, plan.edits);
    from += patch.bytes.size();
  }
  return true;
}

CopyPlan Plan(const HeaderIndex& index, int32_t x, int32_t y, WritePlan& plan) {
  CopyPlan result = CopyPlan::NoCopy;
  for (const ResourceBlock& block : HeaderResourceBlocks(index)) {
    if (LengthDisagrees(index, block)) return CopyPlan::Refused;
    for (const ResolutionResource& resource : block.resolutions) {
      if (!resource.usable) continue;
      if (!PlanRecord(resource, x, y, plan)) return CopyPlan::Refused;
      result = CopyPlan::Planned;
    }
  }
  return result;
}

bool Says(const HeaderIndex& index, int32_t x, int32_t y) {
  for (const ResourceBlock& block : HeaderResourceBlocks(index)) {
    if (LengthDisagrees(index, block)) return false;
    for (const ResolutionResource& resource : block.resolutions) {
      if (!resource.usable) continue;
      int32_t horizontal = 0;
      int32_t vertical = 0;
      Resolutions(resource, horizontal, vertical);
      if (horizontal != x || vertical != y) return false;
    }
  }
  return true;
}

}  // namespace

const RecordKind kResourceBlockRecord = {
    .marker = 0xED,
    .identifier = kIdentifier,
    .firstOnly = false,
    .kept = 0,
    .target = &Targets::copies,
    .read = Read,
    .plan = Plan,
    .says = Says,
    .holds = Says,
};

std::vector<ResourceBlock> HeaderResourceBlocks(const HeaderIndex& index) {
  return ReadResourceBlocks(BlockSegments(index));
}

std::vector<ResolutionResource> ResolutionRecords(const HeaderIndex& index) {
  std::vector<ResolutionResource> records;
  for (const ResourceBlock& block : HeaderResourceBlocks(index)) {
    for (const ResolutionResource& resource : block.resolutions) {
      if (resource.usable) records.push_back(resource);
    }
  }
  return records;
}

}  // namespace densitor::jpeg
