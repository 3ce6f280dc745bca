// The resolution of a classic TIFF file (either byte order): IFD0's XResolution and YResolution
// (RATIONAL, set to X/1 and Y/1) and ResolutionUnit (SHORT, set to 2; where the entry is missing
// the inch is what it means already), with the copies the file carries: the resource list of tag
// 34377 (its resolution record) and the XMP packet of tag 700, both in place.
//
// IFD0's fields are patched in place when its XResolution and YResolution entries exist and their
// rationals share no byte with anything else (the header, IFD0, another entry's value, the image
// data, another page's directory or the Exif, GPS or sub-image directory, or one of their values:
// a page written after IFD0 often points at IFD0's rationals). Otherwise, and where the XMP
// packet has to grow, a new IFD0 goes to the end of the file: every entry of the old one with the
// resolution entries new, in tag order, the values that move behind it; then the header points at
// it. The old bytes stay as they are, so that a file cut short by a kill still has its old IFD0.
//
// Refused whole (nothing written): an entry's value outside the file, two values of IFD0 that
// overlap, a tag that stands twice, a ResolutionUnit that is no single SHORT, a resource list that
// cannot be walked, a new IFD0 beyond the 4 GiB a classic TIFF can point to, and BigTIFF.

#include <algorithm>
#include <array>

#include "base/byte_order.h"
#include "jpeg/image_copies.h"
#include "jpeg/image_formats.h"

namespace densitor::jpeg {

namespace {

constexpr uint64_t kHeaderSize = 8;
constexpr uint64_t kEntrySize = 12;
constexpr uint64_t kRationalSize = 8;
constexpr uint16_t kClassicMagic = 42;
constexpr uint16_t kTagXResolution = 282;
constexpr uint16_t kTagYResolution = 283;
constexpr uint16_t kTagResolutionUnit = 296;
constexpr uint16_t kTagStripOffsets = 273;
constexpr uint16_t kTagStripByteCounts = 279;
constexpr uint16_t kTagTileOffsets = 324;
constexpr uint16_t kTagTileByteCounts = 325;
constexpr uint16_t kTagXmp = 700;
constexpr uint16_t kTagResources = 34377;
constexpr uint16_t kTagExifDirectory = 34665;
constexpr uint16_t kTagGpsDirectory = 34853;
constexpr uint16_t kTagSubDirectories = 330;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
constexpr uint16_t kTypeRational = 5;
constexpr uint16_t kTypeIfd = 13;
// Values read whole (resource lists, XMP packets, strip tables) up to this size; a larger one is
// refused.
constexpr uint64_t kLongestValue = 64u << 20;

struct Range {
  uint64_t at = 0;
  uint64_t end = 0;
  bool operator==(const Range&) const = default;
  bool Overlaps(const Range& other) const { return at < other.end && other.at < end; }
};

struct Entry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  uint64_t fieldAt = 0;  // file offset of its 4-byte value field
  Range value;           // where its value lies (the field itself when it fits there)
  bool known = false;    // a type whose size is known
};

struct Ifd0 {
  bool sound = false;
  ByteOrder order = ByteOrder::BigEndian;
  Range table;
  std::vector<Entry> entries;
  // The header, IFD0, every value but the two rationals, the image data, and the other
  // directories with their values.
  std::vector<Range> occupied;
  bool othersUnknown = false;  // too many directories to note them all
};

uint64_t TypeSize(uint16_t type) {
  static constexpr uint8_t kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  return type < std::size(kSizes) ? kSizes[type] : 0;
}

bool ReadBytes(const ReadAtFunction& readAt, uint64_t size, Range range,
               std::vector<uint8_t>& bytes) {
  if (range.end > size || range.end < range.at || range.end - range.at > kLongestValue) {
    return false;
  }
  bytes.resize(static_cast<std::size_t>(range.end - range.at));
  std::size_t got = 0;
  readAt(range.at, bytes.data(), bytes.size(), got);
  return got == bytes.size();
}

const Entry* Find(const Ifd0& ifd, uint16_t tag) {
  for (const Entry& entry : ifd.entries) {
    if (entry.tag == tag) return &entry;
  }
  return nullptr;
}

// The values of an entry of SHORT or LONG numbers; false for another type or a value not read.
bool Numbers(const ReadAtFunction& readAt, uint64_t size, const Ifd0& ifd, const Entry& entry,
             std::vector<uint64_t>& numbers) {
  if (entry.type != kTypeShort && entry.type != kTypeLong && entry.type != kTypeIfd) return false;
  std::vector<uint8_t> bytes;
  if (!ReadBytes(readAt, size, entry.value, bytes)) return false;
  const uint64_t step = TypeSize(entry.type);
  numbers.clear();
  for (uint64_t i = 0; i < entry.count; ++i) {
    const uint8_t* p = bytes.data() + i * step;
    numbers.push_back(step == 2 ? Get16(p, ifd.order) : Get32(p, ifd.order));
  }
  return true;
}

// Notes the image data of strips or tiles; false when a piece lies outside the file.
bool NoteImageData(const ReadAtFunction& readAt, uint64_t size, Ifd0& ifd, uint16_t offsetsTag,
                   uint16_t countsTag) {
  const Entry* offsets = Find(ifd, offsetsTag);
  const Entry* counts = Find(ifd, countsTag);
  if (offsets == nullptr && counts == nullptr) return true;
  std::vector<uint64_t> at;
  std::vector<uint64_t> length;
  if (offsets == nullptr || counts == nullptr || !Numbers(readAt, size, ifd, *offsets, at) ||
      !Numbers(readAt, size, ifd, *counts, length) || at.size() != length.size()) {
    return false;
  }
  for (std::size_t i = 0; i < at.size(); ++i) {
    if (at[i] > size || length[i] > size - at[i]) return false;
    if (length[i] > 0) ifd.occupied.push_back(Range{at[i], at[i] + length[i]});
  }
  return true;
}

Entry ReadEntry(const uint8_t* p, uint64_t at, ByteOrder order) {
  Entry entry;
  entry.tag = Get16(p, order);
  entry.type = Get16(p + 2, order);
  entry.count = Get32(p + 4, order);
  entry.fieldAt = at + 8;
  const uint64_t valueSize = TypeSize(entry.type) * entry.count;
  entry.known = TypeSize(entry.type) != 0;
  const uint64_t valueAt = valueSize <= 4 ? entry.fieldAt : Get32(p + 8, order);
  entry.value = Range{valueAt, valueAt + valueSize};
  return entry;
}

// The directories an entry points to (Exif, GPS, sub-images), added to `to`.
void AddPointedDirectories(const ReadAtFunction& readAt, uint64_t size, const Ifd0& ifd,
                           const Entry& entry, std::vector<uint64_t>& to) {
  std::vector<uint64_t> at;
  if ((entry.tag == kTagExifDirectory || entry.tag == kTagGpsDirectory ||
       entry.tag == kTagSubDirectories) &&
      Numbers(readAt, size, ifd, entry, at)) {
    to.insert(to.end(), at.begin(), at.end());
  }
}

// Notes a directory other than IFD0 that starts at `at`: its entry table and the values its
// entries point to, where they lie in the file, so that nothing it holds is written over (a
// second page may share IFD0's rationals). The directory after it and those it points to are
// added to `waiting`.
void NoteDirectoryAt(const ReadAtFunction& readAt, uint64_t size, uint64_t at, Ifd0& ifd,
                     std::vector<uint64_t>& waiting) {
  std::vector<uint8_t> count;
  if (at < kHeaderSize || !ReadBytes(readAt, size, Range{at, at + 2}, count)) return;
  const Range table{at, at + 2 + Get16(count.data(), ifd.order) * kEntrySize + 4};
  ifd.occupied.push_back(table);
  std::vector<uint8_t> bytes;
  if (!ReadBytes(readAt, size, table, bytes)) return;
  for (uint64_t e = 2; e + kEntrySize + 4 <= bytes.size(); e += kEntrySize) {
    const Entry entry = ReadEntry(bytes.data() + e, at + e, ifd.order);
    if (entry.known && entry.value.at != entry.fieldAt && entry.value.at < size) {
      ifd.occupied.push_back(entry.value);
    }
    AddPointedDirectories(readAt, size, ifd, entry, waiting);
  }
  waiting.push_back(Get32(bytes.data() + bytes.size() - 4, ifd.order));
}

// Notes every other directory the file holds: the pages after IFD0 and the directories any of
// them points to, each once. Where there are more than can be looked at, `othersUnknown` is set:
// nothing outside IFD0 is then known to be free.
void NoteOtherDirectories(const ReadAtFunction& readAt, uint64_t size, uint64_t next, Ifd0& ifd) {
  constexpr std::size_t kMostDirectories = 4096;
  std::vector<uint64_t> waiting = {next};
  for (const Entry& entry : ifd.entries) AddPointedDirectories(readAt, size, ifd, entry, waiting);
  std::vector<uint64_t> seen = {ifd.table.at};
  while (!waiting.empty()) {
    const uint64_t at = waiting.back();
    waiting.pop_back();
    if (at == 0 || std::find(seen.begin(), seen.end(), at) != seen.end()) continue;
    if (seen.size() > kMostDirectories) {
      ifd.othersUnknown = true;
      return;
    }
    seen.push_back(at);
    NoteDirectoryAt(readAt, size, at, ifd, waiting);
  }
}

// Whether the values of IFD0 lie inside the file and apart from each other (a value two entries
// share counts once) and from the header and the table, and no tag stands twice (which of the
// two a reader takes is not known).
bool ValuesApart(const Ifd0& ifd, uint64_t size) {
  std::vector<uint16_t> tags;
  for (const Entry& entry : ifd.entries) tags.push_back(entry.tag);
  std::sort(tags.begin(), tags.end());
  if (std::adjacent_find(tags.begin(), tags.end()) != tags.end()) return false;
  std::vector<Range> ranges = {Range{0, kHeaderSize}, ifd.table};
  for (const Entry& entry : ifd.entries) {
    if (!entry.known || entry.value.at == entry.fieldAt) continue;
    if (entry.value.end > size) return false;
    ranges.push_back(entry.value);
  }
  std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) {
    return a.at < b.at || (a.at == b.at && a.end < b.end);
  });
  ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    if (ranges[i - 1].Overlaps(ranges[i])) return false;
  }
  return true;
}

Ifd0 ReadIfd0(const ReadAtFunction& readAt, uint64_t size) {
  Ifd0 ifd;
  std::vector<uint8_t> head;
  if (!ReadBytes(readAt, size, Range{0, kHeaderSize}, head)) return ifd;
  if (head[0] == 'I' && head[1] == 'I') {
    ifd.order = ByteOrder::LittleEndian;
  } else if (head[0] != 'M' || head[1] != 'M') {
    return ifd;
  }
  if (Get16(head.data() + 2, ifd.order) != kClassicMagic) return ifd;  // BigTIFF among others
  const uint64_t at = Get32(head.data() + 4, ifd.order);
  std::vector<uint8_t> count;
  if (at < kHeaderSize || !ReadBytes(readAt, size, Range{at, at + 2}, count)) return ifd;
  ifd.table = Range{at, at + 2 + Get16(count.data(), ifd.order) * kEntrySize + 4};
  std::vector<uint8_t> table;
  if (!ReadBytes(readAt, size, ifd.table, table)) return ifd;
  for (uint64_t e = 2; e + kEntrySize + 4 <= table.size(); e += kEntrySize) {
    ifd.entries.push_back(ReadEntry(table.data() + e, at + e, ifd.order));
  }
  if (!ValuesApart(ifd, size)) return ifd;
  ifd.occupied = {Range{0, kHeaderSize}, ifd.table};
  for (const Entry& entry : ifd.entries) {
    const bool rational = entry.tag == kTagXResolution || entry.tag == kTagYResolution;
    if (entry.known && !rational && entry.value.at != entry.fieldAt) {
      ifd.occupied.push_back(entry.value);
    }
  }
  if (!NoteImageData(readAt, size, ifd, kTagStripOffsets, kTagStripByteCounts) ||
      !NoteImageData(readAt, size, ifd, kTagTileOffsets, kTagTileByteCounts)) {
    return ifd;
  }
  NoteOtherDirectories(readAt, size, Get32(table.data() + table.size() - 4, ifd.order), ifd);
  ifd.sound = true;
  return ifd;
}

struct TiffPlanning {
  int32_t x = 0;
  int32_t y = 0;
  bool says = true;
  bool refused = false;
  // IFD0's fields cannot all be written in place: a new IFD0 goes to the end of the file.
  bool newIfd = false;
  std::vector<ByteEdit> fieldEdits;  // IFD0's fields in place, where that serves
  std::vector<uint8_t> grownXmp;      // the XMP packet that has to move, when it grows
  WritePlan plan;
};

// A rational that may be written in place: an entry of type RATIONAL, its value clear of
// everything else.
const Entry* WritableRational(const Ifd0& ifd, uint16_t tag) {
  const Entry* entry = Find(ifd, tag);
  if (entry == nullptr || entry->type != kTypeRational || entry->count == 0 ||
      ifd.othersUnknown) {
    return nullptr;
  }
  const Range rational{entry->value.at, entry->value.at + kRationalSize};
  for (const Range& other : ifd.occupied) {
    if (other.Overlaps(rational)) return nullptr;
  }
  return entry;
}

// Whether the rational of `tag` reads as `value` (n/d truncated, n/0 as n); false without one.
// `now` receives its 8 bytes.
bool RationalSays(const ReadAtFunction& readAt, uint64_t size, const Ifd0& ifd, uint16_t tag,
                  int32_t value, std::vector<uint8_t>& now) {
  const Entry* entry = Find(ifd, tag);
  now.clear();
  if (entry == nullptr || entry->type != kTypeRational || entry->count == 0 ||
      !ReadBytes(readAt, size, Range{entry->value.at, entry->value.at + kRationalSize}, now)) {
    return false;
  }
  const uint32_t numerator = Get32(now.data(), ifd.order);
  const uint32_t denominator = Get32(now.data() + 4, ifd.order);
  return (denominator == 0 ? numerator : numerator / denominator) == static_cast<uint32_t>(value);
}

std::vector<uint8_t> RationalBytes(ByteOrder order, int32_t value) {
  std::vector<uint8_t> bytes(kRationalSize);
  Put32(bytes.data(), order, static_cast<uint32_t>(value));
  Put32(bytes.data() + 4, order, 1);
  return bytes;
}

void PlanFields(const ReadAtFunction& readAt, uint64_t size, const Ifd0& ifd, TiffPlanning& p) {
  std::vector<uint8_t> xNow;
  std::vector<uint8_t> yNow;
  const bool xSays = RationalSays(readAt, size, ifd, kTagXResolution, p.x, xNow);
  const bool ySays = RationalSays(readAt, size, ifd, kTagYResolution, p.y, yNow);
  if (!xSays || !ySays) p.says = false;
  const Entry* unit = Find(ifd, kTagResolutionUnit);
  std::vector<uint8_t> unitNow;
  if (unit != nullptr && (unit->type != kTypeShort || unit->count != 1 ||
                          !ReadBytes(readAt, size, Range{unit->fieldAt, unit->fieldAt + 2},
                                     unitNow))) {
    p.refused = true;  // a unit of a form no reader expects
    return;
  }
  std::vector<uint8_t> inch(2);
  Put16(inch.data(), ifd.order, 2);
  if (unit != nullptr && unitNow != inch) p.says = false;  // a missing entry means the inch

  const Entry* x = WritableRational(ifd, kTagXResolution);
  const Entry* y = WritableRational(ifd, kTagYResolution);
  const bool shared = x != nullptr && y != nullptr && x->value.at == y->value.at;
  if (x == nullptr || y == nullptr || (shared && p.x != p.y) ||
      (!shared && Range{x->value.at, x->value.at + kRationalSize}.Overlaps(
                      Range{y->value.at, y->value.at + kRationalSize}))) {
    p.newIfd = true;
    return;
  }
  if (xNow.size() != kRationalSize || yNow.size() != kRationalSize) {
    p.refused = true;  // a read failed
    return;
  }
  AddChangedRuns(x->value.at, xNow, RationalBytes(ifd.order, p.x), p.fieldEdits);
  if (!shared) AddChangedRuns(y->value.at, yNow, RationalBytes(ifd.order, p.y), p.fieldEdits);
  if (unit != nullptr) AddChangedRuns(unit->fieldAt, unitNow, inch, p.fieldEdits);
}

void PlanCopies(const ReadAtFunction& readAt, uint64_t size, const Ifd0& ifd, TiffPlanning& p) {
  for (const uint16_t tag : {kTagResources, kTagXmp}) {
    const Entry* entry = Find(ifd, tag);
    if (entry == nullptr || !entry->known || entry->value.at == entry->fieldAt) continue;
    std::vector<uint8_t> bytes;
    if (!ReadBytes(readAt, size, entry->value, bytes)) {
      p.refused = true;
      return;
    }
    bool says = true;
    const CopyPlan planned =
        tag == kTagXmp
            ? PlanXmpCopy(bytes, entry->value.at, p.x, p.y, p.plan.edits, p.grownXmp, says)
            : PlanResourceListCopy(bytes, entry->value.at, p.x, p.y, p.plan.edits, says);
    if (planned == CopyPlan::Refused) p.refused = true;
    // A packet that changes its size moves behind a new IFD0 (of bytes as its entry counts them).
    if (!p.grownXmp.empty()) p.newIfd = true;
    if (!p.grownXmp.empty() && TypeSize(entry->type) != 1) p.refused = true;
    if (!says) p.says = false;
  }
}

void PutEntry(uint8_t* at, ByteOrder order, uint16_t tag, uint16_t type, uint32_t count,
              uint32_t value) {
  Put16(at, order, tag);
  Put16(at + 2, order, type);
  Put32(at + 4, order, count);
  Put32(at + 8, order, value);
}

// A new IFD0 at the end of the file (on a word boundary): every entry of the old one, the
// resolution entries new, in tag order, followed by the values that move (the two rationals and
// a grown XMP packet); the old IFD0's next-IFD offset is kept, so are the values of the other
// entries, where they are. The header then points at it: the old bytes stay as they were.
bool PlanNewIfd(const ReadAtFunction& readAt, uint64_t size, const Ifd0& ifd, TiffPlanning& p) {
  std::vector<uint8_t> table;
  if (!ReadBytes(readAt, size, ifd.table, table)) return false;
  const bool xmpMoves = !p.grownXmp.empty();
  std::vector<std::array<uint8_t, kEntrySize>> entries;
  for (std::size_t i = 0; i < ifd.entries.size(); ++i) {
    const uint16_t tag = ifd.entries[i].tag;
    if (tag == kTagXResolution || tag == kTagYResolution || tag == kTagResolutionUnit ||
        (xmpMoves && tag == kTagXmp)) {
      continue;
    }
    std::array<uint8_t, kEntrySize>& raw = entries.emplace_back();
    std::copy_n(table.begin() + static_cast<std::ptrdiff_t>(2 + i * kEntrySize), kEntrySize,
                raw.begin());
  }
  const uint64_t at = size + size % 2;
  const uint64_t count = entries.size() + 3 + (xmpMoves ? 1 : 0);
  const uint64_t valuesAt = at + 2 + count * kEntrySize + 4;
  if (count > 0xFFFF || valuesAt + 2 * kRationalSize + p.grownXmp.size() > 0xFFFFFFFFu) {
    return false;  // beyond what a classic TIFF can point to
  }
  const auto put = [&](uint16_t tag, uint16_t type, uint32_t n, uint32_t value) {
    std::array<uint8_t, kEntrySize>& raw = entries.emplace_back();
    PutEntry(raw.data(), ifd.order, tag, type, n, value);
  };
  put(kTagXResolution, kTypeRational, 1, static_cast<uint32_t>(valuesAt));
  put(kTagYResolution, kTypeRational, 1, static_cast<uint32_t>(valuesAt + kRationalSize));
  put(kTagResolutionUnit, kTypeShort, 1, 0);
  Put16(entries.back().data() + 8, ifd.order, 2);
  if (xmpMoves) {
    put(kTagXmp, Find(ifd, kTagXmp)->type, static_cast<uint32_t>(p.grownXmp.size()),
        static_cast<uint32_t>(valuesAt + 2 * kRationalSize));
  }
  const auto tagOf = [&ifd](const auto& raw) { return Get16(raw.data(), ifd.order); };
  std::sort(entries.begin(), entries.end(),
            [&tagOf](const auto& a, const auto& b) { return tagOf(a) < tagOf(b); });
  std::vector<uint8_t> bytes(at - size + 2, 0);
  Put16(bytes.data() + bytes.size() - 2, ifd.order, static_cast<uint16_t>(count));
  for (const auto& raw : entries) bytes.insert(bytes.end(), raw.begin(), raw.end());
  bytes.insert(bytes.end(), table.end() - 4, table.end());  // the next IFD, as it was
  for (const int32_t value : {p.x, p.y}) {
    const std::vector<uint8_t> rational = RationalBytes(ifd.order, value);
    bytes.insert(bytes.end(), rational.begin(), rational.end());
  }
  bytes.insert(bytes.end(), p.grownXmp.begin(), p.grownXmp.end());
  p.plan.splices.push_back(Splice{size, 0, std::move(bytes)});
  std::array<uint8_t, 4> oldOffset{};
  std::array<uint8_t, 4> newOffset{};
  Put32(oldOffset.data(), ifd.order, static_cast<uint32_t>(ifd.table.at));
  Put32(newOffset.data(), ifd.order, static_cast<uint32_t>(at));
  AddChangedRuns(4, oldOffset, newOffset, p.plan.edits);
  return true;
}

}  // namespace

FormatPlan PlanTiffResolution(const ReadAtFunction& readAt, uint64_t size, int32_t x, int32_t y) {
  FormatPlan result;
  const Ifd0 ifd = ReadIfd0(readAt, size);
  if (!ifd.sound) return result;
  TiffPlanning p;
  p.x = x;
  p.y = y;
  PlanFields(readAt, size, ifd, p);
  if (!p.refused) PlanCopies(readAt, size, ifd, p);
  if (p.refused) return result;
  if (p.says) {
    result.state = ResolutionState::InOrder;
    return result;
  }
  if (!p.newIfd) {
    p.plan.edits.insert(p.plan.edits.end(), p.fieldEdits.begin(), p.fieldEdits.end());
  } else if (!PlanNewIfd(readAt, size, ifd, p)) {
    return result;
  }
  result.state = ResolutionState::ToWrite;
  result.plan = std::move(p.plan);
  result.plan.x = x;
  result.plan.y = y;
  std::sort(result.plan.edits.begin(), result.plan.edits.end(),
            [](const ByteEdit& a, const ByteEdit& b) { return a.at < b.at; });
  result.plan.holds = [x, y](const ReadAtFunction& back, uint64_t backSize) {
    return PlanTiffResolution(back, backSize, x, y).state == ResolutionState::InOrder;
  };
  return result;
}

}  // namespace densitor::jpeg
