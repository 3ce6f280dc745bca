// The folder mode on real trees of sample files: the report lines in list order, the summary and
// the exit code, and a second run that finds everything in order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "folder_order.h"
#include "jpeg/jpeg_resolution.h"
#include "platform/file_status.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "report_lines.h"
#include "support/test_support.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::ExpectedOrder;
using test::Items;
using test::Join;
using test::RunOutput;
using test::RunWithoutKeyWait;
using test::TempDir;

std::string Summary(int checked, int corrected, int failed, int dpi) {
  return "\n\nKontrollierte Bilddateien : " + std::to_string(checked) + "\n\n" +
         "   ... " + std::to_string(corrected) + " Bilddateien geaendert auf " +
         std::to_string(dpi) + " dpi\n" + "   ... " + std::to_string(failed) +
         " Bilddateien konnten nicht geaendert werden\n";
}

std::string Line(const std::string& path, CorrectionOutcome outcome, int dpi) {
  switch (outcome) {
    case Checked:
      return path + " ... kontrolliert\n";
    case Corrected:
      return path + " ... " + std::to_string(dpi) + " dpi eingetragen\n";
    case Failed:
      break;
  }
  return path + " ... FEHLER ! " + std::to_string(dpi) + " dpi kann nicht eingetragen werden\n";
}

// A tree of sample files: lower- and upper-case extensions, files without JFIF, one already at
// 300 dpi, a read-only file, a subfolder named like a jpg file, a subfolder without jpg files and
// a deeper one, and files that are no jpg files by name.
class DirectoryRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path() / "Bilder";
    fs::create_directories(root_ / "Urlaub.jpg");
    fs::create_directories(root_ / "leer");
    fs::create_directories(root_ / "sub" / "tiefer");
    Add(root_, "jfif72-exif-mm.jpg", "klein.jpg");
    Add(root_, "exif-ii-upper-ext.JPG", "IMG_0001.JPG");
    Add(root_, "jfif300-exif-ii-adobe.jpg", "schon300.jpg", /*at300=*/true);
    readOnly_ = Add(root_, "jfif72-exif-ii-trailing.jpg", "schreibgeschuetzt.jpg");
    test::WriteBytes((root_ / "notiz.txt").string(), {'x'});
    Add(root_ / "Urlaub.jpg", "exif-mm-216.jpg", "Strand.Jpg");
    test::WriteBytes((root_ / "leer" / "liesmich.txt").string(), {'x'});
    Add(root_ / "sub", "jfif-units0-no-exif.jpg", "ohne_exif.jpg");
    Add(root_ / "sub" / "tiefer", "no-app-segments-ext-seq.jpg", "IMG_0002.JPG");
    Add(root_ / "sub" / "tiefer", "jfif300-exif-ii-adobe.jpg", "auch300.jpg", true);
    fs::permissions(readOnly_, fs::perms::owner_write | fs::perms::group_write |
                                   fs::perms::others_write, fs::perm_options::remove);
    ASSERT_NE(test::AttributesOf(readOnly_) & kAttrReadOnly, 0u);
  }

  std::string Add(const fs::path& folder, const std::string& sample, const std::string& name,
                  bool at300 = false) {
    std::string path = test::CopySample(sample, folder, name);
    at300_[fs::path(path).filename().string()] = at300;
    return path;
  }

  // The expected output of a first run at dpi over `target` (whose files lie in `folder`).
  std::string FirstRunOutput(const std::string& folder, bool withSubfolders, int dpi,
                             int& files) {
    std::vector<std::string> paths;
    ExpectedOrder(folder, withSubfolders, paths);
    std::string output;
    int corrected = 0;
    for (const std::string& path : paths) {
      const bool inOrder = dpi == 300 && at300_[fs::path(path).filename().string()];
      output += Line(path, inOrder ? Checked : Corrected, dpi);
      if (!inOrder) ++corrected;
    }
    files = static_cast<int>(paths.size());
    return output + Summary(files, corrected, 0, dpi);
  }

  std::string SecondRunOutput(const std::string& folder, bool withSubfolders, int dpi) {
    std::vector<std::string> paths;
    ExpectedOrder(folder, withSubfolders, paths);
    std::string output;
    for (const std::string& path : paths) output += Line(path, Checked, dpi);
    return output + Summary(static_cast<int>(paths.size()), 0, 0, dpi);
  }

  TempDir dir_;
  fs::path root_;
  std::string readOnly_;
  std::map<std::string, bool> at300_;
};

TEST_F(DirectoryRunTest, WholeTreeThenASecondRunFindsEverythingInOrder) {
  const std::string root = root_.string();
  int files = 0;
  const std::string expected = FirstRunOutput(root, true, 300, files);
  ASSERT_EQ(files, 8);

  RunOutput first = RunWithoutKeyWait({root, "300", "/S"});
  EXPECT_EQ(first.exitCode, 0);
  EXPECT_EQ(first.output, expected);
  // Spot checks of the rules the expectation encodes.
  EXPECT_NE(first.output.find(Join(Join(root, "Urlaub.jpg"), "Strand.Jpg") + " ... 300 dpi eingetragen\n"),
            std::string::npos);
  EXPECT_NE(first.output.find(Join(root, "IMG_0001.JPG") + " ... 300 dpi eingetragen\n"),
            std::string::npos);
  EXPECT_NE(first.output.find(Join(root, "schon300.jpg") + " ... kontrolliert\n"),
            std::string::npos);
  EXPECT_EQ(first.output.find(Join(root, "Urlaub.jpg ...")), std::string::npos);
  EXPECT_EQ(first.output.find("notiz.txt"), std::string::npos);
  EXPECT_LT(first.output.find(Join(Join(Join(root, "sub"), "tiefer"), "IMG_0002.JPG")),
            first.output.find(Join(Join(root, "sub"), "ohne_exif.jpg")));
  EXPECT_LT(first.output.find(Join(Join(root, "sub"), "ohne_exif.jpg")),
            first.output.find(Join(root, "klein.jpg")));
  EXPECT_TRUE(first.output.ends_with(Summary(8, 6, 0, 300)));

  // The read-only file was corrected and is still read-only.
  EXPECT_NE(test::AttributesOf(readOnly_) & kAttrReadOnly, 0u);

  RunOutput second = RunWithoutKeyWait({root, "300", "/S"});
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(second.output, SecondRunOutput(root, true, 300));
  EXPECT_TRUE(second.output.ends_with(Summary(8, 0, 0, 300)));
}

// Every wanted resolution, also those below 60 and above 1999 that the JFIF reader does not
// report: after a correcting run the second run and a check-only run find every file in order and
// leave every byte as it is.
TEST_F(DirectoryRunTest, SecondRunChecksOnlyAcrossTheWholeRange) {
  const std::string root = root_.string();
  std::vector<std::string> paths;
  ExpectedOrder(root, true, paths);
  for (int dpi : {48, 59, 60, 1999, 2000, 2400, 2880, 72}) {
    SCOPED_TRACE(dpi);
    const std::string wanted = std::to_string(dpi);
    int files = 0;
    const std::string expected = FirstRunOutput(root, true, dpi, files);
    RunOutput first = RunWithoutKeyWait({root, wanted, "/S"});
    EXPECT_EQ(first.output, expected);
    std::vector<std::vector<uint8_t>> corrected;
    for (const std::string& path : paths) corrected.push_back(test::ReadBytes(path));

    RunOutput second = RunWithoutKeyWait({root, wanted, "/S"});
    EXPECT_EQ(second.output, SecondRunOutput(root, true, dpi));
    EXPECT_EQ(second.exitCode, 0);

    RunOutput check = RunWithoutKeyWait({root, wanted, "/S", "/P"});
    const std::string checkedLines = SecondRunOutput(root, true, dpi);
    EXPECT_TRUE(check.output.starts_with(checkedLines.substr(0, checkedLines.find("\n\n"))))
        << check.output;
    EXPECT_NE(check.output.find(" 0 Bilddateien waeren zu aendern auf " + wanted + " dpi\n"),
              std::string::npos)
        << check.output;
    EXPECT_EQ(check.exitCode, 0);

    for (std::size_t i = 0; i < paths.size(); ++i) {
      EXPECT_EQ(test::ReadBytes(paths[i]), corrected[i]) << paths[i];
    }
  }
}

TEST_F(DirectoryRunTest, WithoutSubfoldersOnlyTheFolderOwnFiles) {
  const std::string root = root_.string();
  int files = 0;
  const std::string expected = FirstRunOutput(root, false, 300, files);
  ASSERT_EQ(files, 4);
  // Argument 1 naming a pattern in the folder runs the folder, whatever the extension.
  RunOutput first = RunWithoutKeyWait({Join(root, "*.png"), "300"});
  EXPECT_EQ(first.exitCode, 0);
  EXPECT_EQ(first.output, expected);
  EXPECT_TRUE(first.output.ends_with(Summary(4, 3, 0, 300)));
  EXPECT_EQ(first.output.find("Strand"), std::string::npos);
  EXPECT_EQ(first.output.find("ohne_exif"), std::string::npos);
  RunOutput second = RunWithoutKeyWait({root, "300"});
  EXPECT_EQ(second.output, SecondRunOutput(root, false, 300));
}

TEST_F(DirectoryRunTest, TrailingSeparatorDoublesItInTheLines) {
  const std::string folder = Join(root_.string(), "sub") + platform::kPathSeparator;
  RunOutput run = RunWithoutKeyWait({folder, "300"});
  EXPECT_EQ(run.output, Line(folder + platform::kPathSeparator + "ohne_exif.jpg", Corrected, 300) +
                            Summary(1, 1, 0, 300));
}

TEST_F(DirectoryRunTest, EmptyTargetRunsTheCurrentFolderWithBareNames) {
  const fs::path saved = fs::current_path();
  fs::current_path(root_ / "sub" / "tiefer");
  RunOutput run = RunWithoutKeyWait({"*.jpg", "300"});
  fs::current_path(saved);
  std::vector<std::string> names;
  for (const FindRecord& item : Items((root_ / "sub" / "tiefer").string(), "*.jpg")) {
    names.push_back(item.name);
  }
  ASSERT_EQ(names.size(), 2u);
  std::string expected;
  for (const std::string& name : names) {
    expected += Line(name, name == "auch300.jpg" ? Checked : Corrected, 300);
  }
  EXPECT_EQ(run.output, expected + Summary(2, 1, 0, 300));
}

// Paths longer than a file list record holds itself are reported and checked whole.
TEST(DirectoryRunEdgeTest, LongPathsAreReportedWhole) {
  TempDir dir;
  fs::path deep = dir.path() / "root";
  for (int i = 0; i < 8; ++i) deep /= std::string(80, static_cast<char>('a' + i));
  std::error_code ec;
  fs::create_directories(deep, ec);
  if (ec) GTEST_SKIP() << "the system cannot create a folder path of " << deep.string().size();
  const std::string file = test::CopySample("jfif72-exif-mm.jpg", deep, "Foto.jpg");
  ASSERT_GT(file.size(), 650u);
  const std::string root = (dir.path() / "root").string();
  RunOutput first = RunWithoutKeyWait({root, "300", "/S"});
  EXPECT_EQ(first.output, Line(file, Corrected, 300) + Summary(1, 1, 0, 300));
  RunOutput second = RunWithoutKeyWait({root, "300", "/S"});
  EXPECT_EQ(second.output, Line(file, Checked, 300) + Summary(1, 0, 0, 300));
}

// A file whose XMP segment right behind SOI must grow, and that has no JFIF segment, is
// corrected like any other: the run goes on to the next file, ends with its summary, and leaves
// nothing beside the files.
TEST(DirectoryRunEdgeTest, GrownXmpRightBehindTheStartDoesNotEndTheRun) {
  TempDir dir;
  const std::string xmpFirst = dir.File("a-xmp.jpg");
  test::WriteBytes(xmpFirst, test::SampleWithXmpFirst("exif-ii-72.jpg"));
  const std::string normal = test::CopySample("jfif72-exif-mm.jpg", dir.path(), "b-normal.jpg");

  RunOutput run = RunWithoutKeyWait({dir.path().string(), "300"});
  EXPECT_EQ(run.exitCode, 0);
  std::vector<std::string> paths;
  ExpectedOrder(dir.path().string(), false, paths);
  ASSERT_EQ(paths.size(), 2u);
  std::string expected;
  for (const std::string& path : paths) expected += Line(path, Corrected, 300);
  EXPECT_EQ(run.output, expected + Summary(2, 2, 0, 300));
  for (const std::string& path : {xmpFirst, normal}) {
    int32_t x = 0;
    int32_t y = 0;
    EXPECT_TRUE(ReadJpegResolution(path, x, y)) << path;
    EXPECT_EQ(x, 300) << path;
    EXPECT_EQ(y, 300) << path;
  }
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a-xmp.jpg", "b-normal.jpg"}));
}

// A folder that is not there gets one line saying so, with or without a trailing separator and
// subfolders, and no summary: a run over no files would look like success.
TEST(DirectoryRunEdgeTest, MissingFolderIsSaidToBeMissing) {
  TempDir dir;
  for (const std::string& target : {Join(dir.File("fehlt"), ""), dir.File("fehlt")}) {
    for (const bool subfolders : {false, true}) {
      RunOutput run = subfolders ? RunWithoutKeyWait({target, "300", "/S"})
                                 : RunWithoutKeyWait({target, "300"});
      EXPECT_EQ(run.exitCode, 0);
      EXPECT_EQ(run.output, target + " ... Verzeichnis nicht gefunden\n");
    }
  }
}

std::string UnreadFolderLine(const std::string& path) {
  return path + " ... FEHLER ! Verzeichnis kann nicht gelesen werden\n";
}

#ifndef _WIN32
// Runs the program in a child process as the unprivileged user 65534 (setpriv, util-linux), for a
// test running as root: permissions then bind. False when setpriv is missing.
bool RunAsNobody(const std::string& arguments, std::string& output) {
  if (std::system("setpriv --version >/dev/null 2>&1") != 0) return false;
  TempDir capture;
  const std::string file = capture.File("ausgabe.txt");
  const std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups '" +
                              std::string(DENSITOR_BINARY) + "' " + arguments + " /X >'" + file +
                              "' </dev/null";
  if (std::system(command.c_str()) != 0) return false;
  const std::vector<uint8_t> bytes = test::ReadBytes(file);
  output.assign(bytes.begin(), bytes.end());
  return true;
}

// A folder of the tree that cannot be read gets a failure line where its entry stands and counts
// as failed; everything readable is corrected as usual. Two real ways: no permissions (as root
// the program runs as another user in a child process), and a path longer than the system takes.
TEST(DirectoryRunEdgeTest, UnreadableFolderGetsALineAndCountsAsFailed) {
  TempDir dir;
  const fs::path root = dir.path() / "Bilder";
  fs::create_directories(root / "zu");
  fs::create_directories(root / "offen");
  const std::string open = test::CopySample("exif-ii-72.jpg", root / "offen", "a.jpg");
  const std::string own = test::CopySample("jfif72-exif-mm.jpg", root, "r.jpg");
  test::CopySample("exif-ii-72.jpg", root / "zu", "b.jpg");
  std::vector<std::string> subfolders;
  for (const FindRecord& item : Items(root.string(), "*.*")) {
    if ((item.attributes & kAttrDirectory) != 0) subfolders.push_back(item.name);
  }
  ASSERT_EQ(subfolders.size(), 2u);
  std::string expected;
  for (const std::string& name : subfolders) {
    expected += name == "zu" ? UnreadFolderLine(Join(root.string(), "zu"))
                             : Line(open, Corrected, 300);
  }
  expected += Line(own, Corrected, 300) + Summary(3, 2, 1, 300);

  std::string output;
  if (test::MakeUnreadable(root / "zu")) {
    output = RunWithoutKeyWait({root.string(), "300", "/S"}).output;
  } else {
    // Root: the whole tree is given to the other user, all but the folder under test closed to
    // it. Its own files: a file of another owner is never written, its stamps could not be kept.
    std::system(("chown -R 65534:65534 '" + dir.path().string() + "'").c_str());
    std::system(("chmod -R a+rwX '" + dir.path().string() + "'").c_str());
    fs::permissions(root / "zu", fs::perms::none);
    if (!RunAsNobody("'" + root.string() + "' 300 /S", output)) {
      GTEST_SKIP() << "permissions do not bind this process and setpriv is missing";
    }
  }
  test::MakeReadable(root / "zu");
  EXPECT_EQ(output, expected);
  EXPECT_EQ(test::ReadBytes(Join(Join(root.string(), "zu"), "b.jpg")),
            test::ReadBytes((test::SamplesDir() / "exif-ii-72.jpg").string()));
}

#endif

TEST(DirectoryRunEdgeTest, FolderBeyondThePathLimitGetsALine) {
  TempDir dir;
  const fs::path root = dir.path() / "Bilder";
  fs::create_directories(root);
  const std::string deep = test::MakeFolderBeyondPathLimit(root, "exif-ii-72.jpg");
  if (deep.empty()) GTEST_SKIP() << "no path limit to go beyond here";
  const std::string own = test::CopySample("jfif72-exif-mm.jpg", root, "r.jpg");
  RunOutput run = RunWithoutKeyWait({root.string(), "300", "/S"});
  test::RemoveChain(root);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, UnreadFolderLine(deep) + Line(own, Corrected, 300) + Summary(2, 1, 1, 300));
}

// Without /S nothing below the folder is looked at, so an unreadable subfolder is no failure;
// a missing root is said to be missing (see MissingFolderIsSaidToBeMissing).
TEST(DirectoryRunEdgeTest, UnreadableSubfolderDoesNotMatterWithoutSubfolders) {
  TempDir dir;
  fs::create_directories(dir.path() / "zu");
  const std::string own = test::CopySample("jfif72-exif-mm.jpg", dir.path(), "r.jpg");
  const bool blocked = test::MakeUnreadable(dir.path() / "zu");
  RunOutput run = RunWithoutKeyWait({dir.path().string(), "300"});
  if (blocked) test::MakeReadable(dir.path() / "zu");
  EXPECT_EQ(run.output, Line(own, Corrected, 300) + Summary(1, 1, 0, 300));
}

#ifndef _WIN32
// A file gone between the search and its check, or one behind a dangling link, fails its check:
// the failure line, counted, and the run goes on. Links to files are checked like files; links to
// folders are not entered.
TEST(DirectoryRunEdgeTest, VanishedFilesFailAndTheRunGoesOn) {
  TempDir dir;
  TempDir outside;
  const fs::path root = dir.path() / "root";
  fs::create_directories(root / "a");
  const std::string good = test::CopySample("exif-ii-72.jpg", root / "a", "gut.jpg");
  test::CopySample("exif-ii-72.jpg", outside.path(), "fremd.jpg");
  fs::create_symlink(root / "a" / "weg.jpg", root / "a" / "verschwunden.jpg");
  fs::create_directory_symlink(outside.path(), root / "a" / "draussen");
  fs::create_directory_symlink(root, root / "a" / "schleife");

  RunOutput run = RunWithoutKeyWait({root.string(), "300", "/S"});
  EXPECT_EQ(run.exitCode, 0);
  std::vector<std::string> paths;
  ExpectedOrder((root / "a").string(), false, paths);
  ASSERT_EQ(paths.size(), 2u);
  std::string expected;
  for (const std::string& path : paths) {
    expected += Line(path, path == good ? Corrected : Failed, 300);
  }
  EXPECT_EQ(run.output, expected + Summary(2, 1, 1, 300));
  EXPECT_FALSE(fs::exists(root / "a" / "weg.jpg"));  // the failed check made no file
}

// A FIFO named like a photo is no file to correct: it fails its check at once instead of holding
// the run on its open.
TEST(DirectoryRunEdgeTest, FifoNamedLikeAPhotoFailsWithoutBlocking) {
  TempDir dir;
  const std::string fifo = dir.File("rohr.jpg");
  ASSERT_EQ(std::system(("mkfifo '" + fifo + "'").c_str()), 0);
  RunOutput run = RunWithoutKeyWait({dir.path().string(), "300"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, Line(fifo, Failed, 300) + Summary(1, 0, 1, 300));
}

// On POSIX a backslash is an ordinary byte of a name. Files named "..\\victim.jpg" and
// "sub\\x.jpg" are corrected themselves; the file above the folder and the one in its subfolder,
// which those names would reach with '\\' read as a separator, stay as they are.
TEST(DirectoryRunEdgeTest, BackslashInANameIsPartOfTheName) {
  TempDir dir;
  const fs::path folder = dir.path() / "Bilder";
  fs::create_directories(folder / "sub");
  const std::string outside = test::CopySample("jfif72-exif-mm.jpg", dir.path(), "victim.jpg");
  const std::string below = test::CopySample("exif-ii-72.jpg", folder / "sub", "x.jpg");
  const std::vector<uint8_t> outsideBefore = test::ReadBytes(outside);
  const std::vector<uint8_t> belowBefore = test::ReadBytes(below);
  // One patched in place, one that gets a JFIF segment inserted through a temporary file.
  const std::string patched = test::CopySample("jfif72-exif-mm.jpg", folder, "..\\victim.jpg");
  const std::string inserted = test::CopySample("exif-ii-72.jpg", folder, "sub\\x.jpg");

  RunOutput run = RunWithoutKeyWait({folder.string(), "300"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.output.find(Line(patched, Corrected, 300)), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(Line(inserted, Corrected, 300)), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(Summary(2, 2, 0, 300)), std::string::npos) << run.output;

  EXPECT_TRUE(test::ReadBytes(outside) == outsideBefore) << "the file above the folder changed";
  EXPECT_TRUE(test::ReadBytes(below) == belowBefore) << "the file in the subfolder changed";
  for (const std::string& path : {patched, inserted}) {
    int32_t x = 0;
    int32_t y = 0;
    EXPECT_TRUE(ReadJfifDensity(path, x, y)) << path;
    EXPECT_EQ(x, 300) << path;
    EXPECT_EQ(y, 300) << path;
  }
  // Nothing else appeared in the folders: no temporary file left, no file made under a new name.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"..\\victim.jpg", "sub", "sub\\x.jpg"}));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder / "sub"), fs::directory_iterator{}), 1);
}
#endif

}  // namespace
}  // namespace densitor
