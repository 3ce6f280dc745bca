// POSIX backend of the platform layer: the directory search.
// Only POSIX code belongs here.

#include "platform/platform.h"

#include <dirent.h>

#include <cerrno>

#include "base/ascii.h"
#include "platform/name_pattern.h"
#include "platform/posix/posix_internal.h"

namespace densitor {
namespace platform {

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
  record.volume = static_cast<uint64_t>(status.st.st_dev);
  record.fileIndex = static_cast<uint64_t>(status.st.st_ino);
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

}  // namespace platform
}  // namespace densitor
