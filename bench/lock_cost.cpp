// What the writer lock (platform/file_locks.h) costs per file: over every file of a folder, the
// check's open and close of the file (QuietReader) alone, and the same with the lock taken through
// the reader and given back, and with the lock taken by an identity-checked open of the path for
// writing; each pass R times over the folder, the median of the passes printed per file.
//
//   densitor_lock_cost <folder> [rounds]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/file_locks.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"

namespace {

using densitor::FindRecord;
using densitor::Status;
namespace platform = densitor::platform;

enum class Way { ReaderOnly, TakeThroughReader, OpenChecked };

bool Touch(const std::string& path, Way way) {
  platform::QuietReader reader;
  if (reader.Open(path) != Status::Ok) return false;
  if (way == Way::ReaderOnly) return true;
  platform::LockedFile lock;
  if (way == Way::TakeThroughReader) return lock.Take(reader, path, false) == Status::Ok;
  platform::FileId id;
  return platform::GetFileId(path, id) == Status::Ok && lock.Open(path, id, true) == Status::Ok;
}

// Seconds per file of one pass, median of `rounds`.
double Median(const std::vector<std::string>& files, Way way, int rounds) {
  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& file : files) {
      if (!Touch(file, way)) {
        std::fprintf(stderr, "lock_cost: %s failed\n", file.c_str());
        std::exit(1);
      }
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    times.push_back(took.count() / static_cast<double>(files.size()));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: densitor_lock_cost <folder> [rounds]\n");
    return 2;
  }
  const std::string folder = std::string(argv[1]) + platform::kPathSeparator;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 21;
  std::vector<std::string> files;
  platform::DirectorySearch search;
  FindRecord record;
  for (bool more = search.First(folder + "*.jpg", record); more; more = search.Next(record)) {
    if ((record.attributes & densitor::kAttrDirectory) == 0) files.push_back(folder + record.name);
  }
  if (files.empty()) {
    std::fprintf(stderr, "lock_cost: no jpg files in %s\n", argv[1]);
    return 1;
  }
  const double plain = Median(files, Way::ReaderOnly, rounds);
  const double taken = Median(files, Way::TakeThroughReader, rounds);
  const double opened = Median(files, Way::OpenChecked, rounds);
  std::printf("%zu files, median of %d passes, per file:\n", files.size(), rounds);
  std::printf("  reader open+close            %8.2f us\n", plain * 1e6);
  std::printf("  + lock through the reader    %8.2f us (+%.2f us)\n", taken * 1e6,
              (taken - plain) * 1e6);
  std::printf("  + identity-checked open+lock %8.2f us (+%.2f us)\n", opened * 1e6,
              (opened - plain) * 1e6);
  return 0;
}
