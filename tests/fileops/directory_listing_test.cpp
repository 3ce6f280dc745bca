// Fixed-table listings on real folder trees: key order, the 2000-slot limits, tableFull, links.

#include "fileops/directory_listing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fileops/tree_helpers.h"
#include "platform/paths.h"
#include "support/test_support.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::Touch;

std::vector<std::string> Names(int32_t first, int32_t count) {
  std::vector<std::string> names;
  for (int32_t i = first; i < first + count; ++i) names.emplace_back(Listings().fileNames[i]);
  return names;
}

std::vector<std::string> Subfolders(int32_t count) {
  return std::vector<std::string>(Listings().subfolderNames, Listings().subfolderNames + count);
}

class ListingTest : public test::TreeTest {
 protected:
  void SetUp() override {
    Listings().tableFull = 0;
    Listings().fileCount = -1;
  }
};

TEST_F(ListingTest, FilesComeInKeyOrderWithTheirSizes) {
  const char* files[] = {"B.jpg", "AB1.jpg", "a.tif", "AB-X.jpg", "ab.jpg", "A.JPG", "note.txt"};
  uint32_t size = 1;
  for (const char* name : files) Touch(dir_.path() / name, size++);
  fs::create_directory(dir_.path() / "holiday.jpg");  // a folder is never a file

  ASSERT_EQ(ListFilesSorted(dir_.path().string(), "jpgtif", 0), 6);
  EXPECT_EQ(Names(0, 6), (std::vector<std::string>{"A.JPG", "a.tif", "ab.jpg", "AB-X.jpg",
                                                    "AB1.jpg", "B.jpg"}));
  EXPECT_EQ(Listings().fileCount, 6);
  EXPECT_EQ(Listings().fileSizes[0], 6u);  // A.JPG
  EXPECT_EQ(Listings().fileSizes[5], 1u);  // B.jpg
  EXPECT_EQ(Listings().listedBytes, 1 + 2 + 3 + 4 + 5 + 6);
  EXPECT_EQ(Listings().tableFull, 0);
}

TEST_F(ListingTest, ExtensionListForms) {
  Touch(dir_.path() / "a.jpg", 10);
  Touch(dir_.path() / "b.tif", 20);
  Touch(dir_.path() / "c.txt", 30);
  struct Case {
    const char* list;
    int32_t count;
  } cases[] = {{"", 3}, {"jp", 3}, {"jpg", 1}, {"jpgx", 1}, {"jpgtif", 2}, {"gif", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(ListFilesSorted(dir_.path().string(), c.list, 0), c.count) << c.list;
    EXPECT_EQ(CountFiles(dir_.path().string(), c.list), c.count) << c.list;
  }
  // A file matching an extension given twice counts twice.
  EXPECT_EQ(CountFiles(dir_.path().string(), "jpgjpg"), 2);
}

// A name made here beginning with a Latin-1 letter, as the listings report it: on POSIX the very bytes; on
// Windows the name was made in the ANSI code page and comes back in UTF-8, the library's form.
std::string Reported(const char* latin1Name) {
#ifdef _WIN32
  const unsigned char letter = static_cast<unsigned char>(latin1Name[0]);
  return std::string{static_cast<char>(0xC0 | (letter >> 6)),
                     static_cast<char>(0x80 | (letter & 0x3F))} +
         (latin1Name + 1);
#else
  return latin1Name;
#endif
}

TEST_F(ListingTest, UmlautsAndCaseGiveEqualKeys) {
  Touch(dir_.path() / "\xe4pfel.jpg");  // äpfel in the 8-bit code page
  Touch(dir_.path() / "\xc4PFEL2.jpg");  // ÄPFEL2
  Touch(dir_.path() / "zebra.jpg");
  ASSERT_EQ(ListFilesSorted(dir_.path().string(), "jpg", 0), 3);
  // Ä sorts as a capital above Z, and äpfel like ÄPFEL.
  EXPECT_EQ(Names(0, 3), (std::vector<std::string>{"zebra.jpg", Reported("\xe4pfel.jpg"),
                                                   Reported("\xc4PFEL2.jpg")}));
}

TEST_F(ListingTest, StartIndexNearTheLimit) {
  for (int i = 0; i < 15; ++i) Touch(dir_.path() / ("f" + std::to_string(100 + i) + ".jpg"), 1);
  std::strcpy(Listings().fileNames[1989], "kept");

  EXPECT_EQ(ListFilesSorted(dir_.path().string(), "jpg", 1990), 10);
  EXPECT_EQ(Listings().tableFull, 1);
  EXPECT_STREQ(Listings().fileNames[1989], "kept");
  for (int32_t slot = 1990; slot < 2000; ++slot) {
    EXPECT_EQ(std::string(Listings().fileNames[slot]).substr(0, 1), "f") << slot;
  }

  Listings().tableFull = 0;
  EXPECT_EQ(ListFilesSorted(dir_.path().string(), "jpg", 2000), 0);
  EXPECT_EQ(Listings().tableFull, 1);

  // At the limit, a folder without a matching file leaves the flag alone.
  Listings().tableFull = 0;
  EXPECT_EQ(ListFilesSorted(dir_.path().string(), "tif", 2000), 0);
  EXPECT_EQ(Listings().tableFull, 0);
}

TEST_F(ListingTest, StartIndexOutsideTheTablesStoresNothing) {
  Touch(dir_.path() / "a.jpg", 5);
  std::strcpy(Listings().fileNames[0], "kept");
  for (int32_t start : {-1, -2000, 2001, 1 << 30}) {
    EXPECT_EQ(ListFilesSorted(dir_.path().string(), "jpg", start), 0) << start;
    EXPECT_EQ(ListFilesTree(dir_.path().string(), "jpg", start), 0) << start;
    EXPECT_EQ(Listings().fileCount, 0);
  }
  EXPECT_STREQ(Listings().fileNames[0], "kept");
}

TEST_F(ListingTest, TreeIsPreOrderWithEachFilesFolder) {
  // The root holds no matching file; its subfolders do.
  Touch(dir_.path() / "root" / "readme.txt", 1);
  Touch(dir_.path() / "root" / "b" / "y.jpg", 2);
  Touch(dir_.path() / "root" / "b" / "c" / "z.jpg", 4);
  Touch(dir_.path() / "root" / "a" / "x.jpg", 8);
  Touch(dir_.path() / "root" / "a" / "w.jpg", 16);
  const std::string root = Path("root");
  const std::string sep(1, platform::kPathSeparator);

  ASSERT_EQ(ListFilesTree(root, "jpg", 0), 4);
  EXPECT_EQ(Listings().fileCount, 4);
  EXPECT_EQ(Names(0, 4), (std::vector<std::string>{"w.jpg", "x.jpg", "y.jpg", "z.jpg"}));
  EXPECT_EQ(std::string(Listings().fileFolders[0]), root + sep + "a");
  EXPECT_EQ(std::string(Listings().fileFolders[2]), root + sep + "b");
  EXPECT_EQ(std::string(Listings().fileFolders[3]), root + sep + "b" + sep + "c");
  EXPECT_EQ(Listings().listedBytes, 2 + 4 + 8 + 16);
  EXPECT_EQ(Listings().tableFull, 0);
}

TEST_F(ListingTest, TreeThatFillsTheTablesSaysSo) {
  // 3 files in the root, 2 in a, 1 in b: from slot 1995 the slots run out right after a.
  for (const char* name : {"r1.jpg", "r2.jpg", "r3.jpg", "a/a1.jpg", "a/a2.jpg", "b/b1.jpg"}) {
    Touch(dir_.path() / "root" / name, 1);
  }
  EXPECT_EQ(ListFilesTree(Path("root"), "jpg", 1995), 5);
  EXPECT_EQ(Names(1995, 5),
            (std::vector<std::string>{"r1.jpg", "r2.jpg", "r3.jpg", "a1.jpg", "a2.jpg"}));
  EXPECT_EQ(Listings().tableFull, 1);  // folder b was never searched

  // With room for everything nothing is raised.
  Listings().tableFull = 0;
  EXPECT_EQ(ListFilesTree(Path("root"), "jpg", 1994), 6);
  EXPECT_EQ(Listings().tableFull, 0);
}

TEST_F(ListingTest, NamesAndFoldersTooLongAreLeftOutAndReported) {
  const std::string longName = std::string(205, 'n') + ".jpg";
  Touch(dir_.path() / "flat" / longName);
  Touch(dir_.path() / "flat" / "short.jpg");
  EXPECT_EQ(ListFilesSorted(Path("flat"), "jpg", 0), 1);
  EXPECT_STREQ(Listings().fileNames[0], "short.jpg");
  EXPECT_EQ(Listings().tableFull, 1);

  // A folder whose search pattern would not fit: the file below it is not searched under a cut
  // path, and the listing is marked incomplete.
  Listings().tableFull = 0;
  fs::path deep = dir_.path() / "tree";
  Touch(deep / "top.jpg");
  while (deep.string().size() < 200) deep /= std::string(40, 'd');
  Touch(deep / "deep.jpg");
  EXPECT_EQ(ListFilesTree(Path("tree"), "jpg", 0), 1);
  EXPECT_STREQ(Listings().fileNames[0], "top.jpg");
  EXPECT_EQ(Listings().tableFull, 1);
}

TEST_F(ListingTest, SubfoldersSortedAndCounted) {
  for (const char* name : {"beta", "Alpha", "\xfc" "ber", "zeta", "alpha2"}) {
    fs::create_directory(dir_.path() / name);
  }
  Touch(dir_.path() / "file.jpg");
  ASSERT_EQ(ListSubfoldersSorted(dir_.path().string()), 5);
  EXPECT_EQ(Subfolders(5),
            (std::vector<std::string>{"Alpha", "alpha2", "beta", "zeta", Reported("\xfc" "ber")}));
  EXPECT_EQ(CountSubfolders(dir_.path().string()), 5);
  EXPECT_EQ(CountSubfolders(Path("beta")), 0);
  EXPECT_EQ(CountSubfolders(Path("missing")), 0);
  EXPECT_EQ(Listings().fileCount, -1);  // subfolder listings leave it alone
  EXPECT_EQ(Listings().tableFull, 0);
}

TEST_F(ListingTest, MoreThanTwoThousandSubfoldersRaiseTableFull) {
  for (int i = 0; i < kListingSlots + 3; ++i) fs::create_directory(dir_.path() / std::to_string(i));
  EXPECT_EQ(ListSubfoldersSorted(dir_.path().string()), kListingSlots);
  EXPECT_EQ(Listings().tableFull, 1);
  EXPECT_EQ(CountSubfolders(dir_.path().string()), kListingSlots + 3);
}

TEST_F(ListingTest, LinksToFoldersAreNeitherListedNorEntered) {
  Touch(dir_.path() / "outside" / "foreign.jpg");
  Touch(dir_.path() / "root" / "own.jpg");
  Touch(dir_.path() / "root" / "sub" / "inner.jpg");
  if (!test::MakeFolderLink(dir_.path() / "outside", dir_.path() / "root" / "away") ||
      !test::MakeFolderLink(".", dir_.path() / "root" / "loop1") ||
      !test::MakeFolderLink(".", dir_.path() / "root" / "sub" / "loop2")) {
    GTEST_SKIP() << "symbolic links cannot be made here";
  }
  EXPECT_EQ(ListFilesTree(Path("root"), "jpg", 0), 2);
  EXPECT_EQ(Names(0, 2), (std::vector<std::string>{"own.jpg", "inner.jpg"}));
  EXPECT_EQ(ListSubfoldersSorted(Path("root")), 1);
  EXPECT_STREQ(Listings().subfolderNames[0], "sub");
  EXPECT_EQ(CountSubfolders(Path("root")), 1);
  EXPECT_EQ(Listings().tableFull, 0);
}

TEST_F(ListingTest, EmptyFolderPathMeansTheCurrentFolder) {
  Touch(dir_.path() / "here.jpg", 3);
  Touch(dir_.path() / "sub" / "there.jpg", 4);
  test::CurrentFolder current(dir_.path());
  EXPECT_EQ(ListFilesSorted("", "jpg", 0), 1);
  EXPECT_STREQ(Listings().fileNames[0], "here.jpg");
  ASSERT_EQ(ListFilesTree("", "jpg", 0), 2);
  EXPECT_STREQ(Listings().fileFolders[0], "");
  EXPECT_STREQ(Listings().fileFolders[1], "sub");  // a plain name, not one under the root
  EXPECT_EQ(CountFiles("", "jpg"), 1);
  EXPECT_EQ(CountSubfolders(""), 1);
}

// A folder a listing cannot read leaves it incomplete, whether the folder is the one named or one
// met in the tree; the rest is listed. Root reads every folder; the test takes that power away for
// its span.
TEST_F(ListingTest, UnreadableFolderRaisesTableFull) {
  Touch(dir_.path() / "root" / "a.jpg");
  Touch(dir_.path() / "root" / "closed" / "b.jpg");
  fs::create_directories(dir_.path() / "root" / "closed" / "below");
  test::PermissionsBind bind;
  if (!test::MakeUnreadable(dir_.path() / "root" / "closed")) {
    GTEST_SKIP() << "permissions do not stop this process here, so no folder is unreadable";
  }
  const std::string closed = Path("root") + platform::kPathSeparator + "closed";
  struct Case {
    const char* what;
    int32_t (*list)(const std::string& root, const std::string& closed);
    int32_t count;
  } cases[] = {
      {"the tree",
       [](const std::string& r, const std::string&) { return ListFilesTree(r, "jpg", 0); }, 1},
      {"the folder's files",
       [](const std::string&, const std::string& c) { return ListFilesSorted(c, "jpg", 0); }, 0},
      {"the folder's subfolders",
       [](const std::string&, const std::string& c) { return ListSubfoldersSorted(c); }, 0},
  };
  for (const Case& c : cases) {
    Listings().tableFull = 0;
    EXPECT_EQ(c.list(Path("root"), closed), c.count) << c.what;
    EXPECT_EQ(Listings().tableFull, 1) << c.what;
  }
  EXPECT_STREQ(Listings().fileNames[0], "a.jpg");
  test::MakeReadable(dir_.path() / "root" / "closed");
  Listings().tableFull = 0;
  EXPECT_EQ(ListFilesTree(Path("root"), "jpg", 0), 2);
  EXPECT_EQ(Listings().tableFull, 0);
}

TEST_F(ListingTest, MissingFolderListsNothing) {
  EXPECT_EQ(ListFilesSorted(Path("missing"), "jpg", 0), 0);
  EXPECT_EQ(ListFilesTree(Path("missing"), "jpg", 0), 0);
  EXPECT_EQ(ListSubfoldersSorted(Path("missing")), 0);
  EXPECT_EQ(CountFiles(Path("missing"), ""), 0);
  EXPECT_EQ(Listings().tableFull, 0);
}

}  // namespace
}  // namespace densitor
