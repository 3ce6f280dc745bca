// The XMP packet reader and its patch over any bytes:
// - every value and the padding lie inside the packet; a patchable value's raw text is plain
//   text and reads as the value; the padding is whitespace right in front of the trailer (the
//   processing instruction xpacket);
// - patching succeeds exactly when every value that must change is patchable; the patched packet
//   reads again, with the same fields in the same order, each saying the wanted text;
// - the patch changes nothing but the values and the padding: the bytes between them are the
//   same, in the same order, before and after.

#include "jpeg/fuzz/xmp_xml_fuzz.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "jpeg/xmp_xml.h"
#include "support/fuzz_check.h"

namespace densitor::test {

namespace {

using jpeg::XmpField;
using jpeg::XmpFieldValue;
using jpeg::XmpPacketReading;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view Raw(std::string_view packet, const XmpFieldValue& value) {
  return packet.substr(value.at, value.length);
}

void CheckValues(std::string_view packet, const std::vector<XmpFieldValue>& values) {
  std::size_t end = 0;
  for (const XmpFieldValue& value : values) {
    Require(value.at <= packet.size() && value.length <= packet.size() - value.at);
    Require(value.at >= end);  // in packet order, none inside another
    end = value.at + value.length;
    const std::string_view raw = Raw(packet, value);
    if (!value.patchable) continue;
    Require(raw.find_first_of("<&") == std::string_view::npos);
    if (raw.find_first_of("\t\r\n") == std::string_view::npos) Require(value.text == raw);
  }
}

void CheckReading(std::string_view packet, const XmpPacketReading& reading) {
  if (!reading.readable) {
    Require(reading.resolution.empty() && reading.extendedXmp.empty() && !reading.hasTrailer);
    return;
  }
  CheckValues(packet, reading.resolution);
  CheckValues(packet, reading.extendedXmp);
  for (const XmpFieldValue& value : reading.resolution) {
    Require(value.field != XmpField::HasExtendedXmp);
  }
  for (const XmpFieldValue& value : reading.extendedXmp) {
    Require(value.field == XmpField::HasExtendedXmp);
  }
  if (!reading.hasTrailer) return;
  Require(reading.paddingAt <= packet.size() &&
          reading.paddingLength <= packet.size() - reading.paddingAt);
  for (char c : packet.substr(reading.paddingAt, reading.paddingLength)) Require(IsSpace(c));
  const std::string_view trailer = packet.substr(reading.paddingAt + reading.paddingLength);
  Require(trailer.starts_with("<?xpacket") && trailer.size() > 9 && IsSpace(trailer[9]));
}

std::string Wanted(XmpField field, int32_t x, int32_t y) {
  if (field == XmpField::XResolution) return std::to_string(x) + "/1";
  if (field == XmpField::YResolution) return std::to_string(y) + "/1";
  return "2";
}

// The bytes outside the values and the padding, in order.
std::vector<std::string_view> Fixed(std::string_view packet, const XmpPacketReading& reading) {
  std::vector<std::string_view> fixed;
  std::size_t from = 0;
  for (const XmpFieldValue& value : reading.resolution) {
    fixed.push_back(packet.substr(from, value.at - from));
    from = value.at + value.length;
  }
  if (reading.hasTrailer) {
    fixed.push_back(packet.substr(from, reading.paddingAt - from));
    from = reading.paddingAt + reading.paddingLength;
  }
  fixed.push_back(packet.substr(from));
  return fixed;
}

void CheckPatch(std::span<const uint8_t> bytes, const XmpPacketReading& reading, int32_t x,
                int32_t y) {
  const std::string_view packet(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  bool patchable = reading.readable;
  for (const XmpFieldValue& value : reading.resolution) {
    if (value.text != Wanted(value.field, x, y) && !value.patchable) patchable = false;
  }
  std::vector<uint8_t> patched = {0x55};
  const bool done = jpeg::PatchXmpPacket(bytes, reading, x, y, patched);
  Require(done == patchable);
  if (!done) {
    Require(patched == std::vector<uint8_t>{0x55});
    return;
  }
  const std::string_view after(reinterpret_cast<const char*>(patched.data()), patched.size());
  const XmpPacketReading again = jpeg::ReadXmpPacket(patched);
  Require(again.readable);
  Require(again.resolution.size() == reading.resolution.size());
  for (std::size_t i = 0; i < again.resolution.size(); ++i) {
    Require(again.resolution[i].field == reading.resolution[i].field);
    Require(again.resolution[i].text == Wanted(again.resolution[i].field, x, y));
  }
  Require(again.extendedXmp.size() == reading.extendedXmp.size());
  Require(again.hasTrailer == reading.hasTrailer);
  Require(Fixed(after, again) == Fixed(packet, reading));
}

}  // namespace

void FuzzXmpXml(const uint8_t* data, std::size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const std::string_view packet(reinterpret_cast<const char*>(data), size);
  currentFuzzInput = packet;
  const XmpPacketReading reading = jpeg::ReadXmpPacket(bytes);
  CheckReading(packet, reading);
  CheckPatch(bytes, reading, 300, 300);
  CheckPatch(bytes, reading, 2880, 48);
}

}  // namespace densitor::test
