// Paths, drives and file probes: splitting path texts, the drive letter, probes of a file by its
// name (with one retry after reconnecting the path's network drive), attributes, preservation of a
// file's time stamps around a write, the working directory and reconnecting a remembered network
// drive.
//
// Path texts are 8-bit texts of any length the platform accepts; nothing is cut. Operations that
// return a text return a new std::string owned by the caller (callers only read these texts).
// Splitting accepts '\\' and '/'; texts put together here use '\\'.
#pragma once

#include <cstdint>
#include <string>

#include "platform/times.h"

namespace densitor {

// Splits at the last '\\' or '/' (directory part without it), then the last component at its last
// dot (name and extension without it). Returns 0.
int SplitPath(const std::string& path, std::string& directory, std::string& name,
              std::string& extension);
std::string GetDirectoryPart(const std::string& path);
std::string GetNameWithoutExtension(const std::string& path);
std::string GetExtension(const std::string& path);
// Name, a dot and the extension; the name alone when the extension is empty.
std::string GetFileNameWithExtension(const std::string& path);
std::string GetFileNameWithExtension2(const std::string& path);
// Directory part, '\\' and the name; the name alone when the directory part is empty.
std::string GetPathWithoutExtension(const std::string& path);
// The upper-cased first character when the second is a colon, else 0.
char GetDriveLetter(const std::string& path);
// Upper-cases a to z in `text` in place and returns a copy in which the Latin-1 umlauts
// ä, ö, ü (0xE4, 0xF6, 0xFC) are upper-cased too, and so are their UTF-8 forms (C3 A4, C3 B6,
// C3 BC), in which Windows names reach the library. A byte E4 that opens a UTF-8 character (two
// continuation bytes follow) is part of that character and stays.
std::string UpperCaseGerman(std::string& text);

// Probes by directory search (a pattern finds its first match); when nothing is found and the path
// names a drive letter, the drive is reconnected and the search runs once more.
// False for a folder.
bool FileExists(const std::string& path);
// Size of the first match, 0 when nothing is found; 0xFFFFFFFF for 4 GiB or more.
uint32_t GetFileLength(const std::string& path);
// Attribute bits of a file or folder; kInvalidFileAttributes on failure. Paths of any length the
// system accepts go straight to it; the working directory is never changed.
uint32_t GetPathAttributes(const std::string& path);
bool SetPathAttributes(const std::string& path, uint32_t attributes);
// The current drive and directory; empty when it cannot be had.
void GetWorkingDirectory(std::string& directory);
// Makes the path's drive current when it names one (C:..., either case), then changes into the
// path. 0 on success, -1 when the directory change failed.
int SetWorkingDirectory(const std::string& path);

// The three time stamps of one file, captured before a write and put back after it.
// creationTime, lastAccessTime and lastWriteTime hold local wall-clock FileTime values;
// `exact` keeps the stamps as the file system reported them, so they come back unchanged.
struct SavedFileTimes {
  FileTime creationTime;
  FileTime lastAccessTime;
  FileTime lastWriteTime;
  platform::FileTimesUtc exact;
  bool valid = false;
};
// 0 when captured, 2 when the path is not found (outputs untouched).
//
// The three-value form delivers local wall-clock FileTime values, each converted with the UTC
// offset of the stamp's own date, to 100 ns (sub-second ticks kept). RestoreFileTimes of that form
// converts back with the offset of each value's own local date, so stamps from either season of
// daylight saving time come back unchanged. One hour a year stays ambiguous: the wall-clock hour
// that repeats when daylight saving time ends names two instants, and a stamp that lay in it may
// come back one hour off. Digits below 100 ns, which FileTime cannot hold, are lost.
// A stamp the file system does not keep (creation on most POSIX file systems) gives the
// last-write value; a last-write stamp without a local date (outside 1601..30827) gives 2.
int SaveFileTimes(const std::string& path, FileTime& creation, FileTime& lastAccess,
                  FileTime& lastWrite);
// The exact form: keeps the stamps as the file system reported them (and fills the three local
// values as above where it can); RestoreFileTimes of this form puts back exactly those stamps.
int SaveFileTimes(const std::string& path, SavedFileTimes& times);
// Returns 0. Does nothing when the path is not an existing file; a failure to set the stamps is
// not reported.
int RestoreFileTimes(const std::string& path, const FileTime& creation, const FileTime& lastAccess,
                     const FileTime& lastWrite);
// Returns 0. Does nothing for times that were never captured (valid false).
int RestoreFileTimes(const std::string& path, const SavedFileTimes& times);

enum ReconnectResult {
  Reconnected = 0,
  AlreadyConnected = 1,
  NotReconnected = 2,
  NoDriveLetter = 3,
};
ReconnectResult ReconnectDrive(char letter);

}  // namespace densitor
