// The floor of a folder run: what touching each jpg file of a folder costs at the least, with
// nothing decided about its content. With "write": open for update, read the first 64 KiB, write
// 5 of those bytes back where they were, put the file's time stamps back, close. With "read":
// open, read the first 64 KiB, close. A folder run cannot do less per file than this; the
// benchmark (scripts/bench.sh) sets densitor's times against it.
//
//   densitor_floor <folder> write|read

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fileutil/platform/platform.h"

namespace {

using densitor::FindRecord;
using densitor::kAttrDirectory;
namespace platform = densitor::platform;

constexpr std::size_t kHeaderBytes = 64 * 1024;
constexpr std::size_t kWrittenBytes = 5;
constexpr long kWrittenAt = 2;  // just after the start-of-image marker

bool Touch(const std::string& path, bool write, std::vector<unsigned char>& buffer) {
  platform::FileTimesUtc times;
  if (write && platform::GetFileTimesUtc(path, times) != densitor::Status::Ok) return false;
  std::FILE* file = nullptr;
  if (platform::OpenFile(path, write ? "rb+" : "rb", file) != densitor::Status::Ok) return false;
  std::setvbuf(file, nullptr, _IONBF, 0);
  const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
  bool ok = got > 0 || std::ferror(file) == 0;
  if (write && got >= kWrittenAt + kWrittenBytes) {
    ok = std::fseek(file, kWrittenAt, SEEK_SET) == 0 &&
         std::fwrite(buffer.data() + kWrittenAt, 1, kWrittenBytes, file) == kWrittenBytes && ok;
  }
  ok = std::fclose(file) == 0 && ok;
  if (write) ok = platform::SetFileTimesUtc(path, times) == densitor::Status::Ok && ok;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[2], "write") != 0 && std::strcmp(argv[2], "read") != 0)) {
    std::fprintf(stderr, "usage: densitor_floor <folder> write|read\n");
    return 2;
  }
  const std::string folder = argv[1];
  const bool write = std::strcmp(argv[2], "write") == 0;
  std::vector<std::string> paths;
  platform::DirectorySearch search;
  FindRecord record;
  if (search.First(folder + platform::kPathSeparator + "*.jpg", record)) {
    do {
      if ((record.attributes & kAttrDirectory) == 0) {
        paths.push_back(folder + platform::kPathSeparator + record.name);
      }
    } while (search.Next(record));
  }
  std::vector<unsigned char> buffer(kHeaderBytes);
  int failed = 0;
  for (const std::string& path : paths) {
    if (!Touch(path, write, buffer)) ++failed;
  }
  std::printf("%zu files, %d failed\n", paths.size(), failed);
  return failed == 0 ? 0 : 1;
}
