/*
 * Checks how the command line becomes settings and what text and exit code a run then gives.
 * Table-driven tests call the parsing and lookup functions directly, tests on the DriverRunTest
 * fixture drive a whole run through RunInProcess on files in their own temporary folder, and on
 * POSIX RunProgram starts the built binary through a shell. RunInProcess replaces the standard
 * input of the process and captures its standard output, so such runs have to follow one another
 * and cannot overlap. Output is mostly compared as whole strings, so a changed letter, blank line
 * or path separator in a message shows up here.
 */
#include "driver/driver.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "driver_runs.h"
#include "fileutil/paths.h"
#include "platform/file_status.h"
#include "platform/paths.h"
#include "support/test_support.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::DriverRunTest;
using test::ExpectNoKeyWait;
using test::RunInProcess;
using test::RunResult;
using test::TempDir;

// Compared byte for byte with the output of runs in this process and of the separate program, so
// the leading newline and the empty line at the end count as well. The limits 48 and 2880 in the
// text are the ones ResolutionRangeAndConversion tests at their edges.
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

// Puts in one separator without looking whether the folder already ends with one, and does not
// touch the disk, so it also builds paths into folders that do not exist.
std::string Join(const std::string& folder, const std::string& name) {
  return folder + platform::kPathSeparator + name;
}

// ----- Usage, arguments and validation ---------------------------------------------------------

TEST(UsageTest, FewerThanTwoArgumentsPrintTheUsage) {
  // RunInProcess puts the program name in front, so these lists give an argc of 1 or 2. A single
  // argument is not interpreted as a path or switch here: an existing kind of name, "/X" and
  // "-version" with one dash all lead to the same usage text and exit code 0.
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
  // The exception among the single arguments: with two dashes the run prints just the version
  // line, not the usage that contains it.
  RunResult version = RunInProcess({"--version"});
  EXPECT_EQ(version.output, "DENSITOR.EXE V2.0\n");
  EXPECT_EQ(version.exitCode, 0);
  ExpectNoKeyWait(version);
}

// The number is read from the front of the text: leading white space and one sign are accepted,
// reading stops at the first character that is no digit, and text without a leading number gives
// 0. So "3e2" gives 3 and "- 3" gives 0. Values outside 32 bits stop at INT32_MIN or INT32_MAX
// instead of wrapping into the valid range.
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

// The first letter after "/" or "-" decides, in either case, and the rest is ignored: "/Sub" acts
// as "/S". Words without such a sign are skipped. An unknown switch does not end the parsing: with
// "/Q egal /x /s -C", "/Q" is noted, "/x" and "/s" still take effect, and "-C" is not noted
// because the first unknown one is kept.
TEST(ArgumentsTest, Switches) {
  struct Case {
    std::vector<std::string> switches;
    bool withSubfolders;
    bool finalPrompt;
    // The defaults of this and the next member let the short rows leave them out; an empty text
    // stands for no unknown switch.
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
    // The pointers are taken only after the vector of texts has its final size, since growing it
    // could move the strings and leave argv pointing at freed memory.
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
    // "C:\\Bilder" has no photo extension, and as a folder or a missing name it is classified
    // alike, so the expectation does not depend on whether the machine has such a folder.
    EXPECT_FALSE(settings.singleFile);
  }
}

// What the name stands for on the disk is passed in as a NamedItem, so Windows and POSIX paths can
// be tested on either system. An existing folder is kept whole. Otherwise a last part with a dot
// or star that is no single photo is cut off: "C:\\Fotos.2007" gives "C:" when nothing has that
// name. A .jpg name counts as a photo even if missing, but a bare "*.jpg" or ".jpg" does not.
TEST(ArgumentsTest, TargetClassification) {
  struct Case {
    const char* argument;
    // Takes the place of the result LookUpNamedItem would give for the argument.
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
  // One byte that is no JPEG is enough, because the lookup is expected to report a file of any
  // content.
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
  // "Fotos.*" would match the folder made above if it were expanded, and still has to give
  // Nothing. The trailing separator must not hide the folder either.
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

TEST_F(DriverRunTest, ResolutionRangeAndConversion) {
  struct Case {
    const char* argument;
    int32_t shown;  // the value the line or the message shows
    bool valid;
  };
  // 47 and 2881 lie just outside the accepted range, 48 and 2880 on its edges. The range is
  // checked after the conversion: "3e2" becomes 3 and is refused, and 4294967596 is refused as
  // 2147483647, where a cut to 32 bits would have given a valid 300.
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
      // A fresh copy for each run brings back the 72 dpi; on a file already changed by the round
      // before, the line would be "kontrolliert" instead.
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
  // Two arguments are enough to get past the usage, and the second is read as the resolution
  // whatever it looks like, so "/X" converts to 0.
  RunResult result = RunInProcess({"C:\\Bilder", "/X"});
  EXPECT_EQ(result.output, "... die Aufloesung ist ungueltig (0 dpi)\n");
  EXPECT_EQ(result.exitCode, 1);
  ExpectNoKeyWait(result);
}

TEST_F(DriverRunTest, FileNotFound) {
  // A missing file in an existing folder, a file in a missing folder, and a pattern that matches
  // nothing. The same pattern with a matching file present takes another path, tested in
  // PatternNameMatchedByTheProbeButNotOpenableFails.
  const std::string cases[] = {dir_.File("fehlt.jpg"), Join(dir_.File("fehlt"), "Foto.JPG"),
                               dir_.File("Urlaub*.jpg")};
  for (const std::string& path : cases) {
    RunResult result = RunInProcess({path, "300"});
    EXPECT_EQ(result.output, path + " ... Datei nicht gefunden\n");
    // Without /P a missing file does not change the exit code; only the line tells of it.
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
  // A failed correction also leaves the exit code at 0 in a run without /P.
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_FALSE(fs::exists(pattern));  // no file of that literal name was made
}

TEST_F(DriverRunTest, FolderModePrintsTheSummary) {
  const char kEmptySummary[] =
      "\n\nKontrollierte Bilddateien : 0\n\n"
      "   ... 0 Bilddateien geaendert auf 300 dpi\n"
      "   ... 0 Bilddateien konnten nicht geaendert werden\n";
  fs::create_directory(dir_.path() / "leer");
  // The second target loses its "*.jpg" in the classification, so both search the same empty
  // folder and must print the same summary.
  for (const std::string& target : {dir_.File("leer"), Join(dir_.File("leer"), "*.jpg")}) {
    RunResult result = RunInProcess({target, "300", "/S"});
    EXPECT_EQ(result.output, kEmptySummary) << target;
    EXPECT_EQ(result.exitCode, 0);
    ExpectNoKeyWait(result);
  }
}

TEST_F(DriverRunTest, PathTooLongForTheSystemIsRefusedWhole) {
  // The file name alone is already four characters longer than the limit, so the path is too long
  // wherever the temporary folder lies.
  std::string path = dir_.File(std::string(platform::MaxPathLength(), 'a') + ".jpg");
  RunResult result = RunInProcess({path, "300", "/X"});
  EXPECT_EQ(result.output, "... der Pfad ist zu lang (" + std::to_string(path.size()) +
                               " Zeichen, hoechstens " +
                               std::to_string(platform::MaxPathLength()) + " moeglich)\n");
  EXPECT_EQ(result.exitCode, 1);
}

TEST_F(DriverRunTest, PathsBeyond599CharactersWork) {
  fs::path folder = dir_.path();
  // Ten names of 70 letters, "aaa..." to "jjj...", add 710 characters with their separators, while
  // each single name stays below the usual limit of 255 for one path component.
  for (int i = 0; i < 10; ++i) folder /= std::string(70, static_cast<char>('a' + i));
  std::error_code ec;
  // The overload with an error code does not throw, so a system without such long paths skips the
  // test instead of failing it.
  fs::create_directories(folder, ec);
  if (ec) GTEST_SKIP() << "the system cannot create a folder path of " << folder.string().size();
  std::string file = test::CopySample("jfif72-exif-mm-unit-cm.jpg", folder, "Foto.jpg");
  ASSERT_GT(file.size(), 700u);
  RunResult first = RunInProcess({file, "300", "/X"});
  EXPECT_EQ(first.output, file + " ... 300 dpi eingetragen\n");
  // The second run has to read back what the first wrote, which shows that the long path works for
  // reading and for writing.
  RunResult second = RunInProcess({file, "300", "/X"});
  EXPECT_EQ(second.output, file + " ... kontrolliert\n");
}

// ----- Outcome lines ---------------------------------------------------------------------------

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
    // The capture works on the file descriptor, so the line is pushed out of the stdio buffer
    // before it is read back.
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
    // Setting the flag needs special rights and a file system that knows it; where either is
    // lacking the whole test is skipped.
    if (std::system(("chattr +i '" + file + "' 2>/dev/null").c_str()) != 0) {
      GTEST_SKIP() << "chattr +i is not available here";
    }
    RunResult result = RunInProcess({file, "300", "/X"});
    // The flag is taken off before anything is checked, since an immutable file could not be
    // deleted with the temporary folder.
    std::system(("chattr -i '" + file + "'").c_str());
    EXPECT_EQ(result.output, file + " ... FEHLER ! 300 dpi kann nicht eingetragen werden\n");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(test::ReadBytes(file), before);
  }
}

// ----- The program itself, as a separate process -----------------------------------------------

struct ProcessResult {
  // Stays -1 when the shell command itself fails, so that no expected exit code matches by
  // accident.
  int exitCode = -1;
  std::string output;
};

// Both texts go into the shell command as they are: the caller quotes paths in the arguments, and
// the input is a redirection such as "</dev/null". Output and exit code pass through two files in
// the given folder, which each call overwrites.
ProcessResult RunProgram(const TempDir& dir, const std::string& arguments,
                         const std::string& input) {
  std::string out = dir.File("out.txt");
  std::string rc = dir.File("rc.txt");
  // The echo after the semicolon makes the status of the whole command that of the echo, so a
  // program ending with 1 is not taken for a failed shell. For a resolution of 2881, rc.txt holds
  // "1" and a newline, and atoi stops at the newline.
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
  // An empty input and a closed one: with "<&-" the program starts without any standard input and
  // must still end on its own.
  for (const char* input : {"</dev/null", "<&-"}) {
    ProcessResult usage = RunProgram(dir_, "", input);
    EXPECT_EQ(usage.output, kUsage) << input;
    EXPECT_EQ(usage.exitCode, 0) << input;
    ProcessResult bad = RunProgram(dir_, "'" + file + "' 2881", input);
    EXPECT_EQ(bad.output, "... die Aufloesung ist ungueltig (2881 dpi)\n") << input;
    EXPECT_EQ(bad.exitCode, 1) << input;
  }
  // The refused runs above left the photo untouched, so this one still has something to enter. It
  // runs without /X, so the missing terminal alone must keep it from waiting.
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
