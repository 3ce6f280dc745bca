// One-folder scans: the extension list, the scan of one folder for one extension with its filters
// and orders, and the storing of what a scan found.
//
// A scan reads the folder once and collects its items in a growable array, so the file list grows
// once, by exactly the number found; presetCapacity only reserves room in advance, and a folder
// that gained files while it was read loses none of them.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numeric>

#include "datetime/date_time.h"
#include "filelist/file_list.h"
#include "filelist/search_internal.h"
#include "fileutil/paths.h"
#include "platform/file_status.h"
#include "platform/folders.h"
#include "platform/paths.h"

namespace densitor {

namespace search {

namespace {

std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string UpperName(const std::string& name) {
  std::string copy = name;
  return UpperCaseGerman(copy);
}

// Title and extension of a bare name: split at its last dot.
void SplitName(const std::string& name, std::string& title, std::string& extension) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) {
    title = name;
    extension.clear();
  } else {
    title = name.substr(0, dot);
    extension = name.substr(dot + 1);
  }
}

// "%-255s %-8s" of the upper-cased title and extension; longer parts are kept whole.
std::string NameKey(const std::string& name) {
  std::string title;
  std::string extension;
  SplitName(UpperName(name), title, extension);
  return Padded(title, 255) + ' ' + Padded(extension, 8);
}

std::string StampKey(const DateTimeValue& modified) {
  std::string stamp = SortableStamp(modified);
  if (stamp.size() < 14) stamp.insert(0, 14 - stamp.size(), ' ');  // "%14s"
  return stamp;
}

std::string FileKey(const FoundItem& item, int32_t sortMode) {
  std::string title;
  std::string extension;
  SplitName(UpperName(item.name), title, extension);
  switch (sortMode) {
    case ByExtension:
      return Padded(extension, 8) + ' ' + Padded(title, 255);
    case ByModified:
      return StampKey(item.modified) + ' ' + Padded(title, 255) + ' ' + Padded(extension, 8);
    case BySize: {
      char size[16];
      std::snprintf(size, sizeof size, "%010u", static_cast<unsigned>(item.size));
      return std::string(size) + ' ' + Padded(title, 255) + ' ' + Padded(extension, 8);
    }
    default:  // ByName and every value outside 0..4
      return Padded(title, 255) + ' ' + Padded(extension, 8);
  }
}

std::string FolderKey(const FoundItem& item, int32_t sortMode) {
  if (sortMode == ByModified) return StampKey(item.modified) + ' ' + Padded(UpperName(item.name), 255);
  return Padded(UpperName(item.name), 255);
}

// Orders items[first..] by their keys, compared as unsigned bytes. Items with equal keys (names
// that differ only in case, on a case-sensitive file system) keep their search order, so every
// item is kept exactly once.
template <typename KeyOf>
void OrderByKey(std::vector<FoundItem>& items, std::size_t first, KeyOf keyOf) {
  const std::size_t n = items.size() - first;
  if (n < 2) return;
  std::vector<std::string> keys(n);
  for (std::size_t k = 0; k < n; ++k) keys[k] = keyOf(items[first + k]);
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<FoundItem> sorted;
  sorted.reserve(n);
  for (std::size_t k : order) sorted.push_back(std::move(items[first + k]));
  std::move(sorted.begin(), sorted.end(), items.begin() + static_cast<std::ptrdiff_t>(first));
}

FoundItem ItemOf(const std::string& folder, const FindRecord& record, int32_t level) {
  FoundItem item;
  item.name = record.name;
  item.folder = folder;
  item.path = JoinPath(folder, record.name);
  item.isFolder = (record.attributes & kAttrDirectory) != 0;
  item.isLink = (record.attributes & kAttrReparsePoint) != 0;
  item.size = item.isFolder ? 0 : record.size;
  item.level = level;
  item.modified = ListedDate(record.lastWriteTime);
  item.identified = record.identified;
  item.id = record.id;
  return item;
}

// The name goes into the record when it fits; folder and path only when both fit. Whatever does
// not fit is held by the list beside the record.
bool NameFits(const FoundItem& item) { return item.name.size() < kEntryNameBytes; }

bool TextsFit(const FoundItem& item) {
  return item.folder.size() < kEntryFolderBytes && item.path.size() < kEntryPathBytes;
}

void CopyText(char* target, const std::string& text) {
  std::memcpy(target, text.data(), text.size());
  target[text.size()] = '\0';
}

}  // namespace

// Unreadable attributes count as every bit set.
bool HiddenOrSystemSkipped(const std::string& path, uint32_t filterFlags) {
  if ((filterFlags & (SkipHidden | SkipSystem)) == 0) return false;
  const uint32_t attributes = GetPathAttributes(path);
  if ((filterFlags & SkipHidden) != 0 && (attributes & kAttrHidden) != 0) return true;
  if ((filterFlags & SkipSystem) != 0 && (attributes & kAttrSystem) != 0) return true;
  return false;
}

bool FileSkipped(const std::string& path, const FindRecord& record, uint32_t filterFlags) {
  if (HiddenOrSystemSkipped(path, filterFlags)) return true;
  if ((filterFlags & SkipEmpty) != 0 && record.fullSize == 0) return true;
  return (filterFlags & SkipDotNames) != 0 && record.name[0] == '.';
}

DateTimeValue ListedDate(int64_t seconds) {
  constexpr int64_t kYear10000 = 253402300800;  // 10000-01-01 00:00:00 UTC
  DateTimeValue value;
  if (seconds >= kYear10000 + 86400) return value;  // beyond any local time of year 9999
  TimeTToDateTimeValue(value, static_cast<std::time_t>(seconds));
  if (value.year > 9999) value = DateTimeValue{};
  return value;
}

std::string JoinPath(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path += folder;
  path += platform::kPathSeparator;
  path += name;
  return path;
}

bool StartSearch(platform::DirectorySearch& search, const std::string& pattern,
                 FindRecord& record) {
  if (search.First(pattern, record)) return true;
  const char letter = GetDriveLetter(pattern);
  if (letter == 0 || ReconnectDrive(letter) != Reconnected) return false;
  return search.First(pattern, record);
}

int32_t ScanFiles(const std::string& folder, const std::string& extension, int32_t level,
                  int32_t sortMode, uint32_t filterFlags, int32_t presetCapacity,
                  std::vector<FoundItem>& out) {
  const std::string last = "*." + extension;
  const std::string pattern =
      folder.empty() ? last : folder + platform::kPathSeparator + last;
  platform::DirectorySearch directory;
  FindRecord record;
  if (!StartSearch(directory, pattern, record)) return 0;
  const std::size_t first = out.size();
  if (presetCapacity > 0) out.reserve(first + static_cast<std::size_t>(presetCapacity));
  do {
    if ((record.attributes & kAttrDirectory) != 0) continue;
    FoundItem item = ItemOf(folder, record, level);
    if (FileSkipped(item.path, record, filterFlags)) continue;
    out.push_back(std::move(item));
  } while (directory.Next(record));
  directory.Close();

  if (sortMode != AsFound) {
    OrderByKey(out, first, [sortMode](const FoundItem& item) { return FileKey(item, sortMode); });
  }
  return static_cast<int32_t>(out.size() - first);
}

int32_t ScanSubfolders(const std::string& folder, int32_t sortMode, uint32_t filterFlags,
                       std::vector<FoundItem>& out, Status* readStatus) {
  const std::string pattern = folder.empty() ? "*.*" : folder + platform::kPathSeparator + "*.*";
  platform::DirectorySearch directory;
  FindRecord record;
  const bool started = StartSearch(directory, pattern, record);
  if (readStatus != nullptr) *readStatus = directory.ReadStatus();
  if (!started) return 0;
  const std::size_t first = out.size();
  do {
    if ((record.attributes & kAttrDirectory) == 0 || platform::IsDotOrDotDot(record.name)) continue;
    FoundItem item = ItemOf(folder, record, 0);
    if (HiddenOrSystemSkipped(item.path, filterFlags)) continue;
    out.push_back(std::move(item));
  } while (directory.Next(record));
  directory.Close();

  if (sortMode != AsFound) {
    OrderByKey(out, first, [sortMode](const FoundItem& item) { return FolderKey(item, sortMode); });
  }
  return static_cast<int32_t>(out.size() - first);
}

int32_t StoreItems(FileList& list, int32_t start, const std::vector<FoundItem>& items,
                   std::size_t first) {
  if (items.size() <= first) return 0;
  const std::size_t n = items.size() - first;
  const bool grown = n <= static_cast<std::size_t>(std::numeric_limits<int32_t>::max()) &&
                     list.entries.Extend(static_cast<int32_t>(n), sizeof(FileEntry));
  if (!grown) {
    // No memory for the records: the items are reported rather than lost without a word.
    for (std::size_t k = first; k < items.size(); ++k) {
      list.unheld.push_back(UnheldItem{items[k].path, items[k].isFolder});
    }
    return 0;
  }
  // The records are written in place: a record the Extend just added is all zero already, so
  // only the texts and fields are written, not the whole record.
  const int32_t fresh = list.entries.count - static_cast<int32_t>(n);
  int32_t index = start;
  for (std::size_t k = first; k < items.size(); ++k) {
    const FoundItem& item = items[k];
    FileEntry* entry = static_cast<FileEntry*>(list.entries.At(index));
    if (entry != nullptr) {
      if (index < fresh) std::memset(static_cast<void*>(entry), 0, sizeof *entry);
      const bool nameFits = NameFits(item);
      const bool textsFit = TextsFit(item);
      if (nameFits) CopyText(entry->name, item.name);
      if (textsFit) {
        CopyText(entry->folder, item.folder);
        CopyText(entry->path, item.path);
      }
      if (!nameFits || !textsFit) {
        list.longTexts.push_back(EntryTexts{item.name, item.folder, item.path});
        entry->longTexts = static_cast<int32_t>(list.longTexts.size());
      }
      entry->size = item.size;
      entry->isFolder = item.isFolder ? 1 : 0;
      entry->isLink = item.isLink ? 1 : 0;
      entry->level = item.level;
      entry->modified = item.modified;
      entry->identified = item.identified ? 1 : 0;
      entry->id = item.id;
    }
    ++index;
    if (!item.isFolder) list.totalBytes += item.size;
  }
  return static_cast<int32_t>(n);
}

}  // namespace search

int CompareNames(const std::string& a, const std::string& b) {
  const int result = search::NameKey(a).compare(search::NameKey(b));
  return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

int CompareNames(const FileEntry& a, const FileEntry& b) { return CompareNames(a.name, b.name); }

// The list is cut into items at each comma; blanks stay, nothing is trimmed or changed. A trailing
// comma adds no item, an empty item before or between commas does (it searches for names without
// an extension). A list without any item, or whose only item is empty (","), means all files.
void FileList::ParseExtensionList(const std::string& extensionFilter) {
  extensions.clear();
  std::string item;
  for (char c : extensionFilter) {
    if (c == ',') {
      extensions.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  if (!item.empty()) extensions.push_back(item);
  if (extensions.empty() || (extensions.size() == 1 && extensions[0].empty())) {
    extensions.assign(1, "*");
  }
  extensionCount = static_cast<int32_t>(extensions.size());
}

int32_t FileList::FindFiles(std::string& folder, const std::string& extensionFilter,
                            int32_t start, int32_t level) {
  ParseExtensionList(extensionFilter);
  int32_t total = 0;
  for (const std::string& extension : extensions) {
    total += FindFilesWithExtension(folder, start + total, extension, level);
  }
  return total;
}

int32_t FileList::FindAllFiles(std::string& folder, int32_t start) {
  return FindFilesWithExtension(folder, start, "*", 0);
}

int32_t FileList::FindFilesWithExtension(std::string& folder, int32_t start,
                                         const std::string& extension, int32_t level) {
  EnsureDriveRoot(folder);
  if (start == 0) totalBytes = 0.0;
  std::vector<search::FoundItem> items;
  search::ScanFiles(folder, extension, level, sortMode, filterFlags, presetCapacity, items);
  return search::StoreItems(*this, start, items);
}

}  // namespace densitor
