// What must hold for any input to the header walk, the record decoders and the write plan: nothing
// read or planned outside the input, and a plan that, carried out, reads back as what it wanted.
// Shared by the libFuzzer target and by the test that replays its corpus.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "jpeg/exif_record.h"
#include "jpeg/jfif_record.h"
#include "jpeg/jpeg_header.h"
#include "jpeg/resource_block_record.h"
#include "jpeg/write_plan.h"
#include "jpeg/xmp_record.h"

namespace densitor::jpeg {

// The first property the input breaks, or an empty text.
inline std::string HeaderFaults(std::span<const uint8_t> input) {
  const HeaderIndex whole = WalkHeader(input);
  int32_t x = 0;
  int32_t y = 0;
  if (JfifDensity(whole, x, y) && (x < 60 || x > 1999 || y < 60 || y > 1999)) {
    return "JFIF density outside 60..1999";
  }
  // Every segment kept is the input's bytes, whole (a JFIF segment: its first bytes).
  for (const RecordSegment& segment : whole.records) {
    if (segment.offset + segment.bytes.size() > input.size() ||
        !std::equal(segment.bytes.begin(), segment.bytes.end(),
                    input.begin() + static_cast<std::ptrdiff_t>(segment.offset))) {
      return "a record's segment is not the input's bytes";
    }
  }
  if (const RecordSegment* exif = whole.FirstOf(kExifRecord)) {
    const ExifIfd0 ifd = DecodeExifIfd0(exif->bytes);
    if (ifd.hasUnit && ifd.unitAt + 2 > exif->bytes.size()) return "unit beyond the segment";
    for (const ExifRational* r : {&ifd.x, &ifd.y}) {
      if (r->located && r->at + 8 > exif->bytes.size()) return "rational beyond the segment";
    }
    ExifResolution(ifd, x, y);
    std::vector<uint8_t> patched;
    if (PatchExifSegment(exif->bytes, ifd, 300, 240, patched)) {
      if (patched.size() != exif->bytes.size() ||
          !std::equal(patched.begin(), patched.begin() + 10, exif->bytes.begin())) {
        return "patch changed the segment's size or head";
      }
      int32_t px = 0;
      int32_t py = 0;
      if (!ExifResolution(DecodeExifIfd0(patched), px, py) || px != 300 || py != 240) {
        return "patched Exif fields do not read back";
      }
    }
  }
  for (const ResolutionRecord& record : ResolutionRecords(whole)) {
    if (record.at + kResolutionRecordSize > input.size() ||
        !std::equal(record.bytes.begin(), record.bytes.end(),
                    input.begin() + static_cast<std::ptrdiff_t>(record.at))) {
      return "a resolution record is not the input's bytes";
    }
  }
  for (const RecordSegment* xmp : whole.SegmentsOf(kXmpRecord)) {
    const XmpResolution decoded = DecodeXmpResolution(xmp->bytes);
    for (const XmpValue& value : decoded.values) {
      if (value.at + value.length > xmp->bytes.size()) return "an XMP value beyond its segment";
    }
  }

  // Carried out, the plan reads back as what it wanted.
  const WritePlan plan = PlanResolutionWrite(whole, 300, 240, Targets::All());
  for (const ByteEdit& edit : plan.edits) {
    if (edit.at + edit.after.size() > input.size() || edit.before.size() != edit.after.size() ||
        !std::equal(edit.before.begin(), edit.before.end(),
                    input.begin() + static_cast<std::ptrdiff_t>(edit.at))) {
      return "an edit does not match the input";
    }
  }
  if (plan.WritesNothing() && !plan.sets.exif && !plan.sets.jfif) return {};
  // Skipped bytes are never written.
  for (const ByteRange& skipped : whole.skipped) {
    if (skipped.begin >= skipped.end || skipped.end > input.size()) return "skipped stretch wrong";
    for (const ByteEdit& edit : plan.edits) {
      if (edit.at < skipped.end && skipped.begin < edit.at + edit.after.size()) {
        return "an edit touches skipped bytes";
      }
    }
    for (const Splice& splice : plan.splices) {
      if (splice.at < skipped.end && skipped.begin < splice.at + splice.length) {
        return "a splice touches skipped bytes";
      }
    }
  }
  if (plan.sets.jfif && whole.FirstOf(kJfifRecord) == nullptr && whole.jfifMayBeHidden) {
    return "a JFIF segment inserted in front of a hidden one";
  }
  uint64_t last = 0;
  for (const Splice& splice : plan.splices) {
    if (splice.at < last || splice.at + splice.length > input.size() ||
        splice.bytes.size() < splice.length) {
      return "splices out of order, beyond the input or shrinking it";
    }
    last = splice.at + splice.length;
  }
  const std::vector<uint8_t> content = PlannedContent(input, plan);
  if (content.size() != input.size() + plan.Growth()) return "planned content has the wrong size";
  if (!PlanHolds(plan, WalkHeader(content))) {
    return "the written header does not say what the plan wanted";
  }
  return {};
}

}  // namespace densitor::jpeg
