// out_path.h -- where vortrak-sim's sub-commands may write their files.
//
// An output file goes only into a folder that already exists: nothing is
// created on the way, so a mistyped path ends with a message and exit
// status 1 instead of new folders somewhere.  Needs the file system only
// (the rule itself lives with the file writer, data/atomic_file.h).
#pragma once

#include <cstddef>

// True when the folder that would hold path exists (the current one for
// a bare file name).  Otherwise false with that folder's name in dir
// (size bytes).
bool out_parent_exists(const char* path, char* dir, size_t size);

// True when a file can be written at path: its folder exists and path is
// not itself a folder.  Otherwise false with the reason in why (size
// bytes), worded to follow "can't write PATH: ".
bool out_path_usable(const char* path, char* why, size_t size);
