// Win32 backend of the platform layer: the right to set a file's stamps and whether another
// process is writing it. What a file carries besides its content (attributes, security, named
// streams) goes over with ReplaceFile. Only Win32 code belongs here.

#include "platform/platform.h"

#include "platform/win32/win32_internal.h"

namespace densitor::platform {

using win32::LastError;

Status ReadExtendedAttributes(const std::string&, std::vector<ExtendedAttribute>&) {
  return Status::Unsupported;
}

Status WriteExtendedAttribute(const std::string&, const ExtendedAttribute&) {
  return Status::Unsupported;
}

Status MaySetFileTimes(const std::string& path) {
  HANDLE handle = win32::OpenForQuery(path, FILE_WRITE_ATTRIBUTES);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  CloseHandle(handle);
  return Status::Ok;
}

Status CarryOverSettings(const std::string&, const std::string&) { return Status::Ok; }

Status CarryOverSettingsTo(const std::string&, const FileFacts&, std::FILE*) { return Status::Ok; }

Status ProbeOtherWriters(const std::string& path) {
  // Sharing read and delete but not writing: the open fails while any handle may write.
  HANDLE handle = win32::OpenPath(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (handle == INVALID_HANDLE_VALUE) return LastError();  // a sharing violation is InUse
  CloseHandle(handle);
  return Status::Ok;
}

}  // namespace densitor::platform
