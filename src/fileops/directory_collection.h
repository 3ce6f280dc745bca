// Growable directory collections and the text-table sort. The collections gather folder contents
// into the growable arrays of the process-wide ListingState (directory_listing.h), without the
// 2000-slot limit of the fixed tables: whole trees as ListingEntry records, single folders as
// 260-byte name or path records, and subfolder names.
//
// A collection started at index 0 begins a new array once it adds its first record (one that finds
// nothing leaves the previous array as it was); one started at k > 0 appends to an array that holds
// exactly k records of its own kind, and stores nothing otherwise. Texts are never cut: a folder
// whose search pattern exceeds 259 characters is not searched, a name or path that does not fit
// its record is left out, and collectionIncomplete says so; it says so too for a folder that is
// there but cannot be read. A ListingEntry holds every name a directory search delivers
// (kMaxNameBytes); the 260-byte text records hold 259 bytes. Links to folders are neither
// collected nor entered; an empty folder path means the current folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "platform/folders.h"

namespace densitor {

constexpr std::size_t kCollectionTextBytes = 260;
constexpr std::size_t kCollectionNameBytes = kMaxNameBytes + 1;

// One found file or folder of a tree collection. Bytes after each text's terminating zero are zero.
struct ListingEntry {
  char name[kCollectionNameBytes];        // the name whole, as the directory search delivered it
  char folder[kCollectionTextBytes];      // the folder that was searched
  char rootFolder[kCollectionTextBytes];  // the folder the collection started in
  uint32_t size;                          // low 32 bits of the size; 0 for a folder
  uint8_t isFolder;
  int32_t level;                          // 0 for the root folder's entries
};
static_assert(std::is_trivially_copyable_v<ListingEntry>);

// The root's matching files, extension by extension in search order, then for each subfolder its
// own entry followed by everything below it. depthCounter carries the nesting depth; startIndex 0
// begins a new collection (sums, depth and listingRoot reset). Returns the number of entries added.
int32_t CollectTreeEntries(const std::string& folderPath, const std::string& extensionList,
                           int32_t startIndex, int32_t& depthCounter);
// The same without the folder entries.
int32_t CollectTreeFiles(const std::string& folderPath, const std::string& extensionList,
                         int32_t startIndex, int32_t& depthCounter);
// Names (or "folder/name" paths) of the matching files of one folder as 260-byte records.
int32_t CollectFileNames(const std::string& folderPath, const std::string& extensionList,
                         int32_t startIndex);
int32_t CollectFilePaths(const std::string& folderPath, const std::string& extensionList,
                         int32_t startIndex);
// Names of the subfolders of one folder, in the order found, into subfolderArray.
int32_t CollectSubfolderNames(const std::string& folderPath);

// Sorts `count` records of `width` bytes, each holding a zero-terminated text (or a text filling
// the whole record), ascending by the text with a to z upper-cased, compared as unsigned bytes.
// Texts are exchanged within the record width; the bytes behind a text's terminator stay. The
// order of equal keys follows a selection sort (not stable). Returns 0.
int SortTextTable(char* table, int32_t count, int32_t width);

}  // namespace densitor
