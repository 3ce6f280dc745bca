// Shared by the tests of the failure side of writing: the names of the file calls, a seam that
// records the calls of a write and fails some of them, and the ways a write goes (patch, insertion,
// read-only, hard-linked) set up in a folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "fileutil/file_calls.h"
#include "jpeg_file_state.h"
#include "jpeg_test_files.h"
#include "platform/file_status.h"
#include "platform/times.h"
#include "support/test_support.h"

namespace densitor::test {

inline const char* CallName(FileCall call) {
  switch (call) {
    case FileCall::Open: return "open";
    case FileCall::Read: return "read";
    case FileCall::Seek: return "seek";
    case FileCall::Write: return "write";
    case FileCall::Flush: return "flush";
    case FileCall::Close: return "close";
    case FileCall::Replace: return "replace";
    case FileCall::Truncate: return "truncate";
    case FileCall::Rename: return "rename";
    case FileCall::Remove: return "remove";
    case FileCall::SyncFolder: return "folder flush";
    case FileCall::FlushToDisk: return "flush to the disk";
  }
  return "?";
}

// Records the file calls of the writers while it lives; calls from number `failFrom` up to
// `failTo` (counting from 0) fail.
// The seam records and fails the calls made through it (seam()).
class FileCallFaults {
 public:
  explicit FileCallFaults(size_t failFrom = SIZE_MAX, size_t failTo = SIZE_MAX)
      : seam_([this, failFrom, failTo](FileCall call, std::span<uint8_t>) {
          calls_.push_back(call);
          const size_t number = calls_.size() - 1;
          return number < failFrom || number > failTo;
        }) {}
  const std::vector<FileCall>& calls() const { return calls_; }
  // The seam to hand to the write.
  const FileCalls& seam() const { return seam_; }

 private:
  std::vector<FileCall> calls_;
  FileCalls seam_;
};

// One way a write goes: the file it starts from and how it is set up.
struct Scenario {
  const char* what;
  Bytes file;
  bool readOnly = false;
  bool hardLinked = false;
};

inline std::vector<Scenario> Scenarios() {
  const fs::path samples = test::SamplesDir();
  Bytes large = test::ReadBytes((samples / "exif-ii-72.jpg").string());
  large.resize(large.size() + 600 * 1024, 0x5A);  // data behind the image: several copy pieces
  return {
      {"patch in place", test::ReadBytes((samples / "jfif72-exif-mm.jpg").string())},
      {"patch a read-only file", test::ReadBytes((samples / "jfif72-exif-mm.jpg").string()), true},
      {"insert by replacing", large},
      {"insert into a read-only file", test::ReadBytes((samples / "exif-mm-216.jpg").string()),
       true},
      {"insert in place (hard links)", test::ReadBytes((samples / "exif-ii-72.jpg").string()),
       false, true},
  };
}

// Sets the scenario up as "a.jpg" (and, with hard links, "b.jpg") in `dir`; false when the file
// system cannot hold a hard link or the last scenario's files cannot be removed.
inline bool Prepare(const Scenario& s, const TempDir& dir) {
  const std::string path = dir.File("a.jpg");
  std::error_code ec;
  for (const std::string& name : {path, dir.File("b.jpg")}) {
    if (!fs::exists(name)) continue;
    platform::ApplyAttributes(name, 0);  // Win32 removes no read-only file
    if (!fs::remove(name, ec)) return false;
  }
  test::WriteBytes(path, s.file);
  if (s.hardLinked) {
    fs::create_hard_link(path, dir.File("b.jpg"), ec);
    if (ec) return false;
  }
  platform::SetFileTimesUtc(path, test::DistinctTimes());
  if (s.readOnly) platform::ApplyAttributes(path, kAttrReadOnly);
  return true;
}

inline std::set<std::string> Names(const Scenario& s) {
  return s.hardLinked ? std::set<std::string>{"a.jpg", "b.jpg"} : std::set<std::string>{"a.jpg"};
}

}  // namespace densitor::test
