// fuzz_replay.cpp -- vk_fuzz_replay TARGET FILE_OR_DIR...
//
// Feeds each file (every regular file of a directory, in name order) to
// the named target once, as the libFuzzer program would, with any
// compiler and no fuzzing engine.  A missing directory counts as empty,
// so a target without regression inputs passes.  Exits 0 when every input
// ran; a fault aborts the process as it would under the fuzzer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace fs = std::filesystem;

static bool run_file(const fuzz_target& t, const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fprintf(stderr, "Can't read '%s'\n", path.c_str());
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    printf("%s: %s (%zu bytes)\n", t.name, path.c_str(), bytes.size());
    fflush(stdout);
    // A copy of exactly the input's size, so reads past its end are caught.
    uint8_t* copy = new uint8_t[bytes.size() ? bytes.size() : 1];
    std::copy(bytes.begin(), bytes.end(), copy);
    t.run(copy, bytes.size());
    delete[] copy;
    return true;
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: vk_fuzz_replay TARGET FILE_OR_DIR...\n");
        return 2;
    }
    const fuzz_target* t = fuzz_find(argv[1]);
    if (!t) {
        fprintf(stderr, "No fuzz target '%s'; known:", argv[1]);
        for (const fuzz_target& k : fuzz_targets())
            fprintf(stderr, " %s", k.name);
        fprintf(stderr, "\n");
        return 2;
    }
    fuzz_root_setup();
    bool ok = true;
    int count = 0;
    for (int i = 2; i < argc; i++) {
        fs::path p(argv[i]);
        std::error_code ec;
        if (fs::is_directory(p, ec)) {
            std::vector<fs::path> files;
            for (const auto& e : fs::directory_iterator(p))
                if (e.is_regular_file())
                    files.push_back(e.path());
            std::sort(files.begin(), files.end());
            for (const fs::path& f : files) {
                ok = run_file(*t, f) && ok;
                count++;
            }
        } else if (fs::exists(p, ec)) {
            ok = run_file(*t, p) && ok;
            count++;
        }
    }
    printf("%s: %d inputs replayed\n", t->name, count);
    return ok ? 0 : 1;
}
