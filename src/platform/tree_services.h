// Platform services of the folder-tree operations and the text-file readers: recognising the root
// of the file system however it is written, removing a symbolic link or junction as a link, and
// telling whether an open stream reads a regular file.
#pragma once

#include <cstdio>
#include <string>

#include "base/status.h"

namespace densitor::platform {

// True when the path names the root of the whole file system: POSIX, the path with every link,
// "." and ".." resolved is "/" ("//", "/tmp/..", a link to "/"); Win32, the full path is the root
// of a fixed disk ("C:", "C:\", "C:\x\.."). False when the path cannot be resolved.
bool IsRootOfFileSystem(const std::string& path);

// Removes a symbolic link or junction itself, whatever it points to; the target is left alone.
// InvalidArgument when the path is no link.
Status RemoveLink(const std::string& path);

// True when the stream reads a regular file (not a pipe, FIFO, device or terminal), so reading it
// to its end can neither block nor run forever.
bool IsRegularFileStream(std::FILE* file);

}  // namespace densitor::platform
