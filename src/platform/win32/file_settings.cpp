// Win32 backend of file_settings.h. Only Win32 code belongs here.
//
// What a file carries besides its content (attributes, security, named streams) goes over with
// ReplaceFile.

#include "platform/file_settings.h"

#include "platform/win32/win32_internal.h"

namespace densitor::platform {

using namespace win32;

Status ReadExtendedAttributes(const std::string&, std::vector<ExtendedAttribute>&) {
  return Status::Unsupported;
}

Status WriteExtendedAttribute(const std::string&, const ExtendedAttribute&) {
  return Status::Unsupported;
}

Status CarryOverSettings(const std::string&, const std::string&) { return Status::Ok; }

Status CarryOverSettingsTo(const std::string&, const FileSettings&, std::FILE*) {
  return Status::Ok;
}

Status CopyAccessSettings(const std::string& from, const std::string& to) {
  const DWORD attributes = AttributesOf(from);
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
  return SetAttributesOf(to, attributes & ~kUnsettableAttributes) ? Status::Ok : LastError();
}

Status ApplyNewFileSettings(const std::string& path) {
  return SetAttributesOf(path, FILE_ATTRIBUTE_NORMAL) ? Status::Ok : LastError();
}

}  // namespace densitor::platform
