#include "jpeg/jfif_record.h"

#include <algorithm>
#include <string_view>

#include "jpeg/jpeg_resolution.h"
#include "jpeg/write_plan.h"

namespace densitor::jpeg {

namespace {

using JfifFields = std::array<uint8_t, kJfifFieldsEnd>;

// A density as the two bytes a JFIF segment holds: the value divided by 256, then the remainder.
void PutDensity(uint8_t* at, int32_t value) {
  at[0] = static_cast<uint8_t>(value / 256);
  at[1] = static_cast<uint8_t>(value % 256);
}

bool InDensityRange(int32_t value) { return value >= 60 && value <= 1999; }

// The segment's first bytes, zeros where it is shorter.
JfifFields FieldsOf(const RecordSegment& segment) {
  JfifFields fields{};
  std::copy_n(segment.bytes.begin(), std::min(segment.bytes.size(), fields.size()),
              fields.begin());
  return fields;
}

uint32_t DensityAt(const JfifFields& fields, std::size_t at) {
  return (static_cast<uint32_t>(fields[at]) << 8) | fields[at + 1];
}

// The fields with units 1 and the densities X and Y, the rest as it is.
JfifFields WithDensities(JfifFields fields, int32_t x, int32_t y) {
  fields[kJfifUnitsAt] = kUnitsDotsPerInch;
  PutDensity(fields.data() + kJfifXDensityAt, x);
  PutDensity(fields.data() + kJfifYDensityAt, y);
  return fields;
}

void Read(const HeaderIndex& index, ResolutionReport& report) {
  report.jfifRead = JfifDensity(index, report.jfifX, report.jfifY);
  report.jfifInInches = JfifInches(index, report.jfifInchX, report.jfifInchY);
}

// The densities are patched into the segment; a file without one gets a new segment, where that
// changes no colours (MayInsertJfif): where it would, there is no JFIF copy to set. A segment too
// short for its densities cannot be set.
CopyPlan Plan(const HeaderIndex& index, int32_t x, int32_t y, WritePlan& plan) {
  const RecordSegment* segment = index.FirstOf(kJfifRecord);
  if (segment != nullptr) {
    if (!JfifUsable(*segment)) return CopyPlan::Refused;
    const JfifFields fields = FieldsOf(*segment);
    AddChangedRuns(segment->offset, fields, WithDensities(fields, x, y), plan.edits);
    return CopyPlan::Planned;
  }
  if (!MayInsertJfif(index)) return CopyPlan::NoCopy;
  const auto inserted = InsertedJfifSegment(x, y);
  plan.splices.push_back({2, 0, {inserted.begin(), inserted.end()}});
  return CopyPlan::Planned;
}

bool Says(const HeaderIndex& index, int32_t x, int32_t y) {
  if (index.FirstOf(kJfifRecord) == nullptr && !MayInsertJfif(index)) return true;
  return JfifSays(index, x, y);
}

bool Holds(const HeaderIndex& written, int32_t x, int32_t y) {
  return JfifSays(written, x, y);
}

}  // namespace

const RecordKind kJfifRecord = {
    .marker = 0xE0,
    .identifier = std::string_view("JFIF\0", 5),
    .firstOnly = true,
    .kept = kJfifFieldsEnd,
    .target = &Targets::jfif,
    .read = Read,
    .plan = Plan,
    .says = Says,
    .holds = Holds,
};

bool JfifUsable(const RecordSegment& segment) { return segment.bytes.size() >= kJfifFieldsEnd; }

bool JfifInches(const HeaderIndex& index, int32_t& x, int32_t& y) {
  x = 0;
  y = 0;
  const RecordSegment* segment = index.FirstOf(kJfifRecord);
  if (segment == nullptr || !JfifUsable(*segment)) return false;
  const JfifFields fields = FieldsOf(*segment);
  if (fields[kJfifUnitsAt] != kUnitsDotsPerInch) return false;
  x = static_cast<int32_t>(DensityAt(fields, kJfifXDensityAt));
  y = static_cast<int32_t>(DensityAt(fields, kJfifYDensityAt));
  return true;
}

bool JfifSays(const HeaderIndex& index, int32_t x, int32_t y) {
  int32_t inchX = 0;
  int32_t inchY = 0;
  return JfifInches(index, inchX, inchY) && inchX == x && inchY == y;
}

bool JfifDensity(const HeaderIndex& index, int32_t& x, int32_t& y) {
  if (JfifInches(index, x, y) && InDensityRange(x) && InDensityRange(y)) return true;
  x = 0;
  y = 0;
  return false;
}

std::array<uint8_t, kInsertedJfifSize> InsertedJfifSegment(int32_t x, int32_t y) {
  // FF E0, length 16, identifier, version 1.02, units, densities, no thumbnail.
  std::array<uint8_t, kInsertedJfifSize> segment = {0xFF, 0xE0, 0x00, 0x10, 'J',  'F',
                                                    'I',  'F',  0x00, 0x01, 0x02};
  segment[kJfifUnitsAt] = kUnitsDotsPerInch;
  PutDensity(segment.data() + kJfifXDensityAt, x);
  PutDensity(segment.data() + kJfifYDensityAt, y);
  return segment;
}

bool MayInsertJfif(const HeaderIndex& index) {
  if (index.jfifMayBeHidden) return false;
  // Without a JFIF or Adobe segment, decoders take components named R, G and B for RGB.
  if (index.rgbComponentIds && index.adobeTransform < 0) return false;
  return (index.frameComponents == 1 || index.frameComponents == 3) && index.adobeTransform != 0;
}

}  // namespace densitor::jpeg
