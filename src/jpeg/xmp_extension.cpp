/*
 * Reads and changes the resolution in extended XMP, the packet that continues the main one and is
 * cut into pieces over several APP1 segments. Reading, planning and checking all start from the
 * main packet's reading, because only the name in it tells which pieces belong together;
 * FindExtension joins and parses them. That name is the MD5 digest of the content, so a changed
 * extension gets a new name, which PlanExtension writes into the pieces and returns for the main
 * packet to carry.
 */
#include "jpeg/xmp_extension.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "base/byte_order.h"
#include "jpeg/extended_xmp.h"
#include "jpeg/md5_digest.h"
#include "jpeg/write_plan.h"
#include "jpeg/xmp_record.h"

namespace densitor::jpeg {

namespace {

// The length is given because the identifier ends with a NUL byte, at which a view made from the
// literal alone would stop: 34 characters and the NUL.
constexpr std::string_view kIdentifier{"http://ns.adobe.com/xmp/extension/\0", 35};
// FF E1, length (2), the identifier, the extension's name (32), its full length (4), the piece's
// offset in it (4), then the piece.
constexpr std::size_t kNameAt = 4 + kIdentifier.size();
constexpr std::size_t kNameSize = 32;
constexpr std::size_t kFullLengthAt = kNameAt + kNameSize;
constexpr std::size_t kOffsetAt = kFullLengthAt + 4;
// With the 35 identifier bytes the name is at 39, the full length at 71, the offset at 75 and the
// piece at 79.
constexpr std::size_t kPieceAt = kOffsetAt + 4;
// The length field counts itself but not the two marker bytes, so a segment has at most 65537
// bytes and a piece at most 65458.
constexpr std::size_t kLargestSegment = 2 + 0xFFFF;

// The segments mean nothing without the main packet, so the kind's own functions do nothing and
// never hold a plan back; the work is done by the functions at the end, which are given the main
// packet's reading.
void ReadNothing(const HeaderIndex&, ResolutionReport&) {}
CopyPlan PlanNothing(const HeaderIndex&, int32_t, int32_t, WritePlan&) { return CopyPlan::NoCopy; }
bool NothingToSay(const HeaderIndex&, int32_t, int32_t) { return true; }

std::vector<HeaderSegment> PieceSegments(const HeaderIndex& index) {
  std::vector<HeaderSegment> segments;
  for (const RecordSegment* segment : index.SegmentsOf(kXmpExtensionRecord)) {
    segments.push_back({segment->offset, segment->bytes, segment->chainIndex});
  }
  return segments;
}

// The extension the main packet names, with its reading.
struct Extension {
  bool named = false;  // the main packet names one and a piece of it is there
  bool usable = false;  // its pieces fit together and it reads as XML
  std::string name;
  ExtendedXmp joined;
  XmpPacketReading reading;
};

Extension FindExtension(const HeaderIndex& index, const XmpPacketReading& main) {
  Extension extension;
  // Where the main packet gives several names, the first one counts.
  if (main.extendedXmp.empty()) return extension;
  extension.name = main.extendedXmp.front().text;
  extension.joined = JoinExtendedXmp(PieceSegments(index), extension.name);
  extension.named = extension.joined.pieces > 0;
  // Pieces that are there but do not fit together leave the extension named and not usable, which
  // planning refuses, whereas an extension without pieces is passed over.
  if (!extension.named || !extension.joined.complete) return extension;
  extension.reading = ReadXmpPacket(extension.joined.packet.bytes());
  extension.usable = extension.reading.readable;
  return extension;
}

// The pieces of the extension named `name`, in offset order.
std::vector<const RecordSegment*> PiecesOf(const HeaderIndex& index, const std::string& name) {
  std::vector<const RecordSegment*> pieces;
  for (const RecordSegment* segment : index.SegmentsOf(kXmpExtensionRecord)) {
    // Keeps the reads of the name here and of the offset in the sort below inside the segment.
    if (segment->bytes.size() < kPieceAt) continue;
    const std::string_view named(reinterpret_cast<const char*>(segment->bytes.data()) + kNameAt,
                                 kNameSize);
    if (named == name) pieces.push_back(segment);
  }
  // Segments may stand in the file in another order than their offsets; those with equal offsets
  // keep the order of the index.
  std::stable_sort(pieces.begin(), pieces.end(), [](const RecordSegment* a, const RecordSegment* b) {
    return Get32(a->bytes.data() + kOffsetAt, ByteOrder::BigEndian) <
           Get32(b->bytes.data() + kOffsetAt, ByteOrder::BigEndian);
  });
  return pieces;
}

// Lays `packet` (named `name`) into the pieces' segments: each keeps its size but the last, which
// takes the rest. False when the packet is too short for the pieces before the last or the last
// would outgrow a segment or shrink.
bool PlanPieces(const std::vector<const RecordSegment*>& pieces, const std::string& name,
                std::span<const uint8_t> packet, WritePlan& plan) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const RecordSegment& segment = *pieces[i];
    const bool last = i + 1 == pieces.size();
    // For pieces of 65458 and 1000 bytes and a packet grown from 66458 to 66468, the first keeps
    // 65458 and the last takes 1010.
    const std::size_t size = last ? packet.size() - std::min(from, packet.size())
                                  : segment.bytes.size() - kPieceAt;
    if (from + size > packet.size() || kPieceAt + size > kLargestSegment) return false;
    std::vector<uint8_t> rebuilt(segment.bytes.begin(), segment.bytes.begin() + kPieceAt);
    // The limit checked above makes this at most 65537 - 2 = 65535, which just fits the 16-bit
    // field.
    Put16(rebuilt.data() + 2, ByteOrder::BigEndian, static_cast<uint16_t>(kPieceAt + size - 2));
    std::copy(name.begin(), name.end(), rebuilt.begin() + kNameAt);
    // Every piece repeats the name and the full length, so a change in one piece has to be written
    // into all of them.
    Put32(rebuilt.data() + kFullLengthAt, ByteOrder::BigEndian,
          static_cast<uint32_t>(packet.size()));
    Put32(rebuilt.data() + kOffsetAt, ByteOrder::BigEndian, static_cast<uint32_t>(from));
    rebuilt.insert(rebuilt.end(), packet.begin() + static_cast<std::ptrdiff_t>(from),
                   packet.begin() + static_cast<std::ptrdiff_t>(from + size));
    from += size;
    // A splice may not make the file shorter: PiecesInOrder refuses one that does, and Growth
    // subtracts unsigned sizes.
    if (rebuilt.size() < segment.bytes.size()) return false;
    // A segment of unchanged size is edited in place, run by run; only one that grows becomes a
    // splice, which makes the whole file be written anew.
    if (rebuilt.size() == segment.bytes.size()) {
      AddChangedRuns(segment.offset, segment.bytes, rebuilt, plan.edits);
    } else {
      plan.splices.push_back({segment.offset, segment.bytes.size(), std::move(rebuilt)});
    }
  }
  return from == packet.size();
}

}  // namespace

const RecordKind kXmpExtensionRecord = {
    .marker = 0xE1,
    .identifier = kIdentifier,
    .firstOnly = false,
    .kept = 0,
    .target = &Targets::copies,
    .read = ReadNothing,
    .plan = PlanNothing,
    .says = NothingToSay,
    .holds = NothingToSay,
};

// Adds nothing to either list when the extension is missing, incomplete or unreadable.
void ReadExtension(const HeaderIndex& index, const XmpPacketReading& main,
                   std::vector<int32_t>& horizontal, std::vector<int32_t>& vertical) {
  const Extension extension = FindExtension(index, main);
  if (extension.usable) XmpResolutions(extension.reading, horizontal, vertical);
}

// Use `newName` only after Planned: empty means that the extension keeps its name, otherwise the
// main packet has to be given the new one. It may also be filled when the result is Refused.
CopyPlan PlanExtension(const HeaderIndex& index, const XmpPacketReading& main, int32_t x,
                       int32_t y, WritePlan& plan, std::string& newName) {
  newName.clear();
  const Extension extension = FindExtension(index, main);
  if (!extension.named) return CopyPlan::NoCopy;
  if (!extension.usable) return CopyPlan::Refused;
  const std::span<const uint8_t> packet = extension.joined.packet.bytes();
  std::vector<uint8_t> patched;
  if (!PatchXmpPacket(packet, extension.reading, x, y, patched)) return CopyPlan::Refused;
  // The values are there already: nothing is added to the plan, and the empty `newName` leaves the
  // main packet's reference as it is.
  if (patched.size() == packet.size() && std::equal(patched.begin(), patched.end(), packet.begin()))
    return CopyPlan::Planned;
  // An extension that shrinks keeps its size with blanks behind its root element.
  if (patched.size() < packet.size()) patched.resize(packet.size(), ' ');
  // The patched packet is parsed again, blanks included, before a plan is built on it.
  if (!ReadXmpPacket(patched).readable) return CopyPlan::Refused;
  // The digest has to cover the bytes as they are written, so it is taken after the blanks are
  // added: a packet of 1000 bytes patched to 996 is hashed with its four blanks. The pieces are
  // still looked up under the old name.
  newName = Md5Hex(patched);
  if (!PlanPieces(PiecesOf(index, extension.name), newName, patched, plan)) {
    return CopyPlan::Refused;
  }
  return CopyPlan::Planned;
}

bool ExtensionSays(const HeaderIndex& index, const XmpPacketReading& main, int32_t x, int32_t y) {
  const Extension extension = FindExtension(index, main);
  if (!extension.named) return true;
  // An extension that is there but cannot be read says nothing for certain and counts as a no,
  // while one that is missing has nothing to contradict X and Y.
  return extension.usable && XmpSays(extension.reading, x, y);
}

}  // namespace densitor::jpeg
