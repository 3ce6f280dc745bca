/*
 * Drive helpers that put ReconnectDrive in front of what needs a drive: a walk over the letters, a
 * free space query and a file open. They keep no state.
 */
#include "fileutil/drives.h"

#include "fileutil/paths.h"
#include "fileutil/reconnect_retry.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace densitor {

int ReconnectAllDrives(bool verbose) {
  for (char letter = 'D'; letter <= 'Z'; ++letter) {
    const uint32_t type = platform::DriveTypeOfLetter(letter);
    // Below kDriveRemovable the letter has no usable drive, so only then is a reconnect tried,
    // even when nothing is printed.
    if (type < platform::kDriveRemovable) {
      const ReconnectResult result = ReconnectDrive(letter);
      if (!verbose) continue;
      if (result == Reconnected) {
        std::printf("... Netzlaufwerk %c geoeffnet\n", letter);
      } else if (result == AlreadyConnected) {
        std::printf("... Netzlaufwerk %c ist bereits geoeffnet\n", letter);
      }
    } else if (type == platform::kDriveRemote && verbose) {
      std::printf("... Netzlaufwerk %c ist bereits geoeffnet\n", letter);
    }
  }
  return 0;
}

// The reconnect's result is ignored because the query after it decides. Letter 0,
// GetCurrentDriveLetter's answer for no drive, gives -1.0 without a reconnect.
double GetFreeDiskSpace(char letter) {
  if (letter == 0) return -1.0;
  ReconnectDrive(letter);
  uint64_t freeToCaller = 0;
  if (platform::FreeBytesOfLetter(letter, freeToCaller) != Status::Ok) return -1.0;
  return static_cast<double>(freeToCaller);
}

std::FILE* OpenFileReconnecting(const std::string& path, const char* mode) {
  std::FILE* file = nullptr;
  RetryAfterReconnect(path, [&] { return platform::OpenFile(path, mode, file) == Status::Ok; });
  return file;
}

char GetCurrentDriveLetter() {
  std::string directory;
  GetWorkingDirectory(directory);
  return GetDriveLetter(directory);
}

}  // namespace densitor
