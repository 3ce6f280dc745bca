// Shared by the tests of single runs of the program in this process: a run with the keys it took
// from standard input, a fixture of a folder for sample and crafted files, and time stamps given
// to those files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/time_records.h"
#include "driver/driver.h"
#include "platform/file_status.h"
#include "platform/times.h"
#include "support/test_support.h"

namespace densitor::test {

struct RunResult {
  int exitCode = -1;
  std::string output;
  int keysRead = -1;  // bytes the run took from standard input
};

// Runs densitor with the arguments, standard output captured and standard input a file holding
// three bytes, so that a key wait would show in the bytes taken.
inline RunResult RunInProcess(const std::vector<std::string>& arguments) {
  static TempDir inputDir;
  std::string input = inputDir.File("stdin.txt");
  test::WriteBytes(input, {'a', 'b', 'c'});
  EXPECT_NE(std::freopen(input.c_str(), "rb", stdin), nullptr);

  std::vector<std::string> texts = {"densitor"};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  RunResult result;
  testing::internal::CaptureStdout();
  result.exitCode = RunDensitor(static_cast<int>(texts.size()), argv.data());
  result.output = testing::internal::GetCapturedStdout();
  int left = 0;
  while (std::fgetc(stdin) != EOF) ++left;
  result.keysRead = 3 - left;
  return result;
}

// A run whose output is captured (neither it nor its input is a terminal) never waits for a key,
// /X or not: the prompt could not be seen. The waits on a terminal are tested on a
// pseudo-terminal (command_line_test.cpp).
inline void ExpectNoKeyWait(const RunResult& result) { EXPECT_EQ(result.keysRead, 0); }

class DriverRunTest : public ::testing::Test {
 protected:
  std::string Copy(const std::string& sample, const std::string& asName = "") {
    return test::CopySample(sample, dir_.path(), asName);
  }
  std::string Crafted(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = dir_.File(name);
    test::WriteBytes(path, bytes);
    return path;
  }
  TempDir dir_;
};

// Stamps with sub-second parts, so that any change or rounding shows.
inline void GiveStamps(const std::string& path) {
  platform::FileTimesUtc stamps;
  const uint64_t kTicks = 10000000ULL;
  const uint64_t k1970 = 11644473600ULL;
  stamps.lastAccess = U64ToFileTime((1626350400ULL + k1970) * kTicks + 1234567);  // July 2021
  stamps.lastWrite = U64ToFileTime((1610712000ULL + k1970) * kTicks + 7654321);   // January 2021
  stamps.creation = stamps.lastWrite;
  ASSERT_EQ(platform::SetFileTimesUtc(path, stamps), Status::Ok);
}

}  // namespace densitor::test
