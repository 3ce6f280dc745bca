// An independent metadata reader, where the machine has one installed (the command below), to
// compare the readers of the further copies with on the real files (samples and copies). The tests
// that use it skip, saying so, where it is missing (always on Windows).
#pragma once

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace densitor::test {

// The values the reader gives, in this order, as numbers ("-" where a file has none).
enum IndependentTag {
  kXmpXResolution,
  kXmpYResolution,
  kXmpResolutionUnit,
  kRecordXResolution,      // the resolution record's horizontal resolution
  kRecordXResolutionUnit,  // and its unit
  kRecordYResolution,
  kRecordYResolutionUnit,
};

using IndependentTable = std::map<std::string, std::vector<std::string>>;

// For each JPEG file of the samples and the copies (by file name) the values of the tags above;
// empty when the reader cannot be run. Read once per test program.
inline const IndependentTable& IndependentReadings() {
  static const IndependentTable table = [] {
    IndependentTable read;
#ifndef _WIN32
    const std::filesystem::path copies = DamagedDir().parent_path() / "copies";
    const std::string command =
        "exiftool -q -q -T -n -ext jpg -FileName -XMP-tiff:XResolution -XMP-tiff:YResolution "
        "-XMP-tiff:ResolutionUnit -Photoshop:XResolution -Photoshop:DisplayedUnitsX "
        "-Photoshop:YResolution -Photoshop:DisplayedUnitsY '" +
        SamplesDir().string() + "' '" + copies.string() + "' 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return read;
    std::string output;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
      output.append(buffer, got);
    }
    ::pclose(pipe);
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
      std::vector<std::string> columns;
      std::istringstream fields(line);
      for (std::string field; std::getline(fields, field, '\t');) columns.push_back(field);
      if (columns.size() != 8) continue;
      const std::string name = columns.front();
      columns.erase(columns.begin());
      read[name] = columns;
    }
#endif
    return read;
  }();
  return table;
}

}  // namespace densitor::test
