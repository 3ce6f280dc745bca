// Renames that cannot clobber a file another program put under a name meanwhile: exchanging two
// names in one step, and renaming onto a name only while it is free. Each reports Unsupported
// (distinct from a failure) where the platform or the file system cannot do it at all; both names
// are then as they were, and the caller takes another way or gives up.
//
// How a writer puts a new file in the place of a checked one with them (the checked file's id
// read before, its lock held: file_locks.h):
//   1. ExchangeNames(temporary, target): the target's name now holds the new content, and the
//      temporary name whatever the target's name held at that instant.
//   2. NameHolds(temporary, checkedId): Ok means the file that was checked went out of place, as
//      planned; it is then removed under its temporary name.
//   3. Anything else means another program put another file under the name between the check
//      and the exchange: ExchangeNames(temporary, target) again gives that file its name back and
//      the new content its temporary name, which is removed; the file gets its failure line, and
//      nothing of ours is left in the other file.
// Where the exchange is Unsupported, the writer checks the name right before a plain replacing
// rename (NameHolds) and accepts the smaller window that leaves. RenameWithoutReplacing puts a
// file under a name that must be free (a backup beside its photo): a file someone else put there
// stays, AlreadyExists.
#pragma once

#include <string>

#include "base/status.h"

namespace densitor::platform {

// Swaps what the names `first` and `second` refer to, in one step: nobody sees either name free
// or both names on one file. Linux: renameat2 with RENAME_EXCHANGE (through the system call
// where the C library lacks the wrapper). Unsupported on other systems and on file systems that
// refuse it. NotFound when either name holds nothing; both must lie on one file system.
Status ExchangeNames(const std::string& first, const std::string& second);

// Renames `from` to `to` only while `to` is free: AlreadyExists, with both names as they were,
// when something is there (a dangling symbolic link included). Linux: renameat2 with
// RENAME_NOREPLACE; where the system or the file system refuses that, and on other POSIX
// systems, a hard link under the new name and the old name removed (a kill in between leaves
// both names on the one file); Unsupported where neither works (a file system without hard
// links). Win32: MoveFileEx without replacing. CrossDevice across file systems.
Status RenameWithoutReplacing(const std::string& from, const std::string& to);

}  // namespace densitor::platform
