// Helpers shared by the test programs: scoped temporary folders on the real file system, the
// sample JPEG files and whole-file byte access.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "base/status.h"

namespace densitor {

// A status as GoogleTest prints it in a failed expectation: its name ("not found", ...).
inline void PrintTo(Status status, std::ostream* out) { *out << StatusName(status); }

}  // namespace densitor

namespace densitor::test {

// A fresh folder under the system's temporary folder, removed with everything in it (read-only
// files included) when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of `relative` inside the folder, as a text.
  std::string File(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

// The folder of the sample JPEG files shipped with the sources.
std::filesystem::path SamplesDir();
// Copies sample `name` into `folder` (as `asName` when given) and returns the copy's path.
std::string CopySample(const std::string& name, const std::filesystem::path& folder,
                       const std::string& asName = "");
// Names of all sample JPEG files, sorted.
std::vector<std::string> SampleNames();

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace densitor::test
