// POSIX backend of the platform layer: what a file carries besides its content (owner, group,
// mode, extended attributes and with them the ACL), the right to set its stamps, and whether
// another process is writing it. Only POSIX code belongs here.

#include "fileutil/platform/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "fileutil/platform/posix/posix_internal.h"

namespace densitor::platform {

using posix::LastError;

#if defined(__linux__)

namespace {

// The names of a file's extended attributes (a list of zero-terminated names). The list may grow
// between the two calls; it is then asked for again.
Status AttributeNames(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  std::vector<char> list;
  for (;;) {
    const ssize_t needed = ::listxattr(path.c_str(), nullptr, 0);
    if (needed < 0) return errno == ENOTSUP ? Status::Unsupported : LastError();
    list.resize(static_cast<std::size_t>(needed));
    if (needed == 0) return Status::Ok;
    const ssize_t got = ::listxattr(path.c_str(), list.data(), list.size());
    if (got >= 0) {
      list.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) return LastError();
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] != '\0') continue;
    if (i > start) names.emplace_back(list.data() + start, i - start);
    start = i + 1;
  }
  return Status::Ok;
}

Status AttributeValue(const std::string& path, const std::string& name, std::string& value) {
  for (;;) {
    const ssize_t needed = ::getxattr(path.c_str(), name.c_str(), nullptr, 0);
    if (needed < 0) return LastError();
    value.resize(static_cast<std::size_t>(needed));
    if (needed == 0) return Status::Ok;
    const ssize_t got = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return Status::Ok;
    }
    if (errno != ERANGE) return LastError();
  }
}

}  // namespace

Status ReadExtendedAttributes(const std::string& path, std::vector<ExtendedAttribute>& attributes) {
  std::vector<std::string> names;
  const Status listed = AttributeNames(path, names);
  if (listed != Status::Ok) return listed;
  std::vector<ExtendedAttribute> read;
  for (const std::string& name : names) {
    ExtendedAttribute attribute{name, {}};
    const Status status = AttributeValue(path, name, attribute.value);
    if (status == Status::Ok) {
      read.push_back(std::move(attribute));
    } else if (status != Status::Unsupported && errno != ENODATA) {
      return status;  // an attribute gone between the list and the read is no longer there
    }
  }
  attributes = std::move(read);
  return Status::Ok;
}

Status WriteExtendedAttribute(const std::string& path, const ExtendedAttribute& attribute) {
  if (::setxattr(path.c_str(), attribute.name.c_str(), attribute.value.data(),
                 attribute.value.size(), 0) == 0) {
    return Status::Ok;
  }
  return errno == ENOTSUP ? Status::Unsupported : LastError();
}

namespace {

// Makes the copy's extended attributes those of the original: names the original lacks go, the
// others get the original's values (those already equal are left, so that an attribute the
// system gave the new file, such as a security label, needs no privilege when it matches).
Status CarryOverAttributes(const std::string& original, const std::string& copy) {
  std::vector<ExtendedAttribute> wanted;
  std::vector<ExtendedAttribute> present;
  Status status = ReadExtendedAttributes(original, wanted);
  if (status == Status::Unsupported) wanted.clear();
  else if (status != Status::Ok) return status;
  status = ReadExtendedAttributes(copy, present);
  if (status == Status::Unsupported) {
    // The copy's file system keeps none: that is only a loss when the original has some.
    return wanted.empty() ? Status::Ok : Status::Unsupported;
  }
  if (status != Status::Ok) return status;
  for (const ExtendedAttribute& attribute : present) {
    const bool kept = std::any_of(wanted.begin(), wanted.end(), [&](const ExtendedAttribute& w) {
      return w.name == attribute.name;
    });
    if (!kept && ::removexattr(copy.c_str(), attribute.name.c_str()) != 0 && errno != ENODATA) {
      return LastError();
    }
  }
  for (const ExtendedAttribute& attribute : wanted) {
    if (std::find(present.begin(), present.end(), attribute) != present.end()) continue;
    status = WriteExtendedAttribute(copy, attribute);
    if (status != Status::Ok) return status;
  }
  return Status::Ok;
}

}  // namespace

#else  // no extended attributes here

Status ReadExtendedAttributes(const std::string&, std::vector<ExtendedAttribute>&) {
  return Status::Unsupported;
}

Status WriteExtendedAttribute(const std::string&, const ExtendedAttribute&) {
  return Status::Unsupported;
}

namespace {
Status CarryOverAttributes(const std::string&, const std::string&) { return Status::Ok; }
}  // namespace

#endif

Status MaySetFileTimes(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return LastError();
  const uid_t self = ::geteuid();
  return self == 0 || st.st_uid == self ? Status::Ok : Status::AccessDenied;
}

Status CarryOverSettings(const std::string& original, const std::string& copy) {
  struct stat from {};
  struct stat to {};
  if (::stat(original.c_str(), &from) != 0 || ::stat(copy.c_str(), &to) != 0) return LastError();
  // Owner and group first: giving them may clear set-id bits, which the mode at the end puts back.
  if ((from.st_uid != to.st_uid || from.st_gid != to.st_gid) &&
      ::chown(copy.c_str(), from.st_uid, from.st_gid) != 0) {
    return LastError();
  }
  // The ACL before the mode: setting an ACL sets the group bits from its mask, and the mode then
  // gives the original's bits (and with them the same mask) back.
  const Status attributes = CarryOverAttributes(original, copy);
  if (attributes != Status::Ok) return attributes;
  return ::chmod(copy.c_str(), from.st_mode & 07777) == 0 ? Status::Ok : LastError();
}

Status ProbeOtherWriters(const std::string& path) {
#if defined(F_SETLEASE) && defined(F_SETSIG)
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return LastError();
  // Should another process open the file for writing while the lease stands, the system tells
  // the holder with a signal, by default SIGIO, which would end this process; a signal that is
  // ignored unless handled takes its place. The lease is given back at once in any case.
  Status status = Status::Unsupported;
  if (::fcntl(fd, F_SETSIG, SIGURG) == 0) {
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
      ::fcntl(fd, F_SETLEASE, F_UNLCK);
      status = Status::Ok;
    } else if (errno == EAGAIN || errno == EBUSY) {
      status = Status::InUse;  // someone holds it open for writing
    }
    // EACCES (another owner's file), EINVAL (no leases on this file system): cannot tell.
  }
  ::close(fd);
  return status;
#else
  (void)path;
  return Status::Unsupported;
#endif
}

}  // namespace densitor::platform
