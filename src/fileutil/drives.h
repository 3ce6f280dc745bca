// Drive and network utilities beside ReconnectDrive: reconnecting every remembered network drive
// at once, the free space of a drive, opening a file with one retry after reconnecting its drive,
// and the letter of the current drive. Only ReconnectAllDrives prints.
#pragma once

#include <cstdio>
#include <string>

namespace densitor {

// Walks the letters D to Z (never A, B or C). A letter with no usable drive now is reconnected
// when it has a remembered connection; with `verbose` each reconnected drive prints
// "... Netzlaufwerk %c geoeffnet\n" and each connected network drive
// "... Netzlaufwerk %c ist bereits geoeffnet\n". Failures print nothing. Returns 0.
// POSIX has no lettered drives: every letter counts as "no usable drive", and the connection
// service answers (the platform's own says "not connected" without any network call).
int ReconnectAllDrives(bool verbose);

// Bytes free to the calling user on the drive of `letter`, after reconnecting it; -1.0 when the
// query fails (no such drive; on POSIX, which has no lettered drives, always).
double GetFreeDiskSpace(char letter);

// Opens the file as a stream with the C stdio mode; when that fails and the path names a drive
// letter, reconnects the drive and opens once more. nullptr when both fail. Modes that open an
// existing file take regular files only.
std::FILE* OpenFileReconnecting(const std::string& path, const char* mode);

// The upper-cased drive letter of the working directory ('C' for c:\temp). 0 when the working
// directory names no drive letter or cannot be had: always on POSIX, which has no drive letters,
// and on Win32 for a working directory on a network path (\\server\share). A caller that builds
// "%c:" from the result must look for 0 first.
char GetCurrentDriveLetter();

}  // namespace densitor
