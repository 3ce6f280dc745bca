// Debian's image tools as the makers and the independent readers of the TIFF and PNG test files:
// ImageMagick (convert, compare), libtiff's tools (tiffinfo, tiffcp), pngcheck and the metadata
// tool. A test that needs one skips, saying so, where it is missing (always on Windows).
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace densitor::test {

struct ToolRun {
  int status = -1;  // the exit status; -1 where the command could not be run
  std::string output;
};

// Runs `command` through the shell, standard error with the output.
inline ToolRun RunTool(const std::string& command) {
  ToolRun run;
#ifndef _WIN32
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    run.output.append(buffer, got);
  }
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#else
  (void)command;
#endif
  return run;
}

// Whether every tool named is installed.
inline bool HaveTools(std::initializer_list<const char*> tools) {
#ifndef _WIN32
  for (const char* tool : tools) {
    if (RunTool(std::string("command -v ") + tool + " >/dev/null").status != 0) return false;
  }
  return true;
#else
  (void)tools;
  return false;
#endif
}

inline std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Makes a small picture (40x30, a gradient) at `path` with convert and the given options (the
// format follows the name); false when convert failed.
inline bool MakePicture(const std::string& options, const std::string& path) {
  return RunTool("convert -size 40x30 gradient:red-blue " + options + " " + Quoted(path)).status ==
         0;
}

// The number of pixels in which the two images differ, as ImageMagick's compare counts them; -1
// where it could not tell.
inline long DifferingPixels(const std::string& a, const std::string& b) {
  const ToolRun run = RunTool("compare -metric AE " + Quoted(a) + " " + Quoted(b) + " null:");
  if (run.status < 0 || run.status > 1 || run.output.empty()) return -1;
  try {
    return std::stol(run.output);
  } catch (...) {
    return -1;
  }
}

}  // namespace densitor::test
