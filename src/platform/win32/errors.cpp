// Win32 backend of the error mapping of win32_internal.h. Only Win32 code belongs here.
//
// System error numbers in the library's status vocabulary.

#include "platform/win32/win32_internal.h"

#include <cerrno>

namespace densitor::platform::win32 {

// Folds many system codes into few statuses, so the exact code is lost here. A code without a case
// of its own becomes IoError, which therefore also means "not known more closely".
Status FromError(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS: return Status::Ok;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_DEVICE: return Status::NotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return Status::AccessDenied;
    // An open refused because of another handle's share mode ends here; LockedFile::Open relies on
    // it to report a file locked elsewhere as InUse.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return Status::InUse;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return Status::AlreadyExists;
    case ERROR_DIR_NOT_EMPTY: return Status::NotEmpty;
    case ERROR_DIRECTORY: return Status::NotAFolder;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return Status::NoSpace;
    case ERROR_FILENAME_EXCED_RANGE: return Status::NameTooLong;
    case ERROR_NOT_SAME_DEVICE: return Status::CrossDevice;
    case ERROR_NOT_READY:
    case ERROR_BAD_NETPATH:
    case ERROR_NETNAME_DELETED:
    case ERROR_NETWORK_UNREACHABLE:
    case ERROR_CONNECTION_UNAVAIL: return Status::NotReady;
    case ERROR_NOT_CONNECTED: return Status::NotConnected;
    case ERROR_INVALID_NAME:
    case ERROR_NO_UNICODE_TRANSLATION:
    case ERROR_INVALID_PARAMETER: return Status::InvalidArgument;
    case ERROR_NOT_SUPPORTED:
    case ERROR_NO_NETWORK: return Status::Unsupported;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return Status::OutOfMemory;
    case ERROR_OPERATION_ABORTED: return Status::Interrupted;
    default: return Status::IoError;
  }
}

// Reads the calling thread's last error, which a later system call may overwrite: call it straight
// after the failure and before clean-up such as CloseHandle. It belongs after failed calls only,
// since a last error of ERROR_SUCCESS comes out as Ok.
Status LastError() { return FromError(GetLastError()); }

// Takes errno values of the run-time, whose numbers differ from the system's: 13 is EACCES here
// but ERROR_INVALID_DATA to FromError. StreamOn uses it for _open_osfhandle and _fdopen, which
// report through errno.
Status FromCrtErrno(int error) {
  switch (error) {
    case 0: return Status::Ok;
    case ENOENT: return Status::NotFound;
    case EACCES: return Status::AccessDenied;
    case EEXIST: return Status::AlreadyExists;
    case ENOTEMPTY: return Status::NotEmpty;
    case ENOTDIR: return Status::NotAFolder;
    case EISDIR: return Status::IsAFolder;
    case ENOSPC: return Status::NoSpace;
    case ENAMETOOLONG: return Status::NameTooLong;
    case EXDEV: return Status::CrossDevice;
    case ENOMEM: return Status::OutOfMemory;
    case EINTR: return Status::Interrupted;
    case EINVAL: return Status::InvalidArgument;
    default: return Status::IoError;
  }
}

}  // namespace densitor::platform::win32
