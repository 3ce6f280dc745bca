// Names of every length a file system takes, in folders whose own names are long too: the folder
// runs with and without subfolders find each file, correct it, keep its stamps and attributes and
// report it under its whole name. A Windows name holds up to 255 UTF-16 units, which in CJK
// characters are up to 765 bytes of UTF-8, far beyond the 259 bytes a file list record holds
// itself; such names, and those at that record's edge (exactly full, one byte more), live on an
// NTFS volume (WideNameVolume), since the file systems here (and so Wine's) end at 255 bytes. The
// longest name those take is a case everywhere.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/calendar.h"
#include "base/time_records.h"
#include "driver/driver.h"
#include "jpeg/jpeg_resolution.h"
#include "platform/file_status.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/times.h"
#include "report_lines.h"
#include "support/scratch_mount.h"
#include "support/test_support.h"

namespace densitor {
namespace {

using test::ByteLimitedName;
using test::CjkName;
using test::LongestWindowsName;

struct NameCase {
  const char* what;
  std::string name;
  const char* sample;  // the real file it is a copy of
};

std::vector<NameCase> NameCases(bool wideNames) {
  std::vector<NameCase> cases = {
      {"255 bytes", ByteLimitedName(".jpg"), "jfif72-exif-mm.jpg"},
      {"254 bytes", CjkName(83, "x.JPG"), "exif-mm-216.jpg"},
  };
  if (wideNames) {
    cases.push_back({"the longest Windows name", LongestWindowsName(".jpg"), "exif-ii-72.jpg"});
    // The file list record's own name field holds 259 bytes and its terminating zero.
    cases.push_back({"a name that fills the record", CjkName(85, ".jpg"), "exif-mm-216.jpg"});
    cases.push_back({"a name one byte longer", CjkName(85, "x.jpg"), "jfif-units0-no-exif.jpg"});
    cases.push_back({"200 characters", CjkName(196, ".jpg"), "exif-ii-upper-ext.JPG"});
  }
  return cases;
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder + platform::kPathSeparator + name;
}

struct Kept {
  uint32_t attributes = 0;
  uint64_t lastWrite = 0;
};

// An old last-write stamp with 100-ns digits, so a kept stamp cannot be a fresh one by chance.
Kept GiveOldStamp(const std::string& path, uint32_t attributes) {
  platform::FileTimesUtc times;
  EXPECT_EQ(platform::GetFileTimesUtc(path, times), Status::Ok) << path;
  EXPECT_TRUE(SystemTimeToFileTime({2009, 2, 0, 14, 9, 30, 15, 321}, times.lastWrite));
  times.lastWrite = U64ToFileTime(FileTimeToU64(times.lastWrite) + 1234);
  times.lastWriteNsRest = 0;
  EXPECT_EQ(platform::SetFileTimesUtc(path, times), Status::Ok) << path;
  EXPECT_EQ(platform::ApplyAttributes(path, attributes), Status::Ok) << path;
  Kept kept;
  kept.attributes = test::AttributesOf(path);
  EXPECT_EQ(platform::GetFileTimesUtc(path, times), Status::Ok) << path;
  kept.lastWrite = FileTimeToU64(times.lastWrite);
  return kept;
}

using test::FileLines;
using test::OutputOfSuccessfulRun;

class LongNamesTest : public testing::Test {
 protected:
  void SetUp() override {
    wide_ = volume_.available();
    const std::string base = wide_ ? volume_.path() : dir_.path().string();
    root_ = Join(base, wide_ ? CjkName(100, " Fotos") : ByteLimitedName());
    ASSERT_EQ(platform::MakeFolder(root_), Status::Ok);
  }

  // A copy of every case in `folder`, with an old stamp; the first is read-only.
  void Fill(const std::string& folder) {
    const std::vector<NameCase> cases = NameCases(wide_);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const std::string path = Join(folder, cases[i].name);
      ASSERT_TRUE(test::CopySampleTo(cases[i].sample, path)) << cases[i].what;
      paths_.push_back(path);
      kept_.push_back(GiveOldStamp(path, i == 0 ? kAttrReadOnly | kAttrArchive : kAttrArchive));
    }
  }

  std::vector<std::string> Lines(const char* outcome) const {
    std::vector<std::string> lines;
    for (const std::string& path : paths_) lines.push_back(path + outcome);
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  void ExpectCorrectedAndKept() const {
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      SCOPED_TRACE(paths_[i]);
      int32_t x = 0, y = 0;
      EXPECT_TRUE(ReadJfifDensity(paths_[i], x, y));
      EXPECT_EQ(x, 300);
      EXPECT_EQ(y, 300);
      EXPECT_EQ(test::AttributesOf(paths_[i]), kept_[i].attributes);
      platform::FileTimesUtc now;
      ASSERT_EQ(platform::GetFileTimesUtc(paths_[i], now), Status::Ok);
      EXPECT_EQ(FileTimeToU64(now.lastWrite), kept_[i].lastWrite);
    }
  }

  test::TempDir dir_;
  test::WideNameVolume volume_;
  bool wide_ = false;  // on the volume, with the names only it holds
  std::string root_;
  std::vector<std::string> paths_;
  std::vector<Kept> kept_;
};

TEST_F(LongNamesTest, FolderRunCorrectsAndReportsEveryName) {
  Fill(root_);
  const std::string count = std::to_string(paths_.size());
  std::string output = OutputOfSuccessfulRun({root_, "300"});
  EXPECT_EQ(FileLines(output), Lines(" ... 300 dpi eingetragen"));
  EXPECT_NE(output.find("Kontrollierte Bilddateien : " + count + "\n"), std::string::npos)
      << output;
  EXPECT_NE(output.find("   ... " + count + " Bilddateien geaendert auf 300 dpi\n"),
            std::string::npos)
      << output;
  ExpectCorrectedAndKept();

  output = OutputOfSuccessfulRun({root_, "300"});
  EXPECT_EQ(FileLines(output), Lines(" ... kontrolliert"));
}

TEST_F(LongNamesTest, TreeRunReachesLongNamesInLongNamedSubfolders) {
  const std::string sub = Join(root_, wide_ ? CjkName(150) : ByteLimitedName(" 2"));
  ASSERT_EQ(platform::MakeFolder(sub), Status::Ok);
  Fill(sub);
  Fill(root_);
  std::string output = OutputOfSuccessfulRun({root_, "300", "/S"});
  EXPECT_EQ(FileLines(output), Lines(" ... 300 dpi eingetragen"));
  EXPECT_NE(output.find("   ... 0 Bilddateien konnten nicht geaendert werden\n"),
            std::string::npos)
      << output;
  ExpectCorrectedAndKept();
}

}  // namespace
}  // namespace densitor
