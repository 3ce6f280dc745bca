#include "jpeg/xmp_record.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "jpeg/jpeg_header.h"
#include "jpeg/jpeg_resolution.h"
#include "jpeg/write_plan.h"

namespace densitor::jpeg {

namespace {

constexpr std::string_view kIdentifier("http://ns.adobe.com/xap/1.0/\0", 29);
// FF E1, length (2), the identifier, then the packet.
constexpr std::size_t kPacketAt = 4 + kIdentifier.size();
constexpr std::size_t kLargestSegment = 2 + 0xFFFF;

struct Name {
  XmpProperty property;
  std::string_view text;
};
constexpr Name kNames[] = {{XmpProperty::XResolution, "tiff:XResolution"},
                           {XmpProperty::YResolution, "tiff:YResolution"},
                           {XmpProperty::ResolutionUnit, "tiff:ResolutionUnit"}};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
         c == '_' || c == '-' || c == '.';
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// A decimal number of at most 9 digits, or -1.
int64_t Digits(std::string_view text) {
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
  const int64_t numerator = Digits(text.substr(0, slash));
  if (numerator < 0) return -1;
  if (slash == std::string_view::npos) return static_cast<int32_t>(numerator);
  const int64_t denominator = Digits(text.substr(slash + 1));
  if (denominator < 0) return -1;
  return static_cast<int32_t>(denominator == 0 ? numerator : numerator / denominator);
}

bool Says(const XmpValue& value, int32_t x, int32_t y) {
  switch (value.property) {
    case XmpProperty::XResolution:
      return Resolution(value.text) == x;
    case XmpProperty::YResolution:
      return Resolution(value.text) == y;
    case XmpProperty::ResolutionUnit:
      return Trimmed(value.text) == "2";
  }
  return false;
}

std::string Wanted(XmpProperty property, int32_t x, int32_t y) {
  switch (property) {
    case XmpProperty::XResolution:
      return std::to_string(x) + "/1";
    case XmpProperty::YResolution:
      return std::to_string(y) + "/1";
    case XmpProperty::ResolutionUnit:
      return "2";
  }
  return {};
}

// Reads the value of the name at `at` into `value`: 1 when read, 0 when the text there is no
// occurrence of the property (a closing tag, part of a longer name), -1 when it cannot be read.
int ReadValue(std::string_view text, std::size_t at, std::string_view name, XmpValue& value) {
  const std::size_t end = at + name.size();
  if (end < text.size() && IsNameChar(text[end])) return 0;
  const char before = text[at - 1];
  std::size_t valueAt = 0;
  std::size_t valueEnd = 0;
  if (before == '/' && text[at - 2] == '<') return 0;  // the closing tag of an element
  if (before == '<') {
    // <name>value</name>
    if (end >= text.size() || text[end] != '>') return -1;
    valueAt = end + 1;
    valueEnd = text.find('<', valueAt);
    if (valueEnd == std::string_view::npos) return -1;
    const std::string closing = "</" + std::string(name) + ">";
    if (text.compare(valueEnd, closing.size(), closing) != 0) return -1;
  } else if (IsSpace(before)) {
    // name="value" or name='value'
    std::size_t i = end;
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i >= text.size() || text[i] != '=') return -1;
    ++i;
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return -1;
    valueAt = i + 1;
    valueEnd = text.find(text[i], valueAt);
    if (valueEnd == std::string_view::npos) return -1;
  } else if (IsNameChar(before)) {
    return 0;  // part of a longer name
  } else {
    return -1;
  }
  const std::string_view found = text.substr(valueAt, valueEnd - valueAt);
  if (found.find_first_of("<>&") != std::string_view::npos) return -1;
  value.at = valueAt;
  value.length = found.size();
  value.text = std::string(found);
  return 1;
}

}  // namespace

XmpResolution DecodeXmpResolution(std::span<const uint8_t> segment) {
  XmpResolution xmp;
  if (segment.size() < kPacketAt) return xmp;
  const std::string_view text(reinterpret_cast<const char*>(segment.data()), segment.size());
  for (const Name& name : kNames) {
    for (std::size_t at = text.find(name.text, kPacketAt); at != std::string_view::npos;
         at = text.find(name.text, at + name.text.size())) {
      XmpValue value;
      value.property = name.property;
      const int read = ReadValue(text, at, name.text, value);
      if (read < 0) return XmpResolution{};
      if (read > 0) xmp.values.push_back(value);
    }
  }
  if (!xmp.values.empty() &&
      text.find("xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"") == std::string_view::npos &&
      text.find("xmlns:tiff='http://ns.adobe.com/tiff/1.0/'") == std::string_view::npos) {
    return XmpResolution{};
  }
  std::sort(xmp.values.begin(), xmp.values.end(),
            [](const XmpValue& a, const XmpValue& b) { return a.at < b.at; });
  const std::size_t trailer = text.rfind("<?xpacket end=");
  if (trailer != std::string_view::npos && trailer >= kPacketAt) {
    std::size_t begin = trailer;
    while (begin > kPacketAt && IsSpace(text[begin - 1])) --begin;
    xmp.paddingAt = begin;
    xmp.paddingLength = trailer - begin;
  }
  xmp.readable = true;
  return xmp;
}

void XmpResolutions(const XmpResolution& xmp, std::vector<int32_t>& horizontal,
                    std::vector<int32_t>& vertical) {
  for (const XmpValue& value : xmp.values) {
    if (value.property == XmpProperty::ResolutionUnit) {
      if (Trimmed(value.text) != "2") horizontal.push_back(-1);
    } else {
      (value.property == XmpProperty::XResolution ? horizontal : vertical)
          .push_back(Resolution(value.text));
    }
  }
}

bool PatchXmpSegment(std::span<const uint8_t> segment, const XmpResolution& xmp, int32_t x,
                     int32_t y, std::vector<uint8_t>& patched) {
  if (!xmp.readable || segment.size() < kPacketAt) return false;
  // The values with their new texts, and the difference in size.
  std::vector<uint8_t> out;
  out.reserve(segment.size() + 64);
  std::size_t copiedTo = 0;
  int64_t growth = 0;
  for (const XmpValue& value : xmp.values) {
    if (Says(value, x, y)) continue;
    const std::string text = Wanted(value.property, x, y);
    out.insert(out.end(), segment.begin() + static_cast<std::ptrdiff_t>(copiedTo),
               segment.begin() + static_cast<std::ptrdiff_t>(value.at));
    out.insert(out.end(), text.begin(), text.end());
    copiedTo = value.at + value.length;
    growth += static_cast<int64_t>(text.size()) - static_cast<int64_t>(value.length);
  }
  const bool paddingBehind = xmp.paddingLength > 0 && copiedTo <= xmp.paddingAt;
  std::string padding;
  if (paddingBehind) {
    padding.assign(segment.begin() + static_cast<std::ptrdiff_t>(xmp.paddingAt),
                   segment.begin() + static_cast<std::ptrdiff_t>(xmp.paddingAt + xmp.paddingLength));
    if (growth > 0 && std::count(padding.begin(), padding.end(), ' ') >= growth) {
      // The last blanks of the padding give way to the longer values.
      for (int64_t left = growth; left > 0;) {
        const std::size_t blank = padding.rfind(' ');
        padding.erase(blank, 1);
        --left;
      }
      growth = 0;
    } else if (growth < 0) {
      const std::size_t blank = padding.rfind(' ');
      padding.insert(blank == std::string::npos ? 0 : blank + 1,
                     static_cast<std::size_t>(-growth), ' ');
      growth = 0;
    }
  }
  if (growth < 0) return false;  // no padding to keep the segment's size
  if (paddingBehind) {
    out.insert(out.end(), segment.begin() + static_cast<std::ptrdiff_t>(copiedTo),
               segment.begin() + static_cast<std::ptrdiff_t>(xmp.paddingAt));
    out.insert(out.end(), padding.begin(), padding.end());
    copiedTo = xmp.paddingAt + xmp.paddingLength;
  }
  out.insert(out.end(), segment.begin() + static_cast<std::ptrdiff_t>(copiedTo), segment.end());
  if (out.size() > kLargestSegment) return false;
  const std::size_t length = out.size() - 2;
  out[2] = static_cast<uint8_t>(length >> 8);
  out[3] = static_cast<uint8_t>(length & 0xFF);
  patched = std::move(out);
  return true;
}

namespace {

void Read(const HeaderIndex& index, ResolutionReport& report) {
  for (const RecordSegment* segment : index.SegmentsOf(kXmpRecord)) {
    XmpResolutions(DecodeXmpResolution(segment->bytes), report.copiesX, report.copiesY);
  }
}

// Values grown beyond the padding grow the segment: a splice of the whole segment. A packet that
// cannot be read is left alone; one that would grow too large fails the plan.
bool Plan(const HeaderIndex& index, int32_t x, int32_t y, WritePlan& plan) {
  bool all = true;
  for (const RecordSegment* segment : index.SegmentsOf(kXmpRecord)) {
    const XmpResolution decoded = DecodeXmpResolution(segment->bytes);
    if (!decoded.readable) continue;
    std::vector<uint8_t> patched;
    if (!PatchXmpSegment(segment->bytes, decoded, x, y, patched)) {
      all = false;
    } else if (patched.size() == segment->bytes.size()) {
      AddChangedRuns(segment->offset, segment->bytes, patched, plan.edits);
    } else {
      plan.splices.push_back({segment->offset, segment->bytes.size(), std::move(patched)});
    }
  }
  return all;
}

bool Holds(const HeaderIndex& written, int32_t x, int32_t y) {
  std::vector<int32_t> horizontal;
  std::vector<int32_t> vertical;
  for (const RecordSegment* segment : written.SegmentsOf(kXmpRecord)) {
    XmpResolutions(DecodeXmpResolution(segment->bytes), horizontal, vertical);
  }
  return std::all_of(horizontal.begin(), horizontal.end(), [x](int32_t v) { return v == x; }) &&
         std::all_of(vertical.begin(), vertical.end(), [y](int32_t v) { return v == y; });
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
    .holds = Holds,
};

}  // namespace densitor::jpeg
