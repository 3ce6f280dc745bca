// Shared by the driver's tests: the program run in this process, and its report lines.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "driver/driver.h"

namespace densitor::test {

// What a run of densitor in this process gave back.
struct RunOutput {
  int exitCode = -1;
  std::string output;
};

// Runs densitor over `arguments` in this process, without a key wait, standard output captured.
inline RunOutput RunWithoutKeyWait(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "densitor");
  arguments.push_back("/X");
  std::vector<char*> argv;
  for (std::string& text : arguments) argv.push_back(text.data());
  argv.push_back(nullptr);
  RunOutput run;
  testing::internal::CaptureStdout();
  run.exitCode = RunDensitor(static_cast<int>(arguments.size()), argv.data());
  run.output = testing::internal::GetCapturedStdout();
  return run;
}

// A run without key wait that must succeed: its output.
inline std::string OutputOfSuccessfulRun(std::vector<std::string> arguments) {
  RunOutput run = RunWithoutKeyWait(std::move(arguments));
  EXPECT_EQ(run.exitCode, 0);
  return std::move(run.output);
}

// The report lines before the summary, sorted: the order is the directory search's own.
inline std::vector<std::string> FileLines(const std::string& output) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = output.substr(start, end - start);
    if (line.empty()) break;  // the summary begins with an empty line
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace densitor::test
