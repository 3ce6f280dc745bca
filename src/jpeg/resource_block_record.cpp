#include "jpeg/resource_block_record.h"

#include <algorithm>
#include <string_view>

#include "base/byte_order.h"
#include "jpeg/byte_cursor.h"
#include "jpeg/jpeg_resolution.h"
#include "jpeg/write_plan.h"

namespace densitor::jpeg {

namespace {

constexpr std::string_view kIdentifier("Photoshop 3.0\0", 14);
// FF ED, length (2), then the identifier.
constexpr std::size_t kResourcesAt = 4 + kIdentifier.size();
constexpr uint8_t kResourceSignature[4] = {'8', 'B', 'I', 'M'};
constexpr uint16_t kResolutionResource = 0x03ED;

// Adds the resolution records of a resource block (`segment` at file offset `offset`). Each
// resource: "8BIM", its id (2), a name (a length byte and that many bytes, padded to an even
// size), the data size (4) and the data (padded to an even size). A list that does not end
// exactly at the segment's end, or holds another signature, counts as damaged: none of its
// records is added.
void AddRecords(std::span<const uint8_t> segment, uint64_t offset,
                std::vector<ResolutionRecord>& records) {
  ByteCursor in(segment, kResourcesAt);
  std::vector<ResolutionRecord> found;
  while (in.ok() && in.remaining() > 0) {
    if (!in.Matches(kResourceSignature)) return;
    const uint16_t id = in.U16(ByteOrder::BigEndian);
    const uint8_t nameLength = in.U8();
    in.Skip(nameLength + ((nameLength + 1) % 2));
    const uint32_t size = in.U32(ByteOrder::BigEndian);
    const std::size_t at = in.position();
    in.Skip(size);
    if (size % 2 != 0 && in.remaining() > 0) in.Skip(1);  // the last pad byte may be missing
    if (in.ok() && id == kResolutionResource && size >= kResolutionRecordSize) {
      ResolutionRecord record;
      record.at = offset + at;
      std::copy_n(segment.begin() + static_cast<std::ptrdiff_t>(at), kResolutionRecordSize,
                  record.bytes.begin());
      found.push_back(record);
    }
  }
  if (!in.ok()) return;
  records.insert(records.end(), found.begin(), found.end());
}

// What a record says horizontally and vertically, in whole pixels per inch (the integer part), or
// -1 where its unit is not 1 (pixels per inch).
void Resolutions(const ResolutionRecord& record, int32_t& horizontal, int32_t& vertical) {
  // Horizontal resolution (4), its unit (2), width unit (2); then the same vertically.
  for (const std::size_t at : {std::size_t{0}, std::size_t{8}}) {
    const uint32_t fixed = Get32(record.bytes.data() + at, ByteOrder::BigEndian);
    const uint16_t unit = Get16(record.bytes.data() + at + 4, ByteOrder::BigEndian);
    (at == 0 ? horizontal : vertical) = unit == 1 ? static_cast<int32_t>(fixed >> 16) : -1;
  }
}

void Read(const HeaderIndex& index, ResolutionReport& report) {
  for (const ResolutionRecord& record : ResolutionRecords(index)) {
    int32_t horizontal = 0;
    int32_t vertical = 0;
    Resolutions(record, horizontal, vertical);
    report.copiesX.push_back(horizontal);
    report.copiesY.push_back(vertical);
  }
}

bool Plan(const HeaderIndex& index, int32_t x, int32_t y, WritePlan& plan) {
  for (const ResolutionRecord& record : ResolutionRecords(index)) {
    AddChangedRuns(record.at, record.bytes, PatchedResolutionRecord(record, x, y), plan.edits);
  }
  return true;
}

bool Holds(const HeaderIndex& written, int32_t x, int32_t y) {
  const std::vector<ResolutionRecord> records = ResolutionRecords(written);
  return std::all_of(records.begin(), records.end(), [x, y](const ResolutionRecord& record) {
    int32_t horizontal = 0;
    int32_t vertical = 0;
    Resolutions(record, horizontal, vertical);
    return horizontal == x && vertical == y;
  });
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
    .holds = Holds,
};

std::vector<ResolutionRecord> ResolutionRecords(const HeaderIndex& index) {
  std::vector<ResolutionRecord> records;
  for (const RecordSegment* segment : index.SegmentsOf(kResourceBlockRecord)) {
    AddRecords(segment->bytes, segment->offset, records);
  }
  return records;
}

std::array<uint8_t, kResolutionRecordSize> PatchedResolutionRecord(const ResolutionRecord& record,
                                                                   int32_t x, int32_t y) {
  std::array<uint8_t, kResolutionRecordSize> bytes = record.bytes;
  Put32(bytes.data(), ByteOrder::BigEndian, static_cast<uint32_t>(x) << 16);
  Put16(bytes.data() + 4, ByteOrder::BigEndian, 1);
  Put32(bytes.data() + 8, ByteOrder::BigEndian, static_cast<uint32_t>(y) << 16);
  Put16(bytes.data() + 12, ByteOrder::BigEndian, 1);
  return bytes;
}

}  // namespace densitor::jpeg
