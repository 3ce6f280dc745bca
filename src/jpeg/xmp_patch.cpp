// Setting the resolution values of an XMP packet read by ReadXmpPacket (declared in xmp_xml.h).

#include <cstdint>
#include <string>
#include <utility>

#include "jpeg/xmp_xml.h"

namespace densitor::jpeg {

namespace {

// Gives the exact text PatchXmpPacket compares with and writes: x = 300 makes "300/1".
// HasExtendedXmp has no text here; its values are kept in extendedXmp, which PatchXmpPacket does
// not go through.
std::string Wanted(XmpField field, int32_t x, int32_t y) {
  switch (field) {
    case XmpField::XResolution:
      return std::to_string(x) + "/1";
    case XmpField::YResolution:
      return std::to_string(y) + "/1";
    case XmpField::ResolutionUnit:
      return "2";
    case XmpField::HasExtendedXmp:
      break;
  }
  return {};
}

// The padding with `growth` blanks fewer (its last ones) or, for a negative growth, that many
// more at its end; false when it has too few blanks to give.
bool Repadded(std::string_view padding, int64_t growth, std::string& out) {
  out.assign(padding);
  if (growth < 0) {
    out.append(static_cast<std::size_t>(-growth), ' ');
    return true;
  }
  std::string kept;
  kept.reserve(padding.size());
  // Walks backwards so that the blanks nearest the trailer go first. Line breaks and tabs are kept
  // and do not count: with growth 2, a line break, three blanks and a line break keep one blank
  // between the breaks. `kept` is filled in reverse and turned round at the end.
  for (std::size_t i = padding.size(); i-- > 0;) {
    if (growth > 0 && padding[i] == ' ') {
      --growth;
    } else {
      kept.push_back(padding[i]);
    }
  }
  if (growth > 0) return false;
  out.assign(kept.rbegin(), kept.rend());
  return true;
}

}  // namespace

bool PatchXmpPacket(std::span<const uint8_t> packet, const XmpPacketReading& reading, int32_t x,
                    int32_t y, std::vector<uint8_t>& patched) {
  if (!reading.readable) return false;
  std::vector<uint8_t> out;
  out.reserve(packet.size() + 32);
  // Bytes of the packet before this place are already dealt with in `out`. ReadXmpPacket sorts the
  // values by place, so one forward pass is enough.
  std::size_t copiedTo = 0;
  int64_t growth = 0;
  for (const XmpFieldValue& value : reading.resolution) {
    const std::string wanted = Wanted(value.field, x, y);
    if (value.text == wanted) continue;
    // A value starting before `copiedTo` would overlap one already replaced. Leaving here keeps
    // `patched` untouched, since the work so far is only in `out`.
    if (!value.patchable || value.at < copiedTo || value.at + value.length > packet.size()) {
      return false;
    }
    out.insert(out.end(), packet.begin() + static_cast<std::ptrdiff_t>(copiedTo),
               packet.begin() + static_cast<std::ptrdiff_t>(value.at));
    out.insert(out.end(), wanted.begin(), wanted.end());
    copiedTo = value.at + value.length;
    // "72/1" replaced by "300/1" adds 1, the reverse takes 1 away.
    growth += static_cast<int64_t>(wanted.size()) - static_cast<int64_t>(value.length);
  }
  const std::size_t paddingEnd = reading.paddingAt + reading.paddingLength;
  std::string padding;
  if (growth != 0 && reading.hasTrailer && copiedTo <= reading.paddingAt &&
      paddingEnd <= packet.size()) {
    const std::string_view old(reinterpret_cast<const char*>(packet.data()) + reading.paddingAt,
                               reading.paddingLength);
    // When the padding has too few blanks it is copied unchanged with the rest below, and the
    // packet grows.
    if (Repadded(old, growth, padding)) {
      out.insert(out.end(), packet.begin() + static_cast<std::ptrdiff_t>(copiedTo),
                 packet.begin() + static_cast<std::ptrdiff_t>(reading.paddingAt));
      out.insert(out.end(), padding.begin(), padding.end());
      copiedTo = paddingEnd;
    }
  }
  out.insert(out.end(), packet.begin() + static_cast<std::ptrdiff_t>(copiedTo), packet.end());
  patched = std::move(out);
  return true;
}

}  // namespace densitor::jpeg
