// A copy's source changed while the copy reads it: the copy's block hook changes one file once,
// right after the first block of any copy has been written, as another program writing the file
// at that moment would.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/time_records.h"
#include "fileops/file_operations.h"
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

// Armed for the object's life; happened() tells whether the change was made.
class ChangeDuringCopy {
 public:
  ChangeDuringCopy(const std::string& path, SourceChange change) {
    path_() = path;
    change_() = change;
    happened_() = false;
    SetCopyBlockHook(&AfterBlock);
  }
  ~ChangeDuringCopy() { SetCopyBlockHook(nullptr); }
  ChangeDuringCopy(const ChangeDuringCopy&) = delete;
  ChangeDuringCopy& operator=(const ChangeDuringCopy&) = delete;

  bool happened() const { return happened_(); }

 private:
  static std::string& path_() {
    static std::string path;
    return path;
  }
  static SourceChange& change_() {
    static SourceChange change = SourceChange::Shrinks;
    return change;
  }
  static bool& happened_() {
    static bool happened = false;
    return happened;
  }

  static void AfterBlock(uint64_t) {
    if (happened_()) return;
    happened_() = true;
    const std::string& path = path_();
    std::error_code ec;
    switch (change_()) {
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
};

}  // namespace densitor::test
