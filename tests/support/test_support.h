// Helpers shared by the test programs: scoped temporary folders on the real file system, the
// sample JPEG files and whole-file byte access.
#pragma once

#include <cstddef>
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
// The damaged JPEG files kept for the tests (tests/jpeg/damaged, see its README).
std::filesystem::path DamagedDir();
// Names of all sample JPEG files, sorted.
std::vector<std::string> SampleNames();

// Takes every permission from `folder`, so that its contents cannot be listed. False when that
// does not stop this process (it runs as root, or the platform has no such permissions): the
// folder's permissions are then given back, and the caller needs another way or skips.
bool MakeUnreadable(const std::filesystem::path& folder);
// Gives the folder its owner's permissions back.
void MakeReadable(const std::filesystem::path& folder);

// For the object's life the calling thread lacks the powers that let a privileged process read
// and enter every folder whatever its permissions (Linux: the capabilities CAP_DAC_OVERRIDE and
// CAP_DAC_READ_SEARCH, taken out of the effective set only, so that they come back). Permissions
// then bind a test run as root as they bind everyone, and MakeUnreadable works there too. Nothing
// changes where the thread holds no such powers or the platform knows none.
class PermissionsBind {
 public:
  PermissionsBind();
  ~PermissionsBind();
  PermissionsBind(const PermissionsBind&) = delete;
  PermissionsBind& operator=(const PermissionsBind&) = delete;

 private:
  bool dropped_ = false;
  uint32_t savedEffective_[2] = {0, 0};
};

// A chain of nested folders below `parent`, each name 200 bytes long, whose last folder's path is
// longer than the system takes: the directory search cannot open that folder, whoever runs it.
// The chain is built with relative names from inside it. Returns the last folder's path, or an
// empty text where the platform has no such limit or the chain cannot be made. The folder holds
// a copy of `sample` named "unerreichbar.jpg" when a sample is named. RemoveChain takes the chain
// away again (a plain recursive removal may fail on such paths).
std::string MakeFolderBeyondPathLimit(const std::filesystem::path& parent,
                                      const std::string& sample = "");
void RemoveChain(const std::filesystem::path& parent);

// The attribute bits of a file or folder as the platform reports them; all bits set
// (kInvalidFileAttributes) when they cannot be read.
uint32_t AttributesOf(const std::string& path);

// Names of any length the system takes, as UTF-8: `characters` CJK characters (three bytes
// each, one UTF-16 unit) followed by `tail`.
std::string CjkName(std::size_t characters, const std::string& tail = "");
// The longest name every file system here takes, ending in `tail`: 255 bytes of UTF-8 (CJK
// characters, ASCII letters filling what they leave). Wine keeps a Windows name on the host's file
// system as UTF-8, so under Wine too.
std::string ByteLimitedName(const std::string& tail = "");
// The longest name Windows allows, ending in `tail` (ASCII): 255 UTF-16 units, of CJK characters
// up to 765 bytes of UTF-8. Only a WideNameVolume (scratch_mount.h) holds it here.
std::string LongestWindowsName(const std::string& tail = "");
// Copies sample `name` to `path` through the library's own paths (UTF-8 on every platform, any
// length the system takes); false when it cannot be written.
bool CopySampleTo(const std::string& name, const std::string& path);

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Sample `name` (one without a JFIF segment) with an XMP segment right behind its SOI whose
// packet has no padding: a write of a resolution longer than 72 must grow that segment and put
// a new JFIF segment at the same offset.
std::vector<uint8_t> SampleWithXmpFirst(const std::string& name);

// Runs every file of a fuzz corpus folder through a fuzz target's checks, in name order (a broken
// check aborts the program and names the input); returns the number of files.
int ReplayCorpus(const std::filesystem::path& folder, void (*target)(const uint8_t*, std::size_t));

}  // namespace densitor::test
