// Win32 backend of network.h. Only Win32 code belongs here.

#include "platform/network.h"

#include "platform/win32/win32_internal.h"

#include <winnetwk.h>

#include <cstring>
#include <vector>

namespace densitor {
namespace platform {

using win32::FromError;

namespace {

// Drive names and remote names travel as UTF-8 inside the program, as UTF-16 to the system.
Status SystemGetConnection(const std::string& localName, std::string& remoteName) {
  std::wstring local;
  if (!win32::ToWide(localName, local)) return Status::InvalidArgument;
  std::vector<wchar_t> buffer(300);
  for (;;) {
    DWORD size = static_cast<DWORD>(buffer.size());
    DWORD result = WNetGetConnectionW(local.c_str(), buffer.data(), &size);
    if (result == ERROR_MORE_DATA && size > buffer.size() && size < (1u << 16)) {
      buffer.resize(size);
      continue;
    }
    // The name is there on success and for a remembered connection that is unavailable.
    if (result == NO_ERROR || result == ERROR_CONNECTION_UNAVAIL) {
      buffer.back() = L'\0';
      remoteName = win32::ToUtf8(buffer.data());
      return result == NO_ERROR ? Status::Ok : Status::NotReady;
    }
    // NotReady promises a remote name: no other answer may give it.
    const Status status = FromError(result);
    return status == Status::NotReady ? Status::IoError : status;
  }
}

Status SystemAddConnection(const std::string& localName, const std::string& remoteName) {
  std::wstring local, remote;
  if (!win32::ToWide(localName, local) || !win32::ToWide(remoteName, remote)) {
    return Status::InvalidArgument;
  }
  NETRESOURCEW resource;
  std::memset(&resource, 0, sizeof resource);
  resource.dwType = RESOURCETYPE_DISK;
  resource.lpLocalName = local.data();
  resource.lpRemoteName = remote.data();
  return FromError(WNetAddConnection2W(&resource, nullptr, nullptr, CONNECT_UPDATE_PROFILE));
}

const NetworkService kSystemNetwork = {&SystemGetConnection, &SystemAddConnection};

}  // namespace

const NetworkService& SystemNetworkService() { return kSystemNetwork; }

}  // namespace platform
}  // namespace densitor
