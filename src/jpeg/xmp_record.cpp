/*
 * Reads, plans and checks the resolution values of main XMP packets, reached through the function
 * table kXmpRecord. Read, Plan and Says each go over the segments of this kind, parse the packet
 * with ReadXmpPacket and then take in the extension it names. Reading adds to the report, while
 * planning only adds edits and splices to a WritePlan. In planning the extension comes first,
 * because its new identifier must be known before the main packet's note and segment are rebuilt.
 */
#include "jpeg/xmp_record.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "jpeg/jpeg_header.h"
#include "jpeg/jpeg_resolution.h"
#include "jpeg/write_plan.h"
#include "jpeg/xmp_extension.h"

namespace densitor::jpeg {

namespace {

// The length is given because the literal holds a zero byte, at which a view made from the pointer
// alone would stop: 28 characters and the zero make 29.
constexpr std::string_view kIdentifier("http://ns.adobe.com/xap/1.0/\0", 29);
// FF E1, length (2), the identifier, then the packet.
constexpr std::size_t kPacketAt = 4 + kIdentifier.size();
// The two marker bytes are not counted by the 16-bit length field, hence the 2 on top of its
// largest value.
constexpr std::size_t kLargestSegment = 2 + 0xFFFF;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// A decimal number of at most 9 digits, or -1.
int64_t Digits(std::string_view text) {
  // Nine digits stay below 2^31, so the casts to int32_t in Resolution lose nothing. Empty text is
  // no number, which rules out "/1" and "72/".
  if (text.empty() || text.size() > 9) return -1;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// A resolution value "n/d" or "n" in whole units (n/d truncated, n/0 as n), or -1.
int32_t Resolution(std::string_view text) {
  text = Trimmed(text);
  const std::size_t slash = text.find('/');
  // Without a slash the whole text is the numerator, as substr stops at the end. "720000/10000"
  // gives 72 and "300/0" gives 300; "72.5", "72 /1" and "1/2/3" give -1.
  const int64_t numerator = Digits(text.substr(0, slash));
  if (numerator < 0) return -1;
  if (slash == std::string_view::npos) return static_cast<int32_t>(numerator);
  const int64_t denominator = Digits(text.substr(slash + 1));
  if (denominator < 0) return -1;
  return static_cast<int32_t>(denominator == 0 ? numerator : numerator / denominator);
}

// Compares numbers, not spelling: "72" says 72 here, although PatchXmpPacket would still rewrite
// it as "72/1".
bool ValueSays(const XmpFieldValue& value, int32_t x, int32_t y) {
  switch (value.field) {
    case XmpField::XResolution:
      return Resolution(value.text) == x;
    case XmpField::YResolution:
      return Resolution(value.text) == y;
    case XmpField::ResolutionUnit:
      return Trimmed(value.text) == "2";
    case XmpField::HasExtendedXmp:
      break;
  }
  return true;
}

void Read(const HeaderIndex& index, ResolutionReport& report) {
  for (const RecordSegment* segment : index.SegmentsOf(kXmpRecord)) {
    const XmpPacketReading reading = ReadXmpPacket(XmpPacketOf(segment->bytes));
    if (!reading.readable) continue;
    XmpResolutions(reading, report.copiesX, report.copiesY);
    ReadExtension(index, reading, report.copiesX, report.copiesY);
  }
}

// The main packet with its values set and, where its extension changed, the extension's new
// identifier in its note; false when a value cannot be set.
bool PatchMainPacket(std::span<const uint8_t> packet, const XmpPacketReading& reading, int32_t x,
                     int32_t y, const std::string& extensionName, std::vector<uint8_t>& patched) {
  if (!PatchXmpPacket(packet, reading, x, y, patched)) return false;
  if (extensionName.empty()) return true;
  // The note is looked up again because replaced values may have moved it: where "72/1" before it
  // became "300/1", it lies one byte further on and the places in `reading` no longer hold.
  const XmpPacketReading again = ReadXmpPacket(patched);
  if (!again.readable || again.extendedXmp.size() != 1) return false;
  const XmpFieldValue& note = again.extendedXmp.front();
  // The identifier is copied over the old one in place, so both must have the same length;
  // otherwise the bytes behind the note would be overwritten or part of the old name would remain.
  if (!note.patchable || note.length != extensionName.size()) return false;
  std::copy(extensionName.begin(), extensionName.end(),
            patched.begin() + static_cast<std::ptrdiff_t>(note.at));
  return true;
}

// Plans one main packet with its extension. A packet that cannot be read is left alone, unless
// bytes were skipped right behind its segment: then its length disagrees with its content.
CopyPlan PlanSegment(const HeaderIndex& index, const RecordSegment& segment, int32_t x, int32_t y,
                     WritePlan& plan) {
  const std::span<const uint8_t> packet = XmpPacketOf(segment.bytes);
  const XmpPacketReading reading = ReadXmpPacket(packet);
  if (!reading.readable) {
    return index.SkippedBehind(segment) ? CopyPlan::Refused : CopyPlan::NoCopy;
  }
  std::string extensionName;
  const CopyPlan extension = PlanExtension(index, reading, x, y, plan, extensionName);
  if (extension == CopyPlan::Refused) return CopyPlan::Refused;
  // A packet without resolution values of its own still goes on when its extension is planned,
  // since its note may need the new identifier.
  if (reading.resolution.empty() && extension == CopyPlan::NoCopy) return CopyPlan::NoCopy;
  std::vector<uint8_t> patchedPacket;
  std::vector<uint8_t> patched;
  if (!PatchMainPacket(packet, reading, x, y, extensionName, patchedPacket) ||
      !XmpSegmentWith(segment.bytes, patchedPacket, patched)) {
    return CopyPlan::Refused;
  }
  // A segment that shrinks would leave a gap that no write fills: only a packet whose padding
  // takes up the difference, or that grows, can be set.
  if (patched.size() < segment.bytes.size()) return CopyPlan::Refused;
  // At equal size the changes are made in place. A longer segment replaces the old one whole, so
  // the splice carries the old offset and old size with the new bytes.
  if (patched.size() == segment.bytes.size()) {
    AddChangedRuns(segment.offset, segment.bytes, patched, plan.edits);
  } else {
    plan.splices.push_back({segment.offset, segment.bytes.size(), std::move(patched)});
  }
  return CopyPlan::Planned;
}

// One planned packet is enough for Planned. On Refused, `plan` may already hold edits of earlier
// segments, so its content is then incomplete.
CopyPlan Plan(const HeaderIndex& index, int32_t x, int32_t y, WritePlan& plan) {
  CopyPlan result = CopyPlan::NoCopy;
  for (const RecordSegment* segment : index.SegmentsOf(kXmpRecord)) {
    const CopyPlan planned = PlanSegment(index, *segment, x, y, plan);
    if (planned == CopyPlan::Refused) return CopyPlan::Refused;
    if (planned == CopyPlan::Planned) result = CopyPlan::Planned;
  }
  return result;
}

// Mirrors PlanSegment: an unreadable packet that planning leaves alone does not fail the check,
// and one that planning refuses does. With no XMP segment at all the result is true.
bool Says(const HeaderIndex& index, int32_t x, int32_t y) {
  for (const RecordSegment* segment : index.SegmentsOf(kXmpRecord)) {
    const XmpPacketReading reading = ReadXmpPacket(XmpPacketOf(segment->bytes));
    if (!reading.readable) {
      if (index.SkippedBehind(*segment)) return false;
      continue;
    }
    if (!XmpSays(reading, x, y) || !ExtensionSays(index, reading, x, y)) return false;
  }
  return true;
}

}  // namespace

const RecordKind kXmpRecord = {
    .marker = 0xE1,
    .identifier = kIdentifier,
    .firstOnly = false,
    .kept = 0,
    .target = &Targets::copies,
    .read = Read,
    .plan = Plan,
    .says = Says,
    .holds = Says,
};

// The result is a view into `segment` and is valid only as long as those bytes are.
std::span<const uint8_t> XmpPacketOf(std::span<const uint8_t> segment) {
  if (segment.size() < kPacketAt) return {};
  return segment.subspan(kPacketAt);
}

// Values are added in packet order. X and Y of "300/1" with a unit of "3" behind them give 300 and
// -1 in `horizontal`, and 300 in `vertical`.
void XmpResolutions(const XmpPacketReading& reading, std::vector<int32_t>& horizontal,
                    std::vector<int32_t>& vertical) {
  for (const XmpFieldValue& value : reading.resolution) {
    if (value.field == XmpField::ResolutionUnit) {
      if (Trimmed(value.text) != "2") horizontal.push_back(-1);
    } else {
      (value.field == XmpField::XResolution ? horizontal : vertical)
          .push_back(Resolution(value.text));
    }
  }
}

// True for a packet without resolution values.
bool XmpSays(const XmpPacketReading& reading, int32_t x, int32_t y) {
  return std::all_of(reading.resolution.begin(), reading.resolution.end(),
                     [x, y](const XmpFieldValue& value) { return ValueSays(value, x, y); });
}

bool XmpSegmentWith(std::span<const uint8_t> segment, std::span<const uint8_t> packet,
                    std::vector<uint8_t>& out) {
  // Checked before `out` is touched. The first test also guarantees that the header copied next is
  // there in full.
  if (segment.size() < kPacketAt || kPacketAt + packet.size() > kLargestSegment) return false;
  out.assign(segment.begin(), segment.begin() + kPacketAt);
  out.insert(out.end(), packet.begin(), packet.end());
  // The length field counts itself and what follows, but not the marker, and is stored high byte
  // first. A packet of 1000 bytes makes a segment of 1033, so the field holds 1031, written as 04
  // 07.
  const std::size_t length = out.size() - 2;
  out[2] = static_cast<uint8_t>(length >> 8);
  out[3] = static_cast<uint8_t>(length & 0xFF);
  return true;
}

}  // namespace densitor::jpeg
