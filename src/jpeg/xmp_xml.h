// The resolution an XMP packet states, read from the packet as XML: the properties XResolution,
// YResolution and ResolutionUnit of the namespace "http://ns.adobe.com/tiff/1.0/", whatever
// prefix binds it, and the note HasExtendedXMP of "http://ns.adobe.com/xmp/note/" that tells of
// an extension packet held in further segments. Text that merely mentions a property (inside a
// description, a comment, another property's value) is never taken.
//
// A property counts where it describes the packet's resource: on a node element (normally
// rdf:Description) that is a child of rdf:RDF, itself the packet's root element or a child of it.
// It is written there as an attribute of the node element (tiff:XResolution="72/1"), as a child
// element holding text (<tiff:XResolution>72/1</tiff:XResolution>), or as a value with
// qualifiers: a child element with rdf:parseType="Resource", or one holding a single
// rdf:Description, whose rdf:value (element or attribute) gives the value. Any other form of one
// of these properties (an array, a resource reference, an element among the text) makes the packet
// unreadable, since its value cannot then be told.
//
// The reader is strict and does not validate: elements, attributes in either quote, namespace
// declarations with their scope, comments, CDATA sections, processing instructions, character
// references and the five predefined entities; a document type declaration, any other entity or
// any fault of form makes the packet unreadable. Zero bytes behind the packet's last markup are
// taken as filler. The reader works in one pass without recursion, in time linear in the packet
// (apart from sorting each element's attributes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace densitor::jpeg {

enum class XmpField { XResolution, YResolution, ResolutionUnit, HasExtendedXmp };

// One value of a field.
struct XmpFieldValue {
  XmpField field = XmpField::XResolution;
  // Where the raw value text lies in the packet: between the quotes of an attribute, or between
  // the start and end tag of an element. Length 0 at the "/>" of an empty element.
  std::size_t at = 0;
  std::size_t length = 0;
  std::string text;  // the value as XML gives it: references resolved, CDATA unwrapped
  // The raw text is the value itself, with no reference, CDATA section, comment or processing
  // instruction, and it has a place between tags: a new value may simply replace it.
  bool patchable = false;
};

struct XmpPacketReading {
  // The packet is well-formed as far as the reader goes and every occurrence of the fields has
  // one of the forms above. Nothing else is filled in when false.
  bool readable = false;
  // The values of XResolution, YResolution and ResolutionUnit, in packet order.
  std::vector<XmpFieldValue> resolution;
  // The values of HasExtendedXMP (normally one: the extension's identifier).
  std::vector<XmpFieldValue> extendedXmp;
  // The packet ends with the trailer "<?xpacket end=...?>"; the whitespace right before it
  // (behind the root element) is its padding, which may take up or give back the difference when
  // values change their length.
  bool hasTrailer = false;
  std::size_t paddingAt = 0;
  std::size_t paddingLength = 0;
};

// Reads an XMP packet (the bytes of the packet alone, as they follow the segment's identifier, or
// an extension packet put together from its pieces).
XmpPacketReading ReadXmpPacket(std::span<const uint8_t> packet);

// The packet with every resolution value that does not read exactly "<x>/1", "<y>/1" or "2"
// (ResolutionUnit: inch) replaced by that text. The packet keeps its size when the padding
// before the trailer takes up the difference (blanks removed or added at its end), else it grows
// or shrinks by the difference. False, with `patched` untouched, when the packet is not readable
// or a value that must change is not patchable.
bool PatchXmpPacket(std::span<const uint8_t> packet, const XmpPacketReading& reading, int32_t x,
                    int32_t y, std::vector<uint8_t>& patched);

}  // namespace densitor::jpeg
