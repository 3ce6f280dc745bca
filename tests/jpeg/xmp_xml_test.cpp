// The XMP packet reader: the resolution fields are found where XML puts them, whatever prefix
// binds their namespace, and nowhere else; forms that cannot be told and faults of form make the
// packet unreadable; the patch changes the values and the padding only.
#include "jpeg/xmp_xml.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "independent_reader.h"
#include "jpeg_test_files.h"
#include "support/test_support.h"

namespace densitor::jpeg {
namespace {

namespace fs = std::filesystem;
using F = XmpField;

const std::string kTiff = "http://ns.adobe.com/tiff/1.0/";
const std::string kDeclareTiff = " xmlns:tiff=\"" + kTiff + "\"";
const std::string kTrailer = "<?xpacket end=\"w\"?>";

// A packet as real ones are written: header, x:xmpmeta around rdf:RDF around `body`, padding,
// trailer.
std::string Packet(const std::string& body, const std::string& padding = "\n      \n") {
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
         " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n" +
         body + "\n </rdf:RDF>\n</x:xmpmeta>" + padding + kTrailer;
}

std::string Description(const std::string& attributes, const std::string& content = "") {
  const std::string open = "  <rdf:Description rdf:about=\"\"" + kDeclareTiff + attributes;
  return content.empty() ? open + "/>" : open + ">" + content + "</rdf:Description>";
}

XmpPacketReading Read(const std::string& packet) {
  return ReadXmpPacket(std::span(reinterpret_cast<const uint8_t*>(packet.data()), packet.size()));
}

struct Expected {
  XmpField field;
  std::string text;
  std::string raw;
  bool patchable;
};

void ExpectValues(const std::string& packet, const std::vector<XmpFieldValue>& values,
                  const std::vector<Expected>& expected) {
  ASSERT_EQ(values.size(), expected.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(values[i].field, expected[i].field);
    EXPECT_EQ(values[i].text, expected[i].text);
    EXPECT_EQ(packet.substr(values[i].at, values[i].length), expected[i].raw);
    EXPECT_EQ(values[i].patchable, expected[i].patchable);
  }
}

struct FormCase {
  const char* name;
  std::string body;
  std::vector<Expected> values;
};

void ExpectForms(const std::vector<FormCase>& cases) {
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string packet = Packet(c.body);
    const XmpPacketReading reading = Read(packet);
    ASSERT_TRUE(reading.readable);
    ExpectValues(packet, reading.resolution, c.values);
    EXPECT_TRUE(reading.extendedXmp.empty());
  }
}

TEST(XmpXmlTest, FindsTheFieldsInEveryFormXmlAllows) {
  const std::string q = "<q:unit xmlns:q=\"urn:q\">in</q:unit>";
  ExpectForms({
      {"attributes in either quote",
       Description(" tiff:XResolution=\"72/1\" tiff:YResolution='300/1' tiff:ResolutionUnit=\"2\""),
       {{F::XResolution, "72/1", "72/1", true},
        {F::YResolution, "300/1", "300/1", true},
        {F::ResolutionUnit, "2", "2", true}}},
      {"elements under another prefix",
       "<rdf:Description xmlns:t=\"" + kTiff +
           "\"><t:XResolution>72/1</t:XResolution>"
           "<t:ResolutionUnit>2</t:ResolutionUnit></rdf:Description>",
       {{F::XResolution, "72/1", "72/1", true}, {F::ResolutionUnit, "2", "2", true}}},
      {"default namespace on the element",
       "<rdf:Description><YResolution xmlns=\"" + kTiff + "\">96/1</YResolution></rdf:Description>",
       {{F::YResolution, "96/1", "96/1", true}}},
      {"references and CDATA",
       Description(" tiff:XResolution=\"&#55;2/1\"",
                   "<tiff:YResolution>7&#x32;/&amp;</tiff:YResolution>"
                   "<tiff:ResolutionUnit><![CDATA[2]]></tiff:ResolutionUnit>"),
       {{F::XResolution, "72/1", "&#55;2/1", false},
        {F::YResolution, "72/&", "7&#x32;/&amp;", false},
        {F::ResolutionUnit, "2", "<![CDATA[2]]>", false}}},
      {"comment inside the value",
       Description("", "<tiff:XResolution>72<!-- x -->/1</tiff:XResolution>"),
       {{F::XResolution, "72/1", "72<!-- x -->/1", false}}},
      {"whitespace, normalized in attributes",
       Description(" tiff:XResolution=\"72/1\r\n\"",
                   "<tiff:YResolution>\r\n 72/1\t</tiff:YResolution>"),
       {{F::XResolution, "72/1 ", "72/1\r\n", true},
        {F::YResolution, "\n 72/1\t", "\r\n 72/1\t", true}}},
      {"empty values",
       Description("", "<tiff:XResolution/><tiff:YResolution xml:lang=\"en\"></tiff:YResolution>"),
       {{F::XResolution, "", "", false}, {F::YResolution, "", "", true}}},
      {"qualified values",
       Description(
           "", "<tiff:XResolution rdf:parseType=\"Resource\"> <rdf:value>72/1</rdf:value> " + q +
                   "</tiff:XResolution><tiff:YResolution> <rdf:Description>" + q +
                   "<rdf:value xml:lang=\"x\">73/1</rdf:value></rdf:Description> "
                   "</tiff:YResolution><tiff:ResolutionUnit><rdf:Description "
                   "rdf:value=\"2\" q:u=\"i\" xmlns:q=\"urn:q\"/></tiff:ResolutionUnit>"),
       {{F::XResolution, "72/1", "72/1", true},
        {F::YResolution, "73/1", "73/1", true},
        {F::ResolutionUnit, "2", "2", true}}},
      {"several descriptions",
       Description(" tiff:YResolution=\"1/1\"") + Description(" tiff:XResolution=\"2/1\""),
       {{F::YResolution, "1/1", "1/1", true}, {F::XResolution, "2/1", "2/1", true}}},
  });
}

// Only the image's own description counts: text that mentions a field, a prefix bound to another
// namespace and the descriptions of other resources never give a value.
TEST(XmpXmlTest, TakesNoFieldOutsideTheImagesDescription) {
  ExpectForms({
      {"mentioned in a description, a title and a comment",
       Description(
           " xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:title=\"tiff:XResolution='72/1'\"",
           "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">tiff:XResolution=\"72/1\" "
           "&lt;tiff:YResolution&gt;72/1&lt;/tiff:YResolution&gt;</rdf:li></rdf:Alt>"
           "</dc:description><!-- tiff:ResolutionUnit=\"3\" -->"),
       {}},
      {"prefix bound to another namespace",
       "<rdf:Description xmlns:tiff=\"http://example.com/tiff/\" tiff:XResolution=\"72/1\"/>",
       {}},
      {"prefix bound anew inside, then again as before",
       Description("",
                   "<tiff:XResolution xmlns:tiff=\"urn:other\">72/1</tiff:XResolution>"
                   "<tiff:YResolution>73/1</tiff:YResolution>"),
       {{F::YResolution, "73/1", "73/1", true}}},
      {"in the description of another resource",
       Description(" xmlns:m=\"http://ns.adobe.com/xap/1.0/mm/\"",
                   "<m:History><rdf:Seq><rdf:li><rdf:Description tiff:XResolution=\"9/1\">"
                   "<tiff:YResolution>9/1</tiff:YResolution></rdf:Description></rdf:li></rdf:Seq>"
                   "</m:History><m:Of><tiff:ResolutionUnit>3</tiff:ResolutionUnit></m:Of>"),
       {}},
  });
}

TEST(XmpXmlTest, FindsThePacketsRdfAlsoWithoutWrapperAndOnlyThere) {
  const std::string bare = "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" +
                           Description(" tiff:XResolution=\"72/1\"") + "</rdf:RDF>";
  ExpectValues(bare, Read(bare).resolution, {{F::XResolution, "72/1", "72/1", true}});
  const std::string deeper = "<a><b>" + bare + "</b></a>";
  const XmpPacketReading reading = Read(deeper);
  EXPECT_TRUE(reading.readable);
  EXPECT_TRUE(reading.resolution.empty());
}

TEST(XmpXmlTest, FormsThatCannotBeToldMakeThePacketUnreadable) {
  const char* contents[] = {
      "<tiff:XResolution><rdf:Seq><rdf:li>72/1</rdf:li></rdf:Seq></tiff:XResolution>",
      "<tiff:XResolution rdf:resource=\"urn:x\"/>",
      "<tiff:XResolution rdf:parseType=\"Literal\">72/1</tiff:XResolution>",
      "<tiff:XResolution rdf:parseType=\"Resource\"><rdf:value>1/1</rdf:value>"
      "<rdf:value>2/1</rdf:value></tiff:XResolution>",
      "<tiff:XResolution rdf:parseType=\"Resource\"/>",
      "<tiff:XResolution>72<rdf:Description rdf:value=\"72/1\"/></tiff:XResolution>",
      "<tiff:XResolution><rdf:Description rdf:about=\"\" rdf:value=\"1/1\"/></tiff:XResolution>",
      "<tiff:XResolution><b>72/1</b></tiff:XResolution>",
      "<tiff:XResolution q:x=\"1\" xmlns:q=\"urn:q\">72/1</tiff:XResolution>",
  };
  for (const char* content : contents) {
    SCOPED_TRACE(content);
    EXPECT_FALSE(Read(Packet(Description("", content))).readable);
  }
}

TEST(XmpXmlTest, FaultsOfFormMakeThePacketUnreadable) {
  const std::string good = Description(" tiff:XResolution=\"72/1\"");
  ASSERT_TRUE(Read(Packet(good)).readable);
  const std::string faults[] = {
      Packet(good + "</rdf:Description>"),
      Packet("<rdf:Description><a></b></rdf:Description>"),
      Packet(Description(" a=\"1\" a='2'")),
      Packet(
          Description(" xmlns:t=\"" + kTiff + "\" tiff:XResolution=\"1/1\" t:XResolution=\"1/1\"")),
      Packet(Description(" tiff:XResolution=\"&nbsp;\"")),
      Packet(Description(" tiff:XResolution=\"&#0;\"")),
      Packet(Description(" tiff:XResolution=\"7<2\"")),
      Packet(Description(" tiff:XResolution=72/1")),
      Packet(Description(" tiff:XResolution=\"72/1\"tiff:YResolution=\"72/1\"")),
      Packet(Description("", "<!-- a -- b -->")),
      Packet(Description("", "<tiff:XResolution>72]]>/1</tiff:XResolution>")),
      Packet(Description("", std::string("<tiff:XResolution>72\x01/1</tiff:XResolution>"))),
      Packet("<u:x/>"),
      Packet("<rdf:Description xmlns:p=\"\"/>"),
      "<!DOCTYPE x [<!ENTITY e \"72/1\">]>" + Packet(good),
      " <?xml version=\"1.0\"?>" + Packet(good),
      Packet(good) + "<x/>",
      Packet(good) + "text",
      Packet(good).substr(0, Packet(good).size() - 40),
      "",
  };
  for (const std::string& packet : faults) {
    SCOPED_TRACE(packet);
    const XmpPacketReading reading = Read(packet);
    EXPECT_FALSE(reading.readable);
    EXPECT_TRUE(reading.resolution.empty());
  }
}

TEST(XmpXmlTest, ReadsTheNoteOfAnExtensionInBothForms) {
  const std::string note = " xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\"";
  const std::string guid = "0123456789ABCDEF0123456789ABCDEF";
  for (const std::string& body :
       {Description(note + " xmpNote:HasExtendedXMP=\"" + guid + "\""),
        Description(note, "<xmpNote:HasExtendedXMP>" + guid + "</xmpNote:HasExtendedXMP>")}) {
    const std::string packet = Packet(body);
    const XmpPacketReading reading = Read(packet);
    ASSERT_TRUE(reading.readable);
    ExpectValues(packet, reading.extendedXmp, {{F::HasExtendedXmp, guid, guid, true}});
    EXPECT_TRUE(reading.resolution.empty());
  }
}

TEST(XmpXmlTest, ReportsThePaddingInFrontOfTheTrailer) {
  const std::string body = Description(" tiff:XResolution=\"72/1\"");
  const std::string padded = Packet(body, "\n" + std::string(100, ' ') + "\n");
  XmpPacketReading reading = Read(padded);
  ASSERT_TRUE(reading.hasTrailer);
  EXPECT_EQ(reading.paddingLength, 102u);
  EXPECT_EQ(padded.substr(reading.paddingAt + reading.paddingLength), kTrailer);
  // Behind the trailer zero bytes may fill the segment; a byte order mark may lead.
  reading = Read("\xEF\xBB\xBF" + padded + std::string(3, '\0'));
  EXPECT_TRUE(reading.readable && reading.hasTrailer);
  EXPECT_EQ(reading.paddingLength, 102u);
  // A comment behind the padding leaves none right in front of the trailer; no trailer, no padding.
  reading = Read(Packet(body, "\n   <!-- c -->"));
  EXPECT_TRUE(reading.hasTrailer);
  EXPECT_EQ(reading.paddingLength, 0u);
  const std::string bare =
      Packet(body, "\n   ").substr(0, Packet(body, "\n   ").size() - kTrailer.size());
  reading = Read("<?xml version=\"1.0\"?>" + bare);
  EXPECT_TRUE(reading.readable);
  EXPECT_FALSE(reading.hasTrailer);
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }
std::string Text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(XmpXmlTest, PatchSetsTheValuesAndLeavesAMentionInATextAlone) {
  const std::string mention =
      " xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "dc:description=\"tiff:XResolution=&quot;72/1&quot;\"";
  const std::string packet =
      Packet(Description(mention + " tiff:XResolution=\"72/1\" tiff:ResolutionUnit=\"3\"",
                         "<tiff:YResolution>72/1</tiff:YResolution>"),
             std::string(10, ' '));
  std::vector<uint8_t> patched;
  ASSERT_TRUE(PatchXmpPacket(Bytes(packet), Read(packet), 300, 300, patched));
  std::string expected = packet;
  expected.replace(expected.find("<tiff:YResolution>72/1") + 18, 4, "300/1");
  expected.replace(expected.find("ResolutionUnit=\"3") + 16, 1, "2");
  expected.replace(expected.find(" tiff:XResolution=\"72/1") + 19, 4, "300/1");
  expected.erase(expected.find(kTrailer) - 2, 2);  // two blanks of the padding give way
  EXPECT_EQ(Text(patched), expected);
}

TEST(XmpXmlTest, PatchKeepsTheSizeWhereThePaddingAllowsIt) {
  const std::string body = Description(" tiff:XResolution=\"2880/1\" tiff:YResolution=\"72/1\"");
  struct Case {
    std::string padding;
    int32_t x;
    int32_t y;
    std::ptrdiff_t growth;
  } cases[] = {
      {"   ", 300, 300, 0},    // shrinks by one, grows by one
      {"   ", 48, 48, 0},      // shrinks by two: the padding takes two blanks
      {" ", 2880, 2880, 2},    // grows by two, the padding has one blank only
      {"\n\n", 300, 2880, 1},  // grows by one, the padding has no blank
  };
  for (const Case& c : cases) {
    const std::string packet = Packet(body, c.padding);
    std::vector<uint8_t> patched;
    ASSERT_TRUE(PatchXmpPacket(Bytes(packet), Read(packet), c.x, c.y, patched));
    EXPECT_EQ(static_cast<std::ptrdiff_t>(patched.size() - packet.size()), c.growth);
    const XmpPacketReading again = ReadXmpPacket(patched);
    ASSERT_TRUE(again.readable && again.hasTrailer);
    EXPECT_EQ(again.resolution.at(0).text, std::to_string(c.x) + "/1");
    EXPECT_EQ(again.resolution.at(1).text, std::to_string(c.y) + "/1");
  }
}

TEST(XmpXmlTest, PatchRefusesAValueItCannotReplaceAndKeepsRightOnes) {
  const std::string packet =
      Packet(Description(" tiff:XResolution=\"&#51;00/1\" tiff:YResolution=\"300/1\""));
  std::vector<uint8_t> patched = {1, 2, 3};
  EXPECT_FALSE(PatchXmpPacket(Bytes(packet), Read(packet), 72, 72, patched));
  EXPECT_EQ(patched, (std::vector<uint8_t>{1, 2, 3}));
  ASSERT_TRUE(PatchXmpPacket(Bytes(packet), Read(packet), 300, 300, patched));
  EXPECT_EQ(Text(patched), packet);  // both already say it
  EXPECT_FALSE(PatchXmpPacket(Bytes("<x"), Read("<x"), 300, 300, patched));
}

// The XMP packets of the real files: all readable, with the values the files hold.
std::vector<std::pair<fs::path, std::string>> RealPackets() {
  std::vector<std::pair<fs::path, std::string>> packets;
  const std::string id("http://ns.adobe.com/xap/1.0/\0", 29);
  for (const fs::path& folder : {test::SamplesDir(), test::DamagedDir().parent_path() / "copies"}) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() == ".md") continue;
      const test::Bytes file = test::ReadBytes(entry.path().string());
      for (const test::SegmentInfo& s : test::Segments(file)) {
        if (s.size < 4) continue;
        const std::string data(file.begin() + static_cast<long>(s.offset) + 4,
                               file.begin() + static_cast<long>(s.offset + s.size));
        if (s.marker == 0xE1 && data.starts_with(id))
          packets.emplace_back(entry.path(), data.substr(id.size()));
      }
    }
  }
  return packets;
}

TEST(XmpXmlTest, ReadsThePacketsOfRealFiles) {
  const auto packets = RealPackets();
  ASSERT_GE(packets.size(), 6u);
  for (const auto& [path, packet] : packets) {
    SCOPED_TRACE(path.filename().string());
    const XmpPacketReading reading = Read(packet);
    EXPECT_TRUE(reading.readable && reading.hasTrailer);
    const std::string name = path.filename().string();
    if (name == "jfif-units0-exif-ii-adobe.jpg" || name == "cmyk-xmp-elements.jpg") {
      ExpectValues(packet, reading.resolution,
                   {{F::XResolution, "72/1", "72/1", true},
                    {F::YResolution, "72/1", "72/1", true},
                    {F::ResolutionUnit, "2", "2", true}});
    } else {
      EXPECT_TRUE(reading.resolution.empty());
    }
  }
}

// What a rational text says as a number, as the independent reader prints it.
double Number(const std::string& text) {
  const std::size_t slash = text.find('/');
  const double numerator = std::atof(text.substr(0, slash).c_str());
  return slash == std::string::npos ? numerator
                                    : numerator / std::atof(text.substr(slash + 1).c_str());
}

TEST(XmpXmlTest, AgreesWithAnIndependentReaderOnRealFiles) {
  const test::IndependentTable& table = test::IndependentReadings();
  if (table.empty()) GTEST_SKIP() << "no independent metadata reader on this machine";
  std::size_t compared = 0;
  for (const auto& [path, packet] : RealPackets()) {
    SCOPED_TRACE(path.filename().string());
    ASSERT_TRUE(table.count(path.filename().string()));
    const std::vector<std::string>& theirs = table.at(path.filename().string());
    std::vector<std::string> mine(3, "-");
    for (const XmpFieldValue& value : Read(packet).resolution) {
      mine[static_cast<int>(value.field)] = value.text;
    }
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(mine[i] == "-", theirs[i] == "-") << i;
      if (mine[i] != "-" && theirs[i] != "-") {
        EXPECT_DOUBLE_EQ(Number(mine[i]), std::atof(theirs[i].c_str())) << i;
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 0u);
}

}  // namespace
}  // namespace densitor::jpeg
