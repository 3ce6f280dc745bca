// What must hold for any input to the header walk, the record decoders and the write plan: nothing
// read or planned outside the input; a plan that, carried out, reads back as what it wanted; and
// a file written or found in order whose every copy says what its line claims.
// Shared by the libFuzzer target and by the test that replays its corpus.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "jpeg/exif_record.h"
#include "jpeg/extended_xmp.h"
#include "jpeg/md5_digest.h"
#include "jpeg/jpeg_resolution.h"
#include "jpeg/jfif_record.h"
#include "jpeg/jpeg_header.h"
#include "jpeg/resource_block_record.h"
#include "jpeg/write_plan.h"
#include "jpeg/xmp_extension.h"
#include "jpeg/xmp_record.h"

namespace densitor::jpeg {

// The line a run would print for the input, from the check and the plan: what the write fuzzer
// compares every copy of the written file with.
enum class Line { InOrder, Written, Failed };

// What the line claims, compared with every copy the written header holds: a file reported in
// order or written says 300 by 240 dpi in every copy a reader finds (the JFIF segment, the Exif
// resolution where IFD0 has its entries, every resource record and XMP value, extension packets
// included), is in order for a second run, and an extension that changed is named by its digest.
inline std::string WrittenFaults(const HeaderIndex& before, const HeaderIndex& written,
                                 Line line) {
  if (!RecordsSay(written, 300, 240)) return "a second run would not find the file in order";
  ResolutionReport report;
  ReadRecords(written, report);
  if (!report.CopiesSay(300, 240)) return "a further copy does not say what the line claims";
  if (written.FirstOf(kJfifRecord) != nullptr && !report.JfifSays(300, 240)) {
    return "the JFIF segment does not say what the line claims";
  }
  if (const RecordSegment* exif = written.FirstOf(kExifRecord)) {
    const ExifIfd0 ifd = DecodeExifIfd0(exif->bytes);
    if (ifd.readable && ifd.hasUnit && (ifd.x.entry || ifd.y.entry) &&
        (report.exifX != 300 || report.exifY != 240)) {
      return "the Exif resolution does not say what the line claims";
    }
  }
  if (line == Line::InOrder) return {};
  const auto names = [](const HeaderIndex& index) {
    std::vector<std::string> found;
    for (const RecordSegment* segment : index.SegmentsOf(kXmpRecord)) {
      const XmpPacketReading reading = ReadXmpPacket(XmpPacketOf(segment->bytes));
      if (reading.readable && !reading.extendedXmp.empty()) {
        found.push_back(reading.extendedXmp.front().text);
      }
    }
    return found;
  };
  const std::vector<std::string> old = names(before);
  for (const std::string& name : names(written)) {
    if (std::find(old.begin(), old.end(), name) != old.end()) continue;
    std::vector<HeaderSegment> pieces;
    for (const RecordSegment* segment : written.SegmentsOf(kXmpExtensionRecord)) {
      pieces.push_back({segment->offset, segment->bytes, segment->chainIndex});
    }
    const ExtendedXmp extension = JoinExtendedXmp(pieces, name);
    if (!extension.complete || Md5Hex(extension.packet.bytes()) != name) {
      return "a changed extension is not named by its digest";
    }
  }
  return {};
}

// The first property the plan for 300 by 240 dpi breaks, or an empty text: carried out, it reads
// back as what it wanted, and every copy of the written file says what the line claims.
inline std::string PlanFaults(std::span<const uint8_t> input, const HeaderIndex& whole) {
  const WritePlan plan = PlanResolutionWrite(whole, 300, 240, Targets::All());
  const bool inOrder = RecordsSay(whole, 300, 240);
  const Line line = inOrder ? Line::InOrder
                    : plan.SetsAll(Targets::All()) ? Line::Written
                                                   : Line::Failed;
  if (plan.refused && !plan.WritesNothing()) return "a refused plan writes";
  if (line == Line::InOrder) {
    // Nothing is written: the file as it is must say what the line claims.
    const std::string fault = WrittenFaults(whole, whole, line);
    if (!fault.empty()) return fault;
  }
  if (line == Line::Failed) return plan.WritesNothing() ? std::string() : "a failed file is written";
  if (!PiecesInOrder(plan)) return "the plan's pieces cannot be carried out in order";
  for (const ByteEdit& edit : plan.edits) {
    if (edit.at + edit.after.size() > input.size() || edit.before.size() != edit.after.size() ||
        !std::equal(edit.before.begin(), edit.before.end(),
                    input.begin() + static_cast<std::ptrdiff_t>(edit.at))) {
      return "an edit does not match the input";
    }
  }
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
  const HeaderIndex written = WalkHeader(content);
  if (!PlanHolds(plan, written)) return "the written header does not say what the plan wanted";
  return WrittenFaults(whole, written, line);
}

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
  for (const ResolutionResource& record : ResolutionRecords(whole)) {
    std::size_t from = 0;
    for (const FilePiece& piece : record.pieces) {
      if (piece.at + piece.length > input.size() || from + piece.length > record.bytes.size() ||
          !std::equal(record.bytes.begin() + static_cast<std::ptrdiff_t>(from),
                      record.bytes.begin() + static_cast<std::ptrdiff_t>(from + piece.length),
                      input.begin() + static_cast<std::ptrdiff_t>(piece.at))) {
        return "a resolution record is not the input's bytes";
      }
      from += piece.length;
    }
    if (from != kResolutionDataSize) return "a resolution record's pieces are not its size";
  }
  for (const RecordSegment* xmp : whole.SegmentsOf(kXmpRecord)) {
    const std::span<const uint8_t> packet = XmpPacketOf(xmp->bytes);
    for (const XmpFieldValue& value : ReadXmpPacket(packet).resolution) {
      if (value.at + value.length > packet.size()) return "an XMP value beyond its packet";
    }
  }
  return PlanFaults(input, whole);
}

}  // namespace densitor::jpeg
