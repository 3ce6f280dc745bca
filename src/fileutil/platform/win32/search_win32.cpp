// Win32 backend of the platform layer: the directory search.
// Only Win32 code belongs here.

#include "fileutil/platform/platform.h"

#include "fileutil/platform/name_pattern.h"
#include "fileutil/platform/win32/win32_internal.h"

#include <io.h>

#include <cstring>

namespace densitor {
namespace platform {

using namespace win32;

namespace {

// Lower-cases a text the way the system compares names (the ANSI code page's case mapping).
std::string LowerName(std::string text) {
  if (!text.empty()) CharLowerBuffA(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

// The system's search also matches a name through its generated short (8.3) name, so "*.jpg"
// finds "a.jpgx" and "*.jp?" finds "b.jpeg". Every item it delivers for a wildcard pattern is
// therefore checked once more against its long name, without regard to case.
bool LongNameMatches(const std::string& lowerPattern, const char* name) {
  return MatchesNamePattern(lowerPattern, LowerName(name));
}

// Fills a record from the run-time's find data (narrow or wide); false when the name does not fit.
template <typename FindData>
bool FillRecord(const FindData& data, const std::string& name, FindRecord& record) {
  if (name.empty() || name.size() >= sizeof record.name) return false;
  record = FindRecord{};
  // The system's attribute bits as they are; a link or junction carries the reparse bit 0x400.
  record.attributes = data.attrib;
  record.creationTime = FindRecordSeconds(data.time_create);
  record.lastAccessTime = FindRecordSeconds(data.time_access);
  record.lastWriteTime = FindRecordSeconds(data.time_write);
  uint64_t size = data.size < 0 ? 0 : static_cast<uint64_t>(data.size);
  record.fullSize = size;
  record.size = static_cast<uint32_t>(size);
  std::memcpy(record.name, name.c_str(), name.size() + 1);
  return true;
}

}  // namespace

struct DirectorySearch::Impl {
  intptr_t handle = -1;
  bool wide = false;         // a long pattern: the wide search
  std::string lowerPattern;  // the last component, lower-cased; empty: no wildcards, no filter

  // The next item the system delivers, false at the end.
  bool Deliver(bool first, const std::string& pattern, FindRecord& record);
  bool Matches(const std::string& name) const {
    return lowerPattern.empty() || LongNameMatches(lowerPattern, name.c_str());
  }
};

bool DirectorySearch::Impl::Deliver(bool first, const std::string& pattern, FindRecord& record) {
  for (;;) {
    if (wide) {
      struct _wfinddata64_t data {};
      if (first) {
        std::wstring widePattern;
        if (!LongForm(pattern, widePattern)) return false;
        handle = _wfindfirst64(widePattern.c_str(), &data);
        if (handle == -1) return false;
      } else if (_wfindnext64(handle, &data) != 0) {
        return false;
      }
      first = false;
      std::string name = ToAnsi(data.name);
      if (Matches(name) && FillRecord(data, name, record)) return true;
    } else {
      struct __finddata64_t data {};
      if (first) {
        handle = _findfirst64(pattern.c_str(), &data);
        if (handle == -1) return false;
      } else if (_findnext64(handle, &data) != 0) {
        return false;
      }
      first = false;
      std::string name = data.name;
      if (Matches(name) && FillRecord(data, name, record)) return true;
    }
  }
}

void DirectorySearch::Close() {
  if (impl_ != nullptr) {
    if (impl_->handle != -1) _findclose(impl_->handle);  // narrow and wide alike
    delete impl_;
    impl_ = nullptr;
  }
}

bool DirectorySearch::First(const std::string& pattern, FindRecord& record) {
  Close();
  std::string last = LastComponent(pattern);
  if (last.empty()) return false;
  impl_ = new Impl;
  impl_->wide = IsLong(pattern);
  // A name without wildcards is the system's to resolve (short names, trailing dots).
  if (HasWildcards(last)) impl_->lowerPattern = LowerName(last);
  if (impl_->Deliver(true, pattern, record)) return true;
  Close();
  return false;
}

bool DirectorySearch::Next(FindRecord& record) {
  if (impl_ == nullptr || impl_->handle == -1) return false;
  return impl_->Deliver(false, std::string(), record);
}

}  // namespace platform
}  // namespace densitor
