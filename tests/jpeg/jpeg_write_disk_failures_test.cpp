// A write the disk refuses (POSIX, needs root): a full disk and a file marked immutable leave the
// file as it was, and the write says it failed.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "jpeg/jpeg_resolution.h"
#include "jpeg_file_state.h"
#include "jpeg_test_files.h"
#include "support/test_support.h"

namespace densitor {
namespace {

#ifndef _WIN32

namespace fs = std::filesystem;
using test::Bytes;
using test::ExpectUntouched;
using test::FileState;
using test::FolderNames;
using test::Jfif;
using test::Reading;
using test::StateOf;
using test::TempDir;

// ----- A full disk and a file that cannot be written -------------------------------------------

// A file system of 2 MB, mounted for the test (needs root; skipped elsewhere).
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const fs::path& where) : where_(where) {
    fs::create_directory(where_);
    const std::string command =
        "mount -t tmpfs -o size=2m densitor-test '" + where_.string() + "' 2>/dev/null";
    mounted_ = std::system(command.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) std::system(("umount '" + where_.string() + "' 2>/dev/null").c_str());
  }
  bool mounted() const { return mounted_; }
  // Fills the free space with one file.
  void Fill() const {
    std::FILE* f = std::fopen((where_ / "filler").string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::setvbuf(f, nullptr, _IONBF, 0);
    const Bytes block(4096, 0x55);
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
    }
    std::fputc(0x55, f);
    std::fclose(f);
  }

 private:
  fs::path where_;
  bool mounted_ = false;
};

TEST(JpegWriteFailures, FullDiskLeavesTheFileAsItWas) {
  TempDir dir;
  const fs::path small = dir.path() / "small";
  SmallFileSystem disk(small);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here (needs root)";
  const std::string insert = test::CopySample("exif-ii-72.jpg", small);
  const std::string linked = test::CopySample("exif-mm-216.jpg", small);
  fs::create_hard_link(linked, small / "second-name.jpg");
  const std::string patch = test::CopySample("jfif72-exif-mm.jpg", small);
  disk.Fill();
  for (const std::string& path : {insert, linked}) {
    const FileState before = StateOf(path);
    EXPECT_FALSE(WriteJfifDensity(path, 300, 300)) << path;
    ExpectUntouched(before, path, path.c_str());
  }
  // Patching in place needs no room.
  EXPECT_TRUE(WriteJpegResolution(patch, 300, 300));
  EXPECT_EQ(Jfif(patch), (Reading{true, 300, 300}));
  EXPECT_EQ(FolderNames(small), (std::set<std::string>{"exif-ii-72.jpg", "exif-mm-216.jpg",
                                                       "second-name.jpg", "jfif72-exif-mm.jpg",
                                                       "filler"}));
}

// A hard-linked file is rewritten in place behind a backup copy. Here the copy still fits but the
// 18 more bytes do not: the old content must come back, at its old size, and the copy must go.
TEST(JpegWriteFailures, HardLinkedFileIsPutBackWhenItCannotGrow) {
  TempDir dir;
  const fs::path small = dir.path() / "small";
  SmallFileSystem disk(small);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here (needs root)";
  constexpr size_t kPage = 4096;
  Bytes file = test::Jpeg({test::ExifSegment(test::StandardTiff(true, 72, 72))});
  file.resize(4 * kPage - 10, 0x5A);  // data behind the end of the image; the last page is full
  const std::string path = (small / "linked.jpg").string();
  test::WriteBytes(path, file);
  fs::create_hard_link(path, small / "second-name.jpg");
  test::WriteBytes((small / "room").string(), Bytes(4 * kPage, 0));
  disk.Fill();
  fs::remove(small / "room");  // room for the copy, none for a fifth page

  const FileState before = StateOf(path);
  EXPECT_FALSE(WriteJfifDensity(path, 300, 300));
  ExpectUntouched(before, path, "after a failed growth");
  EXPECT_EQ(fs::file_size(path), file.size());
  EXPECT_EQ(fs::hard_link_count(path), 2u);
  EXPECT_EQ(FolderNames(small),
            (std::set<std::string>{"linked.jpg", "second-name.jpg", "filler"}));
}

// Marks a file immutable for the length of a test (needs root and a file system that knows it).
class Immutable {
 public:
  explicit Immutable(const std::string& path) : path_(path) {
    set_ = std::system(("chattr +i '" + path_ + "' 2>/dev/null").c_str()) == 0;
  }
  ~Immutable() {
    if (set_) std::system(("chattr -i '" + path_ + "'").c_str());
  }
  bool set() const { return set_; }

 private:
  std::string path_;
  bool set_ = false;
};

TEST(JpegWriteFailures, FileThatCannotBeWrittenGivesFalse) {
  TempDir dir;
  for (const char* name : {"jfif-units0-exif-ii-adobe.jpg", "exif-ii-72.jpg"}) {
    SCOPED_TRACE(name);
    const std::string path = test::CopySample(name, dir.path());
    Immutable immutable(path);
    if (!immutable.set()) GTEST_SKIP() << "chattr +i is not available here";
    const FileState before = StateOf(path);
    EXPECT_FALSE(WriteJpegResolution(path, 300, 300));
    EXPECT_FALSE(WriteExifResolution(path, 300, 300));
    EXPECT_FALSE(WriteJfifDensity(path, 300, 300));
    EXPECT_EQ(test::ReadBytes(path), before.bytes);
    EXPECT_EQ(StateOf(path).mode, before.mode);
  }
  EXPECT_EQ(FolderNames(dir.path()).size(), 2u);
}
#endif

}  // namespace
}  // namespace densitor
