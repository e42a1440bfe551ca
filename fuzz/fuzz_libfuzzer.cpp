// fuzz_libfuzzer.cpp -- the libFuzzer entry point of a one-target program.
//
// Each fuzz program links one target source (which may register several
// targets) with this file, compiled with VK_FUZZ_TARGET naming the target
// the program runs.
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"

static fuzz_function fuzz_run;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const fuzz_target* t = fuzz_find(VK_FUZZ_TARGET);
    if (!t) {
        fprintf(stderr, "fuzz: target '%s' is not linked\n", VK_FUZZ_TARGET);
        abort();
    }
    fuzz_run = t->run;
    fuzz_root_setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz_run(data, size); }
