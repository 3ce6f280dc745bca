/*
 * Builds special file systems for tests by running mount and the NTFS tools through the shell, and
 * takes them down again in the destructors. A mount command that fails throws nothing: the object
 * only keeps that it failed, in mounted_ or in an empty folder_, and the destructor undoes just
 * what was recorded as done. The NTFS case has more stages, so image_ records a mount of its own
 * apart from the folder the test works in.
 */
#include "support/scratch_mount.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "platform/folders.h"
#include "platform/paths.h"
#include "support/test_support.h"

namespace densitor::test {

namespace {
std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// True only for exit status 0, so a missing tool, missing rights and a refused mount all look
// alike to the caller.
bool Run(const std::string& command) {
#ifdef _WIN32
  (void)command;
  return false;  // no mounts from a Windows program
#else
  return std::system((command + " 2>/dev/null").c_str()) == 0;
#endif
}
}  // namespace

ScratchMount::ScratchMount(const std::filesystem::path& where, const std::string& size)
    : where_(where) {
  std::filesystem::create_directories(where_);
  mounted_ = Run("mount -t tmpfs -o size=" + size + " densitor-scratch " + Quoted(where_));
}

ScratchMount::~ScratchMount() {
  if (mounted_) Run("umount " + Quoted(where_));
}

void ScratchMount::Fill() const {
  std::FILE* f = std::fopen((where_ / "filler").string().c_str(), "wb");
  if (f == nullptr) return;
  // Without a buffer each write reaches the file system at once, so a short count tells right
  // there that space has run out.
  std::setvbuf(f, nullptr, _IONBF, 0);
  const std::vector<char> block(4096, 0x55);
  while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
  }
  // The last block may have failed with less than 4096 bytes left; single bytes use up that rest.
  while (std::fputc(0x55, f) != EOF) {
  }
  std::fclose(f);
}

bool ScratchMount::RemountReadOnly() const {
  return mounted_ && Run("mount -o remount,ro " + Quoted(where_));
}

BindMount::BindMount(const std::filesystem::path& file, const std::filesystem::path& onto)
    : onto_(onto) {
  mounted_ = Run("mount --bind " + Quoted(file) + " " + Quoted(onto));
}

BindMount::~BindMount() {
  if (mounted_) Run("umount " + Quoted(onto_));
}

namespace {
// A name no other test of this run picks.
std::string UniqueName() {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  return "wide-" + std::to_string(random()) + "-" + std::to_string(counter++);
}
}  // namespace

WideNameVolume::WideNameVolume() {
  std::string root;
#ifdef _WIN32
  std::error_code ec;
  root = std::filesystem::temp_directory_path(ec).string();
  if (ec) return;
#else
  if (const char* given = std::getenv("DENSITOR_WIDE_NAME_VOLUME"); given != nullptr && *given) {
    root = given;
  } else {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec) / UniqueName();
    // ec is tested first because a failed lookup gives an empty path, which would make base
    // relative to the current folder. create_directory gives false for a name that exists, so a
    // folder made by others is not taken over.
    if (ec || !std::filesystem::create_directory(base, ec)) return;
    image_ = base / "image";
    mountPoint_ = base / "mnt";
    std::filesystem::create_directory(mountPoint_, ec);
    // Each step needs the one before it, and && stops at the first failure.
    const bool made = !ec && Run("truncate -s 32M " + Quoted(image_)) &&
                      Run("mkntfs -F -f -Q -q " + Quoted(image_) + " >/dev/null") &&
                      Run("ntfs-3g " + Quoted(image_) + " " + Quoted(mountPoint_));
    if (!made) {
      std::filesystem::remove_all(base, ec);
      // The destructor takes a set image_ as the sign of a mount to undo, so it must be empty
      // again after a failure.
      image_.clear();
      return;
    }
    root = mountPoint_.string();
  }
#endif
  const std::string folder = root + platform::kPathSeparator + UniqueName();
  if (platform::MakeFolder(folder) != Status::Ok) return;
  folder_ = folder;
  // The longest Windows name must come back from a search as it was given.
  const std::string probe = LongestWindowsName();
  FindRecord record;
  platform::DirectorySearch search;
  // A file system may accept the long name and still list it changed, so creating it proves too
  // little: the listing must hold exactly the same bytes.
  const bool whole = platform::MakeFolder(folder + platform::kPathSeparator + probe) == Status::Ok &&
                     search.First(folder + platform::kPathSeparator + "*", record) &&
                     [&] {
                       do {
                         if (record.name == probe) return true;
                       } while (search.Next(record));
                       return false;
                     }();
  search.Close();
  if (!whole) {
    std::error_code ignored;
    // Going through char8_t makes the path class read the bytes as UTF-8 on every platform; plain
    // char would mean the code page on Windows.
    std::filesystem::remove_all(std::filesystem::path(std::u8string(folder.begin(), folder.end())),
                                ignored);
    folder_.clear();
    return;
  }
  platform::RemoveFolder(folder + platform::kPathSeparator + probe);
}

WideNameVolume::~WideNameVolume() {
  std::error_code ec;
  if (!image_.empty()) {
    // Unmounting comes before the removal, as a folder in use as a mount point cannot be removed.
    // The image's parent holds both the image and the mount point.
    Run("umount " + Quoted(mountPoint_));
    std::filesystem::remove_all(image_.parent_path(), ec);
  } else if (!folder_.empty()) {
    // On the shared volume only this test's folder goes; scripts/test.sh removes the volume.
    std::filesystem::remove_all(std::filesystem::path(std::u8string(folder_.begin(), folder_.end())),
                                ec);
  }
}

}  // namespace densitor::test
