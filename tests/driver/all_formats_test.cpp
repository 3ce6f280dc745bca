// The switch /A: TIFF and PNG files (and photos named .jpeg, .jpe, .jfif) are searched and set too,
// single-file mode takes them, and without it the run takes what it took before, byte for byte.
// The TIFF and PNG files are made by ImageMagick; those tests skip where it is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/paths.h"
#include "support/test_support.h"
#include "../jpeg/image_tools.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The pointers in argv refer to strings owned by the by-value parameter, which lives until the
// function returns, so texts must not grow once argv is being filled.
RunSettings Parse(std::vector<std::string> texts) {
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  return ParseRunSettings(static_cast<int>(argv.size()), argv.data());
}

// The switches follow the folder and the resolution. "/Alle" counts as /A although letters follow
// the A, while a bare "A" is a plain word: it turns nothing on and is not reported as unknown
// either.
TEST(AllFormatsArguments, SwitchIsRecognisedLikeTheOthers) {
  const struct {
    std::vector<std::string> switches;
    bool allFormats;
  } cases[] = {
      {{}, false}, {{"/A"}, true}, {{"-a"}, true}, {{"/Alle", "/X"}, true},
      {{"A"}, false}, {{"/S", "-P"}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> texts = {"densitor", "Bilder", "300"};
    texts.insert(texts.end(), c.switches.begin(), c.switches.end());
    const RunSettings settings = Parse(texts);
    // The empty switch list of the first case has no element 0, so the label needs its own branch.
    EXPECT_EQ(settings.allFormats, c.allFormats) << (c.switches.empty() ? "" : c.switches[0]);
    EXPECT_EQ(settings.unknownSwitch, "");
  }
}

// What stands under the name is passed in as NamedItem, so the table needs no files on disk. Where
// single-file mode is refused, the expected target is the part before the last slash:
// "Bilder/logo.png" becomes "Bilder".
TEST(AllFormatsArguments, SingleFileModeTakesTiffAndPngOnlyWithTheSwitch) {
  const struct {
    const char* argument;
    NamedItem named;
    bool allFormats;
    bool singleFile;
    const char* target;
  } cases[] = {
      {"Bilder/scan.TIF", NamedItem::File, true, true, "Bilder/scan.TIF"},
      {"Bilder/scan.tiff", NamedItem::File, true, true, "Bilder/scan.tiff"},
      {"Bilder/logo.png", NamedItem::File, true, true, "Bilder/logo.png"},
      {"Bilder/foto.jpeg", NamedItem::File, true, true, "Bilder/foto.jpeg"},
      // A name that is not there stays a folder's pattern, as .jpeg does.
      {"Bilder/logo.png", NamedItem::Nothing, true, false, "Bilder"},
      {"Bilder/*.png", NamedItem::Nothing, true, false, "Bilder"},
      // Without /A as before: the folder's jpg files.
      {"Bilder/logo.png", NamedItem::File, false, false, "Bilder"},
      {"Bilder/scan.tif", NamedItem::File, false, false, "Bilder"},
      {"Bilder/bild.gif", NamedItem::File, true, false, "Bilder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    RunSettings settings;
    // Must be set before ClassifyTarget, whose answer for the same existing PNG depends on it.
    settings.allFormats = c.allFormats;
    ClassifyTarget(c.argument, c.named, settings);
    EXPECT_EQ(settings.singleFile, c.singleFile);
    EXPECT_EQ(settings.targetPath, c.target);
  }
}

// A multiset keeps duplicates, so a file reported twice fails the comparison.
struct ProgramRun {
  int exitCode = -1;
  std::multiset<std::string> lines;  // the file lines, in any order (a folder's order as found)
  std::string summary;
};

// Runs the program's entry in this process with standard output captured. /X is appended to every
// run so that none ends in a key wait.
ProgramRun RunProgram(std::vector<std::string> texts) {
  texts.insert(texts.begin(), "densitor");
  texts.push_back("/X");
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  ProgramRun run;
  testing::internal::CaptureStdout();
  run.exitCode = RunDensitor(static_cast<int>(argv.size()), argv.data());
  const std::string output = testing::internal::GetCapturedStdout();
  const std::size_t summary = output.find("\n\nKontrollierte");
  run.summary = summary == std::string::npos ? "" : output.substr(summary);
  std::size_t from = 0;
  // Splits off the file lines up to the summary. After "x\n" comes "\n\nKontrollierte", so the
  // match starts just behind the last line's own line end and no empty line gets in. Without a
  // summary, as for a single file, npos is capped to the output's length.
  while (from < std::min(summary, output.size())) {
    const std::size_t end = output.find('\n', from);
    run.lines.insert(output.substr(from, end - from));
    from = end + 1;
  }
  return run;
}

// The resolution is fixed at 300 in the text, so a run compared with it must ask for 300. The
// failed files are part of `checked`.
std::string Summary(int checked, int corrected, int failed, bool checkOnly) {
  return "\n\nKontrollierte Bilddateien : " + std::to_string(checked) + "\n\n   ... " +
         std::to_string(corrected) +
         (checkOnly ? " Bilddateien waeren zu aendern auf 300 dpi\n"
                    : " Bilddateien geaendert auf 300 dpi\n") +
         "   ... " + std::to_string(failed) + " Bilddateien konnten nicht geaendert werden\n";
}

// Each test gets a freshly built folder, so one test's corrections never reach another.
class AllFormatsRun : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveTools({"convert"})) GTEST_SKIP() << "ImageMagick missing";
    folder_ = dir_.path() / "Bilder";
    fs::create_directory(folder_);
    test::CopySample("exif-ii-72.jpg", folder_, "a.jpg");
    test::CopySample("jfif72-exif-mm.jpg", folder_, "b.jpeg");
    test::CopySample("exif-mm-216.jpg", folder_, "c.png");  // a JPEG file by another name
    Make("-units PixelsPerInch -density 72", "d.png");
    // Without a pHYs chunk this PNG states no resolution, so a correction has to add one instead
    // of changing a value.
    Make("-define png:exclude-chunk=pHYs", "e.PNG");
    // One TIFF in each byte order, since the resolution has to be read and written in the file's
    // own order.
    Make("-define tiff:endian=lsb -units PixelsPerInch -density 72", "f.tif");
    Make("-define tiff:endian=msb -units PixelsPerInch -density 72", "g.TIFF");
    // A GIF stays outside even with /A; no expected line or count includes it.
    Make("-units PixelsPerInch -density 72", "h.gif");
    Make("-define tiff:endian=msb -units PixelsPerInch -density 72", "kaputt.tif");
    std::vector<uint8_t> cut = test::ReadBytes(Path("kaputt.tif"));
    cut.resize(cut.size() - 200);  // IFD0 stands at the end
    test::WriteBytes(Path("kaputt.tif"), cut);
    // Taken after kaputt.tif is cut, otherwise Changed would report the cut as a run's work.
    for (const auto& entry : fs::directory_iterator(folder_)) {
      before_[entry.path().filename().string()] = test::ReadBytes(entry.path().string());
    }
  }

  // A failed ASSERT_TRUE leaves just this helper, but GoogleTest then does not run the test body.
  void Make(const std::string& options, const std::string& name) {
    ASSERT_TRUE(test::MakePicture(options, Path(name)));
  }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  std::string Line(const std::string& name, const std::string& rest) const {
    return Path(name) + " ... " + rest;
  }
  // The files whose bytes differ from those the test made.
  std::set<std::string> Changed() const {
    std::set<std::string> changed;
    // The comparison is with the state after SetUp, not with the previous run, so changes add up
    // over the runs of one test.
    for (const auto& [name, bytes] : before_) {
      if (test::ReadBytes(Path(name)) != bytes) changed.insert(name);
    }
    return changed;
  }

  TempDir dir_;
  fs::path folder_;
  std::map<std::string, std::vector<uint8_t>> before_;
};

TEST_F(AllFormatsRun, WithoutTheSwitchOnlyJpgFilesAreTaken) {
  const ProgramRun run = RunProgram({folder_.string(), "300"});
  EXPECT_EQ(run.lines, (std::multiset<std::string>{Line("a.jpg", "300 dpi eingetragen")}));
  EXPECT_EQ(run.summary, Summary(1, 1, 0, false));
  EXPECT_EQ(Changed(), (std::set<std::string>{"a.jpg"}));
  // A PNG named alone is a folder's pattern: the folder's jpg files, as before.
  const ProgramRun single = RunProgram({Path("d.png"), "300"});
  // "kontrolliert" rests on the run above, which already set a.jpg to 300 dpi.
  EXPECT_EQ(single.lines, (std::multiset<std::string>{Line("a.jpg", "kontrolliert")}));
}

// The order matters: the check must find all files still at their old state, and the second check
// shows that the written values read back as 300 dpi.
TEST_F(AllFormatsRun, CheckThenCorrectThenCheckAgain) {
  const std::vector<std::string> toWrite = {"a.jpg", "b.jpeg", "c.png", "d.png",
                                            "e.PNG", "f.tif", "g.TIFF"};
  const auto lines = [&](const std::string& rest) {
    std::multiset<std::string> all;
    for (const std::string& name : toWrite) all.insert(Line(name, rest));
    // The damaged TIFF gets the same line whether the run checks or corrects, so it is added
    // outside the loop with its own text.
    all.insert(Line("kaputt.tif", "FEHLER ! 300 dpi kann nicht eingetragen werden"));
    return all;
  };
  const ProgramRun check = RunProgram({folder_.string(), "300", "/A", "/P"});
  EXPECT_EQ(check.lines, lines("300 dpi einzutragen"));
  // Eight are the seven files to write plus kaputt.tif, which is the one failure.
  EXPECT_EQ(check.summary, Summary(8, 7, 1, true));
  EXPECT_EQ(check.exitCode, kExitNotInOrder);
  EXPECT_TRUE(Changed().empty());

  const ProgramRun correct = RunProgram({folder_.string(), "300", "-a"});
  EXPECT_EQ(correct.lines, lines("300 dpi eingetragen"));
  EXPECT_EQ(correct.summary, Summary(8, 7, 1, false));
  // A correcting run ends with 0 although kaputt.tif failed.
  EXPECT_EQ(correct.exitCode, 0);
  // Equality also proves that h.gif and kaputt.tif kept their bytes.
  EXPECT_EQ(Changed(), std::set<std::string>(toWrite.begin(), toWrite.end()));

  const ProgramRun again = RunProgram({folder_.string(), "300", "/A", "/P"});
  EXPECT_EQ(again.lines, lines("kontrolliert"));
  EXPECT_EQ(again.summary, Summary(8, 0, 1, true));

  // Named alone, g.TIFF is judged by itself: kaputt.tif beside it adds no line.
  const ProgramRun single = RunProgram({Path("g.TIFF"), "300", "/A", "/P"});
  EXPECT_EQ(single.lines, (std::multiset<std::string>{Line("g.TIFF", "kontrolliert")}));
  EXPECT_EQ(single.exitCode, 0);
}

}  // namespace
}  // namespace densitor
