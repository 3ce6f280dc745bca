// The command-line driver: arguments, the per-file check and correction policy, its report lines,
// the folder run and the exit code.
#pragma once

#include <cstdint>
#include <string>

namespace densitor {

enum CorrectionOutcome {
  Checked = 0,    // nothing needed writing
  Corrected = 1,  // the resolution was written
  Failed = 2,     // a write was needed and did not succeed
};

struct RunSettings {
  std::string targetPath;  // the file (single-file mode) or folder; empty = the current folder
  int32_t wantedDpi = 0;
  bool singleFile = false;
  bool withSubfolders = false;
  bool finalPrompt = true;
};

CorrectionOutcome CheckAndCorrectFile(const std::string& path, int32_t wantedDpi);
void PrintOutcomeLine(const std::string& path, int32_t wantedDpi, CorrectionOutcome outcome);

// The folder mode: checks every jpg file of targetPath (with withSubfolders, of the whole tree)
// and prints one line per file and the summary.
void RunDirectory(std::string& targetPath, int32_t wantedDpi, bool withSubfolders);

// The program: argc/argv as main receives them; returns the exit code.
int RunDensitor(int argc, char** argv);

}  // namespace densitor
