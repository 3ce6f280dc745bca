// Every line true, over every fixture file: the check-only run (/P) says what the correcting run
// then does, a written file says the wanted dpi in every copy an independent metadata reader finds
// and is in order for a second run, a file reported in order says it already, and a file that
// could not be corrected is left byte for byte as it was and stays so on every later run.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "jpeg/independent_reader.h"
#include "jpeg/jpeg_header.h"
#include "support/test_support.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;

// The fixture files: the samples, the files with further copies and the damaged ones.
std::vector<fs::path> FixtureFiles() {
  std::vector<fs::path> files;
  for (const fs::path& folder : {test::SamplesDir(), test::DamagedDir().parent_path() / "copies",
                                 test::DamagedDir()}) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      const std::string ext = entry.path().extension().string();
      if (ext == ".jpg" || ext == ".JPG") files.push_back(entry.path());
    }
  }
  return files;
}

// Damage the tool reads around: a chain that cannot be followed, bytes skipped between segments,
// a header without a scan. A file so damaged may be refused though its copies say the dpi.
bool Damaged(const std::vector<uint8_t>& bytes) {
  const jpeg::HeaderIndex index = jpeg::WalkHeader(bytes);
  return !index.complete || !index.scan || !index.skipped.empty();
}

const char* Name(CorrectionOutcome outcome) {
  switch (outcome) {
    case Checked: return "kontrolliert";
    case Corrected: return "eingetragen";
    case Failed: return "FEHLER";
  }
  return "?";
}

TEST(EveryLineTrue, CheckRunAndSecondRunAgreeWithAnIndependentReadingOfAllCopies) {
  const std::vector<fs::path> fixtures = FixtureFiles();
  ASSERT_GT(fixtures.size(), 25u);
  std::map<CorrectionOutcome, int> seen;
  // 72 and 300 as photos carry them, 2400 outside the JFIF reader's 60..1999.
  for (int32_t dpi : {72, 300, 2400}) {
    SCOPED_TRACE(dpi);
    test::TempDir dir;
    std::map<std::string, std::vector<uint8_t>> before;
    for (const fs::path& fixture : fixtures) {
      const fs::path copy = fs::path(dir.path()) / fixture.filename();
      fs::copy_file(fixture, copy);
      before[copy.filename().string()] = test::ReadBytes(copy.string());
    }
    const test::IndependentTable readBefore = test::IndependentCopiesIn(dir.path());
    std::map<std::string, CorrectionOutcome> outcomes;
    for (const auto& [name, bytes] : before) {
      SCOPED_TRACE(name);
      const std::string path = (fs::path(dir.path()) / name).string();
      const CorrectionOutcome predicted = CheckFileOnly(path, dpi);
      EXPECT_EQ(test::ReadBytes(path), bytes) << "/P wrote";
      const CorrectionOutcome outcome = CheckAndCorrectFile(path, dpi);
      EXPECT_EQ(Name(outcome), std::string(Name(predicted))) << "/P did not predict the run";
      outcomes[name] = outcome;
      ++seen[outcome];
      const std::vector<uint8_t> after = test::ReadBytes(path);
      if (outcome != Corrected) {
        EXPECT_EQ(after, bytes) << Name(outcome) << " yet changed";
      }
      // A second run and a second /P: in order after a correction, never a flip to FEHLER.
      const CorrectionOutcome again = CheckAndCorrectFile(path, dpi);
      EXPECT_EQ(Name(again), std::string(outcome == Failed ? "FEHLER" : "kontrolliert"));
      EXPECT_EQ(CheckFileOnly(path, dpi), again);
      EXPECT_EQ(test::ReadBytes(path), after);
    }
    const test::IndependentTable readAfter = test::IndependentCopiesIn(dir.path());
    if (readBefore.empty() || readAfter.empty()) continue;  // no independent reader here
    for (const auto& [name, outcome] : outcomes) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(readBefore.count(name) && readAfter.count(name));
      switch (outcome) {
        case Checked:
          EXPECT_TRUE(test::IndependentCopiesSay(readBefore.at(name), dpi));
          break;
        case Corrected:
          EXPECT_TRUE(test::IndependentCopiesSay(readAfter.at(name), dpi));
          break;
        case Failed:
          EXPECT_TRUE(!test::IndependentCopiesSay(readBefore.at(name), dpi) ||
                      Damaged(before.at(name)));
          break;
      }
    }
  }
  // The fixtures show every line.
  EXPECT_GT(seen[Checked], 0);
  EXPECT_GT(seen[Corrected], 0);
  EXPECT_GT(seen[Failed], 0);
}

}  // namespace
}  // namespace densitor
