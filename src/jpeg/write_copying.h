// What the ways of writing a file share (patch in place, replace, rewrite behind a backup): the
// copy of a file onto another with a plan's changes put in (on the copy loop of copy_pieces.h),
// and the read back that shows whether a written header says what the plan wanted. Every file
// call goes through the seam `calls`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "fileutil/copy_pieces.h"
#include "fileutil/file_calls.h"
#include "platform/files.h"
#include "jpeg/write_plan.h"

namespace densitor::jpeg {

constexpr std::array<uint8_t, 2> kStartOfImage = {0xFF, 0xD8};

// Copies `from` from `offset` up to `limit` onto the current position of `to`, with the edits (at
// offsets of `from`) put in. The stretch behind the last edit goes through the system where it
// can (FileCalls::CopyInSystem: no byte passes through this process, and a network file system may
// copy on its server), the rest through memory. False when a read, write or copy failed or
// `from` ended before `limit`; `copied` counts the bytes copied.
bool CopyRange(const FileCalls& calls, platform::QuietReader& from, uint64_t offset,
               uint64_t limit, std::FILE* to, const std::vector<ByteEdit>& edits,
               uint64_t& copied);
// The same up to the end of `from` as it was when it was opened (the writers see to it that
// nobody wrote it since).
bool CopyToEnd(const FileCalls& calls, platform::QuietReader& from, uint64_t offset,
               std::FILE* to, const std::vector<ByteEdit>& edits, uint64_t& copied);

// Writes the whole file `from` as the plan has it onto the current position of `to`: the edits put
// in and each splice's bytes in place of those it replaces. The part up to the end of the last
// splice or edit (a stretch of the header) is put together in memory and written with one write,
// from `known` (bytes of `from` from its start that were read already) where they reach, else
// read with one read; the rest goes as it stands (CopyRange). `written` counts the bytes written.
// False, with nothing written, for a plan whose pieces are not in order (PiecesInOrder) or reach
// beyond the end of `from`.
bool CopyPlanned(const FileCalls& calls, platform::QuietReader& from,
                 std::span<const uint8_t> known, std::FILE* to, const WritePlan& plan,
                 uint64_t& written);

// Whether the file open in `file` now says what the plan wanted, read through its descriptor.
bool ReadBack(const FileCalls& calls, std::FILE* file, const WritePlan& plan);
// The same for the file at `path`, opened anew for reading. Some network file systems hand out
// a new file's first descriptor for writing alone, whatever was asked: there the read back
// through it fails, and only this one can tell what the server holds.
bool ReadBackByName(const FileCalls& calls, const std::string& path, const WritePlan& plan);

}  // namespace densitor::jpeg
