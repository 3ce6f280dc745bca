// The resolution an XMP packet carries: the properties tiff:XResolution, tiff:YResolution and
// tiff:ResolutionUnit, written as attributes (tiff:XResolution="72/1") or as elements
// (<tiff:XResolution>72/1</tiff:XResolution>), wherever and as often as they stand. Only these
// values are ever changed; a packet in which one of them cannot be read cleanly is left alone.
// Grown values take the packet's padding where it has enough, else the segment grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "jpeg/record_kinds.h"

namespace densitor::jpeg {

// Every APP1 segment whose identifier is "http://ns.adobe.com/xap/1.0/" and a zero byte, whole.
extern const RecordKind kXmpRecord;

enum class XmpProperty { XResolution, YResolution, ResolutionUnit };

// One value of a property, as offsets into the segment (from its 0xFF).
struct XmpValue {
  XmpProperty property = XmpProperty::XResolution;
  std::size_t at = 0;
  std::size_t length = 0;
  std::string text;
};

struct XmpResolution {
  // Every occurrence of the three names was read as an attribute or element with its value, and
  // the packet binds the prefix tiff to its namespace where it uses it.
  bool readable = false;
  std::vector<XmpValue> values;  // in segment order
  // The whitespace right before "<?xpacket end=", kept for growing values in place; length 0 when
  // the packet has no such trailer.
  std::size_t paddingAt = 0;
  std::size_t paddingLength = 0;
};

// Reads the resolution properties of an XMP APP1 segment (from its 0xFF, identifier checked).
XmpResolution DecodeXmpResolution(std::span<const uint8_t> segment);

// Adds what each XResolution and YResolution value says in whole dots per inch (n/d divided and
// truncated, n/0 as n), or -1 for a value that is no such number; a ResolutionUnit other than 2
// (inch) adds -1 to `horizontal`.
void XmpResolutions(const XmpResolution& xmp, std::vector<int32_t>& horizontal,
                    std::vector<int32_t>& vertical);

// The segment with every value that does not say X, Y or the inch replaced by "<X>/1", "<Y>/1"
// or "2". The same size when the padding takes up the difference (then `patched` differs from
// the segment only in the values and the padding), else larger by the difference, its length
// field set anew. False, with `patched` untouched, for a packet that is not readable or would
// grow beyond the largest segment.
bool PatchXmpSegment(std::span<const uint8_t> segment, const XmpResolution& xmp, int32_t x,
                     int32_t y, std::vector<uint8_t>& patched);

}  // namespace densitor::jpeg
