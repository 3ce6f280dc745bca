#include "driver/driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fileutil/paths.h"
#include "platform/file_status.h"
#include "platform/paths.h"
#include "platform/times.h"
#include "support/test_support.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

const char kUsage[] =
    "\nDENSITOR.EXE V2.0\n"
    "\nProgrammaufruf : densitor.exe <Pfad oder Datei> <Aufloesung in dpi> [Parameter (optional)]"
    "\n\n"
    "          'densitor.exe' setzt die gewuenschte Aufloesung\n"
    "          in allen jpg-Dateien des gewuenschten Pfades.\n"
    "          Es werden auch schreibgeschuetzte Bilddateien\n"
    "          ohne weitere Nachfrage korrigiert.\n"
    "\n"
    "\n"
    "          [Parameter (optional)]\n"
    "          /S   Pfad mit allen Unterverzeichnissen.\n"
    "          /P   nur pruefen, nichts aendern.\n"
    "          /A   auch jpeg-, tif- und png-Dateien.\n"
    "          /X   ohne abschliessende Eingabeaufforderung.\n"
    "          (auch -S, -P, -A, -X; gross oder klein geschrieben)\n\n"
    "          Aufloesung : 48 bis 2880 dpi.\n"
    "          In Pfaden werden nur Dateien *.jpg gesucht; eine einzelne\n"
    "          Datei darf auch auf .jpeg, .jpe oder .jfif enden.\n\n"
    "          Rueckgabewert :\n"
    "          0    Lauf beendet (mit /P: alle Bilddateien in Ordnung).\n"
    "          1    Aufloesung ungueltig, Parameter unbekannt, Pfad zu lang.\n"
    "          2    nur mit /P: Bilddateien zu aendern oder nicht korrigierbar,\n"
    "               Datei oder Verzeichnis nicht gefunden oder nicht lesbar.\n"
    "          130  mit Strg+C abgebrochen.\n\n";

std::string Join(const std::string& folder, const std::string& name) {
  return folder + platform::kPathSeparator + name;
}

// ----- Running the program in this process ------------------------------------------------------

struct RunResult {
  int exitCode = -1;
  std::string output;
  int keysRead = -1;  // bytes the run took from standard input
};

// Runs densitor with the arguments, standard output captured and standard input a file holding
// three bytes, so that a key wait would show in the bytes taken.
RunResult RunInProcess(const std::vector<std::string>& arguments) {
  static TempDir inputDir;
  std::string input = inputDir.File("stdin.txt");
  test::WriteBytes(input, {'a', 'b', 'c'});
  EXPECT_NE(std::freopen(input.c_str(), "rb", stdin), nullptr);

  std::vector<std::string> texts = {"densitor"};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  RunResult result;
  testing::internal::CaptureStdout();
  result.exitCode = RunDensitor(static_cast<int>(texts.size()), argv.data());
  result.output = testing::internal::GetCapturedStdout();
  int left = 0;
  while (std::fgetc(stdin) != EOF) ++left;
  result.keysRead = 3 - left;
  return result;
}

// A run whose output is captured (neither it nor its input is a terminal) never waits for a key,
// /X or not: the prompt could not be seen. The waits on a terminal are tested on a
// pseudo-terminal (command_line_test.cpp).
void ExpectNoKeyWait(const RunResult& result) { EXPECT_EQ(result.keysRead, 0); }

// ----- Small crafted JPEG files ------------------------------------------------------------------

struct Jfif {
  uint8_t units;
  uint16_t x;
  uint16_t y;
};

struct Exif {
  bool littleEndian;
  uint32_t xNumerator, xDenominator;
  uint32_t yNumerator, yDenominator;
  int unit;  // -1: no ResolutionUnit entry
};

void Put16(std::vector<uint8_t>& out, uint16_t v, bool little) {
  if (little) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  } else {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
  }
}

void Put32(std::vector<uint8_t>& out, uint32_t v, bool little) {
  Put16(out, static_cast<uint16_t>(little ? v : v >> 16), little);
  Put16(out, static_cast<uint16_t>(little ? v >> 16 : v), little);
}

void PutSegment(std::vector<uint8_t>& out, uint8_t marker, const std::vector<uint8_t>& body) {
  out.push_back(0xFF);
  out.push_back(marker);
  Put16(out, static_cast<uint16_t>(body.size() + 2), false);
  out.insert(out.end(), body.begin(), body.end());
}

// SOI, the optional JFIF APP0 and Exif APP1, a baseline frame of three components (or four, as
// CMYK has), a scan and EOI.
std::vector<uint8_t> CraftJpeg(std::optional<Jfif> jfif, std::optional<Exif> exif,
                               uint8_t components = 3) {
  std::vector<uint8_t> out = {0xFF, 0xD8};
  if (jfif) {
    std::vector<uint8_t> body = {'J', 'F', 'I', 'F', 0, 1, 2, jfif->units};
    Put16(body, jfif->x, false);
    Put16(body, jfif->y, false);
    body.push_back(0);
    body.push_back(0);
    PutSegment(out, 0xE0, body);
  }
  if (exif) {
    bool le = exif->littleEndian;
    std::vector<uint8_t> tiff = {static_cast<uint8_t>(le ? 'I' : 'M'),
                                 static_cast<uint8_t>(le ? 'I' : 'M')};
    Put16(tiff, 42, le);
    Put32(tiff, 8, le);
    uint16_t count = exif->unit >= 0 ? 3 : 2;
    uint32_t rationals = 8 + 2 + count * 12 + 4;
    Put16(tiff, count, le);
    Put16(tiff, 0x011A, le);
    Put16(tiff, 5, le);
    Put32(tiff, 1, le);
    Put32(tiff, rationals, le);
    Put16(tiff, 0x011B, le);
    Put16(tiff, 5, le);
    Put32(tiff, 1, le);
    Put32(tiff, rationals + 8, le);
    if (exif->unit >= 0) {
      Put16(tiff, 0x0128, le);
      Put16(tiff, 3, le);
      Put32(tiff, 1, le);
      Put16(tiff, static_cast<uint16_t>(exif->unit), le);
      Put16(tiff, 0, le);
    }
    Put32(tiff, 0, le);
    Put32(tiff, exif->xNumerator, le);
    Put32(tiff, exif->xDenominator, le);
    Put32(tiff, exif->yNumerator, le);
    Put32(tiff, exif->yDenominator, le);
    std::vector<uint8_t> body = {'E', 'x', 'i', 'f', 0, 0};
    body.insert(body.end(), tiff.begin(), tiff.end());
    PutSegment(out, 0xE1, body);
  }
  std::vector<uint8_t> frame = {8, 0, 16, 0, 16, components};
  for (uint8_t c = 1; c <= components; ++c) frame.insert(frame.end(), {c, 0x11, 0});
  PutSegment(out, 0xC0, frame);
  PutSegment(out, 0xDA, {3, 1, 0, 2, 0x11, 3, 0x11, 0, 0x3F, 0});
  const uint8_t scan[] = {0x12, 0xFF, 0x00, 0xE0, 0xFF, 0xE1, 0x34, 0xFF, 0xD9};
  out.insert(out.end(), std::begin(scan), std::end(scan));
  return out;
}

// Offset of the start-of-scan marker, found by walking the segment chain.
size_t ScanOffset(const std::vector<uint8_t>& bytes) {
  size_t i = 2;
  while (i + 4 <= bytes.size()) {
    if (bytes[i] != 0xFF) return std::string::npos;
    uint8_t marker = bytes[i + 1];
    if (marker == 0xFF) {
      ++i;
      continue;
    }
    if (marker == 0xDA) return i;
    i += 2 + (static_cast<size_t>(bytes[i + 2]) << 8 | bytes[i + 3]);
  }
  return std::string::npos;
}

std::vector<uint8_t> PixelData(const std::vector<uint8_t>& bytes) {
  size_t sos = ScanOffset(bytes);
  EXPECT_NE(sos, std::string::npos);
  if (sos == std::string::npos) return {};
  return std::vector<uint8_t>(bytes.begin() + static_cast<long>(sos), bytes.end());
}

// Stamps with sub-second parts, so that any change or rounding shows.
void GiveStamps(const std::string& path) {
  platform::FileTimesUtc stamps;
  const uint64_t kTicks = 10000000ULL;
  const uint64_t k1970 = 11644473600ULL;
  stamps.lastAccess = U64ToFileTime((1626350400ULL + k1970) * kTicks + 1234567);  // July 2021
  stamps.lastWrite = U64ToFileTime((1610712000ULL + k1970) * kTicks + 7654321);   // January 2021
  stamps.creation = stamps.lastWrite;
  ASSERT_EQ(platform::SetFileTimesUtc(path, stamps), Status::Ok);
}

struct FileState {
  platform::FileTimesUtc times;
  uint32_t attributes = 0;
  fs::perms permissions = fs::perms::none;
};

FileState StateOf(const std::string& path) {
  FileState state;
  EXPECT_EQ(platform::GetFileTimesUtc(path, state.times), Status::Ok);
  state.attributes = test::AttributesOf(path);
  state.permissions = fs::status(path).permissions();
  return state;
}

// The last-access stamp is left out: reading the file to check it moves that stamp on file
// systems that keep it, as any reader does, before a write saves and restores the stamps.
void ExpectSameState(const FileState& a, const FileState& b) {
  EXPECT_EQ(FileTimeToU64(a.times.lastWrite), FileTimeToU64(b.times.lastWrite));
  EXPECT_EQ(a.times.lastWriteNsRest, b.times.lastWriteNsRest);
#ifdef _WIN32
  // POSIX cannot set a birth time: a file whose new content replaced it has a new one there.
  EXPECT_EQ(FileTimeToU64(a.times.creation), FileTimeToU64(b.times.creation));
#endif
  EXPECT_EQ(a.attributes, b.attributes);
  EXPECT_EQ(a.permissions, b.permissions);
}

// ----- Usage, arguments and validation ---------------------------------------------------------

TEST(UsageTest, FewerThanTwoArgumentsPrintTheUsage) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"Foto.jpg"},
        std::vector<std::string>{"/X"}, std::vector<std::string>{"-h"},
        std::vector<std::string>{"--help"}, std::vector<std::string>{"/?"},
        std::vector<std::string>{"-version"}}) {
    RunResult result = RunInProcess(arguments);
    EXPECT_EQ(result.output, kUsage);
    EXPECT_EQ(result.exitCode, 0);
    ExpectNoKeyWait(result);
  }
  RunResult version = RunInProcess({"--version"});
  EXPECT_EQ(version.output, "DENSITOR.EXE V2.0\n");
  EXPECT_EQ(version.exitCode, 0);
  ExpectNoKeyWait(version);
}

TEST(ArgumentsTest, ResolutionConversion) {
  struct Case {
    const char* text;
    int32_t value;
  };
  const Case cases[] = {
      {"300", 300},
      {"300dpi", 300},
      {"+300", 300},
      {"3e2", 3},
      {"  \t300", 300},
      {"-300", -300},
      {"abc", 0},
      {"", 0},
      {"/X", 0},
      {"+-3", 0},
      {"- 3", 0},
      {"000000000000000000000300", 300},
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},
      {"4294967596", INT32_MAX},  // 2^32 + 300: would wrap to 300 if cut to 32 bits
      {"99999999999999999999999999", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-2147483649", INT32_MIN},
      {"-4294967296", INT32_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseResolution(c.text), c.value) << c.text;
}

TEST(ArgumentsTest, Switches) {
  struct Case {
    std::vector<std::string> switches;
    bool withSubfolders;
    bool finalPrompt;
    bool checkOnly = false;
    const char* unknown = "";
  };
  const Case cases[] = {
      {{}, false, true},
      {{"/S"}, true, true},
      {{"/s"}, true, true},
      {{"/X"}, false, false},
      {{"/x"}, false, false},
      {{"/Sub"}, true, true},
      {{"/XYZ"}, false, false},
      {{"-S"}, true, true},
      {{"-sub"}, true, true},
      {{"S"}, false, true},
      {{"-X", "X"}, false, false},
      {{"egal", "", "P"}, false, true},
      {{"/P"}, false, true, true},
      {{"/p"}, false, true, true},
      {{"/Pruefen", "/X"}, false, false, true},
      {{"-P", "P"}, false, true, true},
      {{"-p", "-x", "-s", "/s"}, true, false, true},
      // Written as a switch and none: noted, the first one only.
      {{"/"}, false, true, false, "/"},
      {{"-"}, false, true, false, "-"},
      {{"--check"}, false, true, false, "--check"},
      {{"/?"}, false, true, false, "/?"},
      {{"/Q", "egal", "/x", "/s", "-C"}, true, false, false, "/Q"},
      {{"/P", "--pruefen"}, false, true, true, "--pruefen"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> texts = {"densitor", "C:\\Bilder", "300"};
    texts.insert(texts.end(), c.switches.begin(), c.switches.end());
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    RunSettings settings = ParseRunSettings(static_cast<int>(argv.size()), argv.data());
    std::string label = c.switches.empty() ? "(none)" : c.switches[0];
    EXPECT_EQ(settings.withSubfolders, c.withSubfolders) << label;
    EXPECT_EQ(settings.finalPrompt, c.finalPrompt) << label;
    EXPECT_EQ(settings.mode == RunMode::CheckOnly, c.checkOnly) << label;
    EXPECT_EQ(settings.unknownSwitch, c.unknown) << label;
    EXPECT_EQ(settings.wantedDpi, 300);
    // After an unknown switch argument 1 is not even looked up.
    EXPECT_EQ(settings.targetPath, *c.unknown == '\0' ? "C:\\Bilder" : "") << label;
    EXPECT_FALSE(settings.singleFile);
  }
}

TEST(ArgumentsTest, TargetClassification) {
  struct Case {
    const char* argument;
    NamedItem named;
    bool singleFile;
    const char* targetPath;
  };
  constexpr NamedItem kNothing = NamedItem::Nothing;
  constexpr NamedItem kFolder = NamedItem::Folder;
  constexpr NamedItem kFile = NamedItem::File;
  const Case cases[] = {
      // Names that are neither an existing folder nor a file with another photo extension.
      {"C:\\Bilder\\Foto.JPG", kFile, true, "C:\\Bilder\\Foto.JPG"},
      {"Foto.jpg", kNothing, true, "Foto.jpg"},
      {"C:\\Bilder\\*.jpg", kNothing, false, "C:\\Bilder"},
      {"C:\\Bilder\\*.*", kNothing, false, "C:\\Bilder"},
      {"C:\\Bilder\\Foto.jpeg", kNothing, false, "C:\\Bilder"},
      {"C:\\Bilder", kNothing, false, "C:\\Bilder"},
      {"C:\\Bilder", kFolder, false, "C:\\Bilder"},
      {"C:\\Bilder\\", kFolder, false, "C:\\Bilder\\"},
      {"C:\\Fotos.2007", kNothing, false, "C:"},
      {"*.jpg", kNothing, false, ""},
      {"\\\\Server\\Freigabe\\Bilder", kFolder, false, "\\\\Server\\Freigabe\\Bilder"},
      {"C:\\Bilder\\*.png", kNothing, false, "C:\\Bilder"},
      {"Urlaub*.jpg", kNothing, true, "Urlaub*.jpg"},
      {"/home/anna/Bilder/Foto.jPg", kNothing, true, "/home/anna/Bilder/Foto.jPg"},
      {"/home/anna/Bilder/.jpg", kNothing, false, "/home/anna/Bilder"},
      {"/home/anna/Bilder", kFolder, false, "/home/anna/Bilder"},
      {"", kNothing, false, ""},
      // An existing folder is searched itself, whatever its name.
      {"C:\\Fotos.2007", kFolder, false, "C:\\Fotos.2007"},
      {"C:\\Bilder\\Urlaub.jpg", kFolder, false, "C:\\Bilder\\Urlaub.jpg"},
      // An existing file named .jpeg, .jpe or .jfif is one photo; a missing one is not.
      {"C:\\Bilder\\Foto.jpeg", kFile, true, "C:\\Bilder\\Foto.jpeg"},
      {"Foto.JPE", kFile, true, "Foto.JPE"},
      {"/home/anna/Foto.Jfif", kFile, true, "/home/anna/Foto.Jfif"},
      {"/home/anna/Foto.jfif", kNothing, false, "/home/anna"},
      {"/home/anna/.jpeg", kFile, false, "/home/anna"},
      {"C:\\Bilder\\Foto.png", kFile, false, "C:\\Bilder"},
      {"C:\\Bilder\\Foto.jpegx", kFile, false, "C:\\Bilder"},
  };
  for (const Case& c : cases) {
    RunSettings settings;
    ClassifyTarget(c.argument, c.named, settings);
    EXPECT_EQ(settings.singleFile, c.singleFile) << c.argument;
    EXPECT_EQ(settings.targetPath, c.targetPath) << c.argument;
  }
}

// What argument 1 names, looked up on the disk: a folder (with a dot in its name, a trailing
// separator, a link to one), a file of any name, nothing, and never a text with wildcards.
TEST(ArgumentsTest, NamedItemIsLookedUp) {
  TempDir dir;
  fs::create_directories(dir.path() / "Fotos.2007");
  test::WriteBytes(dir.File("Foto.jpeg"), {'x'});
  struct Case {
    std::string argument;
    NamedItem named;
  };
#ifndef _WIN32
  // A name with a star is a pattern, even where the system allows such a file.
  test::WriteBytes(dir.File("*.jpeg"), {'x'});
  EXPECT_EQ(LookUpNamedItem(dir.File("*.jpeg")), NamedItem::Nothing);
#endif
  const Case cases[] = {
      {dir.File("Fotos.2007"), NamedItem::Folder},
      {dir.File("Fotos.2007") + platform::kPathSeparator, NamedItem::Folder},
      {dir.path().string(), NamedItem::Folder},
      {dir.File("Foto.jpeg"), NamedItem::File},
      {dir.File("Fehlt.jpeg"), NamedItem::Nothing},
      {dir.File("Fotos.*"), NamedItem::Nothing},
      {"", NamedItem::Nothing},
  };
  for (const Case& c : cases) EXPECT_EQ(LookUpNamedItem(c.argument), c.named) << c.argument;
}

class DriverRunTest : public ::testing::Test {
 protected:
  std::string Copy(const std::string& sample, const std::string& asName = "") {
    return test::CopySample(sample, dir_.path(), asName);
  }
  std::string Crafted(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = dir_.File(name);
    test::WriteBytes(path, bytes);
    return path;
  }
  TempDir dir_;
};

TEST_F(DriverRunTest, ResolutionRangeAndConversion) {
  struct Case {
    const char* argument;
    int32_t shown;  // the value the line or the message shows
    bool valid;
  };
  const Case cases[] = {
      {"47", 47, false},
      {"48", 48, true},
      {"2880", 2880, true},
      {"2881", 2881, false},
      {"300dpi", 300, true},
      {"+300", 300, true},
      {"3e2", 3, false},
      {"0", 0, false},
      {"abc", 0, false},
      {"-300", -300, false},
      {"4294967596", INT32_MAX, false},
      {"-4294967296", INT32_MIN, false},
  };
  for (const Case& c : cases) {
    for (bool prompt : {true, false}) {
      std::string file = Copy("jfif72-exif-mm-unit-cm.jpg", "foto.jpg");
      std::vector<std::string> arguments = {file, c.argument};
      if (!prompt) arguments.push_back("/X");
      RunResult result = RunInProcess(arguments);
      if (c.valid) {
        EXPECT_EQ(result.exitCode, 0) << c.argument;
        // The sample holds 72 dpi: every valid resolution here is a change.
        EXPECT_EQ(result.output, file + " ... " + std::to_string(c.shown) + " dpi eingetragen\n")
            << c.argument;
      } else {
        EXPECT_EQ(result.exitCode, 1) << c.argument;
        EXPECT_EQ(result.output,
                  "... die Aufloesung ist ungueltig (" + std::to_string(c.shown) + " dpi)\n")
            << c.argument;
      }
      ExpectNoKeyWait(result);
    }
  }
}

TEST_F(DriverRunTest, SwitchAsSecondArgumentIsAnInvalidResolution) {
  RunResult result = RunInProcess({"C:\\Bilder", "/X"});
  EXPECT_EQ(result.output, "... die Aufloesung ist ungueltig (0 dpi)\n");
  EXPECT_EQ(result.exitCode, 1);
  ExpectNoKeyWait(result);
}

TEST_F(DriverRunTest, FileNotFound) {
  const std::string cases[] = {dir_.File("fehlt.jpg"), Join(dir_.File("fehlt"), "Foto.JPG"),
                               dir_.File("Urlaub*.jpg")};
  for (const std::string& path : cases) {
    RunResult result = RunInProcess({path, "300"});
    EXPECT_EQ(result.output, path + " ... Datei nicht gefunden\n");
    EXPECT_EQ(result.exitCode, 0);
    ExpectNoKeyWait(result);
  }
  RunResult quiet = RunInProcess({dir_.File("fehlt.jpg"), "300", "/x"});
  EXPECT_EQ(quiet.exitCode, 0);
  ExpectNoKeyWait(quiet);
}

TEST_F(DriverRunTest, PatternNameMatchedByTheProbeButNotOpenableFails) {
  // The probe matches "Urlaub*.jpg" as a pattern; the JPEG operations open it by its literal name.
  Copy("jfif72-exif-mm-unit-cm.jpg", "Urlaub1.jpg");
  std::string pattern = dir_.File("Urlaub*.jpg");
  RunResult result = RunInProcess({pattern, "300", "/X"});
  EXPECT_EQ(result.output, pattern + " ... FEHLER ! 300 dpi kann nicht eingetragen werden\n");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_FALSE(fs::exists(pattern));  // no file of that literal name was made
}

TEST_F(DriverRunTest, FolderModePrintsTheSummary) {
  const char kEmptySummary[] =
      "\n\nKontrollierte Bilddateien : 0\n\n"
      "   ... 0 Bilddateien geaendert auf 300 dpi\n"
      "   ... 0 Bilddateien konnten nicht geaendert werden\n";
  fs::create_directory(dir_.path() / "leer");
  for (const std::string& target : {dir_.File("leer"), Join(dir_.File("leer"), "*.jpg")}) {
    RunResult result = RunInProcess({target, "300", "/S"});
    EXPECT_EQ(result.output, kEmptySummary) << target;
    EXPECT_EQ(result.exitCode, 0);
    ExpectNoKeyWait(result);
  }
}

TEST_F(DriverRunTest, PathTooLongForTheSystemIsRefusedWhole) {
  std::string path = dir_.File(std::string(platform::MaxPathLength(), 'a') + ".jpg");
  RunResult result = RunInProcess({path, "300", "/X"});
  EXPECT_EQ(result.output, "... der Pfad ist zu lang (" + std::to_string(path.size()) +
                               " Zeichen, hoechstens " +
                               std::to_string(platform::MaxPathLength()) + " moeglich)\n");
  EXPECT_EQ(result.exitCode, 1);
}

TEST_F(DriverRunTest, PathsBeyond599CharactersWork) {
  fs::path folder = dir_.path();
  for (int i = 0; i < 10; ++i) folder /= std::string(70, static_cast<char>('a' + i));
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) GTEST_SKIP() << "the system cannot create a folder path of " << folder.string().size();
  std::string file = test::CopySample("jfif72-exif-mm-unit-cm.jpg", folder, "Foto.jpg");
  ASSERT_GT(file.size(), 700u);
  RunResult first = RunInProcess({file, "300", "/X"});
  EXPECT_EQ(first.output, file + " ... 300 dpi eingetragen\n");
  RunResult second = RunInProcess({file, "300", "/X"});
  EXPECT_EQ(second.output, file + " ... kontrolliert\n");
}

// ----- The check and correction policy on real and crafted files -------------------------------

TEST_F(DriverRunTest, EverySampleIsCorrectedOnceAndThenChecked) {
  for (const std::string& name : test::SampleNames()) {
    std::string file = Copy(name);
    GiveStamps(file);
    std::vector<uint8_t> before = test::ReadBytes(file);
    FileState stateBefore = StateOf(file);

    RunResult first = RunInProcess({file, "300", "/X"});
    bool inOrder = name == "jfif300-exif-ii-adobe.jpg";
    EXPECT_EQ(first.output, file + (inOrder ? " ... kontrolliert\n" : " ... 300 dpi eingetragen\n"));
    EXPECT_EQ(first.exitCode, 0);
    std::vector<uint8_t> after = test::ReadBytes(file);
    EXPECT_EQ(PixelData(after), PixelData(before)) << name;
    if (inOrder) {
      EXPECT_EQ(after, before) << name;
    }
    ExpectSameState(StateOf(file), stateBefore);

    RunResult second = RunInProcess({file, "300", "/X"});
    EXPECT_EQ(second.output, file + " ... kontrolliert\n") << name;
    EXPECT_EQ(test::ReadBytes(file), after) << name;
  }
}

TEST_F(DriverRunTest, ReadOnlyFileIsCorrectedAndStaysReadOnly) {
  std::string file = Copy("jfif72-exif-mm.jpg");
  uint32_t attributes = test::AttributesOf(file);
  ASSERT_EQ(platform::ApplyAttributes(file, attributes | kAttrReadOnly), Status::Ok);
  GiveStamps(file);
  FileState before = StateOf(file);
  ASSERT_NE(before.attributes & kAttrReadOnly, 0u);
  std::vector<uint8_t> bytes = test::ReadBytes(file);

  RunResult first = RunInProcess({file, "300", "/X"});
  EXPECT_EQ(first.output, file + " ... 300 dpi eingetragen\n");
  ExpectSameState(StateOf(file), before);
  EXPECT_EQ(PixelData(test::ReadBytes(file)), PixelData(bytes));

  RunResult second = RunInProcess({file, "300", "/X"});
  EXPECT_EQ(second.output, file + " ... kontrolliert\n");
}

TEST_F(DriverRunTest, CraftedFilesFollowThePolicy) {
  struct Case {
    const char* name;
    std::optional<Jfif> jfif;
    std::optional<Exif> exif;
    CorrectionOutcome first;
    bool sizeGrows;
  };
  const Case cases[] = {
      {"in-order.jpg", Jfif{1, 300, 300}, Exif{true, 300, 1, 300, 1, 2}, Checked, false},
      {"jfif-only-in-order.jpg", Jfif{1, 300, 300}, std::nullopt, Checked, false},
      {"exif-no-unit.jpg", Jfif{1, 300, 300}, Exif{true, 72, 1, 72, 1, -1}, Checked, false},
      {"exif-ii-differs.jpg", Jfif{1, 300, 300}, Exif{true, 72, 1, 72, 1, 2}, Corrected, false},
      {"exif-mm-differs.jpg", Jfif{1, 300, 300}, Exif{false, 300, 1, 150, 1, 2}, Corrected,
       false},
      {"exif-mm-cm.jpg", Jfif{1, 300, 300}, Exif{false, 300, 1, 300, 1, 3}, Corrected, false},
      {"exif-ii-3000-10.jpg", Jfif{1, 300, 300}, Exif{true, 3000, 10, 3005, 10, 2}, Checked,
       false},
      {"jfif72.jpg", Jfif{1, 72, 72}, std::nullopt, Corrected, false},
      {"jfif-x-differs.jpg", Jfif{1, 300, 72}, Exif{true, 300, 1, 300, 1, 2}, Corrected, false},
      {"jfif-units0.jpg", Jfif{0, 1, 1}, Exif{false, 72, 1, 72, 1, 2}, Corrected, false},
      {"jfif-dots-per-cm.jpg", Jfif{2, 300, 300}, std::nullopt, Corrected, false},
      {"no-app0-exif-ii.jpg", std::nullopt, Exif{true, 72, 1, 72, 1, 2}, Corrected, true},
      {"no-app0-exif-mm.jpg", std::nullopt, Exif{false, 72, 1, 72, 1, 2}, Corrected, true},
      {"bare.jpg", std::nullopt, std::nullopt, Corrected, true},
  };
  for (const Case& c : cases) {
    std::string file = Crafted(c.name, CraftJpeg(c.jfif, c.exif));
    GiveStamps(file);
    FileState stateBefore = StateOf(file);
    std::vector<uint8_t> before = test::ReadBytes(file);

    EXPECT_EQ(CheckFileOnly(file, 300), c.first) << c.name;
    EXPECT_EQ(test::ReadBytes(file), before) << c.name;
    EXPECT_EQ(CheckAndCorrectFile(file, 300), c.first) << c.name;
    std::vector<uint8_t> after = test::ReadBytes(file);
    if (c.first == Checked) {
      EXPECT_EQ(after, before) << c.name;
    } else {
      EXPECT_NE(after, before) << c.name;
    }
    EXPECT_EQ(after.size(), before.size() + (c.sizeGrows ? 18 : 0)) << c.name;
    EXPECT_EQ(PixelData(after), PixelData(before)) << c.name;
    ExpectSameState(StateOf(file), stateBefore);
    // A JFIF segment already in order is left as it was when only the Exif block differs.
    if (c.first == Corrected && c.jfif && c.jfif->units == 1 && c.jfif->x == 300 &&
        c.jfif->y == 300) {
      EXPECT_TRUE(std::equal(before.begin(), before.begin() + 20, after.begin())) << c.name;
    }
    EXPECT_EQ(CheckAndCorrectFile(file, 300), Checked) << c.name;
  }
}

// Damaged files that decoders still show are corrected once and then in order; a chain that
// cannot be followed, a segment whose length disagrees with its content (a resource block 2 short,
// an Exif segment that swallows the JFIF marker behind it) or a header without a scan gives the
// failure line on every run, and the file stays as it was.
TEST_F(DriverRunTest, DamagedFilesFollowThePolicy) {
  struct Case {
    const char* name;
    CorrectionOutcome first;
    CorrectionOutcome second;
  };
  const Case cases[] = {
      {"xmp-then-2-stray.jpg", Corrected, Checked},
      {"adobe-then-1-stray.jpg", Corrected, Checked},
      {"app13-length-2-short.jpg", Failed, Failed},
      {"exif-length-2-long-hides-jfif.jpg", Failed, Failed},
      {"length-past-end.jpg", Failed, Failed},
      {"no-marker-after-junk.jpg", Failed, Failed},
      {"no-start-of-scan.jpg", Failed, Failed},
  };
  for (const Case& c : cases) {
    const std::string file = dir_.File(c.name);
    fs::copy_file(test::DamagedDir() / c.name, file);
    GiveStamps(file);
    const FileState stateBefore = StateOf(file);
    const std::vector<uint8_t> before = test::ReadBytes(file);
    EXPECT_EQ(CheckAndCorrectFile(file, 240), c.first) << c.name;
    EXPECT_EQ(CheckAndCorrectFile(file, 240), c.second) << c.name;
    const std::vector<uint8_t> after = test::ReadBytes(file);
    if (c.first == Failed) {
      EXPECT_EQ(after, before) << c.name;
    }
    ExpectSameState(StateOf(file), stateBefore);
  }
}

// A file whose JFIF and Exif resolution are in order is corrected when a further copy differs:
// here the resolution record of its image-editor resource block says 72 pixels per inch. Only
// that record changes, and the next check finds the file in order.
TEST_F(DriverRunTest, FurtherCopyThatDiffersIsCorrected) {
  std::string file = Copy("jfif300-exif-ii-adobe.jpg");
  std::vector<uint8_t> bytes = test::ReadBytes(file);
  const std::vector<uint8_t> head = {'8', 'B', 'I', 'M', 0x03, 0xED, 0x00, 0x00};
  const size_t record =
      static_cast<size_t>(std::search(bytes.begin(), bytes.end(), head.begin(), head.end()) -
                          bytes.begin()) + 12;
  ASSERT_LT(record, bytes.size());
  bytes[record] = 0x00;  // 0x012C0000 (300.0) becomes 0x00480000 (72.0)
  bytes[record + 1] = 0x48;
  test::WriteBytes(file, bytes);
  GiveStamps(file);
  const FileState stateBefore = StateOf(file);

  EXPECT_EQ(CheckAndCorrectFile(file, 300), Corrected);
  const std::vector<uint8_t> after = test::ReadBytes(file);
  ASSERT_EQ(after.size(), bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    EXPECT_TRUE(after[i] == bytes[i] || i == record || i == record + 1) << "byte " << i;
  }
  EXPECT_EQ(after[record], 0x01);
  EXPECT_EQ(after[record + 1], 0x2C);
  ExpectSameState(StateOf(file), stateBefore);
  EXPECT_EQ(CheckAndCorrectFile(file, 300), Checked);
}

// A JFIF segment in dots per inch saying the wanted dpi is in order for every valid resolution,
// also outside the 60..1999 that ReadJfifDensity reports: once written, the file is checked.
TEST_F(DriverRunTest, EveryValidResolutionIsInOrderOnceWritten) {
  for (int32_t dpi : {48, 59, 60, 1999, 2000, 2400, 2880}) {
    SCOPED_TRACE(dpi);
    std::string file = Crafted("f.jpg", CraftJpeg(Jfif{1, 72, 72}, std::nullopt));
    EXPECT_EQ(CheckAndCorrectFile(file, dpi), Corrected);
    const std::vector<uint8_t> corrected = test::ReadBytes(file);
    EXPECT_EQ(corrected[13], 1);
    EXPECT_EQ(corrected[14] * 256 + corrected[15], dpi);
    EXPECT_EQ(corrected[16] * 256 + corrected[17], dpi);
    EXPECT_EQ(CheckFileOnly(file, dpi), Checked);
    EXPECT_EQ(CheckAndCorrectFile(file, dpi), Checked);
    EXPECT_EQ(test::ReadBytes(file), corrected);

    // A file that holds the value already, never written by a run, is in order from the start.
    const auto value = static_cast<uint16_t>(dpi);
    std::string held = Crafted("g.jpg", CraftJpeg(Jfif{1, value, value}, std::nullopt));
    const std::vector<uint8_t> before = test::ReadBytes(held);
    EXPECT_EQ(CheckFileOnly(held, dpi), Checked);
    EXPECT_EQ(CheckAndCorrectFile(held, dpi), Checked);
    EXPECT_EQ(test::ReadBytes(held), before);
  }
}

// ----- The check-only run (/P) ----------------------------------------------------------------

// Every stamp exactly as before, the last access included; the creation time where the file
// system keeps one and the file was not replaced.
void ExpectSameStamps(const std::string& path, const platform::FileTimesUtc& before,
                      bool withCreation) {
  platform::FileTimesUtc now;
  ASSERT_EQ(platform::GetFileTimesUtc(path, now), Status::Ok) << path;
#ifndef _WIN32
  // Win32 asks the handle not to note the access and sets the stamp back on closing; the Wine
  // layer these tests run under does not keep it that way, so it is checked on POSIX only.
  EXPECT_EQ(FileTimeToU64(now.lastAccess), FileTimeToU64(before.lastAccess)) << path;
  EXPECT_EQ(now.lastAccessNsRest, before.lastAccessNsRest) << path;
#endif
  EXPECT_EQ(FileTimeToU64(now.lastWrite), FileTimeToU64(before.lastWrite)) << path;
  EXPECT_EQ(now.lastWriteNsRest, before.lastWriteNsRest) << path;
  if (withCreation && before.hasCreation) {
    EXPECT_EQ(FileTimeToU64(now.creation), FileTimeToU64(before.creation)) << path;
    EXPECT_EQ(now.creationNsRest, before.creationNsRest) << path;
  }
}

// What a file holds and carries before a run. The test's own reading of the bytes would move
// the last access, so the file gets its stamps (GiveStamps) after it, and the stamps are compared
// before the bytes are.
struct Snapshot {
  std::vector<uint8_t> bytes;
  platform::FileTimesUtc stamps;
  uint32_t attributes = 0;
};

Snapshot SnapshotOf(const std::string& path) {
  Snapshot snapshot;
  snapshot.bytes = test::ReadBytes(path);
  GiveStamps(path);
  EXPECT_EQ(platform::GetFileTimesUtc(path, snapshot.stamps), Status::Ok) << path;
  snapshot.attributes = test::AttributesOf(path);
  return snapshot;
}

void ExpectUntouched(const std::string& path, const Snapshot& before) {
  ExpectSameStamps(path, before.stamps, true);
  EXPECT_EQ(test::AttributesOf(path), before.attributes) << path;
  EXPECT_TRUE(test::ReadBytes(path) == before.bytes) << path << " changed";
}

// The names below a folder, sorted: nothing may appear or go.
std::vector<std::string> NamesBelow(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    names.push_back(fs::relative(item.path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A correcting run's output as a check-only run shows it.
std::string AsCheckOnly(std::string output) {
  const std::pair<std::string, std::string> forms[] = {
      {" dpi eingetragen\n", " dpi einzutragen\n"},
      {" Bilddateien geaendert auf ", " Bilddateien waeren zu aendern auf "},
  };
  for (const auto& [from, to] : forms) {
    for (std::size_t at = 0; (at = output.find(from, at)) != std::string::npos; at += to.size()) {
      output.replace(at, from.size(), to);
    }
  }
  return output;
}

// One file: the line says what a correcting run would do, nothing is written, no stamp moves
// (the last access lies years back, where any plain read would move it), and the exit code says
// whether the file is in order.
TEST_F(DriverRunTest, CheckOnlyOneFileChangesNothingAndAnswersInTheExitCode) {
  struct Case {
    std::string file;
    const char* line;  // after the path
    int exitCode;
  };
  const Case cases[] = {
      {Copy("jfif72-exif-mm.jpg"), " ... 300 dpi einzutragen\n", 2},
      {Copy("exif-ii-72.jpg"), " ... 300 dpi einzutragen\n", 2},  // would get a JFIF segment
      {Copy("jfif300-exif-ii-adobe.jpg"), " ... kontrolliert\n", 0},
      // CMYK without a JFIF segment: a new one would change the colours, so only the Exif fields
      // are to be set.
      {Crafted("cmyk.jpg", CraftJpeg(std::nullopt, Exif{true, 72, 1, 72, 1, 2}, 4)),
       " ... 300 dpi einzutragen\n", 2},
      {Crafted("cmyk300.jpg", CraftJpeg(std::nullopt, Exif{true, 300, 1, 300, 1, 2}, 4)),
       " ... kontrolliert\n", 0},
      {dir_.File("fehlt.jpg"), " ... Datei nicht gefunden\n", 2},
  };
  for (const Case& c : cases) {
    const bool exists = fs::exists(c.file);
    const Snapshot before = exists ? SnapshotOf(c.file) : Snapshot{};
    RunResult result = RunInProcess({c.file, "300", "/P", "/X"});
    EXPECT_EQ(result.output, c.file + c.line);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.file;
    ExpectNoKeyWait(result);
    if (exists) ExpectUntouched(c.file, before);
  }
  EXPECT_FALSE(fs::exists(dir_.File("fehlt.jpg")));
}

// A tree of every sample, a CMYK file (its Exif fields to be set, no JFIF segment to be added) and
// a file that is no JPEG: the check-only run changes no
// byte, no stamp and no name, and lists exactly what the correcting run after it does; once that
// has run, the check-only run finds everything it could correct in order and ends with 0.
TEST_F(DriverRunTest, CheckOnlyFolderRunListsWhatTheCorrectingRunThenDoes) {
  const fs::path root = dir_.path() / "Bilder";
  fs::create_directories(root / "mehr");
  std::vector<std::string> files;
  const std::vector<std::string> samples = test::SampleNames();
  for (std::size_t k = 0; k < samples.size(); ++k) {
    files.push_back(test::CopySample(samples[k], k % 2 == 0 ? root : root / "mehr"));
  }
  const std::string cmyk = (root / "cmyk.jpg").string();
  test::WriteBytes(cmyk, CraftJpeg(std::nullopt, Exif{false, 72, 1, 72, 1, 2}, 4));
  const std::string notJpeg = (root / "mehr" / "kein-jpeg.jpg").string();
  test::WriteBytes(notJpeg, {'k', 'e', 'i', 'n'});
  files.push_back(cmyk);
  files.push_back(notJpeg);
  std::map<std::string, Snapshot> before;
  for (const std::string& file : files) before[file] = SnapshotOf(file);
  const std::vector<std::string> names = NamesBelow(root);

  RunResult check = RunInProcess({root.string(), "300", "/S", "/P", "/X"});
  EXPECT_EQ(check.exitCode, 2);
  for (const std::string& file : files) ExpectUntouched(file, before[file]);
  EXPECT_EQ(NamesBelow(root), names);

  for (const std::string& file : files) GiveStamps(file);  // reading the bytes moved them
  RunResult correct = RunInProcess({root.string(), "300", "/S", "/X"});
  EXPECT_EQ(correct.exitCode, 0);
  EXPECT_EQ(check.output, AsCheckOnly(correct.output));
  EXPECT_NE(check.output.find(" dpi einzutragen\n"), std::string::npos);
  EXPECT_NE(check.output.find(cmyk + " ... 300 dpi einzutragen\n"), std::string::npos);
  EXPECT_NE(check.output.find(notJpeg + " ... FEHLER !"), std::string::npos);
  EXPECT_NE(check.output.find(" Bilddateien waeren zu aendern auf 300 dpi\n"), std::string::npos);
  // The correcting run kept the stamps too: its reading moved no last access either.
  for (const std::string& file : files) ExpectSameStamps(file, before[file].stamps, false);

  fs::remove(notJpeg);  // the CMYK file is in order now
  RunResult after = RunInProcess({root.string(), "300", "/S", "/P", "/X"});
  EXPECT_EQ(after.exitCode, 0);
  EXPECT_EQ(after.output.find(" dpi einzutragen"), std::string::npos);
  EXPECT_NE(after.output.find("   ... 0 Bilddateien waeren zu aendern auf 300 dpi\n"),
            std::string::npos);
}

TEST(OutcomeLineTest, TheThreeLines) {
  struct Case {
    CorrectionOutcome outcome;
    const char* line;
  };
  const Case cases[] = {
      {Checked, "C:\\Bilder\\\\Foto.jpg ... kontrolliert\n"},
      {Corrected, "C:\\Bilder\\\\Foto.jpg ... 2880 dpi eingetragen\n"},
      {Failed, "C:\\Bilder\\\\Foto.jpg ... FEHLER ! 2880 dpi kann nicht eingetragen werden\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    PrintOutcomeLine("C:\\Bilder\\\\Foto.jpg", 2880, c.outcome);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
  }
}

#ifndef _WIN32
// A file the system refuses to change (immutable) gets the failure line; the run still ends with 0.
TEST_F(DriverRunTest, WriteThatCannotLandIsReportedAsFailure) {
  for (const char* sample : {"jfif72-exif-mm.jpg", "exif-ii-72.jpg"}) {
    std::string file = Copy(sample);
    std::vector<uint8_t> before = test::ReadBytes(file);
    if (std::system(("chattr +i '" + file + "' 2>/dev/null").c_str()) != 0) {
      GTEST_SKIP() << "chattr +i is not available here";
    }
    RunResult result = RunInProcess({file, "300", "/X"});
    std::system(("chattr -i '" + file + "'").c_str());
    EXPECT_EQ(result.output, file + " ... FEHLER ! 300 dpi kann nicht eingetragen werden\n");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(test::ReadBytes(file), before);
  }
}

// ----- The program itself, as a separate process -----------------------------------------------

struct ProcessResult {
  int exitCode = -1;
  std::string output;
};

ProcessResult RunProgram(const TempDir& dir, const std::string& arguments,
                         const std::string& input) {
  std::string out = dir.File("out.txt");
  std::string rc = dir.File("rc.txt");
  std::string command = "'" DENSITOR_BINARY "' " + arguments + " " + input + " >'" + out +
                        "' 2>&1; echo $? >'" + rc + "'";
  ProcessResult result;
  if (std::system(command.c_str()) != 0) return result;
  std::vector<uint8_t> output = test::ReadBytes(out);
  result.output.assign(output.begin(), output.end());
  std::vector<uint8_t> code = test::ReadBytes(rc);
  result.exitCode = std::atoi(std::string(code.begin(), code.end()).c_str());
  return result;
}

TEST_F(DriverRunTest, ProgramNeverWaitsWhenStandardInputIsNoTerminal) {
  std::string file = Copy("exif-mm-216.jpg");
  for (const char* input : {"</dev/null", "<&-"}) {
    ProcessResult usage = RunProgram(dir_, "", input);
    EXPECT_EQ(usage.output, kUsage) << input;
    EXPECT_EQ(usage.exitCode, 0) << input;
    ProcessResult bad = RunProgram(dir_, "'" + file + "' 2881", input);
    EXPECT_EQ(bad.output, "... die Aufloesung ist ungueltig (2881 dpi)\n") << input;
    EXPECT_EQ(bad.exitCode, 1) << input;
  }
  ProcessResult first = RunProgram(dir_, "'" + file + "' 300", "</dev/null");
  EXPECT_EQ(first.output, file + " ... 300 dpi eingetragen\n");
  EXPECT_EQ(first.exitCode, 0);
  ProcessResult second = RunProgram(dir_, "'" + file + "' 300 /x", "</dev/null");
  EXPECT_EQ(second.output, file + " ... kontrolliert\n");
  EXPECT_EQ(second.exitCode, 0);
}
#endif

}  // namespace
}  // namespace densitor
