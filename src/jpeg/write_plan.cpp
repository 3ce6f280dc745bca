#include "jpeg/write_plan.h"

#include <algorithm>

#include "jpeg/xmp_resolution.h"

namespace densitor::jpeg {

namespace {

// Changed runs closer together than this become one edit, the equal bytes between them written
// as they are: every edit costs the system calls of one write (and on a share a round trip),
// while a few hundred more bytes in the same write cost next to nothing. An XMP packet whose
// values grow by a character shifts the rest of its text, which differs from the old text in
// every few bytes.
constexpr std::size_t kJoinedGap = 4096;

// Adds the runs in which `updated` differs from `current`, both standing at file offset `at`;
// runs less than kJoinedGap bytes apart are one run.
void AddChangedRuns(uint64_t at, std::span<const uint8_t> current,
                    std::span<const uint8_t> updated, std::vector<ByteEdit>& edits) {
  const auto differs = [&](std::size_t k) { return current[k] != updated[k]; };
  std::size_t i = 0;
  while (i < current.size()) {
    if (!differs(i)) {
      ++i;
      continue;
    }
    // `end` is one past the last differing byte of the run; equal bytes up to kJoinedGap long
    // between two differing ones join them.
    std::size_t end = i + 1;
    for (std::size_t k = end; k < current.size() && k - end < kJoinedGap; ++k) {
      if (differs(k)) end = k + 1;
    }
    edits.push_back({at + i, {current.begin() + i, current.begin() + end},
                     {updated.begin() + i, updated.begin() + end}});
    i = end;
  }
}

}  // namespace

WritePlan PlanResolutionWrite(const HeaderIndex& index, int32_t x, int32_t y, bool exif,
                              bool jfif, bool copies) {
  WritePlan plan;
  plan.x = x;
  plan.y = y;
  // Nothing is written into a file that is no JPEG or whose header cannot be read whole.
  if (!index.isJpeg || !index.complete) return plan;

  if (exif && index.hasExif) {
    std::vector<uint8_t> patched;
    if (PatchExifSegment(index.exif, DecodeExifIfd0(index.exif), x, y, patched)) {
      plan.exif = true;
      AddChangedRuns(index.exifOffset, index.exif, patched, plan.edits);
    }
  }
  if (copies) {
    plan.copies = true;
    for (const ResolutionRecord& record : index.resolutionRecords) {
      AddChangedRuns(record.at, record.bytes, PatchedResolutionRecord(record, x, y), plan.edits);
    }
    for (const XmpSegment& xmp : index.xmp) {
      const XmpResolution decoded = DecodeXmpResolution(xmp.segment);
      if (!decoded.readable) continue;  // a packet that cannot be read is left alone
      std::vector<uint8_t> patched;
      if (!PatchXmpSegment(xmp.segment, decoded, x, y, patched)) {
        plan.copies = false;
      } else if (patched.size() == xmp.segment.size()) {
        AddChangedRuns(xmp.offset, xmp.segment, patched, plan.edits);
      } else {
        plan.splices.push_back({xmp.offset, xmp.segment.size(), std::move(patched)});
      }
    }
  }
  if (jfif && index.hasJfif) {
    if (index.jfifUsable) {
      auto patched = index.jfif;
      patched[kJfifUnitsAt] = kUnitsDotsPerInch;
      PutDensity(patched.data() + kJfifXDensityAt, x);
      PutDensity(patched.data() + kJfifYDensityAt, y);
      plan.jfif = true;
      AddChangedRuns(index.jfifOffset, index.jfif, patched, plan.edits);
    }
  } else if (jfif && MayInsertJfif(index)) {
    plan.jfif = true;
    const auto segment = InsertedJfifSegment(x, y);
    plan.splices.push_back({2, 0, {segment.begin(), segment.end()}});
  }
  std::sort(plan.edits.begin(), plan.edits.end(),
            [](const ByteEdit& a, const ByteEdit& b) { return a.at < b.at; });
  std::sort(plan.splices.begin(), plan.splices.end(),
            [](const Splice& a, const Splice& b) { return a.at < b.at; });
  return plan;
}

uint64_t WritePlan::Growth() const {
  uint64_t growth = 0;
  for (const Splice& splice : splices) growth += splice.bytes.size() - splice.length;
  return growth;
}

std::vector<uint8_t> PlannedContent(std::span<const uint8_t> bytes, const WritePlan& plan) {
  std::vector<uint8_t> edited(bytes.begin(), bytes.end());
  OverlayEdits(edited, 0, plan.edits);
  std::vector<uint8_t> content;
  content.reserve(edited.size() + plan.Growth());
  uint64_t at = 0;
  for (const Splice& splice : plan.splices) {
    content.insert(content.end(), edited.begin() + static_cast<std::ptrdiff_t>(at),
                   edited.begin() + static_cast<std::ptrdiff_t>(splice.at));
    content.insert(content.end(), splice.bytes.begin(), splice.bytes.end());
    at = splice.at + splice.length;
  }
  content.insert(content.end(), edited.begin() + static_cast<std::ptrdiff_t>(at), edited.end());
  return content;
}

bool PlanHolds(const WritePlan& plan, const HeaderIndex& written) {
  if (!written.isJpeg || !written.complete) return false;
  if (plan.exif) {
    if (!written.hasExif) return false;
    const ExifIfd0 ifd = DecodeExifIfd0(written.exif);
    const auto holds = [](const ExifRational& r, int32_t value) {
      return r.located && r.numerator == static_cast<uint32_t>(value) && r.denominator == 1;
    };
    if (!ifd.readable || !ifd.hasUnit || ifd.unit != 2 || !holds(ifd.x, plan.x) ||
        !holds(ifd.y, plan.y)) {
      return false;
    }
  }
  if (plan.copies && !ReadCopyResolutions(written).Say(plan.x, plan.y)) return false;
  if (plan.jfif) {
    std::array<uint8_t, kJfifFieldsEnd> wanted = written.jfif;
    wanted[kJfifUnitsAt] = kUnitsDotsPerInch;
    PutDensity(wanted.data() + kJfifXDensityAt, plan.x);
    PutDensity(wanted.data() + kJfifYDensityAt, plan.y);
    if (!written.hasJfif || !written.jfifUsable || wanted != written.jfif) return false;
  }
  return true;
}

void OverlayEdits(std::span<uint8_t> piece, uint64_t pieceAt, const std::vector<ByteEdit>& edits,
                  bool undo) {
  const uint64_t pieceEnd = pieceAt + piece.size();
  for (const ByteEdit& edit : edits) {
    const std::vector<uint8_t>& bytes = undo ? edit.before : edit.after;
    const uint64_t editEnd = edit.at + bytes.size();
    if (editEnd <= pieceAt || edit.at >= pieceEnd) continue;
    const uint64_t from = std::max(edit.at, pieceAt);
    const uint64_t to = std::min(editEnd, pieceEnd);
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(from - edit.at),
              bytes.begin() + static_cast<std::ptrdiff_t>(to - edit.at),
              piece.begin() + static_cast<std::ptrdiff_t>(from - pieceAt));
  }
}

}  // namespace densitor::jpeg
