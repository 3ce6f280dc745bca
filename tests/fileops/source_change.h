// A copy's source changed while the copy reads it: a seam of the test's own changes one file once,
// right after the first piece of the copy has been written, as another program writing the file
// at that moment would.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>

#include "base/time_records.h"
#include "fileops/file_operations.h"
#include "fileutil/file_calls.h"
#include "platform/times.h"

namespace densitor::test {

enum class SourceChange {
  Shrinks,           // cut to 1,000 bytes
  Grows,             // 5,000 bytes appended
  RewrittenInPlace,  // its last 100 bytes rewritten: the same size, the last write a second later
};

inline const char* Describe(SourceChange change) {
  switch (change) {
    case SourceChange::Shrinks: return "shrinks";
    case SourceChange::Grows: return "grows";
    case SourceChange::RewrittenInPlace: return "rewritten in place";
  }
  return "?";
}

// A seam for the copies (calls()) that changes the source once, right after the first piece of
// the copy has been written (at the second write), as another program writing the file at that
// moment would. Its copies go through memory, in pieces. happened() tells whether the change was
// made.
class ChangeDuringCopy {
 public:
  ChangeDuringCopy(const std::string& path, SourceChange change)
      : calls_(
            [this, path, change](FileCall call, std::span<uint8_t>) {
              if (call == FileCall::Write && ++writes_ == 2 && !happened_) {
                happened_ = true;
                Change(path, change);
              }
              return true;
            },
            false) {}
  ChangeDuringCopy(const ChangeDuringCopy&) = delete;
  ChangeDuringCopy& operator=(const ChangeDuringCopy&) = delete;

  bool happened() const { return happened_; }
  const FileCalls& calls() const { return calls_; }

 private:
  static void Change(const std::string& path, SourceChange change) {
    std::error_code ec;
    switch (change) {
      case SourceChange::Shrinks:
        std::filesystem::resize_file(path, 1000, ec);
        break;
      case SourceChange::Grows:
        std::filesystem::resize_file(path, std::filesystem::file_size(path, ec) + 5000, ec);
        break;
      case SourceChange::RewrittenInPlace: {
        platform::FileTimesUtc times;
        platform::GetFileTimesUtc(path, times);
        const uintmax_t size = std::filesystem::file_size(path, ec);
        const std::string bytes(size < 100 ? size : 100, '#');
        if (std::FILE* file = std::fopen(path.c_str(), "r+b")) {
          std::fseek(file, static_cast<long>(size - bytes.size()), SEEK_SET);
          std::fwrite(bytes.data(), 1, bytes.size(), file);
          std::fclose(file);
        }
        times.lastWrite = U64ToFileTime(FileTimeToU64(times.lastWrite) + 10000000);
        platform::SetFileTimesUtc(path, times);
        break;
      }
    }
  }

  int writes_ = 0;
  bool happened_ = false;
  FileCalls calls_;
};

}  // namespace densitor::test
