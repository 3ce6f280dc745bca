// The check-only run (/P): nothing written, no stamp moved, and the lines and exit code say what a
// correcting run would do.

#include "driver/driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "crafted_jpeg.h"
#include "driver_runs.h"
#include "platform/file_status.h"
#include "platform/times.h"
#include "support/test_support.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::CraftJpeg;
using test::DriverRunTest;
using test::Exif;
using test::ExpectNoKeyWait;
using test::GiveStamps;
using test::RunInProcess;
using test::RunResult;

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

}  // namespace
}  // namespace densitor
