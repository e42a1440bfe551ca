// atomic_file.h -- replacing a file so that a crash never leaves it half
// written.
//
// atomic_open creates "<target>.<pid>.<n>.vktmp" beside the target (so the
// final rename stays on one file system) and hands back a FILE* to write.
// atomic_commit flushes and syncs the temporary, renames it over the target
// and syncs the directory; atomic_abandon (or a failed commit) removes the
// temporary.  Either way the old target is never touched before the rename:
// a reader sees the old file or the complete new one.  Every failure logs a
// line naming the file.  Temporaries left by a killed program carry
// atomic_temp_suffix and are swept at start-up by atomic_remove_stale.
#pragma once

#include <cstddef>
#include <cstdio>

#include "data/paths.h"

inline constexpr const char* atomic_temp_suffix = ".vktmp";

struct atomic_file {
    FILE* file;                 // open on temp for writing
    bool failed;                // a write through it failed: commit refuses
    char target[path_max];      // the file being replaced
    char temp[path_max];        // target + ".<pid>.<n>" + atomic_temp_suffix
};

// Null (logged) when the temporary can't be made; the target's directories
// are not created here (callers that want them call make_parent_dirs).
atomic_file* atomic_open(const char* target);
// Records the result of one write made through f->file; false when ok is
// false or an injected failure is due (see atomic_fail_write_at).
bool atomic_note_write(atomic_file* f, bool ok);
// True when the target now holds everything written.  Frees f.
bool atomic_commit(atomic_file* f);
// Removes the temporary and frees f; the target is left as it was.
void atomic_abandon(atomic_file* f);

// Makes the first free "<target>.~N~" (N from 1 to max_number) a hard link
// to the target (a copy where links are refused): the target itself is never
// opened for writing.  True when there was no target or the backup is
// complete.
bool atomic_backup(const char* target, int max_number);
// Makes "<target>.~1~" a hard link to (or a copy of) the target, replacing
// the backup made before: for a file rewritten at every exit, one backup
// of the previous version instead of a new numbered one each time.  True
// when there was no target or the backup is complete.
bool atomic_backup_replace(const char* target);

// Removes every regular file under dir (recursively) whose name ends with
// atomic_temp_suffix, logging each; returns how many were removed.
int atomic_remove_stale(const char* dir);

// For tests: the nth call of atomic_note_write from now (1 = the next one)
// fails as a full disk would; 0 turns this off.
void atomic_fail_write_at(int n);
