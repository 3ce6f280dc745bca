/*
 * Checks the functions that take path texts apart, then the probes that ask the disk about a path.
 * The text tests run over tables of paths and need no files, so Windows paths are tried on every
 * platform. The probe tests share a fixture that builds a small folder tree anew for each test,
 * with files and folders whose names are alike enough to be confused. The last test changes the
 * working directory of the whole process and has to change it back.
 */
#include "fileutil/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/test_support.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A separator is always put in, so an empty name gives the folder with a trailing separator. The
// probe table below uses that as a case.
std::string Join(const std::string& folder, const std::string& name) {
  return folder + platform::kPathSeparator + name;
}

// ----- Path texts ------------------------------------------------------------------------------

TEST(SplitPathTest, SplitsAtLastSeparatorAndLastDot) {
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
    const char* extension;
  };
  // Only a dot after the last separator starts an extension, so "Fotos.2007" stays whole as a
  // folder. A leading dot counts too, which leaves ".profile" with an empty name. "C:" has no
  // separator and is therefore a name, not a directory.
  const Case cases[] = {
      {"C:\\Bilder\\Foto.jpg", "C:\\Bilder", "Foto", "jpg"},
      {"C:/Bilder/Foto.JPG", "C:/Bilder", "Foto", "JPG"},
      {"C:\\Bilder\\", "C:\\Bilder", "", ""},
      {"C:\\Bilder", "C:", "Bilder", ""},
      {"C:", "", "C:", ""},
      {"Foto.tar.gz", "", "Foto.tar", "gz"},
      {"C:\\Fotos.2007\\Foto", "C:\\Fotos.2007", "Foto", ""},
      {".profile", "", "", "profile"},
      {"Foto.", "", "Foto", ""},
      {"\\\\Server\\Freigabe", "\\\\Server", "Freigabe", ""},
      {"", "", "", ""},
      {"a\\b/c.d\\e", "a\\b/c.d", "e", ""},
  };
  for (const Case& c : cases) {
    // The outputs start with text in them, so a part that is absent must be cleared and not just
    // skipped.
    std::string directory = "old", name = "old", extension = "old";
    EXPECT_EQ(SplitPath(c.path, directory, name, extension), 0);
    EXPECT_EQ(directory, c.directory) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
    EXPECT_EQ(extension, c.extension) << c.path;
    // The single getters must agree with SplitPath on every row.
    EXPECT_EQ(GetDirectoryPart(c.path), c.directory) << c.path;
    EXPECT_EQ(GetNameWithoutExtension(c.path), c.name) << c.path;
    EXPECT_EQ(GetExtension(c.path), c.extension) << c.path;
  }
}

TEST(SplitPathTest, JoinedParts) {
  struct Case {
    const char* path;
    const char* nameWithExtension;
    const char* withoutExtension;
  };
  // The parts are put together again, not cut from the original text. The dot returns only with a
  // non-empty extension, so "Foto." becomes "Foto", and the directory is joined with a backslash
  // even if the path used "/", as in "C:/Bilder\Foto".
  const Case cases[] = {
      {"C:\\Bilder\\Foto.jpg", "Foto.jpg", "C:\\Bilder\\Foto"},
      {"C:/Bilder/Foto.JPG", "Foto.JPG", "C:/Bilder\\Foto"},
      {"Foto.", "Foto", "Foto"},
      {"Foto.tar.gz", "Foto.tar.gz", "Foto.tar"},
      {"C:\\Bilder\\", "", "C:\\Bilder\\"},
      {".profile", ".profile", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetFileNameWithExtension(c.path), c.nameWithExtension) << c.path;
    EXPECT_EQ(GetFileNameWithExtension2(c.path), c.nameWithExtension) << c.path;
    EXPECT_EQ(GetPathWithoutExtension(c.path), c.withoutExtension) << c.path;
  }
}

TEST(SplitPathTest, LongPathsAreNeverCut) {
  std::string folder = "C:";
  // 40 folders of 31 characters each after "C:" make 1242, and the separator, the name and ".jpeg"
  // bring the path to 1948.
  for (int i = 0; i < 40; ++i) folder += "\\" + std::string(30, static_cast<char>('a' + i % 26));
  std::string name(700, 'n');
  std::string path = folder + "\\" + name + ".jpeg";
  ASSERT_GT(path.size(), 1900u);
  EXPECT_EQ(GetDirectoryPart(path), folder);
  EXPECT_EQ(GetNameWithoutExtension(path), name);
  EXPECT_EQ(GetExtension(path), "jpeg");
  EXPECT_EQ(GetFileNameWithExtension(path), name + ".jpeg");
  EXPECT_EQ(GetPathWithoutExtension(path), folder + "\\" + name);
}

TEST(DriveLetterTest, FirstCharacterUpperCasedWhenSecondIsColon) {
  struct Case {
    const char* path;
    char letter;
  };
  // Only a colon in second place counts, so "z:relative" has a drive without any separator and
  // "/tmp/a:b" has none. Texts too short to hold a colon there give 0.
  const Case cases[] = {
      {"c:\\x", 'C'},    {"C:", 'C'},       {"z:relative", 'Z'}, {"\\\\Server\\Freigabe", 0},
      {"Foto.jpg", 0},   {"", 0},           {"C", 0},            {"/tmp/a:b", 0},
  };
  for (const Case& c : cases) {
    std::string path = c.path;
    EXPECT_EQ(GetDriveLetter(path), c.letter) << c.path;
    EXPECT_EQ(path, c.path);  // the argument stays as it was
  }
}

TEST(UpperCaseGermanTest, UmlautsOnlyInTheCopy) {
  // The literal is split after \xDF because a hex escape takes in every hex digit that follows,
  // and the "e" would become part of it.
  std::string text = "gr\xFCn \xE4rger \xF6l Stra\xDF" "e 1a";
  // The argument is changed as well: its ASCII letters become capitals in place, while the umlauts
  // are raised only in the returned copy. Callers who need the original text must keep their own.
  std::string copy = UpperCaseGerman(text);
  EXPECT_EQ(copy, "GR\xDCN \xC4RGER \xD6L STRA\xDF" "E 1A");
  EXPECT_EQ(text, "GR\xFCN \xE4RGER \xF6L STRA\xDF" "E 1A");
  std::string empty;
  EXPECT_EQ(UpperCaseGerman(empty), "");
}

// Names reach the library in UTF-8 on Windows: the umlauts there fold the same way, and a CJK
// character whose first byte is E4 (the Latin-1 ä) is left whole.
TEST(UpperCaseGermanTest, Utf8UmlautsFoldAndOtherCharactersStay) {
  struct Case {
    std::string text;
    std::string copy;
  };
  // In UTF-8 the umlauts differ from their capitals only in the second byte, by 0x20: C3 BC
  // becomes C3 9C. The sharp s, C3 9F, must stay, as must Greek, Cyrillic and four-byte
  // characters.
  const std::vector<Case> cases = {
      {"gr\xC3\xBCn \xC3\xA4rger \xC3\xB6l Stra\xC3\x9F" "e", "GR\xC3\x9CN \xC3\x84RGER \xC3\x96L STRA\xC3\x9F" "E"},
      {"\xC3\x84PFEL", "\xC3\x84PFEL"},
      {"\xE4\xB8\x80.jpg", "\xE4\xB8\x80.JPG"},          // U+4E00, first byte E4
      {"\xE4\xB8", "\xC4\xB8"},                            // cut short: Latin-1 bytes
      {"\xCE\xBC \xD0\xA4 \xF0\x9F\x8C\xB4", "\xCE\xBC \xD0\xA4 \xF0\x9F\x8C\xB4"},
  };
  for (const Case& c : cases) {
    // The call writes to its argument and the table is const, so each row is copied. The failure
    // message then still shows the untouched input.
    std::string text = c.text;
    EXPECT_EQ(UpperCaseGerman(text), c.copy) << c.text;
  }
}

// ----- Probes ----------------------------------------------------------------------------------

class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This is the one entry that "?.jpg" can match, and its length of 1234 cannot be mistaken for
    // the 0 of a failed probe.
    test::WriteBytes(dir_.File("a.jpg"), std::vector<uint8_t>(1234, 7));
    test::WriteBytes(dir_.File("empty.dat"), {});
    // A folder with a file's extension shows that the probes look at the kind of entry and not at
    // its name.
    fs::create_directory(dir_.path() / "folder.jpg");
    fs::create_directory(dir_.path() / "only-folder");
    // The only match for "*.jpg" in here is a folder, so the pattern finds something and must
    // still count as no file.
    fs::create_directory(dir_.path() / "only-folder" / "sub.jpg");
  }
  std::string Path(const std::string& relative) const {
    return Join(dir_.path().string(), relative);
  }
  TempDir dir_;
};

TEST_F(ProbeTest, FilesFoldersAndPatterns) {
  struct Case {
    std::string path;
    bool exists;
    uint32_t length;
  };
  const Case cases[] = {
      {Path("a.jpg"), true, 1234},
      {Path("empty.dat"), true, 0},
      {Path("missing.jpg"), false, 0},
      {Path("folder.jpg"), false, 0},
      {Path("*.dat"), true, 0},
      {Path("?.jpg"), true, 1234},
      {Path("*.png"), false, 0},
      {Join(Path("only-folder"), "*.jpg"), false, 0},  // the first match is a folder
      {Join(Path("missing-folder"), "a.jpg"), false, 0},
      {Path(""), false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileExists(c.path), c.exists) << c.path;
    // A length of 0 is given for empty files, folders and missing paths alike. Only FileExists
    // tells them apart.
    EXPECT_EQ(GetFileLength(c.path), c.length) << c.path;
  }
}

TEST_F(ProbeTest, LengthOfFourGibibytesOrMoreDoesNotWrapAround) {
  std::string file = Path("huge.dat");
  test::WriteBytes(file, {});
  std::error_code ec;
  fs::resize_file(file, (1ULL << 32) + 10, ec);  // sparse where the file system allows
  if (ec) GTEST_SKIP() << "no file of 4 GiB possible here: " << ec.message();
  // The true length is 4294967306, which would wrap to 10 in 32 bits. The result stays at the
  // largest value instead.
  EXPECT_EQ(GetFileLength(file), UINT32_MAX);
  // One below the limit still comes back exactly, so UINT32_MAX means a length of 4294967295 or
  // more.
  fs::resize_file(file, UINT32_MAX - 1ULL, ec);
  EXPECT_EQ(GetFileLength(file), UINT32_MAX - 1);
}

TEST_F(ProbeTest, AttributesOfFilesAndFolders) {
  std::string file = Path("a.jpg");
  uint32_t attributes = GetPathAttributes(file);
  // The marker for a failed read has to be ruled out before single bits are tested, as they mean
  // nothing in it.
  ASSERT_NE(attributes, kInvalidFileAttributes);
  EXPECT_EQ(attributes & (kAttrDirectory | kAttrReadOnly), 0u);
  EXPECT_NE(GetPathAttributes(Path("folder.jpg")) & kAttrDirectory, 0u);
  EXPECT_EQ(GetPathAttributes(Path("missing.jpg")), kInvalidFileAttributes);
  EXPECT_FALSE(SetPathAttributes(Path("missing.jpg"), kAttrReadOnly));

  // The bit is added to the attributes just read, so the others are kept. Writing the saved value
  // back afterwards clears it again.
  EXPECT_TRUE(SetPathAttributes(file, attributes | kAttrReadOnly));
  EXPECT_NE(GetPathAttributes(file) & kAttrReadOnly, 0u);
  EXPECT_TRUE(SetPathAttributes(file, attributes));
  EXPECT_EQ(GetPathAttributes(file), attributes);
}

// Paths beyond the classic 255/259-character limits work wherever the system can create them.
TEST_F(ProbeTest, LongPaths) {
  fs::path folder = dir_.path();
  // Six folder names of 60 characters add 366 with their separators. Each name is well within the
  // usual limit for one name, so only the total length is put to the test.
  for (int i = 0; i < 6; ++i) folder /= std::string(60, static_cast<char>('k' + i));
  std::error_code ec;
  // With an error code the call does not throw, so a system that refuses such a path leads to a
  // skip and not to a failure.
  fs::create_directories(folder, ec);
  if (ec) GTEST_SKIP() << "the system cannot create a folder path of " << folder.string().size();
  std::string file = Join(folder.string(), "long.jpg");
  test::WriteBytes(file, std::vector<uint8_t>(77, 1));
  ASSERT_GT(file.size(), 400u);
  EXPECT_TRUE(FileExists(file));
  EXPECT_EQ(GetFileLength(file), 77u);
  uint32_t attributes = GetPathAttributes(file);
  ASSERT_NE(attributes, kInvalidFileAttributes);
  EXPECT_TRUE(SetPathAttributes(file, attributes | kAttrReadOnly));
  EXPECT_NE(GetPathAttributes(file) & kAttrReadOnly, 0u);
  // The read-only bit is taken off again before the stamps are saved, so the file ends as it
  // began.
  EXPECT_TRUE(SetPathAttributes(file, attributes));
  SavedFileTimes times;
  EXPECT_EQ(SaveFileTimes(file, times), 0);
}

TEST(WorkingDirectoryTest, ChangeAndComeBack) {
  TempDir dir;
  std::string saved;
  GetWorkingDirectory(saved);
  // Without a known folder to return to, the test stops before it changes anything.
  ASSERT_FALSE(saved.empty());
  ASSERT_EQ(SetWorkingDirectory(dir.path().string()), 0);
  std::string now;
  GetWorkingDirectory(now);
  // The two paths are compared as folders on disk, since the system may spell the same folder
  // differently, for instance with a symbolic link resolved.
  EXPECT_EQ(fs::equivalent(now, dir.path()), true);
  EXPECT_EQ(SetWorkingDirectory(Join(dir.path().string(), "missing")), -1);
  // The working directory belongs to the process, so later tests with relative paths would start
  // from the scratch folder if this step were left out.
  ASSERT_EQ(SetWorkingDirectory(saved), 0);
  GetWorkingDirectory(now);
  EXPECT_EQ(now, saved);
}

}  // namespace
}  // namespace densitor
