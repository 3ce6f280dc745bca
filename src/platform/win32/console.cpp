// Win32 backend of console.h. Only Win32 code belongs here.

#include "platform/console.h"

#include "platform/utf16.h"
#include "platform/win32/win32_internal.h"

#include <conio.h>
#include <io.h>

#include <cstdio>

namespace densitor {
namespace platform {

bool StartUp() {
  // Probes of empty removable drives report failure instead of asking the user in a dialog, so an
  // unattended run never waits.
  SetErrorMode(SetErrorMode(0) | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // What the application framework needs to start: the module of the program and its command line.
  return GetModuleHandleW(nullptr) != nullptr && GetCommandLineW() != nullptr;
}

namespace {
// Units handed to the console in one write.
constexpr std::size_t kConsolePieceUnits = 8192;
}  // namespace

void WriteOutput(std::string_view text) {
  // The handle behind the run-time's standard output, as it stands now (it may have been
  // redirected inside the process).
  const int descriptor = _fileno(stdout);
  const intptr_t osHandle = descriptor >= 0 ? _get_osfhandle(descriptor) : -1;
  HANDLE handle = reinterpret_cast<HANDLE>(osHandle);
  DWORD mode = 0;
  if (osHandle == -1 || !GetConsoleMode(handle, &mode)) {
    const std::string strict = ToStrictUtf8(text);
    std::fwrite(strict.data(), 1, strict.size(), stdout);
    return;
  }
  std::fflush(stdout);  // what printf left in the stream goes first
  for (const std::wstring& piece : ConsolePieces<wchar_t>(text, kConsolePieceUnits)) {
    const wchar_t* next = piece.data();
    std::size_t left = piece.size();
    while (left > 0) {
      DWORD written = 0;
      if (!WriteConsoleW(handle, next, static_cast<DWORD>(left), &written, nullptr) ||
          written == 0) {
        return;
      }
      next += written;
      left -= written;
    }
  }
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

bool IsInteractive() {
  // The handles behind the run-time's streams, as WriteOutput and WaitForKey use them.
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  const int descriptor = _fileno(stdout);
  const intptr_t output = descriptor >= 0 ? _get_osfhandle(descriptor) : -1;
  DWORD mode = 0;
  return input != nullptr && input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode) &&
         output != -1 && GetConsoleMode(reinterpret_cast<HANDLE>(output), &mode);
}

}  // namespace platform
}  // namespace densitor
