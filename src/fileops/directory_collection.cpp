// Growable directory collections over the process-wide ListingState, and the text-table sort.

#include "fileops/directory_collection.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "filelist/search_internal.h"
#include "fileops/directory_listing.h"
#include "fileops/listing_internal.h"
#include "platform/file_status.h"
#include "platform/folders.h"

namespace densitor {

namespace {

// The longest search pattern (folder, separator, "*." and the extension) a collection uses.
constexpr std::size_t kCollectionPatternChars = 259;
// The entry array holds either whole ListingEntry records or plain text records of kTextBytes,
// never both at once. Its recordSize tells which kind is in it.
constexpr uint32_t kEntryBytes = sizeof(ListingEntry);
constexpr uint32_t kTextBytes = kCollectionTextBytes;

// Strictly less, so that the terminating zero still has room.
bool Fits(const std::string& text) { return text.size() < kCollectionTextBytes; }

// Copies a text into a zero-filled field of `bytes`; false, with nothing written, when it does
// not fit.
bool CopyInto(char* field, std::size_t bytes, const std::string& text) {
  if (text.size() >= bytes) return false;
  std::memcpy(field, text.c_str(), text.size() + 1);
  return true;
}

void LeaveOut() { Listings().collectionIncomplete = 1; }

// May a collection of records of `size` bytes add at `startIndex`?
bool MayAddAt(const RecordArray& array, int32_t startIndex, uint32_t size) {
  // A start at 0 is accepted whatever the array holds. Any other start must continue exactly at
  // its end with records of the same size: with 5 records, only 0 and 5 pass. This keeps out gaps,
  // overwritten records and a mix of the two record kinds.
  if (startIndex == 0) return true;
  return startIndex > 0 && array.count == startIndex && array.recordSize == size;
}

// A new zero-filled record at `index`; index 0 begins a new array. Null when memory ran out.
void* AddRecord(RecordArray& array, int32_t index, uint32_t size) {
  // Release also sets recordSize to 0, which lets the array change from one record kind to the
  // other; Extend would refuse the new size otherwise.
  if (index == 0) array.Release();
  // Extend adds at the end, so index must equal count here. Callers keep to this by raising their
  // counter only after a record was really added; after a failure the next item tries the same
  // index again.
  if (!array.Extend(1, size)) {
    LeaveOut();
    return nullptr;
  }
  return array.At(index);
}

void AddSize(ListingState& state, const FindRecord& record) {
  listing::AddWrapping(state.listedBytes, record.size);
  state.listedBytesExact += static_cast<double>(record.fullSize);
}

// Starts a search over `pattern` unless it is too long for the pattern buffer. A folder that is
// too long to search or cannot be read leaves the collection incomplete.
bool StartBounded(platform::DirectorySearch& search, const std::string& pattern, FindRecord& record,
                  bool reconnect) {
  // A pattern of 259 characters passes, one of 260 is refused.
  if (pattern.size() > kCollectionPatternChars) {
    LeaveOut();
    return false;
  }
  if (reconnect ? search::StartSearch(search, pattern, record) : search.First(pattern, record)) {
    return true;
  }
  if (listing::FolderUnread(search)) LeaveOut();
  return false;
}

// Recursive: adds the folder's files group by group, then each subfolder followed at once by its
// own contents. With startIndex 10 and 3 files, the first subfolder's entry goes to index 13 and
// its contents start at 14. Each level lengthens the folder, so the pattern limit also bounds the
// recursion. Returns the number added in the whole subtree.
int32_t CollectTree(const std::string& folder, const std::string& extensionList,
                    int32_t startIndex, int32_t& depth, bool withFolders) {
  ListingState& state = Listings();
  int32_t added = 0;
  auto addEntry = [&](const std::string& name, uint32_t size, bool isFolder) {
    // The search pattern bounds the folder; a name beyond what any search delivers is left out.
    if (name.size() >= sizeof(ListingEntry::name) ||
        folder.size() >= sizeof(ListingEntry::folder)) {
      LeaveOut();
      return;
    }
    auto* entry = static_cast<ListingEntry*>(AddRecord(state.entryArray, startIndex + added,
                                                       kEntryBytes));
    if (entry == nullptr) return;
    CopyInto(entry->name, sizeof entry->name, name);
    CopyInto(entry->folder, sizeof entry->folder, folder);
    static_assert(sizeof entry->rootFolder == sizeof state.listingRoot);
    // Copies the whole field. The root is set only at start index 0, so entries appended by a
    // later run carry the root of the run that began the collection.
    std::memcpy(entry->rootFolder, state.listingRoot, sizeof entry->rootFolder);
    entry->size = size;
    entry->isFolder = isFolder ? 1 : 0;
    entry->level = depth;
    ++added;
  };

  // Each group is a search of its own and nothing here looks for duplicates, so a file matching
  // two groups is added twice.
  for (const std::string& extension : SplitExtensionGroups(extensionList)) {
    platform::DirectorySearch search;
    FindRecord record;
    if (!StartBounded(search, listing::Pattern(folder, "*." + extension), record, true)) continue;
    do {
      // In a do-while loop, continue still evaluates the condition, so the search moves on to the
      // next record.
      if ((record.attributes & kAttrDirectory) != 0) continue;
      const int32_t before = added;
      addEntry(record.name, record.size, false);
      // A file that was left out does not count towards the byte totals.
      if (added != before) AddSize(state, record);
    } while (search.Next(record));
  }

  platform::DirectorySearch search;
  FindRecord record;
  if (StartBounded(search, listing::Pattern(folder, "*.*"), record, false)) {
    do {
      if (!listing::IsPlainSubfolder(record)) continue;
      // Added before depth is raised, so a subfolder's entry has the level of the files beside it
      // and its contents are one level deeper.
      if (withFolders) addEntry(record.name, 0, true);
      ++depth;
      added += CollectTree(search::JoinPath(folder, record.name), extensionList,
                           startIndex + added, depth, withFolders);
      --depth;
    } while (search.Next(record));
  }
  // Every level of the recursion writes this; the outermost call writes last, so its total stays.
  // It counts this run only, not the records that were there before startIndex.
  state.fileCount = added;
  return added;
}

int32_t StartTree(const std::string& folderPath, const std::string& extensionList,
                  int32_t startIndex, int32_t& depthCounter, bool withFolders) {
  ListingState& state = Listings();
  if (!MayAddAt(state.entryArray, startIndex, kEntryBytes)) return 0;
  // A run that appends skips this block: totals, incomplete flag, root and the caller's depth
  // counter carry on from before.
  if (startIndex == 0) {
    state.listedBytesExact = 0.0;
    state.listedBytes = 0;
    state.collectionIncomplete = 0;
    depthCounter = 0;
    if (!Fits(folderPath)) {
      LeaveOut();
      state.fileCount = 0;
      return 0;
    }
    // Entries copy the whole root field, so the rest of a longer earlier root must go: "C:\Data"
    // written over "C:\Archive" would leave "ve" behind the terminator.
    std::memset(state.listingRoot, 0, sizeof state.listingRoot);
    std::memcpy(state.listingRoot, folderPath.c_str(), folderPath.size() + 1);
  }
  // Nested folders go through CollectTree, so a subfolder reached before anything was added never
  // counts as the start of a new collection.
  return CollectTree(folderPath, extensionList, startIndex, depthCounter, withFolders);
}

int32_t CollectFolderFiles(const std::string& folderPath, const std::string& extensionList,
                           int32_t startIndex, bool withFolder) {
  ListingState& state = Listings();
  // Tree entries have another record size, so names cannot be appended to a tree collection, nor
  // entries to a list of names.
  if (!MayAddAt(state.entryArray, startIndex, kTextBytes)) return 0;
  if (startIndex == 0) {
    state.listedBytes = 0;
    state.collectionIncomplete = 0;
  }
  int32_t added = 0;
  for (const std::string& extension : SplitExtensionGroups(extensionList)) {
    platform::DirectorySearch search;
    FindRecord record;
    if (!StartBounded(search, listing::Pattern(folderPath, "*." + extension), record, true)) {
      continue;
    }
    do {
      if ((record.attributes & kAttrDirectory) != 0) continue;
      const std::string text =
          withFolder ? search::JoinPath(folderPath, record.name) : std::string(record.name);
      // With withFolder the limit applies to the joined path, so a file may be left out here
      // although its name alone would fit.
      if (!Fits(text)) {
        LeaveOut();
        continue;
      }
      char* slot = static_cast<char*>(AddRecord(state.entryArray, startIndex + added, kTextBytes));
      if (slot == nullptr) continue;
      CopyInto(slot, kTextBytes, text);
      listing::AddWrapping(state.listedBytes, record.size);
      ++added;
    } while (search.Next(record));
  }
  state.fileCount = added;
  return added;
}

}  // namespace

int32_t CollectTreeEntries(const std::string& folderPath, const std::string& extensionList,
                           int32_t startIndex, int32_t& depthCounter) {
  return StartTree(folderPath, extensionList, startIndex, depthCounter, true);
}

int32_t CollectTreeFiles(const std::string& folderPath, const std::string& extensionList,
                         int32_t startIndex, int32_t& depthCounter) {
  return StartTree(folderPath, extensionList, startIndex, depthCounter, false);
}

int32_t CollectFileNames(const std::string& folderPath, const std::string& extensionList,
                         int32_t startIndex) {
  return CollectFolderFiles(folderPath, extensionList, startIndex, false);
}

int32_t CollectFilePaths(const std::string& folderPath, const std::string& extensionList,
                         int32_t startIndex) {
  return CollectFolderFiles(folderPath, extensionList, startIndex, true);
}

// Has no start index: the first name found begins a new array. The names go to an array of their
// own, so collected entries stay, but the incomplete flag is shared and reset here.
int32_t CollectSubfolderNames(const std::string& folderPath) {
  ListingState& state = Listings();
  state.collectionIncomplete = 0;
  int32_t added = 0;
  platform::DirectorySearch search;
  FindRecord record;
  if (!StartBounded(search, listing::Pattern(folderPath, "*.*"), record, true)) return 0;
  do {
    if (!listing::IsPlainSubfolder(record)) continue;
    if (!Fits(record.name)) {
      LeaveOut();
      continue;
    }
    char* slot = static_cast<char*>(AddRecord(state.subfolderArray, added, kTextBytes));
    if (slot == nullptr) continue;
    CopyInto(slot, kTextBytes, record.name);
    ++added;
  } while (search.Next(record));
  return added;
}

// Selection sort in place, ignoring the case of ASCII letters only. Bytes compare as unsigned, so
// "_" comes after "z" (compared as "Z") and bytes above 127 come last. Equal texts may change
// their order: "b", "B", "a" becomes "a", "B", "b".
int SortTextTable(char* table, int32_t count, int32_t width) {
  if (table == nullptr || count <= 1 || width <= 0) return 0;
  const std::size_t w = static_cast<std::size_t>(width);
  auto text = [&](int32_t i) {
    const char* record = table + static_cast<std::size_t>(i) * w;
    // The search stops at the record's width, because a text that fills its record has no
    // terminator.
    const void* end = std::memchr(record, 0, w);
    return std::string(record, end == nullptr ? w : static_cast<const char*>(end) - record);
  };
  // Upper-case copies used for comparing only; the table keeps its own spelling. They are swapped
  // along with the records below, so keys[i] always belongs to record i.
  std::vector<std::string> keys(static_cast<std::size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    std::string key = text(i);
    for (char& c : key) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    keys[static_cast<std::size_t>(i)] = std::move(key);
  }
  for (int32_t i = 0; i < count; ++i) {
    int32_t smallest = i;
    for (int32_t j = i + 1; j < count; ++j) {
      if (keys[static_cast<std::size_t>(j)] < keys[static_cast<std::size_t>(smallest)]) smallest = j;
    }
    if (smallest == i) continue;
    // Both texts are copied out first, since the first memcpy overwrites record i. Bytes behind a
    // terminator do not move with the text: "x" over "abc" leaves the "c" in place.
    const std::string a = text(i);
    const std::string b = text(smallest);
    // Each text goes over with its terminator when the record has room for it.
    std::memcpy(table + static_cast<std::size_t>(i) * w, b.c_str(), std::min(b.size() + 1, w));
    std::memcpy(table + static_cast<std::size_t>(smallest) * w, a.c_str(),
                std::min(a.size() + 1, w));
    std::swap(keys[static_cast<std::size_t>(i)], keys[static_cast<std::size_t>(smallest)]);
  }
  return 0;
}

}  // namespace densitor
