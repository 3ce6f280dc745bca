// Helpers of the folder-tree tests: small files and folders made for real in a temporary folder,
// links where the system lets the test make them, and a scoped change of the current folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "platform/file_status.h"
#include "support/test_support.h"

namespace densitor::test {

// A test over a fresh temporary folder: Path gives a place in it as text, At as a path.
class TreeTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& relative) const { return dir_.File(relative); }
  std::filesystem::path At(const std::string& relative) const { return dir_.path() / relative; }
  // A folder "outside" the tree under test, with a file, an empty subfolder and two read-only
  // files; in `tree` a link to one of those files ("filelink.jpg") and one to the folder ("away").
  // False when links cannot be made here.
  bool LinkOutside(const std::string& tree);
  // Everything LinkOutside made outside the tree is still there, read-only files still read-only.
  void ExpectOutsideUntouched();
  TempDir dir_;
};

// A file of `size` bytes ('x'), its folders created first.
inline void Touch(const std::filesystem::path& file, std::size_t size = 0) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << std::string(size, 'x');
}

// A symbolic link to a folder; false where the system or its rights do not allow one.
inline bool MakeFolderLink(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::error_code ec;
  std::filesystem::create_directory_symlink(target, link, ec);
  return !ec;
}

// The read-only attribute as the library sees it (on a folder too, which Windows keeps as a bit).
inline bool IsReadOnly(const std::filesystem::path& path) {
  const uint32_t attributes = test::AttributesOf(path.string());
  return attributes != kInvalidFileAttributes && (attributes & kAttrReadOnly) != 0;
}

// True when the bit took (some systems keep none on a folder).
inline bool MakeReadOnly(const std::filesystem::path& path) {
  platform::ApplyAttributes(path.string(), test::AttributesOf(path.string()) | kAttrReadOnly);
  return IsReadOnly(path);
}

inline bool Exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Makes a folder current for the scope of the object.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::filesystem::path& folder)
      : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~CurrentFolder() {
    std::error_code ec;
    std::filesystem::current_path(saved_, ec);
  }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  std::filesystem::path saved_;
};

inline bool TreeTest::LinkOutside(const std::string& tree) {
  Touch(At("outside/foreign.jpg"), 3);
  Touch(At("outside/locked.jpg"), 3);
  MakeReadOnly(At("outside/locked.jpg"));
  std::filesystem::create_directories(At("outside/empty"));
  Touch(At("outside/target.jpg"), 3);
  MakeReadOnly(At("outside/target.jpg"));
  std::filesystem::create_directories(At(tree));
  std::error_code ec;
  std::filesystem::create_symlink(At("outside/target.jpg"), At(tree) / "filelink.jpg", ec);
  return !ec && MakeFolderLink(At("outside"), At(tree) / "away");
}

inline void TreeTest::ExpectOutsideUntouched() {
  EXPECT_TRUE(Exists(At("outside/foreign.jpg")));
  EXPECT_TRUE(Exists(At("outside/locked.jpg")));
  EXPECT_TRUE(Exists(At("outside/empty")));
  EXPECT_TRUE(Exists(At("outside/target.jpg")));
  EXPECT_TRUE(IsReadOnly(At("outside/locked.jpg")));
  EXPECT_TRUE(IsReadOnly(At("outside/target.jpg")));
}

}  // namespace densitor::test
