#include "fileutil/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "base/calendar.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/network.h"
#include "platform/paths.h"
#include "platform/times.h"
#include "support/test_support.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

constexpr uint64_t kTicksPerSecond = 10000000ULL;
constexpr uint64_t kSecondsFrom1601To1970 = 11644473600ULL;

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
    std::string directory = "old", name = "old", extension = "old";
    EXPECT_EQ(SplitPath(c.path, directory, name, extension), 0);
    EXPECT_EQ(directory, c.directory) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
    EXPECT_EQ(extension, c.extension) << c.path;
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
  std::string text = "gr\xFCn \xE4rger \xF6l Stra\xDF" "e 1a";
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
  const std::vector<Case> cases = {
      {"gr\xC3\xBCn \xC3\xA4rger \xC3\xB6l Stra\xC3\x9F" "e", "GR\xC3\x9CN \xC3\x84RGER \xC3\x96L STRA\xC3\x9F" "E"},
      {"\xC3\x84PFEL", "\xC3\x84PFEL"},
      {"\xE4\xB8\x80.jpg", "\xE4\xB8\x80.JPG"},          // U+4E00, first byte E4
      {"\xE4\xB8", "\xC4\xB8"},                            // cut short: Latin-1 bytes
      {"\xCE\xBC \xD0\xA4 \xF0\x9F\x8C\xB4", "\xCE\xBC \xD0\xA4 \xF0\x9F\x8C\xB4"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(UpperCaseGerman(text), c.copy) << c.text;
  }
}

// ----- Probes ----------------------------------------------------------------------------------

class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteBytes(dir_.File("a.jpg"), std::vector<uint8_t>(1234, 7));
    test::WriteBytes(dir_.File("empty.dat"), {});
    fs::create_directory(dir_.path() / "folder.jpg");
    fs::create_directory(dir_.path() / "only-folder");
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
    EXPECT_EQ(GetFileLength(c.path), c.length) << c.path;
  }
}

TEST_F(ProbeTest, LengthOfFourGibibytesOrMoreDoesNotWrapAround) {
  std::string file = Path("huge.dat");
  test::WriteBytes(file, {});
  std::error_code ec;
  fs::resize_file(file, (1ULL << 32) + 10, ec);  // sparse where the file system allows
  if (ec) GTEST_SKIP() << "no file of 4 GiB possible here: " << ec.message();
  EXPECT_EQ(GetFileLength(file), UINT32_MAX);
  fs::resize_file(file, UINT32_MAX - 1ULL, ec);
  EXPECT_EQ(GetFileLength(file), UINT32_MAX - 1);
}

TEST_F(ProbeTest, AttributesOfFilesAndFolders) {
  std::string file = Path("a.jpg");
  uint32_t attributes = GetPathAttributes(file);
  ASSERT_NE(attributes, kInvalidFileAttributes);
  EXPECT_EQ(attributes & (kAttrDirectory | kAttrReadOnly), 0u);
  EXPECT_NE(GetPathAttributes(Path("folder.jpg")) & kAttrDirectory, 0u);
  EXPECT_EQ(GetPathAttributes(Path("missing.jpg")), kInvalidFileAttributes);
  EXPECT_FALSE(SetPathAttributes(Path("missing.jpg"), kAttrReadOnly));

  EXPECT_TRUE(SetPathAttributes(file, attributes | kAttrReadOnly));
  EXPECT_NE(GetPathAttributes(file) & kAttrReadOnly, 0u);
  EXPECT_TRUE(SetPathAttributes(file, attributes));
  EXPECT_EQ(GetPathAttributes(file), attributes);
}

// Paths beyond the classic 255/259-character limits work wherever the system can create them.
TEST_F(ProbeTest, LongPaths) {
  fs::path folder = dir_.path();
  for (int i = 0; i < 6; ++i) folder /= std::string(60, static_cast<char>('k' + i));
  std::error_code ec;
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
  EXPECT_TRUE(SetPathAttributes(file, attributes));
  SavedFileTimes times;
  EXPECT_EQ(SaveFileTimes(file, times), 0);
}

TEST(WorkingDirectoryTest, ChangeAndComeBack) {
  TempDir dir;
  std::string saved;
  GetWorkingDirectory(saved);
  ASSERT_FALSE(saved.empty());
  ASSERT_EQ(SetWorkingDirectory(dir.path().string()), 0);
  std::string now;
  GetWorkingDirectory(now);
  EXPECT_EQ(fs::equivalent(now, dir.path()), true);
  EXPECT_EQ(SetWorkingDirectory(Join(dir.path().string(), "missing")), -1);
  ASSERT_EQ(SetWorkingDirectory(saved), 0);
  GetWorkingDirectory(now);
  EXPECT_EQ(now, saved);
}

// ----- File times ------------------------------------------------------------------------------

FileTime FromUnix(int64_t seconds, uint32_t ticks) {
  return U64ToFileTime((static_cast<uint64_t>(seconds) + kSecondsFrom1601To1970) * kTicksPerSecond +
                       ticks);
}

// Gives the file distinct, sub-second stamps and returns what the system then reports.
platform::FileTimesUtc SetStamps(const std::string& path, int64_t accessSeconds,
                                 int64_t writeSeconds) {
  platform::FileTimesUtc stamps;
  stamps.lastAccess = FromUnix(accessSeconds, 1234567);
  stamps.lastWrite = FromUnix(writeSeconds, 7654321);
  stamps.creation = stamps.lastWrite;
  EXPECT_EQ(platform::SetFileTimesUtc(path, stamps), Status::Ok);
  platform::FileTimesUtc now;
  EXPECT_EQ(platform::GetFileTimesUtc(path, now), Status::Ok);
  return now;
}

void Rewrite(const std::string& path) {
  std::FILE* file = nullptr;
  ASSERT_EQ(platform::OpenFile(path, "rb+", file), Status::Ok);
  std::fputc('x', file);
  std::fclose(file);
}

void ExpectSameStamps(const platform::FileTimesUtc& a, const platform::FileTimesUtc& b,
                      bool withNanoseconds) {
  EXPECT_EQ(FileTimeToU64(a.lastWrite), FileTimeToU64(b.lastWrite));
  EXPECT_EQ(FileTimeToU64(a.lastAccess), FileTimeToU64(b.lastAccess));
  if (a.hasCreation && b.hasCreation) {
    EXPECT_EQ(FileTimeToU64(a.creation), FileTimeToU64(b.creation));
  }
  if (withNanoseconds) {
    EXPECT_EQ(a.lastWriteNsRest, b.lastWriteNsRest);
    EXPECT_EQ(a.lastAccessNsRest, b.lastAccessNsRest);
  }
}

TEST(FileTimesTest, ExactFormRestoresTheStampsExactly) {
  TempDir dir;
  std::string file = dir.File("a.jpg");
  test::WriteBytes(file, {1, 2, 3});
  // 15 January and 15 July 2021: one stamp in each season of daylight saving time.
  platform::FileTimesUtc before = SetStamps(file, 1626350400, 1610712000);
  SavedFileTimes saved;
  ASSERT_EQ(SaveFileTimes(file, saved), 0);
  EXPECT_TRUE(saved.valid);
  Rewrite(file);
  platform::FileTimesUtc changed;
  ASSERT_EQ(platform::GetFileTimesUtc(file, changed), Status::Ok);
  ASSERT_NE(FileTimeToU64(changed.lastWrite), FileTimeToU64(before.lastWrite));
  EXPECT_EQ(RestoreFileTimes(file, saved), 0);
  platform::FileTimesUtc after;
  ASSERT_EQ(platform::GetFileTimesUtc(file, after), Status::Ok);
  ExpectSameStamps(before, after, true);
}

TEST(FileTimesTest, MissingPathLeavesOutputsAlone) {
  TempDir dir;
  FileTime creation = U64ToFileTime(1), lastAccess = U64ToFileTime(2), lastWrite = U64ToFileTime(3);
  EXPECT_EQ(SaveFileTimes(dir.File("missing.jpg"), creation, lastAccess, lastWrite), 2);
  EXPECT_EQ(FileTimeToU64(creation), 1u);
  EXPECT_EQ(FileTimeToU64(lastAccess), 2u);
  EXPECT_EQ(FileTimeToU64(lastWrite), 3u);
  SavedFileTimes saved;
  EXPECT_EQ(SaveFileTimes(dir.File("missing.jpg"), saved), 2);
  EXPECT_FALSE(saved.valid);
  EXPECT_EQ(RestoreFileTimes(dir.File("missing.jpg"), creation, lastAccess, lastWrite), 0);
}

#ifndef _WIN32
// Central European time with its daylight saving rule, set for the process while a test runs.
class BerlinTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    hadTz_ = old != nullptr;
    if (hadTz_) oldTz_ = old;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
  void TearDown() override {
    if (hadTz_) {
      setenv("TZ", oldTz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  bool hadTz_ = false;
  std::string oldTz_;
};

TEST_F(BerlinTimeTest, LocalFormHoldsWallClockOfEachStampsOwnSeason) {
  TempDir dir;
  std::string file = dir.File("a.jpg");
  test::WriteBytes(file, {1, 2, 3});
  // Access 2021-07-15 12:00:00.1234567 UTC (summer, +2 h); write 2021-01-15 12:00:00.7654321 UTC
  // (winter, +1 h). Whatever the season of the run, one of them lies in the other season.
  platform::FileTimesUtc before = SetStamps(file, 1626350400, 1610712000);
  FileTime creation, lastAccess, lastWrite;
  ASSERT_EQ(SaveFileTimes(file, creation, lastAccess, lastWrite), 0);
  EXPECT_EQ(FileTimeToU64(lastAccess), FileTimeToU64(FromUnix(1626350400 + 7200, 1234567)));
  EXPECT_EQ(FileTimeToU64(lastWrite), FileTimeToU64(FromUnix(1610712000 + 3600, 7654321)));
  SystemTime st;
  ASSERT_TRUE(FileTimeToSystemTime(lastWrite, st));
  EXPECT_EQ(st.wHour, 13);
  EXPECT_EQ(st.wMilliseconds, 765);

  Rewrite(file);
  EXPECT_EQ(RestoreFileTimes(file, creation, lastAccess, lastWrite), 0);
  platform::FileTimesUtc after;
  ASSERT_EQ(platform::GetFileTimesUtc(file, after), Status::Ok);
  ExpectSameStamps(before, after, false);  // FileTime keeps 100 ns, not the digits below
}

TEST_F(BerlinTimeTest, RepeatedHourAtTheEndOfSummerTimeIsTheOneAmbiguity) {
  TempDir dir;
  std::string file = dir.File("a.jpg");
  test::WriteBytes(file, {1, 2, 3});
  // 2021-10-31 00:30 UTC and 01:30 UTC are both 02:30 on the wall clock in Berlin.
  const int64_t summer = 1635640200;
  const int64_t winter = summer + 3600;
  for (int64_t stamp : {summer, winter}) {
    SetStamps(file, stamp, stamp);
    FileTime creation, lastAccess, lastWrite;
    ASSERT_EQ(SaveFileTimes(file, creation, lastAccess, lastWrite), 0);
    SystemTime st;
    ASSERT_TRUE(FileTimeToSystemTime(lastWrite, st));
    EXPECT_EQ(st.wHour, 2);
    EXPECT_EQ(st.wMinute, 30);
    EXPECT_EQ(RestoreFileTimes(file, creation, lastAccess, lastWrite), 0);
    platform::FileTimesUtc after;
    ASSERT_EQ(platform::GetFileTimesUtc(file, after), Status::Ok);
    uint64_t restored = FileTimeToU64(after.lastWrite);
    EXPECT_TRUE(restored == FileTimeToU64(FromUnix(summer, 7654321)) ||
                restored == FileTimeToU64(FromUnix(winter, 7654321)))
        << restored;
  }
}
#endif

// ----- Network drives --------------------------------------------------------------------------

struct FakeNetwork {
  static inline Status getResult = Status::NotConnected;
  static inline Status addResult = Status::Ok;
  static inline int getCalls = 0;
  static inline int addCalls = 0;
  static inline std::string lastLocal;
  static inline std::string lastRemote;

  static Status Get(const std::string& local, std::string& remote) {
    ++getCalls;
    lastLocal = local;
    if (getResult == Status::Ok || getResult == Status::NotReady) {
      remote = "\\\\Server\\Freigabe";
    }
    return getResult;
  }
  static Status Add(const std::string& local, const std::string& remote) {
    ++addCalls;
    lastLocal = local;
    lastRemote = remote;
    return addResult;
  }
};

class ReconnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeNetwork::getResult = Status::NotConnected;
    FakeNetwork::addResult = Status::Ok;
    FakeNetwork::getCalls = 0;
    FakeNetwork::addCalls = 0;
    FakeNetwork::lastLocal.clear();
    FakeNetwork::lastRemote.clear();
    platform::SetNetworkService(&service_);
  }
  void TearDown() override { platform::SetNetworkService(nullptr); }
  platform::NetworkService service_{&FakeNetwork::Get, &FakeNetwork::Add};
};

TEST_F(ReconnectTest, ResultsOfTheConnectionService) {
  struct Case {
    Status getResult;
    Status addResult;
    ReconnectResult expected;
    int addCalls;
  };
  const Case cases[] = {
      {Status::Ok, Status::Ok, AlreadyConnected, 0},
      {Status::NotReady, Status::Ok, Reconnected, 1},
      {Status::NotReady, Status::Unsupported, NotReconnected, 1},
      {Status::NotConnected, Status::Ok, NotReconnected, 0},
      {Status::NotFound, Status::Ok, NotReconnected, 0},
  };
  for (const Case& c : cases) {
    FakeNetwork::getResult = c.getResult;
    FakeNetwork::addResult = c.addResult;
    FakeNetwork::addCalls = 0;
    EXPECT_EQ(ReconnectDrive('Z'), c.expected) << StatusName(c.getResult) << " " << StatusName(c.addResult);
    EXPECT_EQ(FakeNetwork::lastLocal, "Z:");
    EXPECT_EQ(FakeNetwork::addCalls, c.addCalls);
    if (c.addCalls > 0) {
      EXPECT_EQ(FakeNetwork::lastRemote, "\\\\Server\\Freigabe");
    }
  }
  FakeNetwork::getCalls = 0;
  EXPECT_EQ(ReconnectDrive(0), NoDriveLetter);
  EXPECT_EQ(FakeNetwork::getCalls, 0);
}

TEST_F(ReconnectTest, ProbesReconnectOnlyWhenNothingIsFoundOnALetteredPath) {
  TempDir dir;
  std::string file = dir.File("a.jpg");
  test::WriteBytes(file, {1, 2, 3});
  EXPECT_TRUE(FileExists(file));
  EXPECT_EQ(FakeNetwork::getCalls, 0);
  EXPECT_FALSE(FileExists(dir.File("missing.jpg")));
  EXPECT_EQ(GetFileLength(dir.File("missing.jpg")), 0u);
#ifndef _WIN32
  EXPECT_EQ(FakeNetwork::getCalls, 0);  // a POSIX path has no drive letter
#endif
  EXPECT_FALSE(FileExists("Q:\\densitor-missing\\a.jpg"));
  EXPECT_EQ(GetFileLength("q:\\densitor-missing\\a.jpg"), 0u);
  EXPECT_EQ(FakeNetwork::lastLocal, "Q:");
}

#ifndef _WIN32
// A folder named "Q:" in the working directory stands in for a network drive that becomes
// reachable only once its connection is made again: the probe finds the file on its retry.
TEST_F(ReconnectTest, ProbeFindsTheFileAfterTheDriveIsReconnected) {
  TempDir dir;
  fs::create_directory(dir.path() / "offline");
  test::WriteBytes(dir.File("offline/a.jpg"), std::vector<uint8_t>(55, 0));
  std::string saved;
  GetWorkingDirectory(saved);
  ASSERT_EQ(SetWorkingDirectory(dir.path().string()), 0);

  FakeNetwork::getResult = Status::NotReady;
  platform::NetworkService reconnecting{
      &FakeNetwork::Get, [](const std::string& local, const std::string& remote) -> Status {
        FakeNetwork::Add(local, remote);
        std::error_code ec;
        fs::rename("offline", "Q:", ec);
        return ec ? Status::Unsupported : Status::Ok;
      }};
  platform::SetNetworkService(&reconnecting);
  bool found = FileExists("Q:/a.jpg");
  uint32_t length = GetFileLength("Q:/a.jpg");
  platform::SetNetworkService(&service_);
  ASSERT_EQ(SetWorkingDirectory(saved), 0);

  EXPECT_TRUE(found);
  EXPECT_EQ(length, 55u);
  EXPECT_EQ(FakeNetwork::addCalls, 1);  // the second probe finds it at once
  EXPECT_EQ(FakeNetwork::lastLocal, "Q:");
  EXPECT_EQ(FakeNetwork::lastRemote, "\\\\Server\\Freigabe");
}
#endif

#ifdef _WIN32
// The system's own connection service (Wine in CI): a local drive has no remembered connection to
// make again, and letter 0 asks the service nothing.
TEST(ReconnectSystemTest, LocalDriveIsNotReconnected) {
  EXPECT_EQ(ReconnectDrive('C'), NotReconnected);
  EXPECT_EQ(ReconnectDrive('c'), NotReconnected);
  EXPECT_EQ(ReconnectDrive(0), NoDriveLetter);
  TempDir dir;
  EXPECT_EQ(ReconnectDrive(GetDriveLetter(dir.path().string())), NotReconnected);
}
#endif

}  // namespace
}  // namespace densitor
