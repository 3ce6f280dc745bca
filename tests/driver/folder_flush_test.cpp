// A folder run with several insertions in flight: their renames share the folder flushes, a file
// is reported "eingetragen" only once its rename is durable, and a folder flush that fails gives
// every file it had to cover the failure line. The flushes are counted and made to fail through
// the writers' file-call hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "driver/driver.h"
#include "fileutil/file_calls.h"
#include "jpeg/jpeg_resolution.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "support/test_support.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 6;

// Counts the folder flushes made through its seam (calls()) on every thread. With
// `holdFirstFlush`, the first folder flush waits until the replaces of all kFiles files are done
// (and a moment more, for each to note its rename in the run's batch right behind it), so that it
// is the flush of every file in flight (the workers need nothing from the thread that flushes to
// get there); with `failFirstFlush` it fails.
class FlushWatch {
 public:
  FlushWatch(bool holdFirstFlush, bool failFirstFlush)
      : calls_([this, holdFirstFlush, failFirstFlush](FileCall call, std::span<uint8_t>) {
          if (call == FileCall::Replace) ++replaces_;
          if (call != FileCall::SyncFolder) return true;
          bool first = false;
          {
            std::lock_guard<std::mutex> lock(mutex_);
            first = flushes_++ == 0;
          }
          if (first && holdFirstFlush) {
            // Bounded only so that a fault shows as a wrong count instead of a hanging test.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            while (replaces_ < kFiles && std::chrono::steady_clock::now() < giveUp) {
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
          return !(first && failFirstFlush);
        }) {}
  int flushes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return flushes_;
  }
  const FileCalls& calls() const { return calls_; }

 private:
  std::mutex mutex_;
  int flushes_ = 0;
  std::atomic<int> replaces_{0};
  FileCalls calls_;
};

// kFiles copies of a sample without a JFIF segment, so that each one gets one inserted.
std::vector<std::string> FillFolder(const fs::path& folder) {
  fs::create_directories(folder);
  std::vector<std::string> paths;
  for (int k = 0; k < kFiles; ++k) {
    paths.push_back(test::CopySample("no-app-segments-ext-seq.jpg", folder,
                                     "bild" + std::to_string(k) + ".jpg"));
  }
  return paths;
}

std::string RunFolder(const fs::path& folder, int workers, const FileCalls& calls) {
  std::string target = folder.string();
  testing::internal::CaptureStdout();
  RunDirectory(target, 300, false, workers, RunMode::Correct, calls);
  return testing::internal::GetCapturedStdout();
}

std::string Line(const std::string& path, bool written) {
  return path + (written ? " ... 300 dpi eingetragen\n"
                         : " ... FEHLER ! 300 dpi kann nicht eingetragen werden\n");
}

std::string Summary(int checked, int corrected, int failed) {
  return "\n\nKontrollierte Bilddateien : " + std::to_string(checked) +
         "\n\n   ... " + std::to_string(corrected) + " Bilddateien geaendert auf 300 dpi\n" +
         "   ... " + std::to_string(failed) + " Bilddateien konnten nicht geaendert werden\n";
}

// The lines in the order of the directory search, as the run prints them.
std::vector<std::string> InSearchOrder(const fs::path& folder) {
  std::vector<std::string> paths;
  platform::DirectorySearch search;
  FindRecord record;
  for (bool more = search.First((folder / "*.jpg").string(), record); more;
       more = search.Next(record)) {
    paths.push_back(folder.string() + platform::kPathSeparator + record.name);
  }
  return paths;
}

TEST(FolderFlushTest, InsertionsInFlightShareOneFolderFlush) {
  test::TempDir dir;
  const fs::path folder = dir.path() / "bilder";
  FillFolder(folder);
  std::string output;
  int flushes = 0;
  {
    FlushWatch watch(true, false);
    output = RunFolder(folder, 8, watch.calls());
    flushes = watch.flushes();
  }
  EXPECT_EQ(flushes, 1);  // one wait for the disk instead of one per file
  std::string expected;
  for (const std::string& path : InSearchOrder(folder)) {
    expected += Line(path, true);
    int32_t x = 0;
    int32_t y = 0;
    EXPECT_TRUE(ReadJfifDensity(path, x, y) && x == 300 && y == 300) << path;
  }
  EXPECT_EQ(output, expected + Summary(kFiles, kFiles, 0));
}

TEST(FolderFlushTest, FailedFolderFlushGivesEveryFileItCoveredTheFailureLine) {
  test::TempDir dir;
  const fs::path folder = dir.path() / "bilder";
  FillFolder(folder);
  std::string output;
  {
    FlushWatch watch(true, true);
    output = RunFolder(folder, 8, watch.calls());
    EXPECT_EQ(watch.flushes(), 1);
  }
  std::string expected;
  for (const std::string& path : InSearchOrder(folder)) expected += Line(path, false);
  EXPECT_EQ(output, expected + Summary(kFiles, 0, kFiles));
  // Whatever the disk kept, each file is whole: the old one or the new one, nothing beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}), kFiles);
}

TEST(FolderFlushTest, OneFileAfterTheOtherAFailedFlushFailsOnlyItsOwnFile) {
  test::TempDir dir;
  const fs::path folder = dir.path() / "bilder";
  FillFolder(folder);
  std::string output;
  {
    FlushWatch watch(false, true);
    output = RunFolder(folder, 1, watch.calls());
    EXPECT_EQ(watch.flushes(), kFiles);
  }
  std::string expected;
  bool first = true;
  for (const std::string& path : InSearchOrder(folder)) {
    expected += Line(path, !first);
    first = false;
  }
  EXPECT_EQ(output, expected + Summary(kFiles, kFiles - 1, 1));
}

// Files patched in place are on the disk before their line: every write of a file is followed by a
// flush to the disk before the next file is opened, and a file whose flush fails gets the failure
// line with its old bytes back, while the others are written.
TEST(FolderFlushTest, PatchedFilesAreOnTheDiskBeforeTheirLine) {
  test::TempDir dir;
  const fs::path folder = dir.path() / "bilder";
  fs::create_directories(folder);
  for (int k = 0; k < kFiles; ++k) {
    test::CopySample("jfif72-exif-mm.jpg", folder, "bild" + std::to_string(k) + ".jpg");
  }
  const std::vector<std::string> paths = InSearchOrder(folder);
  const std::vector<uint8_t> old = test::ReadBytes(paths.front());
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "the first flush to the disk fails" : "every flush succeeds");
    for (const std::string& path : paths) test::WriteBytes(path, old);
    std::vector<FileCall> calls;
    const FileCalls seam([&calls, fail](FileCall call, std::span<uint8_t>) {
      calls.push_back(call);
      return !(fail && call == FileCall::FlushToDisk &&
               std::count(calls.begin(), calls.end(), FileCall::FlushToDisk) == 1);
    });
    const std::string output = RunFolder(folder, 1, seam);
    std::string expected;
    for (const std::string& path : paths) expected += Line(path, !(fail && path == paths.front()));
    EXPECT_EQ(output, expected + Summary(kFiles, fail ? kFiles - 1 : kFiles, fail ? 1 : 0));
    if (fail) {
      EXPECT_EQ(test::ReadBytes(paths.front()), old);
    }
    bool unflushed = false;
    int opens = 0;
    for (FileCall call : calls) {
      if (call == FileCall::Open) {
        EXPECT_FALSE(unflushed) << "a file's writes were not flushed before the next file";
        ++opens;
      }
      if (call == FileCall::Write) unflushed = true;
      if (call == FileCall::FlushToDisk) unflushed = false;
    }
    EXPECT_FALSE(unflushed);
    EXPECT_GE(opens, kFiles);
  }
}

TEST(FolderFlushTest, SingleFileIsReportedWrittenOnlyAfterItsFolderFlush) {
  test::TempDir dir;
  for (bool fail : {true, false}) {
    SCOPED_TRACE(fail ? "the flush fails" : "the flush succeeds");
    const std::string path = test::CopySample("no-app-segments-ext-seq.jpg", dir.path(),
                                              fail ? "a.jpg" : "b.jpg");
    std::vector<std::string> arguments = {"densitor", path, "300", "/X"};
    std::vector<char*> argv;
    for (std::string& text : arguments) argv.push_back(text.data());
    argv.push_back(nullptr);
    FlushWatch watch(false, fail);
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunDensitor(static_cast<int>(arguments.size()), argv.data(), watch.calls()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), Line(path, !fail));
    EXPECT_EQ(watch.flushes(), 1);
  }
}

}  // namespace
}  // namespace densitor
