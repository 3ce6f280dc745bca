#include "jpeg/xmp_xml.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "jpeg/xml_scan.h"

namespace densitor::jpeg {

namespace {

using xml::Scanner;
using xml::TextFacts;

// Namespaces are told apart by small numbers: every URI the packet declares gets one, the same
// text the same number, so that no URI is compared more than once however often it is used.
enum KnownNamespace : int { kNoNamespace, kXml, kXmlns, kRdf, kTiff, kXmpNote, kUnbound = -1 };
constexpr std::string_view kKnownUris[] = {
    "",
    "http://www.w3.org/XML/1998/namespace",
    "http://www.w3.org/2000/xmlns/",
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#",
    "http://ns.adobe.com/tiff/1.0/",
    "http://ns.adobe.com/xmp/note/",
};

// The namespace bindings in scope: for each prefix (the empty one standing for the default
// namespace) the namespaces bound to it, innermost last.
class Namespaces {
 public:
  Namespaces() {
    for (std::string_view uri : kKnownUris) Intern(uri);
  }

  // Binds `prefix` in the current element; false for a binding XML does not allow.
  bool Declare(std::string_view prefix, const std::string& uri) {
    const int id = Intern(uri);
    if (prefix == "xmlns" || id == kXmlns) return false;
    if ((prefix == "xml") != (id == kXml)) return false;
    if (!prefix.empty() && id == kNoNamespace) return false;  // only the default may be undone
    bound_[prefix].push_back(id);
    declared_.push_back(prefix);
    return true;
  }
  std::size_t Mark() const { return declared_.size(); }
  // Ends the bindings made since `mark`.
  void Release(std::size_t mark) {
    for (; declared_.size() > mark; declared_.pop_back()) bound_[declared_.back()].pop_back();
  }
  int Find(std::string_view prefix) const {
    const auto it = bound_.find(prefix);
    if (it != bound_.end() && !it->second.empty()) return it->second.back();
    if (prefix.empty()) return kNoNamespace;
    return prefix == "xml" ? kXml : kUnbound;
  }

 private:
  int Intern(std::string_view uri) {
    return ids_.try_emplace(std::string(uri), static_cast<int>(ids_.size())).first->second;
  }
  std::unordered_map<std::string, int> ids_;
  std::unordered_map<std::string_view, std::vector<int>> bound_;
  std::vector<std::string_view> declared_;
};

struct Attribute {
  std::string_view qname;
  std::string_view prefix;
  std::string_view local;
  int space = kNoNamespace;
  bool declaration = false;  // xmlns or xmlns:prefix
  std::size_t at = 0;
  std::size_t length = 0;
  std::string text;
  TextFacts facts;
};

struct Tag {
  std::string_view qname;
  std::string_view local;
  int space = kNoNamespace;
  std::vector<Attribute> attributes;
  bool empty = false;       // written as <name ... />
  std::size_t slashAt = 0;  // where its "/>" stands
  std::size_t endAt = 0;    // just behind the tag
};

// What an element is to the reader.
enum class Role {
  Wrapper,   // the root element when it is not rdf:RDF
  Rdf,       // rdf:RDF
  Node,      // a node element directly inside rdf:RDF: its properties describe the image
  Property,  // a field of a node, holding its value as text or one Resource
  Resource,  // a field's value with qualifiers, whose rdf:value is the value
  Value,     // that rdf:value
  Other,     // anything else: its content is checked, never taken
};

struct Frame {
  std::string_view qname;
  Role role = Role::Other;
  XmpField field = XmpField::XResolution;
  std::size_t mark = 0;       // the namespace bindings made before this element
  std::size_t contentAt = 0;  // just behind its start tag
  std::string text;           // Property, Value: the content's text
  TextFacts facts;
  bool hasNode = false;  // Property: holds a Resource
  int values = 0;        // Resource: the rdf:value found
  XmpFieldValue value;   // Resource: the last of them
};

bool Is(const Tag& tag, int space, std::string_view local) {
  return tag.space == space && tag.local == local;
}

bool Is(const Attribute& attribute, int space, std::string_view local) {
  return attribute.space == space && attribute.local == local;
}

// The field an element or attribute name stands for.
bool FieldOf(int space, std::string_view local, XmpField& field) {
  if (space == kTiff) {
    if (local == "XResolution") field = XmpField::XResolution;
    if (local == "YResolution") field = XmpField::YResolution;
    if (local == "ResolutionUnit") field = XmpField::ResolutionUnit;
    return local == "XResolution" || local == "YResolution" || local == "ResolutionUnit";
  }
  field = XmpField::HasExtendedXmp;
  return space == kXmpNote && local == "HasExtendedXMP";
}

bool IsXmlTarget(std::string_view target) {
  return target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
         (target[2] | 0x20) == 'l';
}

XmpFieldValue AttributeValue(XmpField field, const Attribute& attribute) {
  return {field, attribute.at, attribute.length, attribute.text, attribute.facts.plain};
}

class PacketReader {
 public:
  PacketReader(std::string_view text, XmpPacketReading& out) : in_(text), out_(out) {}
  bool Document();

 private:
  bool Misc(bool afterRoot);
  bool Element();
  bool ReadTag(Tag& tag);
  bool Declare(Tag& tag);
  bool Open(Tag& tag, Frame& frame);
  bool OpenField(const Tag& tag, Frame& frame);
  bool OpenResource(const Tag& tag, Frame& frame);
  bool Close(Frame& frame, const Tag* emptyTag, std::size_t endAt);
  bool Content(Frame& frame);
  bool EndTag();
  void Emit(const XmpFieldValue& value);

  Scanner in_;
  XmpPacketReading& out_;
  Namespaces namespaces_;
  std::vector<Frame> frames_;
};

bool PacketReader::Document() {
  if (in_.LooksAt("\xEF\xBB\xBF")) in_.Advance(3);
  // The XML declaration may only stand first.
  Scanner declaration = in_;
  std::string_view target;
  std::string_view data;
  if (declaration.ProcessingInstruction(target, data) && target == "xml") in_ = declaration;
  if (!Misc(false) || !in_.LooksAt("<") || in_.LooksAt("<!") || in_.LooksAt("<?")) return false;
  if (!Element()) return false;
  while (!frames_.empty()) {
    if (in_.AtEnd()) return false;
    if (in_.LooksAt("</")) {
      if (!EndTag()) return false;
    } else if (in_.LooksAt("<") && !in_.LooksAt("<!") && !in_.LooksAt("<?")) {
      if (!Element()) return false;
    } else if (!Content(frames_.back())) {
      return false;
    }
  }
  return Misc(true) && in_.AtEnd();
}

// Whitespace, comments and processing instructions before and behind the root element. Behind
// it, the trailer "<?xpacket end=...?>" and the whitespace right before it are noted.
bool PacketReader::Misc(bool afterRoot) {
  std::size_t spaceAt = 0;
  std::size_t spaceEnd = SIZE_MAX;
  while (!in_.AtEnd()) {
    const std::size_t at = in_.position();
    if (in_.SkipSpace()) {
      spaceAt = at;
      spaceEnd = in_.position();
    } else if (in_.LooksAt("<!--")) {
      if (!in_.Comment()) return false;
    } else if (in_.LooksAt("<?")) {
      std::string_view target;
      std::string_view data;
      if (!in_.ProcessingInstruction(target, data) || IsXmlTarget(target)) return false;
      if (afterRoot && target == "xpacket" && data.starts_with("end=")) {
        out_.hasTrailer = true;
        out_.paddingAt = spaceEnd == at ? spaceAt : at;
        out_.paddingLength = at - out_.paddingAt;
      }
    } else {
      return true;
    }
  }
  return true;
}

// Character data, a CDATA section, a comment or a processing instruction inside `frame`.
bool PacketReader::Content(Frame& frame) {
  std::string* text =
      frame.role == Role::Property || frame.role == Role::Value ? &frame.text : nullptr;
  if (in_.LooksAt("<![CDATA[")) return in_.CData(text, frame.facts);
  if (in_.LooksAt("<!--")) {
    frame.facts.plain = false;
    return in_.Comment();
  }
  if (in_.LooksAt("<?")) {
    std::string_view target;
    std::string_view data;
    frame.facts.plain = false;
    return in_.ProcessingInstruction(target, data) && !IsXmlTarget(target);
  }
  if (in_.LooksAt("<")) return false;  // "<!" of a declaration, which has no place here
  return in_.CharData(text, frame.facts);
}

// A start tag with its name and attributes, the scanner standing on its '<'.
bool PacketReader::ReadTag(Tag& tag) {
  in_.Advance(1);
  tag.qname = in_.Name();
  if (tag.qname.empty()) return false;
  for (;;) {
    const bool space = in_.SkipSpace();
    if (in_.LooksAt("/>")) {
      tag.empty = true;
      tag.slashAt = in_.position();
      in_.Advance(2);
      break;
    }
    if (in_.LooksAt(">")) {
      in_.Advance(1);
      break;
    }
    Attribute attribute;
    attribute.qname = in_.Name();
    if (!space || attribute.qname.empty()) return false;
    in_.SkipSpace();
    if (!in_.LooksAt("=")) return false;
    in_.Advance(1);
    in_.SkipSpace();
    if (!in_.AttributeValue(attribute.at, attribute.length, &attribute.text, attribute.facts)) {
      return false;
    }
    tag.attributes.push_back(std::move(attribute));
  }
  tag.endAt = in_.position();
  return true;
}

// Makes the tag's namespace declarations, resolves its names and refuses an attribute given twice.
bool PacketReader::Declare(Tag& tag) {
  for (Attribute& attribute : tag.attributes) {
    if (!xml::SplitQName(attribute.qname, attribute.prefix, attribute.local)) return false;
    attribute.declaration = attribute.qname == "xmlns" || attribute.prefix == "xmlns";
    if (!attribute.declaration) continue;
    attribute.space = kXmlns;
    const std::string_view prefix = attribute.prefix.empty() ? std::string_view{} : attribute.local;
    if (!namespaces_.Declare(prefix, attribute.text)) return false;
  }
  std::string_view prefix;
  if (!xml::SplitQName(tag.qname, prefix, tag.local)) return false;
  tag.space = namespaces_.Find(prefix);
  if (tag.space == kUnbound) return false;
  std::vector<std::pair<int, std::string_view>> names;
  for (Attribute& attribute : tag.attributes) {
    if (!attribute.declaration && !attribute.prefix.empty()) {
      attribute.space = namespaces_.Find(attribute.prefix);
      if (attribute.space == kUnbound) return false;
    }
    names.emplace_back(attribute.space, attribute.declaration && attribute.prefix.empty()
                                            ? std::string_view{}
                                            : attribute.local);
  }
  std::sort(names.begin(), names.end());
  return std::adjacent_find(names.begin(), names.end()) == names.end();
}

// An element's start tag; an empty element is closed at once, any other is opened.
bool PacketReader::Element() {
  Tag tag;
  Frame frame;
  frame.mark = namespaces_.Mark();
  if (!ReadTag(tag) || !Declare(tag) || !Open(tag, frame)) return false;
  frame.qname = tag.qname;
  frame.contentAt = tag.endAt;
  if (tag.empty) {
    const bool closed = Close(frame, &tag, tag.slashAt);
    namespaces_.Release(frame.mark);
    return closed;
  }
  frames_.push_back(std::move(frame));
  return true;
}

bool PacketReader::EndTag() {
  const std::size_t at = in_.position();
  in_.Advance(2);
  const std::string_view name = in_.Name();
  in_.SkipSpace();
  if (name != frames_.back().qname || !in_.LooksAt(">")) return false;
  in_.Advance(1);
  const bool closed = Close(frames_.back(), nullptr, at);
  namespaces_.Release(frames_.back().mark);
  frames_.pop_back();
  return closed;
}

// Decides what the element of `tag` is, from what its parent is, and takes the fields its
// attributes give.
bool PacketReader::Open(Tag& tag, Frame& frame) {
  if (frames_.empty()) {
    frame.role = Is(tag, kRdf, "RDF") ? Role::Rdf : Role::Wrapper;
    return true;
  }
  Frame& parent = frames_.back();
  frame.role = Role::Other;
  switch (parent.role) {
    case Role::Wrapper:
      if (Is(tag, kRdf, "RDF")) frame.role = Role::Rdf;
      return true;
    case Role::Rdf:
      frame.role = Role::Node;
      for (const Attribute& attribute : tag.attributes) {
        XmpField field;
        if (!attribute.declaration && FieldOf(attribute.space, attribute.local, field)) {
          Emit(AttributeValue(field, attribute));
        }
      }
      return true;
    case Role::Node:
      if (!FieldOf(tag.space, tag.local, frame.field)) return true;
      return OpenField(tag, frame);
    case Role::Property:
      // A value with qualifiers: a single rdf:Description with only whitespace around it.
      if (!Is(tag, kRdf, "Description") || parent.hasNode || !parent.facts.whitespaceOnly) {
        return false;
      }
      parent.hasNode = true;
      frame.field = parent.field;
      return OpenResource(tag, frame);
    case Role::Resource:
      if (!Is(tag, kRdf, "value")) return true;  // a qualifier
      frame.role = Role::Value;
      frame.field = parent.field;
      return std::all_of(tag.attributes.begin(), tag.attributes.end(), [](const Attribute& a) {
        return a.declaration || Is(a, kXml, "lang") || Is(a, kRdf, "datatype");
      });
    case Role::Value:
      return false;  // a value holds text only
    case Role::Other:
      return true;
  }
  return false;
}

// A field's element: its value is its text, unless rdf:parseType="Resource" makes it a value
// with qualifiers. A language or a datatype changes nothing; any other attribute would make it a
// resource of another kind.
bool PacketReader::OpenField(const Tag& tag, Frame& frame) {
  frame.role = Role::Property;
  for (const Attribute& attribute : tag.attributes) {
    if (attribute.declaration || Is(attribute, kXml, "lang") || Is(attribute, kRdf, "datatype")) {
      continue;
    }
    if (!Is(attribute, kRdf, "parseType") || attribute.text != "Resource") return false;
    frame.role = Role::Resource;
  }
  return true;
}

// The rdf:Description of a value with qualifiers: rdf:value may be one of its attributes; the
// other attributes outside the RDF namespace are qualifiers.
bool PacketReader::OpenResource(const Tag& tag, Frame& frame) {
  frame.role = Role::Resource;
  for (const Attribute& attribute : tag.attributes) {
    if (attribute.declaration || attribute.space != kRdf) continue;
    if (!Is(attribute, kRdf, "value")) return false;
    ++frame.values;
    frame.value = AttributeValue(frame.field, attribute);
  }
  return true;
}

// Ends an element whose content ends at `endAt` (an empty element: `emptyTag`, ending at its
// "/>") and hands on the value it holds.
bool PacketReader::Close(Frame& frame, const Tag* emptyTag, std::size_t endAt) {
  XmpFieldValue value;
  value.field = frame.field;
  value.at = emptyTag != nullptr ? endAt : frame.contentAt;
  value.length = endAt - value.at;
  value.text = std::move(frame.text);
  value.patchable = emptyTag == nullptr && frame.facts.plain;
  switch (frame.role) {
    case Role::Property:
      if (frame.hasNode) return frame.facts.whitespaceOnly;
      Emit(value);
      return true;
    case Role::Value: {
      Frame& resource = emptyTag != nullptr ? frames_.back() : frames_[frames_.size() - 2];
      ++resource.values;
      resource.value = std::move(value);
      return true;
    }
    case Role::Resource:
      if (frame.values != 1 || !frame.facts.whitespaceOnly) return false;
      Emit(frame.value);
      return true;
    default:
      return true;
  }
}

void PacketReader::Emit(const XmpFieldValue& value) {
  (value.field == XmpField::HasExtendedXmp ? out_.extendedXmp : out_.resolution).push_back(value);
}

}  // namespace

XmpPacketReading ReadXmpPacket(std::span<const uint8_t> packet) {
  std::string_view text(reinterpret_cast<const char*>(packet.data()), packet.size());
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  XmpPacketReading reading;
  PacketReader reader(text, reading);
  if (!reader.Document()) return XmpPacketReading{};
  const auto byPlace = [](const XmpFieldValue& a, const XmpFieldValue& b) { return a.at < b.at; };
  std::stable_sort(reading.resolution.begin(), reading.resolution.end(), byPlace);
  std::stable_sort(reading.extendedXmp.begin(), reading.extendedXmp.end(), byPlace);
  reading.readable = true;
  return reading;
}

}  // namespace densitor::jpeg
