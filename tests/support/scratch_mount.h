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

}  // namespace densitor::test
