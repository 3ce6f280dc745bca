// Win32 backend of the platform layer: the directory search.
// Only Win32 code belongs here.

#include "platform/platform.h"

#include "platform/name_pattern.h"
#include "platform/win32/win32_internal.h"

#include <io.h>


namespace densitor {
namespace platform {

using namespace win32;

namespace {

// Lower-cases a name the way the system compares names (its own case mapping of UTF-16).
std::wstring LowerName(std::wstring text) {
  if (!text.empty()) CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

// Fills a record from the run-time's find data. The name is kept whole: up to 255 UTF-16 units,
// which take up to 765 bytes as UTF-8.
void FillRecord(const _wfinddata64_t& data, FindRecord& record) {
  // The system's attribute bits as they are; a link or junction carries the reparse bit 0x400.
  record.attributes = data.attrib;
  record.creationTime = FindRecordSeconds(data.time_create);
  record.lastAccessTime = FindRecordSeconds(data.time_access);
  record.lastWriteTime = FindRecordSeconds(data.time_write);
  uint64_t size = data.size < 0 ? 0 : static_cast<uint64_t>(data.size);
  record.fullSize = size;
  record.size = static_cast<uint32_t>(size);
  record.name = ToUtf8(data.name);
  record.identified = false;
  record.volume = 0;
  record.fileIndex = 0;
}

}  // namespace

struct DirectorySearch::Impl {
  intptr_t handle = -1;
  // The last component, lower-cased; empty: no wildcards, no filter. The system's search also
  // matches a name through its generated short (8.3) name, so "*.jpg" finds "a.jpgx" and "*.jp?"
  // finds "b.jpeg": every item it delivers for a wildcard pattern is checked once more against
  // its long name, without regard to case.
  std::wstring lowerPattern;

  // The next item the system delivers, false at the end.
  bool Deliver(bool first, const std::wstring& pattern, FindRecord& record);
  bool Matches(const wchar_t* name) const {
    return lowerPattern.empty() || MatchesNamePattern(lowerPattern, LowerName(name));
  }
};

bool DirectorySearch::Impl::Deliver(bool first, const std::wstring& pattern, FindRecord& record) {
  for (;;) {
    struct _wfinddata64_t data {};
    if (first) {
      handle = _wfindfirst64(pattern.c_str(), &data);
      if (handle == -1) return false;
    } else if (_wfindnext64(handle, &data) != 0) {
      return false;
    }
    first = false;
    if (Matches(data.name)) {
      FillRecord(data, record);
      return true;
    }
  }
}

void DirectorySearch::Close() {
  if (impl_ != nullptr) {
    if (impl_->handle != -1) _findclose(impl_->handle);
    delete impl_;
    impl_ = nullptr;
  }
}

bool DirectorySearch::First(const std::string& pattern, FindRecord& record) {
  Close();
  std::string last = LastComponent(pattern);
  readStatus_ = Status::InvalidArgument;
  if (last.empty()) return false;
  std::wstring widePattern;
  if (!SystemPath(pattern, widePattern)) {
    readStatus_ = LastError();
    return false;
  }
  impl_ = new Impl;
  // A name without wildcards is the system's to resolve (short names, trailing dots).
  if (HasWildcards(last)) {
    std::wstring wideLast;
    ToWide(last, wideLast);  // a part of a text that converted whole
    impl_->lowerPattern = LowerName(wideLast);
  }
  SetLastError(ERROR_SUCCESS);
  const bool found = impl_->Deliver(true, widePattern, record);
  // The search started when it has a handle: the folder was read, whatever matched. A search
  // that could not start with "no such file" read the folder and found nothing in it.
  if (impl_->handle != -1) {
    readStatus_ = Status::Ok;
  } else {
    const DWORD error = GetLastError();
    readStatus_ = (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES)
                      ? Status::Ok
                      : (error == ERROR_SUCCESS ? Status::NameTooLong : FromError(error));
  }
  if (found) return true;
  if (readStatus_ == Status::Ok && impl_->lowerPattern.empty()) readStatus_ = Status::NotFound;
  Close();
  return false;
}

bool DirectorySearch::Next(FindRecord& record) {
  if (impl_ == nullptr || impl_->handle == -1) return false;
  return impl_->Deliver(false, std::wstring(), record);
}

}  // namespace platform
}  // namespace densitor
