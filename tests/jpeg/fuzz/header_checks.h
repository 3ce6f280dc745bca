// What must hold for any input to the header walk, the IFD0 decoder and the write plan: nothing
// read or planned outside the input, and a plan that, carried out, reads back as what it wanted.
// Shared by the libFuzzer target and by the test that replays its corpus.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "jpeg/jpeg_header.h"
#include "jpeg/write_plan.h"

namespace densitor::jpeg {

// The first property the input breaks, or an empty text.
inline std::string HeaderFaults(std::span<const uint8_t> input) {
  const HeaderIndex whole = WalkHeader(input, WalkScope::WholeHeader);
  const HeaderIndex metadata = WalkHeader(input, WalkScope::Metadata);
  for (const HeaderIndex* index : {&whole, &metadata}) {
    int32_t x = 0;
    int32_t y = 0;
    if (JfifDensity(*index, x, y) && (x < 60 || x > 1999 || y < 60 || y > 1999)) {
      return "JFIF density outside 60..1999";
    }
    if (index->hasJfif && index->jfifOffset + (index->jfifUsable ? 16 : 9) > input.size()) {
      return "JFIF segment beyond the input";
    }
    if (index->hasExif) {
      if (index->exifOffset + index->exif.size() > input.size() ||
          !std::equal(index->exif.begin(), index->exif.end(),
                      input.begin() + static_cast<std::ptrdiff_t>(index->exifOffset))) {
        return "Exif segment is not the input's bytes";
      }
      const ExifIfd0 ifd = DecodeExifIfd0(index->exif);
      if (ifd.hasUnit && ifd.unitAt + 2 > index->exif.size()) return "unit beyond the segment";
      for (const ExifRational* r : {&ifd.x, &ifd.y}) {
        if (r->located && r->at + 8 > index->exif.size()) return "rational beyond the segment";
      }
      ExifResolution(ifd, x, y);
      std::vector<uint8_t> patched;
      if (PatchExifSegment(index->exif, ifd, 300, 240, patched)) {
        if (patched.size() != index->exif.size() ||
            !std::equal(patched.begin(), patched.begin() + 10, index->exif.begin())) {
          return "patch changed the segment's size or head";
        }
        int32_t px = 0;
        int32_t py = 0;
        if (!ExifResolution(DecodeExifIfd0(patched), px, py) || px != 300 || py != 240) {
          return "patched Exif fields do not read back";
        }
      }
    }
  }
  // The reader stops early, but what it found is what the whole walk found.
  if (whole.complete && (metadata.hasJfif != whole.hasJfif || metadata.hasExif != whole.hasExif ||
                         metadata.jfifOffset != whole.jfifOffset ||
                         metadata.exifOffset != whole.exifOffset)) {
    return "the reader's walk and the writer's walk disagree";
  }

  // Carried out, the plan reads back as what it wanted.
  const WritePlan plan = PlanResolutionWrite(whole, 300, 240, true, true);
  for (const ByteEdit& edit : plan.edits) {
    if (edit.at + edit.after.size() > input.size() || edit.before.size() != edit.after.size() ||
        !std::equal(edit.before.begin(), edit.before.end(),
                    input.begin() + static_cast<std::ptrdiff_t>(edit.at))) {
      return "an edit does not match the input";
    }
  }
  if (plan.WritesNothing() && !plan.exif && !plan.jfif) return {};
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
  if (!PlanHolds(plan, WalkHeader(content, WalkScope::WholeHeader))) {
    return "the written header does not say what the plan wanted";
  }
  return {};
}

}  // namespace densitor::jpeg
