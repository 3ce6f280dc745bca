// Win32 backend of file_status.h. Only Win32 code belongs here.

#include "platform/file_status.h"

#include <string>
#include <vector>

#include "platform/win32/win32_internal.h"

namespace densitor::platform {

using namespace win32;

namespace win32 {

// INVALID_FILE_ATTRIBUTES stands for both a path that cannot be converted and a failed query;
// callers tell them apart by reading LastError() at once, before another system call changes it. A
// link is not followed: the bits are those of the name itself.
DWORD AttributesOf(const std::string& path) {
  std::wstring wide;
  return SystemPath(path, wide) ? GetFileAttributesW(wide.c_str()) : INVALID_FILE_ATTRIBUTES;
}

// Volume serial and file index together identify a file, so two names of one hard-linked file give
// equal ids. The high half is widened before the shift, since shifting a 32-bit value by 32 is
// undefined; high 1 and low 2 give 0x100000002.
FileId IdOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool SetAttributesOf(const std::string& path, DWORD attributes) {
  return WithSystemPath(path,
                        [&](const wchar_t* p) { return SetFileAttributesW(p, attributes); }) != 0;
}

}  // namespace win32

// On failure `attributes` keeps the caller's value.
Status QueryAttributes(const std::string& path, uint32_t& attributes) {
  const DWORD found = AttributesOf(path);
  if (found == INVALID_FILE_ATTRIBUTES) return LastError();
  attributes = found;
  return Status::Ok;
}

const bool kWritesKeepAttributeBits = false;

Status ApplyAttributes(const std::string& path, uint32_t attributes) {
  attributes &= ~kUnsettableAttributes;
  std::wstring wide;
  if (!SystemPath(path, wide)) return LastError();
  return SetFileAttributesW(wide.c_str(), attributes) ? Status::Ok : LastError();
}

// Works in two steps: the query by name does not follow links and settles isLink, then a handle
// supplies the rest. With followLink set, a link therefore has isLink true while folder flag, size
// and id are its target's. A link whose target is gone fails at the open, with `info` already
// reset.
Status LookUpItem(const std::string& path, bool followLink, ItemInfo& info) {
  if (path.empty()) return Status::NotFound;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  BOOL found = WithSystemPath(
      path, [&](const wchar_t* p) { return GetFileAttributesExW(p, GetFileExInfoStandard, &data); });
  if (!found) return LastError();
  info = ItemInfo{};
  info.isLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // Without backup semantics CreateFile refuses to open a folder.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (!followLink) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE handle = OpenPath(path, FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                           flags);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  BY_HANDLE_FILE_INFORMATION byHandle{};
  const bool ok = GetFileInformationByHandle(handle, &byHandle) != 0;
  // The error is taken before CloseHandle, which may overwrite it.
  const Status status = ok ? Status::Ok : LastError();
  CloseHandle(handle);
  if (!ok) return status;
  info.isFolder = (byHandle.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.isRegular = !info.isFolder && (byHandle.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
  info.size = info.isFolder ? 0
                            : (static_cast<uint64_t>(byHandle.nFileSizeHigh) << 32) |
                                  byHandle.nFileSizeLow;
  info.id = IdOf(byHandle);
  return Status::Ok;
}

namespace {
// What the system records of a file, following links.
Status FileInformation(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  HANDLE file = OpenForQuery(path, FILE_READ_ATTRIBUTES);
  if (file == INVALID_HANDLE_VALUE) return LastError();
  const bool ok = GetFileInformationByHandle(file, &info) != 0;
  const Status status = ok ? Status::Ok : LastError();
  CloseHandle(file);
  return status;
}
}  // namespace

// `count` is written only on success.
Status HardLinkCount(const std::string& path, uint32_t& count) {
  BY_HANDLE_FILE_INFORMATION info{};
  const Status status = FileInformation(path, info);
  if (status != Status::Ok) return status;
  count = static_cast<uint32_t>(info.nNumberOfLinks);
  return Status::Ok;
}

Status GetFileId(const std::string& path, FileId& id) {
  BY_HANDLE_FILE_INFORMATION info{};
  const Status status = FileInformation(path, info);
  if (status != Status::Ok) return status;
  id = IdOf(info);
  return Status::Ok;
}

// Reports no failure: where a step does not work the path comes back as given, and the caller
// meets the error when it uses it. Only a link in the last component leads to resolving; a path
// through a linked folder stays as it is.
std::string ResolveForWrite(const std::string& path) {
  uint32_t attributes = 0;
  if (QueryAttributes(path, attributes) != Status::Ok || (attributes & kAttrReparsePoint) == 0) {
    return path;
  }
  // A link: the system follows it on open and names the final file.
  HANDLE file = OpenForQuery(path, FILE_READ_ATTRIBUTES);
  if (file == INVALID_HANDLE_VALUE) return path;
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  DWORD length = 0;
  for (;;) {
    // On success the length excludes the terminator; for a short buffer it is the size needed,
    // terminator included. A name of 300 units first gives 301 against a buffer of 261, which
    // grows to 302, and the next call returns 300.
    length = GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // A length above 65536 ends the loop with the buffer still too small, which the check after
    // CloseHandle turns into the unresolved path.
    if (length < buffer.size() || length == 0 || length > (1u << 16)) break;
    buffer.resize(length + 1);
  }
  CloseHandle(file);
  if (length == 0 || length >= buffer.size()) return path;
  std::string resolved = ToUtf8(std::wstring_view(buffer.data(), length));
  // The system answers in its long form: \\?\C:\... or \\?\UNC\server\share\...
  if (resolved.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + resolved.substr(8);
  // The UNC form starts with these four characters too, so it has to be tested first; cut here,
  // \\?\UNC\server\share would become UNC\server\share.
  if (resolved.rfind("\\\\?\\", 0) == 0) return resolved.substr(4);
  return resolved;
}

Status ExamineFile(const std::string& path, FileFacts& facts) {
  // One handle answers all but the attribute bits. It is opened with the right to write
  // attributes where this process has it, which is what MaySetFileTimes asks, else with the right
  // to read them alone.
  facts.maySetTimes = true;
  HANDLE file = OpenForQuery(path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
  // Whatever the first failure was, the weaker open is tried, and its error is the one reported: a
  // missing file fails both times.
  if (file == INVALID_HANDLE_VALUE) {
    facts.maySetTimes = false;
    file = OpenForQuery(path, FILE_READ_ATTRIBUTES);
    if (file == INVALID_HANDLE_VALUE) return LastError();
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = GetFileInformationByHandle(file, &info) != 0;
  const Status status = ok ? Status::Ok : LastError();
  CloseHandle(file);
  if (!ok) return status;
  facts.times.creation = FromWindows(info.ftCreationTime);
  facts.times.lastAccess = FromWindows(info.ftLastAccessTime);
  facts.times.lastWrite = FromWindows(info.ftLastWriteTime);
  // A FILETIME counts whole steps of 100 nanoseconds, so there is no finer rest to record.
  facts.times.creationNsRest = facts.times.lastAccessNsRest = facts.times.lastWriteNsRest = 0;
  facts.times.hasCreation = true;
  // The attribute bits as QueryAttributes reads them (the handle's may differ: Wine marks names
  // beginning with '.' hidden only there).
  uint32_t attributes = 0;
  const Status queried = QueryAttributes(path, attributes);
  if (queried != Status::Ok) return queried;
  facts.attributes = attributes & ~kAttrReparsePoint;
  const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  facts.size = folder ? 0 : (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  facts.id = IdOf(info);
  // A reported count of zero is raised to 1, so that callers can rely on at least one name.
  facts.links = info.nNumberOfLinks > 0 ? info.nNumberOfLinks : 1;
  return Status::Ok;
}

Status ExamineForChanges(const std::string& path, FileFacts& facts) {
  return ExamineFile(path, facts);
}

// The link is resolved first so that the facts describe the file that will be written. Callers
// should go on with `target`: a rename onto the link's own name would replace the link. `target`
// is set even when the examination fails.
Status ExamineForWrite(const std::string& path, std::string& target, FileFacts& facts) {
  target = ResolveForWrite(path);
  return ExamineFile(target, facts);
}

}  // namespace densitor::platform
