// Two runs of the program at once: two over one folder and a third over a sibling folder that
// holds second links of the same photos, several rounds. No photo is ever damaged, no line says
// more than what is on the disk, and a final run leaves every photo new.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "jpeg/jpeg_resolution.h"
#include "support/test_support.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

#ifndef _WIN32

// Photos patched in place and photos that grow (a new JFIF segment), each twice.
const char* const kSamples[] = {"jfif72-exif-mm.jpg",          "exif-ii-72.jpg",
                                "jfif72-exif-ii-trailing.jpg", "exif-mm-216.jpg",
                                "jfif-units0-exif-ii-adobe.jpg", "no-app-segments-ext-seq.jpg"};

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// The lines of a run's output that name a photo: path to what the line says.
std::map<std::string, std::string> LinesOf(const std::string& output) {
  std::map<std::string, std::string> lines;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t dots = line.find(" ... ");
    if (dots == std::string::npos || line.find(".jpg") == std::string::npos) continue;
    lines[line.substr(0, dots)] = line.substr(dots + 5);
  }
  return lines;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(TwoRunsTest, RunsAtOnceOverLinkedFoldersNeverDamageAPhotoOrSayWhatIsNotSo) {
  test::TempDir dir;
  const fs::path one = dir.path() / "eins";
  const fs::path two = dir.path() / "zwei";
  const fs::path expected = dir.path() / "erwartet";
  fs::create_directories(one);
  fs::create_directories(two);
  fs::create_directories(expected);
  // Each photo as it is, and as one run alone writes it.
  std::map<std::string, Bytes> before;
  std::map<std::string, Bytes> after;
  for (int copy = 0; copy < 2; ++copy) {
    for (const char* sample : kSamples) {
      const std::string name = std::to_string(copy) + "-" + sample;
      before[name] = test::ReadBytes((test::SamplesDir() / sample).string());
      const std::string written = (expected / name).string();
      test::WriteBytes(written, before[name]);
      ASSERT_TRUE(WriteJpegResolution(written, 300, 300)) << name;
      after[name] = test::ReadBytes(written);
    }
  }
  const std::string program = Quoted(DENSITOR_BINARY);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    for (const auto& [name, bytes] : before) {
      fs::remove(two / ("link-" + name));
      fs::remove(one / name);
      test::WriteBytes((one / name).string(), bytes);
      std::error_code ec;
      fs::create_hard_link(one / name, two / ("link-" + name), ec);
      ASSERT_FALSE(ec) << "no hard links here";
    }
    const std::string outputs[] = {(dir.path() / "a.txt").string(),
                                   (dir.path() / "b.txt").string(),
                                   (dir.path() / "c.txt").string()};
    const std::string command =
        "(" + program + " " + Quoted(one.string()) + " 300 /X >" + Quoted(outputs[0]) + " & " +
        program + " " + Quoted(one.string()) + " 300 /X >" + Quoted(outputs[1]) + " & " + program +
        " " + Quoted(two.string()) + " 300 /X >" + Quoted(outputs[2]) + " & wait)";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const std::string& output : outputs) {
      for (const auto& [path, said] : LinesOf(ReadText(output))) {
        std::string name = fs::path(path).filename().string();
        if (name.rfind("link-", 0) == 0) name = name.substr(5);
        ASSERT_TRUE(after.count(name) == 1) << path;
        const Bytes now = test::ReadBytes(path);
        // Whatever the three runs did, a photo is its old content or its new one.
        EXPECT_TRUE(now == before[name] || now == after[name]) << path << ": " << said;
        // A line that says written or in order means the new content is on the disk.
        const bool failed = said.find("FEHLER") != std::string::npos;
        if (!failed && said.find("eingetragen") != std::string::npos) {
          EXPECT_EQ(now, after[name]) << path << ": " << said;
        }
        if (said.find("kontrolliert") != std::string::npos) {
          EXPECT_EQ(now, after[name]) << path << ": " << said;
        }
      }
    }
    // A run alone afterwards finishes what the others left: every photo new, through both names.
    const int finalRun =
        std::system((program + " " + Quoted(one.string()) + " 300 /X >/dev/null").c_str());
    EXPECT_NE(finalRun, -1);
    for (const auto& [name, bytes] : after) {
      EXPECT_EQ(test::ReadBytes((one / name).string()), bytes) << name;
      EXPECT_EQ(test::ReadBytes((two / ("link-" + name)).string()), bytes) << name;
    }
    // Nothing of the runs is left beside the photos.
    EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(one),
                                                     fs::directory_iterator{})),
              after.size());
  }
}

#endif

}  // namespace
}  // namespace densitor
