// The folder mode with several files in flight on real trees of sample files: the same lines and
// the same files whatever the number of workers, and a run killed with insertions in flight leaves
// every file old or new.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/files_in_flight.h"
#include "folder_order.h"
#include "support/test_support.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::ExpectedOrder;
using test::TempDir;

// Runs the folder mode in this process with a given number of files in flight, output captured.
std::string RunFolderWith(const fs::path& root, int workers) {
  std::string target = root.string();
  testing::internal::CaptureStdout();
  RunDirectory(target, 300, true, workers);
  return testing::internal::GetCapturedStdout();
}

// The same as a plain run does it: without DENSITOR_WORKERS, so with the default of one file
// after the other until a file waits. The variable is put back afterwards.
std::string RunFolderByDefault(const fs::path& root) {
  const char* set = std::getenv(kWorkersVariable);
  const std::optional<std::string> saved = set ? std::optional<std::string>(set) : std::nullopt;
#ifdef _WIN32
  _putenv_s(kWorkersVariable, "");
#else
  unsetenv(kWorkersVariable);
#endif
  std::string target = root.string();
  testing::internal::CaptureStdout();
  RunDirectory(target, 300, true);
  std::string output = testing::internal::GetCapturedStdout();
  if (saved) {
#ifdef _WIN32
    _putenv_s(kWorkersVariable, saved->c_str());
#else
    setenv(kWorkersVariable, saved->c_str(), 1);
#endif
  }
  return output;
}

// A tree of many real photos: several kinds of header (patched in place, JFIF inserted, already
// right, unwritable), a read-only file, a file that is no JPEG, and names that share one file
// (a hard link, on POSIX a symbolic link too) so that the second name finds what the first wrote.
void BuildBusyTree(const fs::path& root) {
  const std::vector<std::string> samples = test::SampleNames();
  fs::create_directories(root / "a" / "b");
  fs::create_directories(root / "c");
  std::size_t k = 0;
  for (const fs::path& folder : {root, root / "a", root / "a" / "b", root / "c"}) {
    for (std::size_t s = 0; s < samples.size(); s += 2, ++k) {
      test::CopySample(samples[(s + k) % samples.size()], folder,
                       "foto" + std::to_string(k) + ".jpg");
    }
  }
  test::WriteBytes((root / "c" / "kein-jpeg.jpg").string(), {'k', 'e', 'i', 'n'});
  const std::string readOnly = test::CopySample("exif-ii-72.jpg", root / "c", "nurlesen.jpg");
  fs::permissions(readOnly, fs::perms::owner_write | fs::perms::group_write |
                                fs::perms::others_write, fs::perm_options::remove);
  const std::string linked = test::CopySample("exif-ii-72.jpg", root / "a", "original.jpg");
  fs::create_hard_link(linked, root / "a" / "b" / "zweiter-name.jpg");
  fs::create_hard_link(linked, root / "a" / "dritter-name.jpg");
#ifndef _WIN32
  fs::create_symlink(linked, root / "c" / "verweis.jpg");
#endif
}

std::vector<std::string> LinesOf(const std::string& output) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(output.substr(start, end - start));
  }
  return lines;
}

// The files in flight change nothing a run reports or writes: the same lines in the same order,
// the same summary and the same bytes with one worker, with eight, and with the default (the pool
// only once a file waits).
TEST(DirectoryRunEdgeTest, SameLinesAndFilesWithOneEightAndTheDefaultWorkers) {
  TempDir dirOne;
  BuildBusyTree(dirOne.path() / "Bilder");
  const std::string one = RunFolderWith(dirOne.path() / "Bilder", 1);
  EXPECT_NE(one.find("kein-jpeg.jpg ... FEHLER !"), std::string::npos);

  for (const int workers : {8, kGrowWhenFilesWait}) {
    SCOPED_TRACE(workers);
    TempDir dir;
    BuildBusyTree(dir.path() / "Bilder");
    const std::string output = workers == kGrowWhenFilesWait
                                   ? RunFolderByDefault(dir.path() / "Bilder")
                                   : RunFolderWith(dir.path() / "Bilder", workers);

    std::string asOne = output;
    const std::string from = dir.path().string();
    const std::string to = dirOne.path().string();
    for (std::size_t at = 0; (at = asOne.find(from, at)) != std::string::npos; at += to.size()) {
      asOne.replace(at, from.size(), to);
    }
    EXPECT_EQ(asOne, one);
    // Lines in the order of the tree: each subfolder's files before the folder's own.
    std::vector<std::string> expectedOrder;
    ExpectedOrder((dir.path() / "Bilder").string(), true, expectedOrder);
    const std::vector<std::string> lines = LinesOf(output);
    ASSERT_GE(lines.size(), expectedOrder.size());
    for (std::size_t i = 0; i < expectedOrder.size(); ++i) {
      EXPECT_EQ(lines[i].substr(0, lines[i].find(" ... ")), expectedOrder[i]);
    }
    // The first name of the shared file wrote it, the later ones found it in order.
    std::size_t written = 0;
    std::size_t checked = 0;
    for (const std::string& line : lines) {
      if (line.find("name.jpg ... ") == std::string::npos &&
          line.find("original.jpg ... ") == std::string::npos &&
          line.find("verweis.jpg ... ") == std::string::npos) {
        continue;
      }
      if (line.ends_with("eingetragen")) ++written;
      if (line.ends_with("kontrolliert")) ++checked;
    }
    EXPECT_EQ(written, 1u);
    EXPECT_GE(checked, 2u);

    for (const auto& item : fs::recursive_directory_iterator(dirOne.path())) {
      if (!item.is_regular_file()) continue;
      const fs::path relative = fs::relative(item.path(), dirOne.path());
      EXPECT_EQ(test::ReadBytes(item.path().string()),
                test::ReadBytes((dir.path() / relative).string()))
          << relative.string();
    }
  }
}

#ifndef _WIN32
// Killed while several insertions are in flight, a run leaves every file old or new, and no more
// temporary files of ours than there were files in flight. The program runs as a child process
// with four workers and is killed at points spread over the length of a whole run.
TEST(DirectoryRunEdgeTest, KilledWithInsertionsInFlightEveryFileIsOldOrNew) {
  constexpr int kFiles = 64;
  constexpr int kWorkers = 4;
  // Neither has a JFIF segment, so every file gets one inserted; the first also has its Exif
  // resolution changed, which must go into the new content too.
  const std::vector<std::string> samples = {"exif-ii-72.jpg", "no-app-segments-ext-seq.jpg"};
  std::map<std::string, std::vector<uint8_t>> before;  // by file name
  std::map<std::string, std::vector<uint8_t>> after;
  for (int k = 0; k < kFiles; ++k) {
    const std::string& sample = samples[static_cast<std::size_t>(k) % samples.size()];
    const std::string name = "bild" + std::to_string(k) + ".jpg";
    before[name] = test::ReadBytes((test::SamplesDir() / sample).string());
    if (k < static_cast<int>(samples.size())) {
      TempDir reference;
      const std::string file = test::CopySample(sample, reference.path(), "x.jpg");
      ASSERT_EQ(CheckAndCorrectFile(file, 300), Corrected);
      after[name] = test::ReadBytes(file);
    } else {
      after[name] = after["bild" + std::to_string(k % samples.size()) + ".jpg"];
    }
  }
  auto fill = [&](const fs::path& folder) {
    fs::create_directories(folder);
    for (int k = 0; k < kFiles; ++k) {
      test::CopySample(samples[static_cast<std::size_t>(k) % samples.size()], folder,
                       "bild" + std::to_string(k) + ".jpg");
    }
  };
  auto run = [&](const fs::path& folder, double seconds) {
    const std::string command = "DENSITOR_WORKERS=" + std::to_string(kWorkers) +
                                " timeout -s KILL " + std::to_string(seconds) + " '" +
                                DENSITOR_BINARY + "' '" + folder.string() +
                                "' 300 /X >/dev/null 2>&1 </dev/null";
    return std::system(command.c_str());
  };

  // A whole run, for the length of the kill points.
  TempDir whole;
  fill(whole.path() / "ganz");
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run(whole.path() / "ganz", 60.0), 0);
  const double length = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  int killedHalfWay = 0;
  for (double fraction : {0.1, 0.25, 0.4, 0.55, 0.7, 0.85}) {
    SCOPED_TRACE(fraction);
    TempDir dir;
    const fs::path folder = dir.path() / "bilder";
    fill(folder);
    run(folder, length * fraction);
    int oldFiles = 0;
    int newFiles = 0;
    int temporary = 0;
    for (const auto& item : fs::directory_iterator(folder)) {
      const std::string name = item.path().filename().string();
      if (name.starts_with(".densitor-")) {
        ++temporary;
        continue;
      }
      const std::vector<uint8_t> bytes = test::ReadBytes(item.path().string());
      if (bytes == before[name]) {
        ++oldFiles;
      } else if (bytes == after[name]) {
        ++newFiles;
      } else {
        ADD_FAILURE() << name << " is neither the old nor the new file";
      }
    }
    EXPECT_EQ(oldFiles + newFiles, kFiles);
    EXPECT_LE(temporary, kWorkers);
    if (oldFiles > 0 && newFiles > 0) ++killedHalfWay;
  }
  // The kills landed while the run was under way, not only before or after it.
  EXPECT_GT(killedHalfWay, 0) << "a whole run took " << length << " s";
}
#endif

}  // namespace
}  // namespace densitor
