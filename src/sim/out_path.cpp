// out_path.cpp -- the existing-directory rule of output files.
#include "sim/out_path.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

bool out_parent_exists(const char* path, char* dir, size_t size)
{
    const char* slash = strrchr(path, '/');
    if (!slash)
        return true;   // the current directory
    size_t n = size_t(slash - path);
    if (n == 0)
        n = 1;   // "/name": the root
    snprintf(dir, size, "%.*s", static_cast<int>(n), path);
    struct stat st;
    return n < size && stat(dir, &st) == 0 && S_ISDIR(st.st_mode);
}
