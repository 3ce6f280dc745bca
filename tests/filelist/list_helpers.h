// Small helpers of the file list tests: files in temporary folders, paths joined with the
// library's separator, and the contents of a list as texts.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "filelist/file_list.h"
#include "platform/file_status.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "support/test_support.h"

namespace densitor::test {

// a, the library's separator, b (and so on).
inline std::string Join(const std::string& a, const std::string& b) {
  return a + platform::kPathSeparator + b;
}
template <typename... Rest>
std::string Join(const std::string& a, const std::string& b, const Rest&... rest) {
  return Join(Join(a, b), rest...);
}

// A file of `size` bytes (parents created as needed).
inline void MakeFile(const std::filesystem::path& path, std::size_t size = 3) {
  std::filesystem::create_directories(path.parent_path());
  WriteBytes(path.string(), std::vector<uint8_t>(size, 0x41));
}

inline std::vector<std::string> Names(const FileList& list) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < list.Count(); ++i) names.push_back(list.Name(i));
  return names;
}

inline std::vector<std::string> RelativePaths(const FileList& list) {
  std::vector<std::string> paths;
  for (int32_t i = 0; i < list.Count(); ++i) paths.push_back(list.RelativePath(i));
  return paths;
}

inline std::vector<int32_t> Levels(const FileList& list) {
  std::vector<int32_t> levels;
  for (int32_t i = 0; i < list.Count(); ++i) levels.push_back(list.Level(i));
  return levels;
}

// The names a directory search over `pattern` delivers, in its order, without "." and "..".
inline std::vector<std::string> SearchOrder(const std::string& pattern, bool foldersOnly = false) {
  std::vector<std::string> names;
  platform::DirectorySearch search;
  FindRecord record;
  if (!search.First(pattern, record)) return names;
  do {
    std::string name = record.name;
    if (name == "." || name == "..") continue;
    if (foldersOnly && (record.attributes & kAttrDirectory) == 0) continue;
    names.push_back(name);
  } while (search.Next(record));
  return names;
}

}  // namespace densitor::test
