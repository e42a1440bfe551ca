// out_path.cpp -- the existing-folder rule of output files.
#include "sim/out_path.h"

#include <cstdio>
#include <sys/stat.h>

#include "data/atomic_file.h"

// Passes straight through to the file writer's own test, so this check and the writer agree on
// which folders exist.
bool out_parent_exists(const char* path, char* dir, size_t size) { return atomic_parent_exists(path, dir, size); }

bool out_path_usable(const char* path, char* why, size_t size)
{
    char dir[path_max];
    if (!atomic_parent_exists(path, dir, sizeof dir)) {
        snprintf(why, size, "there is no folder '%s' (folders are not made for it)", dir);
        return false;
    }
    struct stat st;
    // A failing stat, as for a file not made yet, is not an error: only something already at path
    // that is a folder is refused.
    if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
        snprintf(why, size, "'%s' is a folder", path);
        return false;
    }
    return true;
}
