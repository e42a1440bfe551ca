// out_path.h -- where vortrak-sim's sub-commands may write their pictures.
//
// An output file goes only into a directory that already exists: nothing
// is created on the way, so a mistyped path ends with a message instead
// of new folders somewhere.  Needs the file system only.
#pragma once

#include <cstddef>

// True when the directory that would hold path exists (the current one for
// a bare file name).  Otherwise false with that directory's name in dir
// (size bytes).
bool out_parent_exists(const char* path, char* dir, size_t size);
