// POSIX backend of file_settings.h. Only POSIX code belongs here.

#include "platform/file_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/posix/posix_internal.h"

namespace densitor::platform {

using posix::LastError;

namespace {

// Where extended attributes and settings are read and given: a file named by its path, or one
// open in this process (its descriptor), which spares the system a look-up of the name.
struct Holder {
  const char* path = nullptr;
  int fd = -1;
};

Status GiveOwner(const Holder& to, uid_t owner, gid_t group) {
  const int rc = to.fd >= 0 ? ::fchown(to.fd, owner, group) : ::chown(to.path, owner, group);
  return rc == 0 ? Status::Ok : LastError();
}

Status GiveMode(const Holder& to, mode_t mode) {
  const int rc = to.fd >= 0 ? ::fchmod(to.fd, mode) : ::chmod(to.path, mode);
  return rc == 0 ? Status::Ok : LastError();
}

}  // namespace

#if defined(__linux__)

namespace {

ssize_t ListNames(const Holder& holder, char* list, std::size_t size) {
  return holder.fd >= 0 ? ::flistxattr(holder.fd, list, size)
                        : ::listxattr(holder.path, list, size);
}

// The names of a file's extended attributes (a list of zero-terminated names). The list may grow
// between the two calls; it is then asked for again.
Status AttributeNames(const Holder& holder, std::vector<std::string>& names) {
  names.clear();
  std::vector<char> list;
  for (;;) {
    const ssize_t needed = ListNames(holder, nullptr, 0);
    if (needed < 0) return errno == ENOTSUP ? Status::Unsupported : LastError();
    list.resize(static_cast<std::size_t>(needed));
    if (needed == 0) return Status::Ok;
    const ssize_t got = ListNames(holder, list.data(), list.size());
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

ssize_t GetValue(const Holder& holder, const std::string& name, char* value, std::size_t size) {
  return holder.fd >= 0 ? ::fgetxattr(holder.fd, name.c_str(), value, size)
                        : ::getxattr(holder.path, name.c_str(), value, size);
}

Status AttributeValue(const Holder& holder, const std::string& name, std::string& value) {
  for (;;) {
    const ssize_t needed = GetValue(holder, name, nullptr, 0);
    if (needed < 0) return LastError();
    value.resize(static_cast<std::size_t>(needed));
    if (needed == 0) return Status::Ok;
    const ssize_t got = GetValue(holder, name, value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return Status::Ok;
    }
    if (errno != ERANGE) return LastError();
  }
}

Status ReadAttributes(const Holder& holder, std::vector<ExtendedAttribute>& attributes) {
  std::vector<std::string> names;
  const Status listed = AttributeNames(holder, names);
  if (listed != Status::Ok) return listed;
  std::vector<ExtendedAttribute> read;
  for (const std::string& name : names) {
    ExtendedAttribute attribute{name, {}};
    const Status status = AttributeValue(holder, name, attribute.value);
    if (status == Status::Ok) {
      read.push_back(std::move(attribute));
    } else if (status != Status::Unsupported && errno != ENODATA) {
      return status;  // an attribute gone between the list and the read is no longer there
    }
  }
  attributes = std::move(read);
  return Status::Ok;
}

Status WriteAttribute(const Holder& holder, const ExtendedAttribute& attribute) {
  const int rc = holder.fd >= 0 ? ::fsetxattr(holder.fd, attribute.name.c_str(),
                                              attribute.value.data(), attribute.value.size(), 0)
                                : ::setxattr(holder.path, attribute.name.c_str(),
                                             attribute.value.data(), attribute.value.size(), 0);
  if (rc == 0) return Status::Ok;
  return errno == ENOTSUP ? Status::Unsupported : LastError();
}

int RemoveAttribute(const Holder& holder, const std::string& name) {
  return holder.fd >= 0 ? ::fremovexattr(holder.fd, name.c_str())
                        : ::removexattr(holder.path, name.c_str());
}

}  // namespace

Status ReadExtendedAttributes(const std::string& path, std::vector<ExtendedAttribute>& attributes) {
  return ReadAttributes(Holder{path.c_str()}, attributes);
}

Status WriteExtendedAttribute(const std::string& path, const ExtendedAttribute& attribute) {
  return WriteAttribute(Holder{path.c_str()}, attribute);
}

namespace {

// Makes the copy's extended attributes those of the original: names the original lacks go, the
// others get the original's values (those already equal are left, so that an attribute the
// system gave the new file, such as a security label, needs no privilege when it matches).
// `changed` tells whether any was removed or written.
Status CarryOverAttributes(const std::string& original, const Holder& copy, bool& changed) {
  changed = false;
  std::vector<ExtendedAttribute> wanted;
  std::vector<ExtendedAttribute> present;
  Status status = ReadExtendedAttributes(original, wanted);
  if (status == Status::Unsupported) wanted.clear();
  else if (status != Status::Ok) return status;
  status = ReadAttributes(copy, present);
  if (status == Status::Unsupported) {
    // The copy's file system keeps none: that is only a loss when the original has some.
    return wanted.empty() ? Status::Ok : Status::Unsupported;
  }
  if (status != Status::Ok) return status;
  for (const ExtendedAttribute& attribute : present) {
    const bool kept = std::any_of(wanted.begin(), wanted.end(), [&](const ExtendedAttribute& w) {
      return w.name == attribute.name;
    });
    if (kept) continue;
    changed = true;
    if (RemoveAttribute(copy, attribute.name) != 0 && errno != ENODATA) return LastError();
  }
  for (const ExtendedAttribute& attribute : wanted) {
    if (std::find(present.begin(), present.end(), attribute) != present.end()) continue;
    changed = true;
    status = WriteAttribute(copy, attribute);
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
Status CarryOverAttributes(const std::string&, const Holder&, bool& changed) {
  changed = false;
  return Status::Ok;
}
}  // namespace

#endif

namespace {

// Gives `copy` (whose status is `to`) the owner, group and mode `from` names and the extended
// attributes of `original`.
Status CarryOver(const std::string& original, const struct stat& from, const Holder& copy,
                 const struct stat& to) {
  // Owner and group first: giving them may clear set-id bits, which the mode at the end puts back.
  const bool owned = from.st_uid != to.st_uid || from.st_gid != to.st_gid;
  if (owned) {
    const Status status = GiveOwner(copy, from.st_uid, from.st_gid);
    if (status != Status::Ok) return status;
  }
  // The ACL before the mode: setting an ACL sets the group bits from its mask, and the mode then
  // gives the original's bits (and with them the same mask) back.
  bool changed = false;
  const Status attributes = CarryOverAttributes(original, copy, changed);
  if (attributes != Status::Ok) return attributes;
  const mode_t mode = from.st_mode & 07777;
  if (!owned && !changed && (to.st_mode & 07777) == mode) return Status::Ok;
  return GiveMode(copy, mode);
}

}  // namespace

Status CarryOverSettings(const std::string& original, const std::string& copy) {
  struct stat from {};
  struct stat to {};
  if (::stat(original.c_str(), &from) != 0 || ::stat(copy.c_str(), &to) != 0) return LastError();
  return CarryOver(original, from, Holder{copy.c_str()}, to);
}

Status CarryOverSettingsTo(const std::string& original, const FileSettings& seen, std::FILE* copy) {
  const int fd = ::fileno(copy);
  struct stat to {};
  if (fd < 0 || ::fstat(fd, &to) != 0) return LastError();
  struct stat from {};
  from.st_uid = static_cast<uid_t>(seen.owner);
  from.st_gid = static_cast<gid_t>(seen.group);
  from.st_mode = static_cast<mode_t>(seen.mode);
  return CarryOver(original, from, Holder{nullptr, fd}, to);
}

Status CopyAccessSettings(const std::string& from, const std::string& to) {
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) return LastError();
  // Owner and group first: changing them may clear set-id bits, which chmod then puts back. Only
  // a privileged process may give a file away; others keep their own ownership.
  if (::chown(to.c_str(), st.st_uid, st.st_gid) != 0 && errno != EPERM) return LastError();
  return ::chmod(to.c_str(), st.st_mode & 07777) == 0 ? Status::Ok : LastError();
}

Status ApplyNewFileSettings(const std::string& path) {
  // The umask can only be read by setting it; the library runs on one thread.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return ::chmod(path.c_str(), 0666 & ~mask) == 0 ? Status::Ok : LastError();
}

}  // namespace densitor::platform
