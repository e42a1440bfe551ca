// atomic_file.h -- replacing a file so that a crash never leaves it half
// written.
//
// atomic_open creates "<target>.<pid>.<n>.vktmp" beside the target (so the
// final rename stays on one file system) and hands back a FILE* to write.
// atomic_commit flushes and syncs the temporary, renames it over the target
// and syncs the directory; atomic_abandon (or a failed commit) removes the
// temporary.  Either way the old target is never touched before the rename:
// a reader sees the old file or the complete new one.  A target that is a
// folder is refused; one that exists and is neither a folder nor a regular
// file (a device such as /dev/null, a pipe) is written in place, since
// nothing could be renamed over it.  No folder is ever created here.  Every
// failure logs a line naming the file.  Temporaries left by a killed
// program are swept by atomic_remove_stale (a tree, at start-up) and
// atomic_remove_stale_in (one folder, before a recording starts there):
// only names of the exact temporary form whose process is gone.
#pragma once

#include <cstddef>
#include <cstdio>

#include "data/paths.h"

inline constexpr const char* atomic_temp_suffix = ".vktmp";

struct atomic_file {
    FILE* file;                 // open on temp (or on the target itself when direct) for writing
    bool failed;                // a write through it failed: commit refuses
    bool direct;                // the target is a device or pipe, written in place: no temporary
    int error;                  // errno of the first failed write (ENOSPC when injected), 0 = none
    char target[path_max];      // the file being replaced
    char temp[path_max];        // target + ".<pid>.<n>" + atomic_temp_suffix; "" when direct
};

// Null (logged, errno set: EISDIR for a folder, ENOENT for a missing
// folder) when the temporary can't be made; the target's directories are
// not created here (callers that want them call make_parent_dirs).
atomic_file* atomic_open(const char* target);
// Records the result of one write made through f->file; false when ok is
// false or an injected failure is due (see atomic_fail_write_at).  The
// first failure's errno is kept in f->error.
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

// Removes every regular file under dir (recursively) named as a temporary
// ("<name>.<pid>.<n>.vktmp") whose process no longer runs, logging each;
// returns how many were removed.  A player's own "x.vktmp" and the live
// temporaries of a program running beside this one are left alone.
int atomic_remove_stale(const char* dir);
// The same for the one folder that holds path (not its sub-folders): the
// sweep of a folder a file is about to be written to.
int atomic_remove_stale_beside(const char* path);

// True when the folder that would hold path exists (the current one for a
// bare file name).  Otherwise false with that folder's name in dir (size
// bytes).
bool atomic_parent_exists(const char* path, char* dir, size_t size);

// For tests: the nth call of atomic_note_write from now (1 = the next one)
// fails as a full disk would; 0 turns this off.
void atomic_fail_write_at(int n);
