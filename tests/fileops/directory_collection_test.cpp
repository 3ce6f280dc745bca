// Growable collections on real folder trees, and the text-table sort.

#include "fileops/directory_collection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fileops/directory_listing.h"
#include "fileops/tree_helpers.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "support/scratch_mount.h"
#include "support/test_support.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::Touch;

// Runs the collection functions on folder trees made for real, then checks what they leave in the
// shared Listings() state: the record arrays, the counts, the byte sums and the incomplete flag.
// The entry array holds whole tree entries after one kind of collection and plain texts after
// another, so a test must read it with the helper that fits its last successful call: Entries()
// for trees, Texts() for names and paths. Start index 0 begins a new array and an index equal to
// the array's count appends. The sort tests need no folders and work on plain buffers.
struct Seen {
  std::string name;
  bool isFolder;
  int32_t level;
  bool operator==(const Seen&) const = default;
};

// Lets a failed comparison print readable entries: folder x at level 0 appears as "x/@0", file
// b.jpg at level 1 as "b.jpg@1".
std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << s.name << (s.isFolder ? "/" : "") << "@" << s.level;
}

// Casts each record without checking its kind, so it is valid only after a tree collection. The
// names are copied out, so the result outlives the next collection.
std::vector<Seen> Entries() {
  std::vector<Seen> seen;
  const RecordArray& array = Listings().entryArray;
  for (int32_t i = 0; i < array.count; ++i) {
    const auto* entry = static_cast<const ListingEntry*>(array.At(i));
    seen.push_back(Seen{entry->name, entry->isFolder != 0, entry->level});
  }
  return seen;
}

// Reads each record as a terminated text, which fits the name, path and subfolder collections but
// not tree entries.
std::vector<std::string> Texts(const RecordArray& array) {
  std::vector<std::string> texts;
  for (int32_t i = 0; i < array.count; ++i) texts.emplace_back(static_cast<const char*>(array.At(i)));
  return texts;
}

class CollectionTest : public test::TreeTest {
 protected:
};

TEST_F(CollectionTest, TreeEntriesAndTreeFiles) {
  Touch(dir_.path() / "root" / "a.jpg", 3);
  Touch(dir_.path() / "root" / "x" / "b.jpg", 5);
  Touch(dir_.path() / "root" / "x" / "note.txt", 7);
  fs::create_directories(dir_.path() / "root" / "x" / "y");
  const std::string root = Path("root");

  // Starts at a value the call must overwrite, so the later check for 0 shows that depth was
  // really set.
  int32_t depth = 42;
  // The four are two jpg files and the folders x and y. The extension filter drops note.txt but
  // does not apply to folders.
  ASSERT_EQ(CollectTreeEntries(root, "jpg", 0, depth), 4);
  // A folder's entry comes right before its contents, and the level counts from 0 for what lies
  // directly in the root.
  EXPECT_EQ(Entries(), (std::vector<Seen>{{"a.jpg", false, 0}, {"x", true, 0}, {"b.jpg", false, 1},
                                          {"y", true, 1}}));
  EXPECT_EQ(depth, 0);
  EXPECT_EQ(Listings().fileCount, 4);
  // 3 + 5 bytes: folders and the filtered note.txt add nothing.
  EXPECT_EQ(Listings().listedBytesExact, 8.0);
  const auto* deepest = static_cast<const ListingEntry*>(Listings().entryArray.At(2));
  EXPECT_STREQ(deepest->rootFolder, root.c_str());
  EXPECT_EQ(std::string(deepest->folder), root + platform::kPathSeparator + "x");
  EXPECT_EQ(deepest->size, 5u);

  // Index 0 replaces the four entries. Folders are now left out, yet b.jpg keeps level 1.
  ASSERT_EQ(CollectTreeFiles(root, "jpg", 0, depth), 2);
  EXPECT_EQ(Entries(), (std::vector<Seen>{{"a.jpg", false, 0}, {"b.jpg", false, 1}}));
  EXPECT_EQ(Listings().collectionIncomplete, 0);
}

TEST_F(CollectionTest, RootWithoutMatchingFileKeepsLevelsAndRoot) {
  Touch(dir_.path() / "root" / "x" / "b.jpg", 5);
  const std::string root = Path("root");
  int32_t depth = 0;
  ASSERT_EQ(CollectTreeFiles(root, "jpg", 0, depth), 1);
  const auto* entry = static_cast<const ListingEntry*>(Listings().entryArray.At(0));
  EXPECT_EQ(entry->level, 1);
  EXPECT_STREQ(entry->rootFolder, root.c_str());
  EXPECT_STREQ(Listings().listingRoot, root.c_str());
}

TEST_F(CollectionTest, SumsBeyondFourGibibytes) {
  // Sparse files: the sizes are real, the disk space is not used.
  const uint64_t sizes[] = {3ull << 30, 3ull << 30, 5};
  std::error_code ec;
  for (int i = 0; i < 3; ++i) {
    const fs::path file = dir_.path() / "big" / ("f" + std::to_string(i) + ".bin");
    Touch(file);
    fs::resize_file(file, sizes[i], ec);
    if (ec) GTEST_SKIP() << "large sparse files cannot be made here";
  }
  int32_t depth = 0;
  ASSERT_EQ(CollectTreeFiles(Path("big"), "", 0, depth), 3);
  // The sum is 6442450949. A double holds it exactly, being far below 2^53.
  const uint64_t total = sizes[0] + sizes[1] + sizes[2];
  EXPECT_EQ(Listings().listedBytesExact, static_cast<double>(total));
  // Keeps the low 32 bits: 6442450949 - 4294967296 = 2147483653, which reads as -2147483643 when
  // signed.
  EXPECT_EQ(Listings().listedBytes, static_cast<int32_t>(static_cast<uint32_t>(total)));
  EXPECT_LT(Listings().listedBytes, 0);  // 6 GiB + 5 is 2 GiB + 5 in 32 bits
}

TEST_F(CollectionTest, NamesOfTwoFoldersInOneArray) {
  Touch(dir_.path() / "one" / "a.jpg", 1);
  Touch(dir_.path() / "one" / "b.tif", 2);
  Touch(dir_.path() / "two" / "c.jpg", 4);
  ASSERT_EQ(CollectFileNames(Path("one"), "jpgtif", 0), 2);
  // Index 2 is the count left by the first call, so c.jpg is appended. The byte sum then runs over
  // both calls (1 + 2 + 4), while fileCount tells of the last call alone.
  ASSERT_EQ(CollectFileNames(Path("two"), "jpg", 2), 1);
  EXPECT_EQ(Texts(Listings().entryArray), (std::vector<std::string>{"a.jpg", "b.tif", "c.jpg"}));
  EXPECT_EQ(Listings().listedBytes, 7);
  EXPECT_EQ(Listings().fileCount, 1);

  // An index other than the array's count stores nothing.
  EXPECT_EQ(CollectFileNames(Path("two"), "jpg", 7), 0);
  EXPECT_EQ(CollectFileNames(Path("two"), "jpg", -1), 0);
  EXPECT_EQ(Listings().entryArray.count, 3);

  // Paths; a collection at index 0 that finds nothing leaves the previous array.
  ASSERT_EQ(CollectFilePaths(Path("two"), "jpg", 0), 1);
  EXPECT_EQ(Texts(Listings().entryArray),
            (std::vector<std::string>{Path("two") + platform::kPathSeparator + "c.jpg"}));
  EXPECT_EQ(CollectFilePaths(Path("two"), "gif", 0), 0);
  EXPECT_EQ(Listings().entryArray.count, 1);

  // Records of another kind are not appended to.
  int32_t depth = 0;
  // Index 1 does equal the count here, so the refusal comes from the record kind: the array holds
  // path texts, not tree entries.
  EXPECT_EQ(CollectTreeFiles(Path("one"), "jpg", 1, depth), 0);
  EXPECT_EQ(Listings().entryArray.count, 1);
}

TEST_F(CollectionTest, PathsTooLongAreLeftOutAndReported) {
  fs::path folder = dir_.path();
  while (folder.string().size() < 230) folder /= std::string(10, 'p');
  // Folder, separator and this name come to 265 characters.
  Touch(folder / (std::string(260 - folder.string().size(), 'n') + ".jpg"));
  Touch(folder / "s.jpg");
  const std::string path = folder.string();
  // "/s.jpg" adds 6 characters. A temporary folder that is itself very long would break the
  // premise that the short file's path fits, so the test stops here.
  ASSERT_LE(path.size() + 6, 259u) << "the folder itself must stay searchable";
  EXPECT_EQ(CollectFilePaths(path, "jpg", 0), 1);
  EXPECT_EQ(Texts(Listings().entryArray)[0], path + platform::kPathSeparator + "s.jpg");
  EXPECT_EQ(Listings().collectionIncomplete, 1);
  // Names alone fit.
  EXPECT_EQ(CollectFileNames(path, "jpg", 0), 2);
  // Also shows that the flag describes the latest collection: the 1 set by the path collection is
  // gone.
  EXPECT_EQ(Listings().collectionIncomplete, 0);
}

// A folder a collection cannot read leaves it incomplete; the rest is collected. Root reads every
// folder; the test takes that power away for its span.
TEST_F(CollectionTest, UnreadableFolderIsReported) {
  Touch(dir_.path() / "root" / "a.jpg");
  Touch(dir_.path() / "root" / "closed" / "b.jpg");
  test::PermissionsBind bind;
  if (!test::MakeUnreadable(dir_.path() / "root" / "closed")) {
    GTEST_SKIP() << "permissions do not stop this process here, so no folder is unreadable";
  }
  int32_t depth = 0;
  EXPECT_EQ(CollectTreeFiles(Path("root"), "jpg", 0, depth), 1);
  EXPECT_EQ(Entries(), (std::vector<Seen>{{"a.jpg", false, 0}}));
  EXPECT_EQ(Listings().collectionIncomplete, 1);
  // The closed folder is now named directly. Finding nothing must still differ from an empty
  // folder, and the flag is what tells them apart.
  const std::string closed = Path("root") + platform::kPathSeparator + "closed";
  EXPECT_EQ(CollectFileNames(closed, "jpg", 0), 0);
  EXPECT_EQ(Listings().collectionIncomplete, 1);
  EXPECT_EQ(CollectSubfolderNames(closed), 0);
  EXPECT_EQ(Listings().collectionIncomplete, 1);
  test::MakeReadable(dir_.path() / "root" / "closed");
  EXPECT_EQ(CollectTreeFiles(Path("root"), "jpg", 0, depth), 2);
  EXPECT_EQ(Listings().collectionIncomplete, 0);
}

// A tree entry holds the longest name Windows allows whole (up to 765 bytes); a 260-byte text
// record holds 259 bytes, and a longer name is left out and reported, never cut. Such names live
// on the NTFS volume, where there is one.
TEST(CollectionNamesTest, LongestNamesWholeInEntriesAndReportedWhereTextsEnd) {
  test::WideNameVolume volume;
  if (!volume.available()) GTEST_SKIP() << "no file system for names beyond 255 bytes here";
  const std::string root = volume.path() + platform::kPathSeparator + "root";
  ASSERT_EQ(platform::MakeFolder(root), Status::Ok);
  const std::string fileName = test::LongestWindowsName(".jpg");
  ASSERT_TRUE(test::CopySampleTo("exif-mm-216.jpg", root + platform::kPathSeparator + fileName));
  int32_t depth = 0;
  ASSERT_EQ(CollectTreeFiles(root, "jpg", 0, depth), 1);
  EXPECT_EQ(Entries(), (std::vector<Seen>{{fileName, false, 0}}));
  EXPECT_EQ(Listings().collectionIncomplete, 0);

  struct Case {
    std::size_t bytes;
    bool fits;
  };
  for (const Case& c : {Case{kCollectionTextBytes - 1, true}, Case{kCollectionTextBytes, false}}) {
    SCOPED_TRACE(c.bytes);
    // Each size gets its own parent, so the collection meets exactly one subfolder.
    const std::string parent = volume.path() + platform::kPathSeparator + std::to_string(c.bytes);
    ASSERT_EQ(platform::MakeFolder(parent), Status::Ok);
    // CJK characters take 3 bytes in UTF-8, so 259 bytes are 86 of them and one x, and 260 bytes
    // are 86 and two x.
    const std::string name = test::CjkName(c.bytes / 3, std::string(c.bytes % 3, 'x'));
    ASSERT_EQ(name.size(), c.bytes);
    ASSERT_EQ(platform::MakeFolder(parent + platform::kPathSeparator + name), Status::Ok);
    EXPECT_EQ(CollectSubfolderNames(parent), c.fits ? 1 : 0);
    EXPECT_EQ(Listings().collectionIncomplete, c.fits ? 0 : 1);
    // In the other case nothing was collected, so record 0 must not be read as this name.
    if (c.fits) {
      EXPECT_EQ(Texts(Listings().subfolderArray)[0], name);
    }
  }
}

TEST_F(CollectionTest, SubfolderNamesLeaveLinksOut) {
  fs::create_directories(dir_.path() / "root" / "a");
  fs::create_directories(dir_.path() / "root" / "b");
  Touch(dir_.path() / "root" / "file.jpg");
  // The link leads back to its own parent, so a collection that followed it would meet the same
  // tree again and again. Where links cannot be made, the name checks still hold.
  const bool linked = test::MakeFolderLink(dir_.path() / "root", dir_.path() / "root" / "loop");
  ASSERT_EQ(CollectSubfolderNames(Path("root")), 2);
  std::vector<std::string> names = Texts(Listings().subfolderArray);
  // Sorted here so that the test does not depend on the order in which the folders are found.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
  if (linked) {
    int32_t depth = 0;
    EXPECT_EQ(CollectTreeEntries(Path("root"), "jpg", 0, depth), 3);  // file.jpg, a, b
  }
}

TEST(SortTextTableTest, OrdersByUpperCasedText) {
  char table[3][8] = {"b", "a1", "A1"};
  EXPECT_EQ(SortTextTable(&table[0][0], 3, 8), 0);
  // "a1" and "A1" have the same upper-cased key and stay in their input order.
  EXPECT_STREQ(table[0], "a1");
  EXPECT_STREQ(table[1], "A1");
  EXPECT_STREQ(table[2], "b");

  // With zero records the call succeeds and leaves the table as it was.
  EXPECT_EQ(SortTextTable(&table[0][0], 0, 8), 0);
  EXPECT_STREQ(table[0], "a1");
}

TEST(SortTextTableTest, ExchangesStayInsideTheRecords) {
  // Record width 4: "abcd" fills its record without a terminator.
  char table[3][4];
  std::memcpy(table[0], "abcd", 4);
  std::memcpy(table[1], "b\0XY", 4);
  std::memcpy(table[2], "a\0ZZ", 4);
  char guard[4] = {'G', 'G', 'G', 'G'};
  // The guard lies directly behind the last record in the same block, so a write past the table
  // shows up as changed guard bytes.
  std::vector<char> block(sizeof table + sizeof guard);
  std::memcpy(block.data(), table, sizeof table);
  std::memcpy(block.data() + sizeof table, guard, sizeof guard);

  SortTextTable(block.data(), 3, 4);
  // An exchange moves a text with its terminator and leaves the bytes behind it. First "abcd" and
  // "a" change places, giving "a\0cd" in record 0; then "b" and "abcd" do, giving "b\0cd" in
  // record 2. The explicit length 12 keeps the embedded zeros in the comparison.
  EXPECT_EQ(std::string(block.data(), 12), std::string("a\0cdabcdb\0cd", 12));
  EXPECT_EQ(std::string(block.data() + 12, 4), "GGGG");
}

TEST(SortTextTableTest, LongKeysAreComparedWhole) {
  const int32_t width = 400;
  std::vector<char> table(2 * width, '\0');
  std::string first(300, 'k');
  std::string second = first;
  // The keys differ only in their last character, at index 299. A comparison cut short before it
  // would find them equal and leave the wrong order.
  first[299] = 'z';
  second[299] = 'a';
  std::memcpy(table.data(), first.c_str(), first.size() + 1);
  std::memcpy(table.data() + width, second.c_str(), second.size() + 1);
  SortTextTable(table.data(), 2, width);
  EXPECT_EQ(std::string(table.data()), second);
  EXPECT_EQ(std::string(table.data() + width), first);
}

}  // namespace
}  // namespace densitor
