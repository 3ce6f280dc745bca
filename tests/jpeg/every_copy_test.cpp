// Every copy of the resolution is found and set, or the file is left whole: resolution entries
// that are not there, resource records behind other programs' resources and over several
// segments, XMP read as XML with its extension packet, and packets that cannot take the new
// values. Each file is judged, written and judged again as a run does.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "jpeg/extended_xmp.h"
#include "jpeg/fuzz/segment_list.h"
#include "jpeg/independent_reader.h"
#include "jpeg/jpeg_header.h"
#include "jpeg/jpeg_resolution.h"
#include "jpeg/md5_digest.h"
#include "jpeg/xmp_extension.h"
#include "jpeg_test_files.h"
#include "support/test_support.h"

namespace densitor {
namespace {

using test::Bytes;
using test::Concat;
using test::Text;

Bytes Be32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

// One resource of a resource block: signature, id, empty name, size, data padded to even.
Bytes Resource(const std::string& signature, uint16_t id, Bytes data) {
  const uint32_t size = static_cast<uint32_t>(data.size());
  if (data.size() % 2 != 0) data.push_back(0);
  return Concat({Text(signature), {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 0, 0},
                 Be32(size), data});
}

// A resolution record of 72 pixels per inch, centimetres for display.
Bytes Record72() { return Concat({Be32(72u << 16), {0, 1, 0, 2}, Be32(72u << 16), {0, 1, 0, 2}}); }

Bytes Block(const Bytes& listing) {
  return test::Segment(0xED, Concat({Text("Photoshop 3.0", true), listing}));
}

std::string Packet(const std::string& description, const std::string& properties,
                   std::size_t padding) {
  return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
         "rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
         "xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" " +
         properties + ">" + description + "</rdf:Description></rdf:RDF></x:xmpmeta>" +
         std::string(padding, ' ') + (padding > 0 ? "<?xpacket end=\"w\"?>" : "");
}

Bytes XmpSegment(const std::string& packet) {
  return test::Segment(0xE1, Concat({Text("http://ns.adobe.com/xap/1.0/", true), Text(packet)}));
}

std::string Judged(const std::string& path, int32_t dpi) {
  switch (JudgeResolution(path, dpi, dpi)) {
    case ResolutionState::InOrder: return "in order";
    case ResolutionState::ToWrite: return "to write";
    case ResolutionState::CannotWrite: return "cannot write";
  }
  return "?";
}

// Judges the file, writes it and judges it again: a file to write must be written and then be in
// order, one that cannot be written stays byte for byte as it was.
void ExpectRun(const std::string& path, const Bytes& file, const std::string& verdict) {
  test::WriteBytes(path, file);
  ASSERT_EQ(Judged(path, 300), verdict);
  if (verdict == "in order") return;
  EXPECT_EQ(WriteJpegResolution(path, 300, 300), verdict == "to write");
  if (verdict == "to write") {
    EXPECT_EQ(Judged(path, 300), "in order");
    ResolutionReport report;
    ReadResolutionReport(path, report);
    EXPECT_TRUE(report.CopiesSay(300, 300));
  } else {
    EXPECT_EQ(test::ReadBytes(path), file);
  }
}

TEST(EveryCopy, ExifWithAUnitButNoResolutionEntriesHasNothingToSet) {
  test::TempDir dir;
  const std::string path = dir.File("a.jpg");
  test::TiffLayout unitOnly = test::StandardTiff(true, 72, 72);
  unitOnly.entries = {unitOnly.entries[0], test::ShortValue(test::kUnit, 2)};
  unitOnly.rationals.clear();
  const Bytes exif = test::ExifSegment(unitOnly);
  ExpectRun(path, test::Jpeg({test::JfifSegment(1, 300, 300), exif}), "in order");
  ExpectRun(path, test::Jpeg({test::JfifSegment(1, 72, 72), exif}), "to write");
  // The Exif block is as it was.
  const Bytes after = test::ReadBytes(path);
  EXPECT_NE(std::search(after.begin(), after.end(), exif.begin(), exif.end()), after.end());
}

// Resource records are found behind resources of every signature, and in a block that runs over
// two segments, its record cut in two by them.
TEST(EveryCopy, ResourceRecordsOfEveryBlockAreSet) {
  test::TempDir dir;
  const std::string path = dir.File("a.jpg");
  const Bytes jfif = test::JfifSegment(1, 72, 72);
  const Bytes others = Concat({Resource("PHUT", 0x03ED, Text("other")), Resource("AgHg", 1, {1, 2}),
                               Resource("DCSR", 2, {7}), Resource("MeSa", 3, Text("odd"))});
  const Bytes record = Resource("8BIM", 0x03ED, Record72());
  ExpectRun(path, test::Jpeg({jfif, Block(Concat({record, others}))}), "to write");
  ExpectRun(path, test::Jpeg({jfif, Block(Concat({others, record}))}), "to write");
  const Bytes listing = Concat({Resource("8BIM", 0x0404, {0x1C, 0x02, 0x00}), record, others});
  const std::size_t cut = 12 + 12 + 6;  // inside the record's data
  const Bytes split = test::Jpeg({jfif, Block(Bytes(listing.begin(), listing.begin() + cut)),
                                  Block(Bytes(listing.begin() + cut, listing.end()))});
  ExpectRun(path, split, "to write");
  const Bytes after = test::ReadBytes(path);
  EXPECT_EQ(after.size(), split.size());
  // A comment between the two segments makes them two blocks, neither of them whole.
  const Bytes apart = test::Jpeg({jfif, Block(Bytes(listing.begin(), listing.begin() + cut)),
                                  test::Segment(0xFE, Text("x")),
                                  Block(Bytes(listing.begin() + cut, listing.end()))});
  test::WriteBytes(path, apart);
  EXPECT_EQ(Judged(path, 72), "in order");  // the JFIF segment; the lists cannot be walked
}

// XMP is read as XML: text that merely looks like a property is the user's and stays as it is.
TEST(EveryCopy, XmpTextThatMentionsAPropertyIsNeverChanged) {
  test::TempDir dir;
  const std::string path = dir.File("a.jpg");
  const std::string text = "<dc:description>set tiff:XResolution=\"72/1\" here</dc:description>";
  const Bytes file = test::Jpeg({test::JfifSegment(1, 72, 72),
                                 XmpSegment(Packet(text, "tiff:XResolution=\"72/1\"", 20))});
  ExpectRun(path, file, "to write");
  const std::string after = [&] {
    const Bytes bytes = test::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
  }();
  EXPECT_EQ(after.size(), file.size());
  EXPECT_NE(after.find(text), std::string::npos);
  EXPECT_NE(after.find("tiff:XResolution=\"300/1\">"), std::string::npos);
}

// Packets that cannot take the new values: one that would have to shrink without padding, one
// that would outgrow its segment. Nothing of the file is written, the JFIF and Exif fields
// included.
TEST(EveryCopy, APacketThatCannotBeSetLeavesTheWholeFileAlone) {
  test::TempDir dir;
  const std::string path = dir.File("a.jpg");
  const Bytes exif = test::ExifSegment(test::StandardTiff(true, 72, 72));
  const std::string props = "tiff:XResolution=\"7200/100\" tiff:YResolution=\"72/1\"";
  ExpectRun(path, test::Jpeg({test::JfifSegment(1, 72, 72), exif, XmpSegment(Packet("", props, 0))}),
            "cannot write");
  const std::string large = Packet(std::string(65400, 'x'), "tiff:XResolution=\"72/1\"", 0);
  ExpectRun(path, test::Jpeg({test::JfifSegment(1, 72, 72), exif, XmpSegment(large)}),
            "cannot write");
  // With padding the shrinking packet keeps its size.
  ExpectRun(path, test::Jpeg({test::JfifSegment(1, 72, 72), exif, XmpSegment(Packet("", props, 8))}),
            "to write");
}

// The extension pieces named `name`, the extension cut at `cut`.
Bytes ExtensionPieces(const std::string& extension, const std::string& name, std::size_t cut) {
  const auto piece = [&](std::size_t from, std::size_t to) {
    return test::Segment(0xE1, Concat({Text("http://ns.adobe.com/xmp/extension/", true),
                                       Text(name), Be32(static_cast<uint32_t>(extension.size())),
                                       Be32(static_cast<uint32_t>(from)),
                                       Text(extension.substr(from, to - from))}));
  };
  return Concat({piece(0, cut), piece(cut, extension.size())});
}

// A resolution held only in the extension packet is set there; the extension gets the digest of
// its new bytes as its name, in its pieces and in the main packet's note.
TEST(EveryCopy, TheExtensionPacketIsSetWithItsNewName) {
  test::TempDir dir;
  const std::string path = dir.File("ext.jpg");
  const std::string extension =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
      "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" tiff:XResolution=\"72/1\" "
      "tiff:YResolution=\"72/1\" tiff:ResolutionUnit=\"2\"/></rdf:RDF></x:xmpmeta>";
  const std::string name = jpeg::Md5Hex(Text(extension));
  const Bytes main = XmpSegment(Packet("", "xmpNote:HasExtendedXMP=\"" + name + "\"", 30));
  const Bytes file = test::Jpeg({test::JfifSegment(1, 300, 300), main,
                                 ExtensionPieces(extension, name, extension.find("72/1") + 1)});
  ExpectRun(path, file, "to write");
  const Bytes after = test::ReadBytes(path);
  const jpeg::HeaderIndex index = jpeg::WalkHeader(after);
  std::vector<jpeg::HeaderSegment> pieces;
  for (const jpeg::RecordSegment* s : index.SegmentsOf(jpeg::kXmpExtensionRecord)) {
    pieces.push_back({s->offset, s->bytes, s->chainIndex});
  }
  ASSERT_EQ(pieces.size(), 2u);
  const std::string newName(reinterpret_cast<const char*>(pieces[0].bytes.data()) + 39, 32);
  EXPECT_NE(newName, name);
  const jpeg::ExtendedXmp joined = jpeg::JoinExtendedXmp(pieces, newName);
  ASSERT_TRUE(joined.complete);
  EXPECT_EQ(jpeg::Md5Hex(joined.packet.bytes()), newName);
  const std::string text(after.begin(), after.end());
  EXPECT_NE(text.find("xmpNote:HasExtendedXMP=\"" + newName + "\""), std::string::npos);
  // An independent reader takes the extension by its new name and finds the new values.
  const test::IndependentTable read = test::IndependentCopiesIn(dir.path());
  if (!read.empty()) {
    ASSERT_TRUE(read.count("ext.jpg"));
    EXPECT_EQ(read.at("ext.jpg")[test::kXmpX], "300");
    EXPECT_TRUE(test::IndependentCopiesSay(read.at("ext.jpg"), 300));
  }

  // An extension whose second piece is missing cannot be read: the file is not written.
  const Bytes cut = ExtensionPieces(extension, name, 40);
  ExpectRun(path,
            test::Jpeg({test::JfifSegment(1, 72, 72), main,
                        Bytes(cut.begin(), cut.begin() + 4 + 35 + 32 + 8 + 40 + 0)}),
            "cannot write");
}

TEST(EveryCopy, Md5DigestsOfKnownTexts) {
  const struct {
    std::string text;
    const char* digest;
  } cases[] = {{"", "D41D8CD98F00B204E9800998ECF8427E"},
               {"abc", "900150983CD24FB0D6963F7D28E17F72"},
               {std::string(55, 'a'), "EF1772B6DFF9A122358552954AD0DF65"},
               {std::string(56, 'a'), "3B0C8AC703F828B04C6C197006D17218"},
               {std::string(64, 'a'), "014842D480B571495A4A0363793F7367"},
               {std::string(1000, 'a'), "CABE45DCC9AE5B66BA86600CCA6B8BA8"}};
  for (const auto& c : cases) EXPECT_EQ(jpeg::Md5Hex(Text(c.text)), c.digest) << c.text.size();
}

}  // namespace
}  // namespace densitor
