// Win32 backend of file_locks.h. Only Win32 code belongs here.

#include "platform/file_locks.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "platform/win32/win32_internal.h"

namespace densitor::platform {

using namespace win32;

namespace {

// Others may read the file and rename or delete it (so that it can be replaced under the lock),
// but not write it; an open that wants to write, another lock among them, fails meanwhile.
constexpr DWORD kLockShare = FILE_SHARE_READ | FILE_SHARE_DELETE;

// The handle beneath a stream of the run-time; INVALID_HANDLE_VALUE when there is none.
HANDLE HandleOf(std::FILE* file) {
  if (file == nullptr) return INVALID_HANDLE_VALUE;
  const int descriptor = _fileno(file);
  return descriptor < 0 ? INVALID_HANDLE_VALUE
                        : reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

Status IdOfHandle(HANDLE handle, FileId& id) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) {
    return LastError();
  }
  id = IdOf(info);
  return Status::Ok;
}

// A stream on `handle`, which it then owns; the handle is closed when none can be made.
Status StreamOn(HANDLE handle, const char* mode, std::FILE*& file) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    const Status status = FromCrtErrno(errno);
    CloseHandle(handle);
    return status;
  }
  std::FILE* opened = _fdopen(fd, mode);
  if (opened == nullptr) {
    const Status status = FromCrtErrno(errno);
    _close(fd);
    return status;
  }
  file = opened;
  return Status::Ok;
}

}  // namespace

const bool kLockShutsOutWriters = true;

Status LockedFile::Open(const std::string& path, const FileId& expected, bool forWriting) {
  Release();
  // The handle may write whatever the caller means to do: that is what lets two locks exclude
  // each other, since each shares no writing.
  HANDLE handle = OpenPath(path, GENERIC_READ | GENERIC_WRITE, kLockShare, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL);
  if (handle == INVALID_HANDLE_VALUE) return LastError();  // a sharing violation is InUse
  BY_HANDLE_FILE_INFORMATION info{};
  Status status = Status::Ok;
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    status = Status::InvalidArgument;
  } else if (!GetFileInformationByHandle(handle, &info)) {
    status = LastError();
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    status = Status::IsAFolder;
  } else if (!(IdOf(info) == expected)) {
    status = Status::IdentityChanged;
  }
  if (status != Status::Ok) {
    CloseHandle(handle);
    return status;
  }
  status = StreamOn(handle, forWriting ? "r+b" : "rb", file_);  // closing releases the lock
  if (status == Status::Ok) id_ = expected;
  return status;
}

Status LockedFile::Take(const QuietReader& reader, const std::string& path, bool forWriting) {
  Release();
  if (reader.file_ == nullptr) return Status::InvalidArgument;
  FileId readerId;
  const Status known = IdOfHandle(HandleOf(reader.file_), readerId);
  if (known != Status::Ok) return known;
  return Open(path, readerId, forWriting);
}

Status LockedFile::StillNamedBy(const std::string& path) const {
  if (file_ == nullptr) return Status::InvalidArgument;
  return NameHolds(path, id_);
}

void LockedFile::Unlock() { Release(); }

void LockedFile::Release() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  id_ = FileId{};
}

Status OpenIdentified(const std::string& path, const FileId& expected, const char* mode,
                      std::FILE*& file) {
  if (mode == nullptr || mode[0] != 'r') return Status::InvalidArgument;
  std::FILE* opened = nullptr;
  const Status status = OpenFile(path, mode, opened);
  if (status != Status::Ok) return status;
  FileId id;
  Status checked = IdOfHandle(HandleOf(opened), id);
  if (checked == Status::Ok && !(id == expected)) checked = Status::IdentityChanged;
  if (checked != Status::Ok) {
    std::fclose(opened);
    return checked;
  }
  file = opened;
  return Status::Ok;
}

Status NameHolds(const std::string& path, const FileId& id) {
  if (path.empty()) return Status::NotFound;
  // The name's own item: a link is not followed, and the open stands in nobody's way.
  HANDLE handle = OpenPath(path, FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  FileId named;
  const Status status = IdOfHandle(handle, named);
  CloseHandle(handle);
  if (status != Status::Ok) return status;
  return named == id ? Status::Ok : Status::IdentityChanged;
}

Status NameHoldsStream(const std::string& path, std::FILE* file) {
  if (file == nullptr) return Status::InvalidArgument;
  FileId id;
  const Status status = IdOfHandle(HandleOf(file), id);
  return status == Status::Ok ? NameHolds(path, id) : status;
}

}  // namespace densitor::platform
