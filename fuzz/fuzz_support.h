// fuzz_support.h -- what every fuzz target shares.
//
// A target is one function run on one input, registered by name with
// FUZZ_TARGET.  It is linked two ways: into a libFuzzer program of its
// own (fuzz_libfuzzer.cpp, clang only), and, with every other target,
// into vk_fuzz_replay (fuzz_replay.cpp), which any compiler builds and
// which ctest uses to feed the committed regression inputs to the same
// function.  Either way a process runs one target.
//
// Loaders that take a data name read from a scratch data root made once
// per process: fuzz_root_setup creates it (under $TMPDIR or /tmp), points
// $VK_HOME and $XDG_DATA_HOME into it, sends the log to /dev/null and
// installs the headless window back end; it is removed at exit.
// fuzz_put writes a file below that root, so one input costs one small
// write and no directory creation after the first.
//
// Bundles: targets that read several files of a track take one input made
// of parts.  The first part is the target's main file; every further part
// starts with a line "%%% NAME" (the marker at the very start of the input
// or after a line feed) and holds the bytes of file NAME up to the next
// marker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

typedef int (*fuzz_function)(const uint8_t* data, size_t size);

struct fuzz_registration {
    fuzz_registration(const char* name, fuzz_function run);
};

// Registers `static int fuzz_NAME(const uint8_t* data, size_t size)` as
// target NAME; the body follows the macro.
#define FUZZ_TARGET(NAME)                                                  \
    static int fuzz_##NAME(const uint8_t* data, size_t size);             \
    static const fuzz_registration fuzz_registration_##NAME{#NAME, fuzz_##NAME}; \
    static int fuzz_##NAME(const uint8_t* data, size_t size)

struct fuzz_target {
    const char* name;
    fuzz_function run;
};
const std::vector<fuzz_target>& fuzz_targets();
const fuzz_target* fuzz_find(const char* name);

// Reports a broken promise of the code under test and aborts, so the
// fuzzer keeps the input as a crash.
[[noreturn]] void fuzz_fail(const char* what);

// The scratch root, "/.../root/" (created on first call).
const std::string& fuzz_root_setup();
// Writes bytes to root + name (directories are made once per name's
// folder); aborts when the file cannot be written.
void fuzz_put(const std::string& name, const void* data, size_t size);
void fuzz_put(const std::string& name, std::string_view bytes);
// Removes root + name if it exists.
void fuzz_remove(const std::string& name);

struct fuzz_part {
    std::string name;        // "" for the first part
    std::string_view bytes;
};
// Splits a bundle; names are kept only when listed in allowed, other parts
// are dropped.
std::vector<fuzz_part> fuzz_split(const uint8_t* data, size_t size, const std::vector<std::string>& allowed);


// A small sound track below the root in folder dir: a 129 x 129 height
// field (n = 6) with raw samples, its shading, one default tile through
// an empty "texturelist" and a tile map.  Written on the first call for a
// given dir.
void fuzz_base_track(const std::string& dir);

// A decoded image keeps the promises of data/image.h: a size of 1 to
// image_max_side each way and pixels for all of it (its last byte is
// touched, so a short buffer shows under the address checker).
struct image;
void fuzz_check_image(const image& img);
