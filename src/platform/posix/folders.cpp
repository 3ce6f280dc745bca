// POSIX backend of folders.h. Only POSIX code belongs here.
//
// Paths go to the system byte for byte: a backslash is part of a name.

#include "platform/folders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "base/ascii.h"
#include "platform/name_pattern.h"
#include "platform/posix/posix_internal.h"

namespace densitor::platform {

using namespace posix;

namespace {

// Fills a record for one item, its name whole; false when the item cannot be examined.
bool FillRecord(const std::string& path, const char* name, FindRecord& record) {
  FileStatus linkStatus;
  if (!GetStatus(path, false, linkStatus)) return false;
  bool isLink = S_ISLNK(linkStatus.st.st_mode);
  FileStatus status;
  if (!isLink || !GetStatus(path, true, status)) status = linkStatus;  // dangling link
  record.attributes = AttributesFrom(status.st, name, isLink);
  record.lastWriteTime = FindRecordSeconds(WriteSeconds(status.st));
  record.lastAccessTime = FindRecordSeconds(AccessSeconds(status.st));
  record.creationTime = status.hasBirth ? FindRecordSeconds(status.birthSeconds) : -1;
  uint64_t size = S_ISDIR(status.st.st_mode) ? 0 : static_cast<uint64_t>(status.st.st_size);
  record.fullSize = size;
  record.size = static_cast<uint32_t>(size);
  record.identified = true;
  record.id = IdOf(status.st);
  record.name.assign(name);
  return true;
}

}  // namespace

struct DirectorySearch::Impl {
  DIR* dir = nullptr;
  std::string folder;    // folder with a trailing '/', or empty for the current folder
  std::string pattern;   // last component, lower-cased
};

void DirectorySearch::Close() {
  if (impl_ != nullptr) {
    if (impl_->dir != nullptr) closedir(impl_->dir);
    delete impl_;
    impl_ = nullptr;
  }
}

bool DirectorySearch::First(const std::string& patternPath, FindRecord& record) {
  Close();
  size_t slash = patternPath.rfind('/');
  std::string folder =
      slash == std::string::npos ? std::string() : patternPath.substr(0, slash + 1);
  std::string last = slash == std::string::npos ? patternPath : patternPath.substr(slash + 1);
  readStatus_ = Status::InvalidArgument;
  if (last.empty()) return false;

  if (!HasWildcards(last)) {
    // One named item, found by its name alone.
    errno = 0;
    if (!FillRecord(patternPath, last.c_str(), record)) {
      readStatus_ = errno != 0 ? FromErrno(errno) : Status::NameTooLong;
      return false;
    }
    readStatus_ = Status::Ok;
    impl_ = new Impl;  // an open search that delivers nothing more
    return true;
  }

  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  readStatus_ = dir == nullptr ? FromErrno(errno) : Status::Ok;
  if (dir == nullptr) return false;
  impl_ = new Impl;
  impl_->dir = dir;
  impl_->folder = folder;
  impl_->pattern = LowerAsciiCopy(last);
  if (Next(record)) return true;
  Close();
  return false;
}

bool DirectorySearch::Next(FindRecord& record) {
  if (impl_ == nullptr || impl_->dir == nullptr) return false;
  while (struct dirent* entry = readdir(impl_->dir)) {
    if (!MatchesNamePattern(impl_->pattern, LowerAsciiCopy(entry->d_name))) continue;
    if (FillRecord(impl_->folder + entry->d_name, entry->d_name, record)) return true;
    // An item the system will not describe (its full path too long, no permission) is still
    // delivered, with what the folder itself says of it, so that callers can report it rather
    // than pass it over unseen. An item that vanished meanwhile is gone.
    if (errno == ENOENT) continue;
    record = FindRecord{};
    record.attributes = entry->d_type == DT_DIR ? kAttrDirectory : kAttrArchive;
    if (entry->d_type == DT_LNK) record.attributes |= kAttrReparsePoint;
    record.name.assign(entry->d_name);
    return true;
  }
  return false;
}

Status CurrentDirectory(std::string& directory) {
  std::vector<char> buffer(PATH_MAX + 1);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return posix::LastError();
    buffer.resize(buffer.size() * 2);
  }
  directory = buffer.data();
  return Status::Ok;
}

Status ChangeDirectory(const std::string& path) {
  return ::chdir(path.c_str()) == 0 ? Status::Ok : posix::LastError();
}

Status MakeFolder(const std::string& path) {
  return ::mkdir(path.c_str(), 0777) == 0 ? Status::Ok : posix::LastError();
}
Status RemoveFolder(const std::string& path) {
  return ::rmdir(path.c_str()) == 0 ? Status::Ok : posix::LastError();
}

Status MakeFolderStatus(const std::string& path) {
  if (path.empty()) return Status::NotFound;
  return ::mkdir(path.c_str(), 0777) == 0 ? Status::Ok : LastError();
}

bool IsRootOfFileSystem(const std::string& path) {
  if (path.empty()) return false;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return false;
  const bool root = resolved[0] == '/' && resolved[1] == '\0';
  std::free(resolved);
  return root;
}

// POSIX has no drive letters.
char CurrentDriveLetter() { return 0; }
Status SelectDrive(char letter) {
  const char upper = letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
  return upper >= 'A' && upper <= 'Z' ? Status::Unsupported : Status::InvalidArgument;
}

uint32_t DriveType(const std::string& rootPath) {
  struct stat st {};
  if (rootPath.empty() || ::stat(rootPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return kDriveNoRootDir;
  }
#if defined(__linux__)
  struct statfs fs {};
  if (statfs(rootPath.c_str(), &fs) == 0) {
    switch (static_cast<unsigned long>(fs.f_type)) {
      case 0x6969UL:      // NFS
      case 0xFF534D42UL:  // CIFS
      case 0xFE534D42UL:  // SMB2
      case 0x517BUL:      // SMB
        return kDriveRemote;
      case 0x01021994UL:  // tmpfs
      case 0x858458F6UL:  // ramfs
        return kDriveRamdisk;
      default:
        break;
    }
  }
#endif
  return kDriveFixed;
}

Status DiskFreeSpace(const std::string& path, uint64_t& freeToCaller, uint64_t& totalBytes,
                     uint64_t& totalFree) {
  struct statvfs fs {};
  if (statvfs(path.empty() ? "." : path.c_str(), &fs) != 0) return posix::LastError();
  freeToCaller = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
  totalBytes = static_cast<uint64_t>(fs.f_blocks) * fs.f_frsize;
  totalFree = static_cast<uint64_t>(fs.f_bfree) * fs.f_frsize;
  return Status::Ok;
}

uint32_t DriveTypeOfLetter(char) { return kDriveNoRootDir; }

Status FreeBytesOfLetter(char, uint64_t& freeToCaller) {
  freeToCaller = 0;
  return Status::NotFound;
}

}  // namespace densitor::platform
