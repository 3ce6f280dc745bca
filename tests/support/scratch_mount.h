// A small file system of its own for a test: a tmpfs mounted at a folder (needs root, as in CI;
// elsewhere mounted() is false and the test skips). Lets tests run out of space, cross from one
// file system to another, and meet a file system that turned read-only.
#pragma once

#include <filesystem>
#include <string>

namespace densitor::test {

class ScratchMount {
 public:
  // `size` as mount takes it ("64k", "2m").
  ScratchMount(const std::filesystem::path& where, const std::string& size);
  ~ScratchMount();
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::filesystem::path& path() const { return where_; }
  // Fills the free space with one file, "filler".
  void Fill() const;
  // Makes the file system read-only; false when that fails.
  bool RemountReadOnly() const;

 private:
  std::filesystem::path where_;
  bool mounted_ = false;
};

// Mounts `file` over `onto` (both existing files), so that `onto` is busy: it cannot be removed
// or renamed while it stays writable. Root only; mounted() false elsewhere.
class BindMount {
 public:
  BindMount(const std::filesystem::path& file, const std::filesystem::path& onto);
  ~BindMount();
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::filesystem::path onto_;
  bool mounted_ = false;
};

// A fresh folder on a file system that keeps every name Windows allows whole, 255 UTF-16 units
// whatever their length in UTF-8 (CJK: 765 bytes), where this machine's own file systems end at
// 255 bytes. POSIX: on the NTFS volume scripts/test.sh mounted through ntfs-3g and named in
// DENSITOR_WIDE_NAME_VOLUME, else (root with mkntfs and ntfs-3g) on an NTFS image of its own.
// Win32: in the temporary folder, which on Windows is NTFS; Wine keeps its names on the host's
// file system as UTF-8 and cuts them at 255 bytes, whatever lies below. A name of 765 bytes is
// tried first: available() is false where it does not come back whole, and the test skips.
class WideNameVolume {
 public:
  WideNameVolume();
  ~WideNameVolume();
  WideNameVolume(const WideNameVolume&) = delete;
  WideNameVolume& operator=(const WideNameVolume&) = delete;

  bool available() const { return !folder_.empty(); }
  // The folder, in the library's UTF-8 form.
  const std::string& path() const { return folder_; }

 private:
  std::string folder_;
  std::filesystem::path image_;  // the image this object mounted itself, if any
  std::filesystem::path mountPoint_;
};

}  // namespace densitor::test
