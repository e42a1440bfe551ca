// test_support.h -- scratch folders and files for the tests.
//
// The part of the test support that needs no layer of the game: every test
// program links it.  The platform part is log_capture.h, the data part
// data_roots.h and flat_track.h.
#pragma once

#include <string>

// A fresh empty directory under the system's temporary folder (in
// "vortrak-tests/"), removed by the destructor.  Its path ends without "/".
// A test writes nowhere else.
struct scratch_dir {
    std::string path;
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// Writes bytes to a file, creating its directories.
void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);   // "" when missing
bool file_exists(const std::string& path);
// Files below dir (recursively) whose names end with ".vktmp": replacements
// left unfinished.
int temporaries_below(const std::string& dir);
// Sets or (value null) clears an environment variable.
void set_env(const char* name, const char* value);
