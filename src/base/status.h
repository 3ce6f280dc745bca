// The one vocabulary in which the platform layer reports what went wrong. Each backend maps its
// system's error numbers onto it once (errno on POSIX, GetLastError on Win32); nothing above the
// platform layer sees a system error number.
#pragma once

#include <cstdint>

namespace densitor {

enum class Status : uint8_t {
  Ok = 0,
  NotFound,          // no such file, folder, drive or network name
  AccessDenied,      // no permission, a read-only file or folder, an immutable file
  InUse,             // another process holds the file (sharing violation, lock, lease)
  AlreadyExists,     // the name is taken
  NotEmpty,          // a folder still holds items
  NotAFolder,        // a path component or the item itself is no folder
  IsAFolder,         // a file operation met a folder
  NoSpace,           // the disk or the quota is full
  NameTooLong,       // the path or one of its names is longer than the system takes
  CrossDevice,       // the operation cannot cross from one file system to another
  NotReady,          // the drive or network connection is not available
  NotConnected,      // a drive letter has no network connection
  InvalidArgument,   // the call itself was malformed (a bad name, an empty path)
  Unsupported,       // the platform cannot do this at all
  OutOfMemory,
  Interrupted,       // stopped by a signal or a user's break
  IoError,           // anything else the system reported
  IdentityChanged,   // the name now refers to another file than the one checked before
};

// A short English name of the status for test messages and diagnostics ("not found", ...).
constexpr const char* StatusName(Status status) {
  switch (status) {
    case Status::Ok: return "ok";
    case Status::NotFound: return "not found";
    case Status::AccessDenied: return "access denied";
    case Status::InUse: return "in use";
    case Status::AlreadyExists: return "already exists";
    case Status::NotEmpty: return "not empty";
    case Status::NotAFolder: return "not a folder";
    case Status::IsAFolder: return "is a folder";
    case Status::NoSpace: return "no space";
    case Status::NameTooLong: return "name too long";
    case Status::CrossDevice: return "cross device";
    case Status::NotReady: return "not ready";
    case Status::NotConnected: return "not connected";
    case Status::InvalidArgument: return "invalid argument";
    case Status::Unsupported: return "unsupported";
    case Status::OutOfMemory: return "out of memory";
    case Status::Interrupted: return "interrupted";
    case Status::IoError: return "i/o error";
    case Status::IdentityChanged: return "identity changed";
  }
  return "unknown";
}

}  // namespace densitor
