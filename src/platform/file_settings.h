// What a file carries besides its content and its stamps (POSIX: owner, group, mode, extended
// attributes and with them the ACL; Win32: attribute bits and security), and giving it to another
// file, so that a copy can take the original's place.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/status.h"

namespace densitor::platform {

// Extended attributes of a file, following links (POSIX: every name the system lists, the ACL
// among them as "system.posix_acl_access"). Win32 keeps these with the file when it is replaced
// and answers Unsupported; so does a POSIX file system without extended attributes.
struct ExtendedAttribute {
  std::string name;
  std::string value;  // the bytes as stored
  bool operator==(const ExtendedAttribute&) const = default;
};
Status ReadExtendedAttributes(const std::string& path, std::vector<ExtendedAttribute>& attributes);
Status WriteExtendedAttribute(const std::string& path, const ExtendedAttribute& attribute);

// Gives `copy`, a file this process created, what `original` carries besides its content and its
// stamps, so that the copy can take the original's place: POSIX its owner and group, its
// extended attributes (with them its ACL; those the copy got and the original lacks are taken
// away), then its exact mode. AccessDenied when one of them cannot be given (another owner, a
// group this process is not in, an attribute only a privileged process may set). The original
// is only read. Win32: Ok without a change, since ReplaceFile carries attributes and security.
Status CarryOverSettings(const std::string& original, const std::string& copy);

// What ExamineFile (file_status.h) saw of the settings CarryOverSettings carries: POSIX the
// owner, the group, the mode and the moment of the file's last status change, which every change
// of them, of its extended attributes and of its ACL moves. Win32 keeps all of it with
// ReplaceFile: zeros.
struct FileSettings {
  uint32_t mode = 0;
  uint32_t owner = 0;
  uint32_t group = 0;
  int64_t changeSeconds = 0;
  uint32_t changeNanoseconds = 0;
  // The change time tells every later change apart: it lay more than a few clock ticks back when
  // it was read (file systems may stamp changes with a clock that moves in ticks, so two changes
  // within one tick can carry the same time).
  bool settled = true;
};
// Whether the settings seen in `now` are certainly those seen in `before`.
inline bool SameSettings(const FileSettings& before, const FileSettings& now) {
  return before.settled && before.mode == now.mode && before.owner == now.owner &&
         before.group == now.group && before.changeSeconds == now.changeSeconds &&
         before.changeNanoseconds == now.changeNanoseconds;
}
// CarryOverSettings onto the open stream `copy` (a new file of this process), from what a look
// saw of `original` (`seen`: its owner, group and mode; its extended attributes are read anew):
// POSIX works on the copy's descriptor, and gives the mode only where it differs or an extended
// attribute changed. Win32: Ok without a change.
Status CarryOverSettingsTo(const std::string& original, const FileSettings& seen, std::FILE* copy);

// Gives `to` the access settings of `from`: POSIX the exact permission bits (and owner and group
// where permitted), Win32 the settable attribute bits. Links are followed on both names.
Status CopyAccessSettings(const std::string& from, const std::string& to);

// Gives a file this process just created the access settings a newly written file gets here
// (POSIX: 0666 less the process's umask; Win32: normal attributes).
Status ApplyNewFileSettings(const std::string& path);

}  // namespace densitor::platform
