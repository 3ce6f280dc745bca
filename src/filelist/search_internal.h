// Shared by the one-folder scans and the tree walk: items as a scan finds them, before they are
// stored as FileEntry records. Not part of the library's interface.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "filelist/file_list.h"
#include "platform/folders.h"

namespace densitor::search {

struct FoundItem {
  std::string name;
  std::string folder;
  std::string path;
  uint32_t size = 0;
  bool isFolder = false;
  bool isLink = false;
  int32_t level = 0;
  DateTimeValue modified;
  bool identified = false;  // id as the search's record gave it
  platform::FileId id;
};

// The local date and time of a FindRecord stamp; no date for -1. The lists order by a stamp text
// of four-digit years, so a moment from the year 10000 on gets no date, as one they cannot hold.
DateTimeValue ListedDate(int64_t seconds);

// folder, the library's separator and name; name alone when folder is empty.
std::string JoinPath(const std::string& folder, std::string_view name);

// SkipHidden and SkipSystem of `filterFlags`, judged by the attributes of the item's path.
bool HiddenOrSystemSkipped(const std::string& path, uint32_t filterFlags);
// The file filter of the scans and walks: SkipHidden, SkipSystem, SkipEmpty, SkipDotNames.
bool FileSkipped(const std::string& path, const FindRecord& record, uint32_t filterFlags);

// Starts a directory search; when nothing is found and the pattern names a drive letter whose
// remembered network connection could be made again, searches once more.
bool StartSearch(platform::DirectorySearch& search, const std::string& pattern, FindRecord& record);

// Appends the files of `folder` matching `extension` ("*" for any) that pass `filterFlags`, in
// `sortMode` order. Returns the number appended.
int32_t ScanFiles(const std::string& folder, const std::string& extension, int32_t level,
                  int32_t sortMode, uint32_t filterFlags, int32_t presetCapacity,
                  std::vector<FoundItem>& out);

// Appends the subfolders of `folder` (not "." and ".."), in `sortMode` order; SkipHidden and
// SkipSystem of `filterFlags` leave folders out. Returns the number appended. `readStatus`, when
// given, receives whether the folder could be read (Status::Ok) or why not.
int32_t ScanSubfolders(const std::string& folder, int32_t sortMode, uint32_t filterFlags,
                       std::vector<FoundItem>& out, Status* readStatus = nullptr);

// Stores items[first..] as entries from index start on: the entries grow once by their number
// (texts too long for the record go to list.longTexts); when there is no memory for that, all of
// them go to list.unheld. File sizes are added to list.totalBytes. Returns the number stored.
int32_t StoreItems(FileList& list, int32_t start, const std::vector<FoundItem>& items,
                   std::size_t first = 0);

}  // namespace densitor::search
