// test_support.cpp -- scratch folders and files for the tests.
#include "test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

scratch_dir::scratch_dir()
{
    // Shared by every scratch_dir in this process; together with the pid it keeps folders of test
    // programs running at the same time apart.
    static int serial = 0;
    fs::path base = fs::temp_directory_path() / "vortrak-tests";
    fs::create_directories(base);
    for (;;) {
        fs::path p = base / ("t" + std::to_string(getpid()) + "-" + std::to_string(serial++));
        std::error_code ec;
        // False when the folder already exists, for example one left behind under a reused pid, so
        // the loop tries the next serial.
        if (fs::create_directory(p, ec)) {
            path = p.string();
            return;
        }
    }
}

scratch_dir::~scratch_dir()
{
    std::error_code ec;
    // The error_code form keeps the destructor from throwing when removal fails.
    fs::remove_all(path, ec);
}

void write_file(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool file_exists(const std::string& path) { return fs::exists(path); }

int temporaries_below(const std::string& dir)
{
    int n = 0;
    std::error_code ec;
    // With error_code, a missing or unreadable dir ends the walk instead of throwing, so a missing
    // dir counts 0.
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        n += it->path().filename().string().ends_with(".vktmp");
    return n;
}

void set_env(const char* name, const char* value)
{
    // The third argument 1 replaces any value already set.
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}
