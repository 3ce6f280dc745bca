// An independent metadata reader, where the machine has one installed (the command below), to
// compare the readers of the further copies with on the real files (samples and copies). The tests
// that use it skip, saying so, where it is missing (always on Windows).
#pragma once

#include <cstdio>
#include <cstdlib>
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

// The reader's output for `arguments` (options, tags and folders), one line per file; empty where
// the reader cannot be run.
inline std::string IndependentOutput(const std::string& arguments) {
  std::string output;
#ifndef _WIN32
  const std::string command = "exiftool -q -q -T -n -ext jpg " + arguments + " 2>/dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    output.append(buffer, got);
  }
  ::pclose(pipe);
#else
  static_cast<void>(arguments);
#endif
  return output;
}

// The copies of the resolution, in this order, as the reader gives them.
enum IndependentCopy {
  kJfifUnit,
  kJfifX,
  kJfifY,
  kIfd0Unit,
  kIfd0X,
  kIfd0Y,
  kRecordX,  // the resource block's resolution record
  kRecordY,
  kXmpX,     // XMP, the extension packet included
  kXmpY,
  kXmpUnit,
  kCopyCount
};

// Every copy of the resolution in the JPEG files of `folder`, by file name ("-" where a file has
// none); empty when the reader cannot be run.
inline IndependentTable IndependentCopiesIn(const std::filesystem::path& folder) {
  IndependentTable read;
  const std::string output = IndependentOutput(
      "-FileName -JFIF:ResolutionUnit -JFIF:XResolution -JFIF:YResolution -IFD0:ResolutionUnit "
      "-IFD0:XResolution -IFD0:YResolution -Photoshop:XResolution -Photoshop:YResolution "
      "-XMP-tiff:XResolution -XMP-tiff:YResolution -XMP-tiff:ResolutionUnit '" +
      folder.string() + "'");
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> columns;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) columns.push_back(field);
    if (columns.size() != kCopyCount + 1) continue;
    const std::string name = columns.front();
    columns.erase(columns.begin());
    read[name] = columns;
  }
  return read;
}

// Whether every copy the reader found says `dpi` (whole dots per inch, the fraction cut off as
// the tool's readers do): the JFIF densities in dots per inch, IFD0's resolution where it has a
// unit (without one the Exif reader gives none), the resolution record, and XMP's values with
// the inch where XMP names a unit.
inline bool IndependentCopiesSay(const std::vector<std::string>& copies, int dpi) {
  const auto says = [&copies, dpi](IndependentCopy copy) {
    return copies[copy] == "-" || static_cast<int>(std::atof(copies[copy].c_str())) == dpi;
  };
  const auto is = [&copies](IndependentCopy copy, const char* value) {
    return copies[copy] == "-" || copies[copy] == value;
  };
  const bool jfif = copies[kJfifX] == "-" || (copies[kJfifUnit] == "1" && says(kJfifX) && says(kJfifY));
  const bool ifd0 = copies[kIfd0Unit] == "-" ||
                    (copies[kIfd0X] == "-" && copies[kIfd0Y] == "-") ||
                    (copies[kIfd0Unit] == "2" && copies[kIfd0X] != "-" && copies[kIfd0Y] != "-" &&
                     says(kIfd0X) && says(kIfd0Y));
  return jfif && ifd0 && says(kRecordX) && says(kRecordY) && says(kXmpX) && says(kXmpY) &&
         is(kXmpUnit, "2");
}

}  // namespace densitor::test
