/*
 * Runs searches that store their results and checks which files are kept, in what order, and with
 * what size, date, level and texts. The folder tests create files, search them and read the
 * entries back through Names and the accessors; others hand items straight to search::StoreItems
 * or call ListedDate, EnsureDriveRoot and CompareNames alone. Directory order is not fixed, so
 * results are sorted or held against SearchOrder unless a sortMode settles the order. Searches
 * append and totalBytes runs on, so a loop over cases calls Reset first and sets sortMode,
 * filterFlags or presetCapacity after it, because Reset clears these as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "datetime/date_time.h"
#include "filelist/file_list.h"
#include "filelist/search_internal.h"
#include "list_helpers.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "support/test_support.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::Join;
using test::MakeFile;
using test::Names;
using test::SearchOrder;
using test::TempDir;

// Sorts a copy in plain byte order, capitals before small letters. Where only the result is passed
// through here, the expected names must already be written in that order.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Sets noon UTC, so that the local calendar day is the same in zones less than twelve hours from
// UTC. The parameters hide chrono's types of the same names, hence the full std::chrono::
// spelling. file_clock has an epoch of its own, so the time must be converted and not just cast.
void SetModified(const fs::path& path, int year, unsigned month, unsigned day) {
  using namespace std::chrono;
  const sys_days date = year_month_day{std::chrono::year{year}, std::chrono::month{month},
                                       std::chrono::day{day}};
  fs::last_write_time(path, file_clock::from_sys(sys_seconds{date} + seconds{12 * 3600}));
}

// gtest builds a new fixture for each test, so list_ starts fresh there; within one test its
// entries and totals carry over from search to search.
class FlatSearchTest : public ::testing::Test {
 protected:
  std::string Root() const { return dir_.path().string(); }
  std::string Pattern(const std::string& last) const { return Join(Root(), last); }
  TempDir dir_;
  FileList list_;
};

TEST_F(FlatSearchTest, FindsJpgFilesOfAnyCaseAsFoundAndNeverFolders) {
  MakeFile(dir_.path() / "a.jpg", 10);
  MakeFile(dir_.path() / "IMG_0001.JPG", 20);
  MakeFile(dir_.path() / "c.Jpg", 30);
  MakeFile(dir_.path() / "d.jpeg", 40);
  MakeFile(dir_.path() / "e.txt", 50);
  fs::create_directory(dir_.path() / "Urlaub.jpg");

  std::string folder = Root();
  // The extension is compared whole and without regard to case: JPG and Jpg match, jpeg does not.
  ASSERT_EQ(list_.FindFiles(folder, "jpg"), 3);
  EXPECT_EQ(folder, Root());
  ASSERT_EQ(list_.Count(), 3);

  // AsFound: exactly the order the directory search delivers.
  std::vector<std::string> expected = SearchOrder(Pattern("*.jpg"));
  // The raw search also delivers the folder Urlaub.jpg, which FindFiles must leave out.
  expected.erase(std::remove(expected.begin(), expected.end(), "Urlaub.jpg"), expected.end());
  EXPECT_EQ(Names(list_), expected);
  // Names the three files outright, so the test does not rest on SearchOrder alone.
  EXPECT_EQ(Sorted(Names(list_)), (std::vector<std::string>{"IMG_0001.JPG", "a.jpg", "c.Jpg"}));

  double bytes = 0;
  for (int32_t i = 0; i < list_.Count(); ++i) {
    const FileEntry* entry = list_.Entry(i);
    EXPECT_EQ(std::string(list_.Path(i)), Join(Root(), entry->name));
    EXPECT_EQ(std::string(list_.Folder(i)), Root());
    EXPECT_EQ(entry->isFolder, 0);
    EXPECT_EQ(entry->level, 0);
    EXPECT_EQ(entry->size, fs::file_size(list_.Path(i)));
    EXPECT_NE(entry->modified.year, 0);
    bytes += entry->size;
  }
  EXPECT_EQ(list_.totalBytes, bytes);
  EXPECT_EQ(list_.totalBytes, 60.0);
}

TEST_F(FlatSearchTest, SearchesAppendAndCarryTheirLevelTag) {
  MakeFile(dir_.path() / "a.jpg");
  MakeFile(dir_.path() / "b.tif");
  std::string folder = Root();
  ASSERT_EQ(list_.FindFiles(folder, "jpg", 0, 7), 1);
  // The third argument is the number of entries already there, so the new ones go behind them; the
  // fourth is the level stored with each.
  ASSERT_EQ(list_.FindFiles(folder, "tif", list_.Count(), 8), 1);
  EXPECT_EQ(Names(list_), (std::vector<std::string>{"a.jpg", "b.tif"}));
  EXPECT_EQ(list_.Level(0), 7);
  EXPECT_EQ(list_.Level(1), 8);
  EXPECT_EQ(list_.totalBytes, 6.0);  // the second search went on counting
}

TEST_F(FlatSearchTest, ExtensionListsGroupByExtension) {
  MakeFile(dir_.path() / "a.jpg");
  MakeFile(dir_.path() / "b.JPG");
  MakeFile(dir_.path() / "c.tif");
  MakeFile(dir_.path() / "noext");
  MakeFile(dir_.path() / "d.png");

  struct Case {
    const char* list;
    std::vector<std::vector<std::string>> groups;  // each group in any order, groups in order
    std::vector<std::string> table;
  };
  const std::vector<std::string> all = {"a.jpg", "b.JPG", "c.tif", "d.png", "noext"};
  // An empty item at the end of the list is dropped, while one at the front stays and matches
  // names without an extension. A list with nothing but empty items becomes "*". Items that differ
  // only in case are not merged, so their files are stored twice.
  const Case cases[] = {
      {"jpg,tif", {{"a.jpg", "b.JPG"}, {"c.tif"}}, {"jpg", "tif"}},
      {"tif,jpg", {{"c.tif"}, {"a.jpg", "b.JPG"}}, {"tif", "jpg"}},
      {"jpg,", {{"a.jpg", "b.JPG"}}, {"jpg"}},
      {"jpg,JPG", {{"a.jpg", "b.JPG"}, {"a.jpg", "b.JPG"}}, {"jpg", "JPG"}},  // twice
      {",jpg", {{"noext"}, {"a.jpg", "b.JPG"}}, {"", "jpg"}},
      {"", {all}, {"*"}},
      {",", {all}, {"*"}},
      {"gif", {}, {"gif"}},
  };
  for (const Case& c : cases) {
    list_.Reset();
    std::string folder = Root();
    const int32_t n = list_.FindFiles(folder, c.list);
    EXPECT_EQ(list_.extensions, c.table) << c.list;
    EXPECT_EQ(list_.extensionCount, static_cast<int32_t>(c.table.size()));
    std::vector<std::string> names = Names(list_);
    ASSERT_EQ(static_cast<int32_t>(names.size()), n) << c.list;
    // Marks where the next group starts. For "jpg,tif" the first group covers names 0 and 1, the
    // second name 2, and the count ends at 3, the number of names. Only the order of the groups is
    // checked, since the order inside one is the directory's.
    std::size_t at = 0;
    for (const auto& group : c.groups) {
      // Must hold before the slice is taken, or its end iterator would run past the names.
      ASSERT_LE(at + group.size(), names.size()) << c.list;
      std::vector<std::string> part(names.begin() + at, names.begin() + at + group.size());
      EXPECT_EQ(Sorted(part), Sorted(group)) << c.list;
      at += group.size();
    }
    // Names left over after the last group would be files that no extension asked for.
    EXPECT_EQ(at, names.size()) << c.list;
  }
}

TEST_F(FlatSearchTest, FiltersLeaveFilesOut) {
  MakeFile(dir_.path() / "full.jpg", 5);
  MakeFile(dir_.path() / "empty.jpg", 0);
  MakeFile(dir_.path() / ".hidden.jpg", 5);
  struct Case {
    uint32_t flags;
    std::vector<std::string> names;
  };
  // The names stand in byte order, the dot before the letters, because only the result is sorted
  // before the comparison.
  const Case cases[] = {
      {0, {".hidden.jpg", "empty.jpg", "full.jpg"}},
      {SkipEmpty, {".hidden.jpg", "full.jpg"}},
      {SkipDotNames, {"empty.jpg", "full.jpg"}},
      {SkipHidden, {"empty.jpg", "full.jpg"}},  // a leading dot reads as hidden
      {SkipEmpty | SkipDotNames, {"full.jpg"}},
  };
  for (const Case& c : cases) {
    list_.Reset();
    // Set after Reset, which puts the flags back to 0.
    list_.filterFlags = c.flags;
    std::string folder = Root();
    EXPECT_EQ(list_.FindFiles(folder, "jpg"), static_cast<int32_t>(c.names.size()));
    EXPECT_EQ(Sorted(Names(list_)), c.names) << c.flags;
  }
}

TEST_F(FlatSearchTest, ByNameOrdersTitlesThenExtensions) {
  // No two of these names differ only in case, so all eight exist on a case-insensitive file
  // system too.
  for (const char* name : {"b.jpg", "ab.jpg", "A.jpg", "a b.jpg", "A.bmp", "a.JPEG", "zz", "a"}) {
    MakeFile(dir_.path() / name);
  }
  list_.sortMode = ByName;
  std::string folder = Root();
  ASSERT_EQ(list_.FindAllFiles(folder), 8);
  // The blank fill puts a shorter title before a longer one that begins with it, and a blank
  // before every printable character.
  EXPECT_EQ(Names(list_), (std::vector<std::string>{"a", "A.bmp", "a.JPEG", "A.jpg", "a b.jpg",
                                                    "ab.jpg", "b.jpg", "zz"}));
  // Each pair of neighbours is compared both ways round. The two answers must be opposite, or a
  // sort using this comparison could not be relied on.
  for (int32_t i = 1; i < list_.Count(); ++i) {
    EXPECT_EQ(CompareNames(*list_.Entry(i - 1), *list_.Entry(i)), -1);
    EXPECT_EQ(CompareNames(*list_.Entry(i), *list_.Entry(i - 1)), 1);
  }
  EXPECT_EQ(CompareNames(*list_.Entry(0), *list_.Entry(0)), 0);
}

TEST_F(FlatSearchTest, KeyedOrders) {
  // Each key has one tie to break: A and D share the extension, A and C the date, B and D the
  // size. The four orders all differ, so a mode that used the wrong key would show.
  MakeFile(dir_.path() / "A.GIF", 100);
  MakeFile(dir_.path() / "B.JPG", 9);
  MakeFile(dir_.path() / "C.BMP", 10);
  MakeFile(dir_.path() / "D.GIF", 9);
  SetModified(dir_.path() / "A.GIF", 2007, 9, 7);
  SetModified(dir_.path() / "B.JPG", 1999, 3, 1);
  SetModified(dir_.path() / "C.BMP", 2007, 9, 7);
  SetModified(dir_.path() / "D.GIF", 2003, 1, 1);

  struct Case {
    int32_t mode;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {ByExtension, {"C.BMP", "A.GIF", "D.GIF", "B.JPG"}},
      // Chronological; the same time in title order.
      {ByModified, {"B.JPG", "D.GIF", "A.GIF", "C.BMP"}},
      // Numerical, not textual: 9 < 10 < 100; equal sizes by title.
      {BySize, {"B.JPG", "D.GIF", "C.BMP", "A.GIF"}},
      {17, {"A.GIF", "B.JPG", "C.BMP", "D.GIF"}},  // any other value: title, extension
  };
  for (const Case& c : cases) {
    list_.Reset();
    list_.sortMode = c.mode;
    std::string folder = Root();
    ASSERT_EQ(list_.FindFiles(folder, ""), 4);
    EXPECT_EQ(Names(list_), c.names) << "sortMode " << c.mode;
  }
}

TEST_F(FlatSearchTest, DatesAfter2038KeepTheirTrueDateAndOrder) {
  struct Dated {
    const char* name;
    int year;
    unsigned month;
  };
  // 2038-01-01 lies before the end of signed 32-bit seconds, the others after it.
  const Dated files[] = {{"late.jpg", 2105, 3}, {"early.jpg", 2038, 1}, {"mid.jpg", 2045, 1},
                         {"near.jpg", 2039, 6}};
  for (const Dated& file : files) {
    MakeFile(dir_.path() / file.name, 1);
    // The 15th of each month: 2038-01-15 is still four days inside signed 32-bit seconds, which
    // end on 2038-01-19. A date cut to that width would wrap to before 1970, so near.jpg of 2039
    // would sort ahead of early.jpg.
    SetModified(dir_.path() / file.name, file.year, file.month, 15);
  }
  list_.sortMode = ByModified;
  std::string folder = Root();
  ASSERT_EQ(list_.FindFiles(folder, "jpg"), 4);
  EXPECT_EQ(Names(list_),
            (std::vector<std::string>{"early.jpg", "near.jpg", "mid.jpg", "late.jpg"}));
  for (int32_t i = 0; i < list_.Count(); ++i) {
    const FileEntry* entry = list_.Entry(i);
    // The entries come in date order and the table does not, so each entry finds its row by name.
    const Dated* file = std::find_if(std::begin(files), std::end(files), [entry](const Dated& f) {
      return std::strcmp(f.name, entry->name) == 0;
    });
    ASSERT_NE(file, std::end(files));
    EXPECT_EQ(entry->modified.year, file->year) << entry->name;
    EXPECT_EQ(entry->modified.month, file->month) << entry->name;
    EXPECT_EQ(entry->modified.day, 15) << entry->name;
  }
}

TEST(ListedDateTest, DatesTheListsCannotHoldGetNoDate) {
  constexpr int64_t kYear10000 = 253402300800;  // 10000-01-01 00:00:00 UTC
  // Noon keeps the local date on January 1 in zones less than twelve hours from UTC.
  const DateTimeValue in2100 = search::ListedDate(4102444800 + 12 * 3600);  // 2100-01-01 noon UTC
  EXPECT_EQ(in2100.year, 2100);
  EXPECT_EQ(in2100.month, 1);
  EXPECT_EQ(in2100.day, 1);
  // One second before 1970, two times in the year 10000 and the largest value there is. The first
  // of the two lies at noon, so that a zone some hours behind UTC does not bring it back into
  // 9999. All of them must give a date of zeros, which a caller can recognise by year 0.
  for (int64_t seconds : {int64_t{-1}, kYear10000 + 12 * 3600, kYear10000 + 86400 * 2,
                          int64_t{INT64_MAX}}) {
    const DateTimeValue none = search::ListedDate(seconds);
    EXPECT_EQ(none.year, 0) << seconds;
    EXPECT_EQ(none.month, 0) << seconds;
    EXPECT_EQ(none.day, 0) << seconds;
  }
}

TEST_F(FlatSearchTest, EveryFileIsStoredOnceInEveryOrder) {
  // On a case-sensitive file system two names can share their upper-cased key.
  MakeFile(dir_.path() / "x.jpg", 1);
  MakeFile(dir_.path() / "y.jpg", 2);
  // Asks the file system itself instead of going by the platform. If x.jpg already answers to
  // X.JPG, creating that name would only overwrite it, so the test then runs with two files
  // instead of three.
  const bool caseSensitive = !fs::exists(dir_.path() / "X.JPG");
  if (caseSensitive) MakeFile(dir_.path() / "X.JPG", 3);
  const std::vector<std::string> all = Sorted(SearchOrder(Pattern("*.jpg")));
  // Names with equal keys must both survive the sorting, so the full set is expected in each mode.
  for (int32_t mode : {0, 1, 2, 3, 4, 9}) {
    list_.Reset();
    list_.sortMode = mode;
    std::string folder = Root();
    EXPECT_EQ(list_.FindFiles(folder, "jpg"), static_cast<int32_t>(all.size()));
    EXPECT_EQ(Sorted(Names(list_)), all) << "sortMode " << mode;
  }
}

TEST_F(FlatSearchTest, CapacityIsNeverExceededNorPadded) {
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) MakeFile(dir_.path() / name);
  // A reservation smaller than what the folder holds: the scan grows and keeps every file.
  list_.presetCapacity = 1;
  std::string folder = Root();
  EXPECT_EQ(list_.FindFiles(folder, "jpg"), 3);
  EXPECT_EQ(Sorted(Names(list_)), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
  // A larger one adds no empty records.
  list_.Reset();
  // Comes after Reset, which sets the capacity back to 0.
  list_.presetCapacity = 50;
  EXPECT_EQ(list_.FindFiles(folder, "jpg"), 3);
  EXPECT_EQ(list_.Count(), 3);
  // A padded record would show up as an entry with an empty name.
  for (int32_t i = 0; i < list_.Count(); ++i) EXPECT_NE(std::strlen(list_.Name(i)), 0u);
}

TEST_F(FlatSearchTest, MissingOrEmptyFoldersAddNothing) {
  std::string missing = Join(Root(), "missing");
  // A missing folder gives 0, just like an empty one; the result alone does not tell them apart.
  EXPECT_EQ(list_.FindFiles(missing, "jpg"), 0);
  std::string empty = Root();
  EXPECT_EQ(list_.FindFiles(empty, "jpg"), 0);
  EXPECT_EQ(list_.Count(), 0);
  EXPECT_EQ(list_.totalBytes, 0.0);
}

TEST_F(FlatSearchTest, EmptyFolderTextSearchesTheWorkingDirectory) {
  MakeFile(dir_.path() / "here.jpg");
  // The working directory belongs to the whole process. It is put back before the first ASSERT,
  // because a failing ASSERT returns at once and would leave later tests running in the temporary
  // folder.
  const fs::path saved = fs::current_path();
  fs::current_path(dir_.path());
  std::string folder;
  const int32_t n = list_.FindFiles(folder, "jpg");
  fs::current_path(saved);
  ASSERT_EQ(n, 1);
  // With no folder text the path is the bare name, without a separator in front that would make it
  // a path from the root.
  EXPECT_STREQ(list_.Path(0), "here.jpg");
  EXPECT_STREQ(list_.Folder(0), "");
}

TEST(EnsureDriveRootTest, OnlyABareDriveGetsTheSeparator) {
  struct Case {
    std::string in, out;
  };
  const std::string sep(1, platform::kPathSeparator);
  // On Windows "C:" alone means the current folder of that drive, and only the added separator
  // makes it the root. Text after the colon, a separator already there, or a second character
  // other than a colon leaves the text as it is.
  const Case cases[] = {{"C:", "C:" + sep}, {"c:", "c:" + sep}, {"C:\\", "C:\\"},
                        {"C:x", "C:x"},     {"", ""},           {"CC", "CC"}};
  for (const Case& c : cases) {
    std::string text = c.in;
    EnsureDriveRoot(text);
    EXPECT_EQ(text, c.out) << c.in;
  }
}

TEST(FileListTest, ResetAndAccessors) {
  TempDir dir;
  MakeFile(dir.path() / "sub" / "a.jpg");
  FileList list;
  std::string root = dir.path().string();
  list.sortMode = ByName;
  list.filterFlags = SkipEmpty;
  list.filesFirst = 1;
  // The folder sub and the file in it, so 0 and 1 are the valid indexes. Outside them the text
  // accessors give null, Size gives 0 and IsFolder false.
  ASSERT_EQ(list.FindAllInTree(root, "jpg,tif"), 2);
  EXPECT_EQ(list.Name(2), nullptr);
  EXPECT_EQ(list.Path(-1), nullptr);
  EXPECT_EQ(list.Folder(5), nullptr);
  EXPECT_EQ(list.RelativePath(2), nullptr);
  EXPECT_EQ(list.Size(9), 0u);
  EXPECT_FALSE(list.IsFolder(9));

  list.Reset();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.sortMode, AsFound);
  EXPECT_EQ(list.filterFlags, 0u);
  EXPECT_EQ(list.filesFirst, 0);
  EXPECT_EQ(list.presetCapacity, 0);
  EXPECT_EQ(list.totalBytes, 0.0);
  // The array must still know its record size after Reset, so that the next search can append to
  // it.
  EXPECT_EQ(list.entries.recordSize, sizeof(FileEntry));
  // Reset keeps the base folder and the extension table of the last search; only entries, settings
  // and totals go.
  EXPECT_EQ(list.baseFolder, root);
  EXPECT_EQ(list.extensions, (std::vector<std::string>{"jpg", "tif"}));
  EXPECT_EQ(list.extensionCount, 2);
}

TEST(FileListTest, RelativePathStripsTheBaseFolder) {
  FileList list;
  FileEntry entry;
  // Zeroes the whole record, so that longTexts is 0 and the path is read from the record's own
  // field.
  std::memset(static_cast<void*>(&entry), 0, sizeof entry);
  std::strcpy(entry.path, "C:\\data\\a\\b.jpg");
  ASSERT_TRUE(list.entries.Append(&entry));
  EXPECT_STREQ(list.RelativePath(0), "C:\\data\\a\\b.jpg");
  list.baseFolder = "C:\\data";
  // The base folder has 7 characters; these and the separator after it are skipped, which leaves
  // a\b.jpg.
  EXPECT_STREQ(list.RelativePath(0), "a\\b.jpg");
  list.baseFolder = "C:\\data\\a\\b.jpg and more";  // longer than the path: nothing past its end
  EXPECT_STREQ(list.RelativePath(0), "");
}

// Names, folders and paths of any length are stored whole: the record holds the usual lengths
// itself and the list keeps longer ones aside. Nothing is cut and nothing is left out.
TEST(FileListTest, LongTextsAreStoredWholeAndNothingIsCut) {
  FileList list;
  search::FoundItem fits;
  fits.name = "a.jpg";
  fits.folder = "f";
  fits.path = "f/a.jpg";
  fits.size = 4;
  search::FoundItem longFolder = fits;  // longer than any path a POSIX system takes
  longFolder.folder = std::string(5000, 'x');
  longFolder.path = longFolder.folder + "/a.jpg";
  longFolder.isFolder = true;
  longFolder.size = 0;
  // The path ends in a name of 250 letters while name stays a.jpg: folder, path and name are
  // stored each as given, and none is built from the others.
  search::FoundItem longPath = fits;
  longPath.folder = std::string(300, 'y');
  longPath.path = longPath.folder + "/" + std::string(250, 'n') + ".jpg";
  search::FoundItem longName = fits;  // the longest a Windows name can be as UTF-8
  // The extension takes 4 bytes, so the name comes to exactly kMaxNameBytes.
  longName.name = std::string(kMaxNameBytes - 4, 'z') + ".jpg";
  longName.path = "f/" + longName.name;

  // Pointers in the order of storing, so index i of the list belongs to stored[i].
  const search::FoundItem* stored[] = {&fits, &longFolder, &longName, &longPath};
  EXPECT_EQ(search::StoreItems(list, 0, {fits, longFolder, longName, longPath}), 4);
  ASSERT_EQ(list.Count(), 4);
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(std::string(list.Name(i)), stored[i]->name) << i;
    EXPECT_EQ(std::string(list.Folder(i)), stored[i]->folder) << i;
    EXPECT_EQ(std::string(list.Path(i)), stored[i]->path) << i;
  }
  EXPECT_TRUE(list.IsFolder(1));
  list.baseFolder = longPath.folder;
  EXPECT_EQ(std::string(list.RelativePath(3)), std::string(250, 'n') + ".jpg");
  EXPECT_TRUE(list.unheld.empty());
  // Three files of 4 bytes each; the folder entry adds 0.
  EXPECT_EQ(list.totalBytes, 12.0);

  // The long texts stay with their entries while the array is rebuilt around them.
  ASSERT_TRUE(list.entries.RemoveAt(0));
  // Removing the first entry moves the others down by one: longFolder is now 0, longName 1 and
  // longPath 2. Long texts tied to an index instead of to their entry would now be answered for
  // the wrong one.
  EXPECT_EQ(std::string(list.Path(0)), longFolder.path);
  EXPECT_EQ(std::string(list.Name(1)), longName.name);
  EXPECT_EQ(std::string(list.Path(2)), longPath.path);
  list.Reset();
  EXPECT_EQ(list.Count(), 0);
}

// The record's own name field at its edge: a name that fits exactly stays in the record, one
// byte more goes beside it whole; the list answers with the whole name either way, and the
// names order by the list's texts.
TEST(FileListTest, NameAtTheEdgeOfTheRecord) {
  struct Case {
    std::size_t bytes;
    bool inRecord;
  };
  // The field also holds the closing zero, so the longest name that fits has kEntryNameBytes - 1
  // bytes.
  const Case cases[] = {{kEntryNameBytes - 1, true}, {kEntryNameBytes, false},
                        {kMaxNameBytes, false}};
  for (const Case& c : cases) {
    FileList list;
    search::FoundItem item;
    item.name = std::string(c.bytes - 4, 'q') + ".jpg";
    item.folder = "f";
    item.path = "f/" + item.name;
    // One byte shorter than item. In the second case this name still fits in the record while the
    // other does not, so the comparison below takes one text from each place.
    search::FoundItem shorter = item;
    shorter.name = std::string(c.bytes - 5, 'q') + ".jpg";
    shorter.path = "f/" + shorter.name;
    ASSERT_EQ(search::StoreItems(list, 0, {item, shorter}), 2) << c.bytes;
    const FileEntry* entry = list.Entry(0);
    ASSERT_NE(entry, nullptr);
    // A name that does not fit leaves the record's field empty, not cut short. Code that reads
    // entry->name directly would see no name at all; list.Name gives the whole one in both cases.
    EXPECT_EQ(std::string(entry->name), c.inRecord ? item.name : std::string()) << c.bytes;
    EXPECT_EQ(entry->longTexts != 0, !c.inRecord) << c.bytes;
    EXPECT_EQ(std::string(list.Name(0)), item.name) << c.bytes;
    EXPECT_EQ(std::string(list.Path(0)), item.path) << c.bytes;
    // The shorter title is filled up with blanks, and a blank sorts before q, so it comes first.
    EXPECT_EQ(CompareNames(list.Name(1), list.Name(0)), -1) << c.bytes;
    EXPECT_TRUE(list.unheld.empty()) << c.bytes;
  }
}

#ifndef _WIN32
TEST_F(FlatSearchTest, LinksToFilesAreFilesAndLinksToFoldersAreNot) {
  MakeFile(dir_.path() / "target" / "t.jpg", 7);
  fs::create_symlink(dir_.path() / "target" / "t.jpg", dir_.path() / "link.jpg");
  fs::create_directory_symlink(dir_.path() / "target", dir_.path() / "folderlink.jpg");
  // A link whose target does not exist cannot be told to be a folder and is listed as a file.
  fs::create_symlink(dir_.path() / "nowhere.jpg", dir_.path() / "dangling.jpg");
  std::string folder = Root();
  ASSERT_EQ(list_.FindFiles(folder, "jpg"), 2);
  // folderlink.jpg matches the pattern but leads to a folder, so it is left out like a real
  // folder.
  EXPECT_EQ(Sorted(Names(list_)), (std::vector<std::string>{"dangling.jpg", "link.jpg"}));
  for (int32_t i = 0; i < list_.Count(); ++i) {
    EXPECT_EQ(list_.Entry(i)->isLink, 1);
    if (std::string(list_.Name(i)) == "link.jpg") {
      // The size is that of the target, 7 bytes, not of the link itself. The dangling link has no
      // target to measure, so its size is not checked.
      EXPECT_EQ(list_.Size(i), 7u);
    }
  }
}
#endif

}  // namespace
}  // namespace densitor
