// The floor of a folder run: what touching each jpg file of a folder costs at the least, with
// nothing decided about its content. With "write": open for update, read the first 64 KiB, write
// 5 of those bytes back where they were, put the file's time stamps back, close. With "read":
// open, read the first 64 KiB, close. A folder run cannot do less per file than this; the
// benchmark (scripts/bench.sh) sets densitor's times against it. With "replace", the least a file
// that grows costs when a kill must leave it old or new: read it whole, write it to a temporary
// file beside it, flush that to the disk, give it the file's stamps and rename it over the file;
// the folder is flushed once at the end.
//
//   densitor_floor <folder> write|read|replace

#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/times.h"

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

bool Replace(const std::string& path, std::vector<unsigned char>& content) {
  platform::FileTimesUtc times;
  if (platform::GetFileTimesUtc(path, times) != densitor::Status::Ok) return false;
  std::FILE* file = nullptr;
  if (platform::OpenFile(path, "rb", file) != densitor::Status::Ok) return false;
  std::setvbuf(file, nullptr, _IONBF, 0);
  content.clear();
  unsigned char piece[256 * 1024];
  for (std::size_t got; (got = std::fread(piece, 1, sizeof piece, file)) > 0;) {
    content.insert(content.end(), piece, piece + got);
  }
  bool ok = std::ferror(file) == 0;
  std::fclose(file);
  std::string tempPath;
  std::FILE* temp = nullptr;
  if (!ok || platform::CreateTempFileBeside(path, tempPath, temp) != densitor::Status::Ok) {
    return false;
  }
  ok = std::fwrite(content.data(), 1, content.size(), temp) == content.size() &&
       platform::FlushToDisk(temp) == densitor::Status::Ok;
  ok = std::fclose(temp) == 0 && ok;
  ok = ok && platform::SetFileTimesUtc(tempPath, times) == densitor::Status::Ok &&
       std::rename(tempPath.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(tempPath.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 3 ? argv[2] : "";
  if (mode != "write" && mode != "read" && mode != "replace") {
    std::fprintf(stderr, "usage: densitor_floor <folder> write|read|replace\n");
    return 2;
  }
  const std::string folder = argv[1];
  const bool write = mode == "write";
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
    if (!(mode == "replace" ? Replace(path, buffer) : Touch(path, write, buffer))) ++failed;
  }
  if (mode == "replace" && !paths.empty() &&
      platform::SyncFolderOf(paths.front()) != densitor::Status::Ok) {
    ++failed;
  }
  std::printf("%zu files, %d failed\n", paths.size(), failed);
  return failed == 0 ? 0 : 1;
}
