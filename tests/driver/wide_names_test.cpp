// Names beyond any ANSI code page (Greek, Cyrillic, CJK, an emoji), in a folder whose own name
// holds them too: found by the folder runs with and without subfolders, corrected, their stamps
// and attributes kept, and reported under their exact names; the program itself takes such a
// name from its wide command line and writes its report as UTF-8 when redirected. Windows only
// (run under Wine in CI): elsewhere names are bytes and need nothing of this.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/calendar.h"
#include "base/time_records.h"
#include "driver/driver.h"
#include "jpeg/jpeg_resolution.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/times.h"
#include "platform/utf16.h"
#include "report_lines.h"
#include "support/test_support.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// UTF-8, written as bytes so that the source's own encoding does not matter.
const std::string kMu = "\xCE\xBC";                              // Greek small mu
const std::string kPhoto = "\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE";    // Cyrillic "Foto"
const std::string kShashin = "\xE5\x86\x99\xE7\x9C\x9F";          // CJK "photo"
const std::string kPalm = "\xF0\x9F\x8C\xB4";                     // an emoji outside the BMP

struct NamedCopy {
  std::string sample;  // the real file it is a copy of
  std::string name;    // the name it gets
};

const std::vector<NamedCopy> kCopies = {
    {"jfif72-exif-mm.jpg", "Digital " + kMu + " 800.jpg"},
    {"exif-mm-216.jpg", kPhoto + " 2007.jpg"},              // no JFIF segment: grows by one
    {"jfif-units0-no-exif.jpg", kShashin + ".jpg"},
    {"exif-ii-upper-ext.JPG", "Urlaub " + kPalm + ".JPG"},  // grows too
};

std::string Join(const std::string& folder, const std::string& name) {
  return folder + platform::kPathSeparator + name;
}

struct Kept {
  uint32_t attributes = 0;
  platform::FileTimesUtc times;
};

// Old stamps with 100-ns digits, so a kept stamp cannot be a fresh one by chance.
Kept GiveOldStamps(const std::string& path, uint32_t attributes) {
  Kept kept;
  platform::FileTimesUtc times;
  EXPECT_EQ(platform::GetFileTimesUtc(path, times), Status::Ok) << path;
  EXPECT_TRUE(SystemTimeToFileTime({2009, 2, 0, 14, 9, 30, 15, 321}, times.lastWrite));
  EXPECT_TRUE(SystemTimeToFileTime({2009, 8, 0, 3, 17, 5, 45, 654}, times.lastAccess));
  times.lastWrite = U64ToFileTime(FileTimeToU64(times.lastWrite) + 1234);
  EXPECT_EQ(platform::SetFileTimesUtc(path, times), Status::Ok) << path;
  EXPECT_EQ(platform::ApplyAttributes(path, attributes), Status::Ok) << path;
  kept.attributes = test::AttributesOf(path);
  EXPECT_EQ(platform::GetFileTimesUtc(path, kept.times), Status::Ok) << path;
  return kept;
}

// The last-write stamp to the 100 ns and the attributes. Creation times cannot be set under Wine,
// and the last-access stamp moves when the run reads the file to check it, as with any reader,
// before a write saves and restores the stamps.
void ExpectKept(const std::string& path, const Kept& before) {
  EXPECT_EQ(test::AttributesOf(path), before.attributes) << path;
  platform::FileTimesUtc now;
  ASSERT_EQ(platform::GetFileTimesUtc(path, now), Status::Ok) << path;
  EXPECT_EQ(FileTimeToU64(now.lastWrite), FileTimeToU64(before.times.lastWrite)) << path;
}

void ExpectDensity(const std::string& path, int32_t dpi) {
  int32_t x = 0, y = 0;
  EXPECT_TRUE(ReadJfifDensity(path, x, y)) << path;
  EXPECT_EQ(x, dpi) << path;
  EXPECT_EQ(y, dpi) << path;
}

using test::FileLines;
using test::OutputOfSuccessfulRun;

class WideNamesTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = Join(dir_.path().string(), "Fotos " + kMu + " " + kPhoto + " " + kShashin + " " + kPalm);
    ASSERT_EQ(platform::MakeFolder(root_), Status::Ok);
  }

  // Copies of every sample of kCopies in `folder`, with old stamps; the first is read-only and
  // hidden. Their paths and what must be kept of them.
  void Fill(const std::string& folder) {
    ASSERT_EQ(test::AttributesOf(folder) & kAttrDirectory, kAttrDirectory) << folder;
    for (std::size_t i = 0; i < kCopies.size(); ++i) {
      const std::string path = Join(folder, kCopies[i].name);
      ASSERT_TRUE(test::CopySampleTo(kCopies[i].sample, path)) << path;
      paths_.push_back(path);
      kept_.push_back(GiveOldStamps(path, i == 0 ? kAttrReadOnly | kAttrHidden : kAttrArchive));
    }
  }

  std::vector<std::string> Lines(const char* outcome) const {
    std::vector<std::string> lines;
    for (const std::string& path : paths_) lines.push_back(path + outcome);
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  void ExpectAllCorrectedAndKept() const {
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      ExpectKept(paths_[i], kept_[i]);
      ExpectDensity(paths_[i], 300);
    }
  }

  TempDir dir_;
  std::string root_;
  std::vector<std::string> paths_;
  std::vector<Kept> kept_;
};

TEST_F(WideNamesTest, FolderRunFindsCorrectsAndReportsEveryName) {
  Fill(root_);
  std::string output = OutputOfSuccessfulRun({root_, "300"});
  EXPECT_EQ(FileLines(output), Lines(" ... 300 dpi eingetragen"));
  EXPECT_NE(output.find("Kontrollierte Bilddateien : 4\n"), std::string::npos) << output;
  EXPECT_NE(output.find("   ... 0 Bilddateien konnten nicht geaendert werden\n"), std::string::npos)
      << output;
  ExpectAllCorrectedAndKept();

  output = OutputOfSuccessfulRun({root_, "300"});
  EXPECT_EQ(FileLines(output), Lines(" ... kontrolliert"));
}

TEST_F(WideNamesTest, TreeRunReachesFilesInFoldersNamedBeyondTheCodePage) {
  const std::string sub = Join(root_, kShashin + " " + kMu);
  const std::string deeper = Join(sub, kPhoto + " " + kPalm);
  ASSERT_EQ(platform::MakeFolder(sub), Status::Ok);
  ASSERT_EQ(platform::MakeFolder(deeper), Status::Ok);
  Fill(deeper);
  Fill(root_);
  std::string output = OutputOfSuccessfulRun({root_, "300", "/S"});
  EXPECT_EQ(FileLines(output), Lines(" ... 300 dpi eingetragen"));
  EXPECT_NE(output.find("Kontrollierte Bilddateien : 8\n"), std::string::npos) << output;
  ExpectAllCorrectedAndKept();

  // Without /S the subfolders are left alone.
  output = OutputOfSuccessfulRun({sub, "72"});
  EXPECT_EQ(FileLines(output), std::vector<std::string>{});
  ExpectDensity(paths_[0], 300);
}

TEST_F(WideNamesTest, SingleFileNamedBeyondTheCodePage) {
  Fill(root_);
  std::string output = OutputOfSuccessfulRun({paths_[1], "300"});
  EXPECT_EQ(output, paths_[1] + " ... 300 dpi eingetragen\n");
  ExpectKept(paths_[1], kept_[1]);
  ExpectDensity(paths_[1], 300);

  const std::string missing = Join(root_, kPalm + kPalm + ".jpg");
  output = OutputOfSuccessfulRun({missing, "300"});
  EXPECT_EQ(output, missing + " ... Datei nicht gefunden\n");
}

// The program as its own process: the name comes through the wide command line, and the report,
// redirected to a file, holds it as UTF-8.
TEST_F(WideNamesTest, ProgramTakesWideArgumentsAndWritesUtf8WhenRedirected) {
  Fill(root_);
  const std::string out = Join(dir_.path().string(), "out.txt");
  const std::string program = fs::absolute(fs::path(DENSITOR_BINARY)).make_preferred().string();
  const std::string command =
      "\"\"" + program + "\" \"" + paths_[0] + "\" 300 /x >\"" + out + "\"\"";
  std::wstring wideCommand;
  ASSERT_TRUE(platform::Utf8ToUtf16(command, wideCommand));
  ASSERT_EQ(_wsystem(wideCommand.c_str()), 0);

  std::FILE* file = nullptr;
  ASSERT_EQ(platform::OpenFile(out, "rb", file), Status::Ok);
  std::string written;
  char buffer[256];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    written.append(buffer, got);
  }
  std::fclose(file);
  EXPECT_EQ(written, paths_[0] + " ... 300 dpi eingetragen\r\n");
  ExpectKept(paths_[0], kept_[0]);
  ExpectDensity(paths_[0], 300);
}

}  // namespace
}  // namespace densitor

#endif  // _WIN32
