// Bounded texts and text-file reading: case-converting and bounded copies, flattening line
// breaks, line readers with their semicolon rules, the whole-file reader and the trace file
// "testoutput.txt".
//
// A capacity or maximum length is the size of the caller's buffer, its terminating zero included:
// a result has at most capacity - 1 characters. The line readers take one whole line per call,
// however long (what does not fit the caller's buffer is dropped, never handed out as the next
// line), drop the line feed and a carriage return before it, and read regular files only, so a
// pipe or a device can neither block them nor feed them forever.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace densitor {

// The line readers' working limit: a line delivered has fewer than this many characters.
constexpr int32_t kLineBufferBytes = 3000;

// Copies src into dst with a to z (or A to Z) converted. Return 0.
int CopyUpperCase(std::string& dst, const std::string& src);
int CopyLowerCase(std::string& dst, const std::string& src);
// Each line break ("<br>", CR LF, a lone CR, tab LF, a lone LF) becomes one blank; one blank at
// the end of the result is removed. Returns 0.
int FlattenLineBreaks(std::string& dst, const std::string& src);

// 0 when src was copied (appended) whole, 1 when it was cut to capacity - 1 characters. A capacity
// below 1 writes nothing and returns 1. AppendBounded treats a dst without a terminator inside the
// capacity as full.
int CopyBounded(char* dst, int32_t capacity, const char* src);
int AppendBounded(char* dst, int32_t capacity, const char* src);

// 0 when a line was read into out (at most min(maxLength, 3000) - 1 characters); 1 at the end of
// the file, on a read error, for a stream that is no regular file, or for maxLength below 1 (out
// then empty; untouched for maxLength below 1).
int ReadLine(std::FILE* stream, char* out, int32_t maxLength);
// The line cut at its first semicolon.
int ReadLineBeforeSemicolon(std::FILE* stream, char* out, int32_t maxLength);
// The text after the line's first semicolon; empty for a line without one.
int ReadLineAfterSemicolon(std::FILE* stream, char* out, int32_t maxLength);

// Reads the text file into out: its lines (cut at their first semicolon with cutAtSemicolon),
// joined by line feeds. A line is taken whole when it fits what is left of the capacity and passed
// over otherwise; later, shorter lines can still be taken. True when the file could be opened
// (a regular file only; the open retries once after reconnecting the path's drive); false, with
// out empty, otherwise, and without writing anything for a capacity below 1.
bool ReadTextFile(const std::string& path, char* out, int32_t capacity, bool cutAtSemicolon);

// Appends "<date>  <time> : <text>" and a line end to "testoutput.txt" in the current folder.
// Nothing is written when the file cannot be opened. Returns 0.
int WriteTestOutput(const std::string& text);

}  // namespace densitor
