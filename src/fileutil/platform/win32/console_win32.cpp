// Win32 backend of the platform layer: start-up and the key press.
// Only Win32 code belongs here.

#include "fileutil/platform/platform.h"

#include "fileutil/platform/win32/win32_internal.h"

#include <conio.h>

#include <cstdio>

namespace densitor {
namespace platform {

bool StartUp() {
  // Probes of empty removable drives report failure instead of asking the user in a dialog, so an
  // unattended run never waits.
  SetErrorMode(SetErrorMode(0) | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // What the application framework needs to start: the module of the program and its command line.
  return GetModuleHandleA(nullptr) != nullptr && GetCommandLineA() != nullptr;
}

int WaitForKey() {
  std::fflush(stdout);
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return -1;
  DWORD mode = 0;
  if (GetConsoleMode(input, &mode)) {
    int key = _getch();  // one key from the console, without echo
    return key == EOF ? -1 : key;
  }
  // Not a console: take a byte only if one is there now, so a pipe whose writer stays silent
  // never holds an unattended run. A file's bytes are there; the null device has none. A pipe
  // that cannot be peeked (Wine's pipes from the host answer PeekNamedPipe with error 50) counts
  // as empty.
  switch (GetFileType(input)) {
    case FILE_TYPE_PIPE: {
      DWORD available = 0;
      if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) || available == 0) {
        return -1;
      }
      break;
    }
    case FILE_TYPE_DISK:
      break;
    default:
      return -1;
  }
  unsigned char c = 0;
  DWORD got = 0;
  return ReadFile(input, &c, 1, &got, nullptr) && got == 1 ? c : -1;
}

}  // namespace platform
}  // namespace densitor
