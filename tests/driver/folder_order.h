// Shared by the folder run's tests: the order in which a run must report the files of a tree.
#pragma once

#include <string>
#include <vector>

#include "platform/file_status.h"
#include "platform/folders.h"
#include "platform/paths.h"

namespace densitor::test {

inline std::string Join(const std::string& folder, const std::string& name) {
  return folder + platform::kPathSeparator + name;
}

// Items of a folder in the order the directory search delivers them, without "." and "..".
inline std::vector<FindRecord> Items(const std::string& folder, const std::string& last) {
  std::vector<FindRecord> items;
  platform::DirectorySearch search;
  FindRecord record;
  if (!search.First(Join(folder, last), record)) return items;
  do {
    const std::string name = record.name;
    if (name != "." && name != "..") items.push_back(record);
  } while (search.Next(record));
  return items;
}

// The file paths a run must report, in the order it must report them: with subfolders, each
// subfolder's files (recursively) before the folder's own jpg files; else the folder's jpg files.
inline void ExpectedOrder(const std::string& folder, bool withSubfolders,
                          std::vector<std::string>& out) {
  if (withSubfolders) {
    for (const FindRecord& item : Items(folder, "*.*")) {
      if ((item.attributes & kAttrDirectory) != 0) {
        ExpectedOrder(Join(folder, item.name), true, out);
      }
    }
  }
  for (const FindRecord& item : Items(folder, "*.jpg")) {
    if ((item.attributes & kAttrDirectory) == 0) out.push_back(Join(folder, item.name));
  }
}

}  // namespace densitor::test
