// Fixed-table directory listings over the process-wide ListingState.

#include "fileops/directory_listing.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "filelist/search_internal.h"
#include "fileops/listing_internal.h"
#include "fileutil/paths.h"
#include "platform/file_status.h"
#include "platform/folders.h"
#include "platform/paths.h"

namespace densitor {

namespace {

// Width the name without its extension is padded to in a file's sort key.
constexpr std::size_t kKeyTitleWidth = 190;

std::string UpperAsciiCopy(const std::string& text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// "%-190s.%s" of the upper-cased title and extension; a longer title is not cut.
std::string FileKey(const std::string& name) {
  std::string copy = name;
  const std::string upper = UpperCaseGerman(copy);
  std::string key = GetNameWithoutExtension(upper);
  // Padding puts the dot at column 190 for shorter titles, so the extension decides only between
  // equal titles. A space sorts below letters and digits, which puts "AB" ahead of "AB1".
  if (key.size() < kKeyTitleWidth) key.append(kKeyTitleWidth - key.size(), ' ');
  key += '.';
  key += GetExtension(upper);
  return key;
}

// Copies the terminating zero too and checks no bound, so callers must first make sure that the
// text fits: a 200-byte name slot takes at most 199 bytes.
void CopyText(char* slot, const std::string& text) {
  std::memcpy(slot, text.c_str(), text.size() + 1);
}

}  // namespace

namespace listing {

std::string Pattern(const std::string& folder, const std::string& last) {
  return folder.empty() ? last : folder + platform::kPathSeparator + last;
}

// The dot entries have to be dropped because a tree walk would follow "." into the same folder
// again and ".." out to its parent.
bool IsPlainSubfolder(const FindRecord& record) {
  return (record.attributes & kAttrDirectory) != 0 &&
         (record.attributes & kAttrReparsePoint) == 0 && !platform::IsDotOrDotDot(record.name);
}

// The sum is formed unsigned because signed overflow is undefined in C++. For example, 2147483647
// plus 1 wraps to -2147483648.
void AddWrapping(int32_t& sum, uint32_t size) {
  sum = static_cast<int32_t>(static_cast<uint32_t>(sum) + size);
}

// Meant for a search that failed to start: a missing folder or a path that is no folder counts as
// nothing to list, while other failures make the listing incomplete.
bool FolderUnread(const platform::DirectorySearch& search) {
  const Status status = search.ReadStatus();
  return status != Status::Ok && status != Status::NotFound && status != Status::NotAFolder;
}

}  // namespace listing

using listing::AddWrapping;
using listing::IsPlainSubfolder;

ListingState& Listings() {
  static ListingState state{};
  return state;
}

std::vector<std::string> SplitExtensionGroups(const std::string& extensionList) {
  std::vector<std::string> groups;
  if (extensionList.size() < 3) {
    groups.emplace_back("*");
    return groups;
  }
  // With "jpgtifx" the groups start at 0 and 3; at 6 a full group would need 9 characters, so the
  // "x" is dropped.
  for (std::size_t i = 0; i + 3 <= extensionList.size(); i += 3) {
    groups.push_back(extensionList.substr(i, 3));
  }
  return groups;
}

int32_t ListFilesSorted(const std::string& folderPath, const std::string& extensionList,
                        int32_t startIndex) {
  ListingState& state = Listings();
  // An index of 2000 is accepted with a capacity of 0, so the first file that would fit raises
  // tableFull.
  if (startIndex < 0 || startIndex > kListingSlots) {
    state.fileCount = 0;
    return 0;
  }
  // A tree walk may pass 0 again for a subfolder while no file has been stored yet; the sum is
  // still 0 then, so nothing is lost.
  if (startIndex == 0) state.listedBytes = 0;
  const std::size_t capacity = static_cast<std::size_t>(kListingSlots - startIndex);

  struct Kept {
    std::string key;
    std::string name;
    uint32_t size;
  };
  std::vector<Kept> kept;
  for (const std::string& extension : SplitExtensionGroups(extensionList)) {
    const std::string pattern = listing::Pattern(folderPath, "*." + extension);
    if (pattern.size() > kListingPatternChars) {
      state.tableFull = 1;
      continue;
    }
    platform::DirectorySearch search;
    FindRecord record;
    if (!search::StartSearch(search, pattern, record)) {
      if (listing::FolderUnread(search)) state.tableFull = 1;
      continue;
    }
    do {
      // In this do-while, continue jumps to the Next call in the condition, so skipping an entry
      // still advances the search.
      if ((record.attributes & kAttrDirectory) != 0) continue;
      if (record.name.size() >= kListingNameBytes) {
        state.tableFull = 1;
        continue;
      }
      // When space runs out, the files kept are the first ones found, not the first in key order,
      // because sorting comes later.
      if (kept.size() >= capacity) {
        state.tableFull = 1;
        break;
      }
      kept.push_back(Kept{FileKey(record.name), record.name, record.size});
      AddWrapping(state.listedBytes, record.size);
    } while (search.Next(record));
  }

  // Files with equal keys, such as "a.jpg" and "A.jpg" side by side, stay in the order found.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Kept& a, const Kept& b) { return a.key < b.key; });
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const std::size_t slot = static_cast<std::size_t>(startIndex) + i;
    CopyText(state.fileNames[slot], kept[i].name);
    state.fileSizes[slot] = kept[i].size;
  }
  // Counts this call's files only, without startIndex; slots beyond them keep their earlier
  // contents.
  state.fileCount = static_cast<int32_t>(kept.size());
  return state.fileCount;
}

int32_t ListSubfoldersSorted(const std::string& folderPath) {
  ListingState& state = Listings();
  const std::string pattern = listing::Pattern(folderPath, "*.*");
  if (pattern.size() > kListingPatternChars) {
    state.tableFull = 1;
    return 0;
  }
  std::vector<std::pair<std::string, std::string>> kept;  // key, name
  platform::DirectorySearch search;
  FindRecord record;
  if (!search::StartSearch(search, pattern, record)) {
    if (listing::FolderUnread(search)) state.tableFull = 1;
  } else {
    do {
      if (!IsPlainSubfolder(record)) continue;
      if (record.name.size() >= kListingNameBytes ||
          kept.size() >= static_cast<std::size_t>(kListingSlots)) {
        state.tableFull = 1;
        continue;
      }
      kept.emplace_back(UpperAsciiCopy(record.name), record.name);
    } while (search.Next(record));
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < kept.size(); ++i) CopyText(state.subfolderNames[i], kept[i].second);
  return static_cast<int32_t>(kept.size());
}

int32_t ListFilesTree(const std::string& folderPath, const std::string& extensionList,
                      int32_t startIndex) {
  ListingState& state = Listings();
  if (startIndex < 0 || startIndex > kListingSlots) {
    state.fileCount = 0;
    return 0;
  }
  int32_t total = ListFilesSorted(folderPath, extensionList, startIndex);
  // A folder that holds files has a pattern of at most 199 characters, so it fits its slot.
  for (int32_t i = 0; i < total; ++i) CopyText(state.fileFolders[startIndex + i], folderPath);
  int32_t next = startIndex + total;

  const int32_t m = ListSubfoldersSorted(folderPath);
  // The names are copied out because each recursive call refills the shared subfolderNames from
  // slot 0, which would replace the list being walked.
  std::vector<std::string> names(state.subfolderNames, state.subfolderNames + m);
  for (const std::string& name : names) {
    if (next >= kListingSlots) {
      state.tableFull = 1;  // folders are left unsearched
      break;
    }
    // Passing next keeps each folder's files right behind the previous ones: from index 0, 3 root
    // files and 2 in the first subfolder make the second start at 5.
    const int32_t added = ListFilesTree(search::JoinPath(folderPath, name), extensionList, next);
    total += added;
    next += added;
  }
  // Each nested call has left its own count here, so the total for the whole tree is written last.
  state.fileCount = total;
  return total;
}

int32_t CountFiles(const std::string& folderPath, const std::string& extensionList) {
  int32_t count = 0;
  for (const std::string& extension : SplitExtensionGroups(extensionList)) {
    platform::DirectorySearch search;
    FindRecord record;
    // The listings' pattern length and slot limits are not applied here, so the count can exceed
    // what a listing stores.
    if (!search::StartSearch(search, listing::Pattern(folderPath, "*." + extension), record)) {
      continue;
    }
    do {
      if ((record.attributes & kAttrDirectory) == 0) ++count;
    } while (search.Next(record));
  }
  return count;
}

int32_t CountSubfolders(const std::string& folderPath) {
  int32_t count = 0;
  platform::DirectorySearch search;
  FindRecord record;
  // A search that cannot start gives 0, just like a folder without subfolders, and tableFull stays
  // as it was.
  if (!search::StartSearch(search, listing::Pattern(folderPath, "*.*"), record)) return 0;
  do {
    if (IsPlainSubfolder(record)) ++count;
  } while (search.Next(record));
  return count;
}

}  // namespace densitor
