// Start-up of the process and the console: output of the program's texts and one key press.
#pragma once

#include <string_view>

namespace densitor::platform {

// Prepares the process (console code page, framework state). False when the process cannot run.
bool StartUp();
// Waits for one key press without echo and returns its code. When standard input is not a
// terminal, a byte that is already waiting is taken; otherwise (no data yet, end of input, an
// error) -1 comes back at once, so unattended runs never hang.
int WaitForKey();
// Whether standard input and standard output are both an interactive terminal (Win32: both a
// console), so that a key wait is seen and can be answered. False as soon as either is redirected
// to a file or a pipe, or closed.
bool IsInteractive();
// Writes a text of the program to standard output, after whatever the stream already holds.
// POSIX: the bytes as they are. Win32: in a console window as UTF-16 (WriteConsoleW), so every
// name shows as written; redirected to a file or a pipe as strict UTF-8, every byte that is no
// part of a valid character (and an unpaired surrogate) written as U+FFFD. Plain ASCII comes out
// the same everywhere.
void WriteOutput(std::string_view text);

}  // namespace densitor::platform
