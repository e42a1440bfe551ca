// help.h -- "--help" for every vortrak-sim command.
//
// A command asked for help prints its usage on standard output and ends
// with status 0, whatever else its arguments hold (before a "--").
#pragma once

#include <cstring>

inline bool sim_wants_help(int argc, char** argv)
{
    for (int i = 0; i < argc; i++) {
        if (!std::strcmp(argv[i], "--"))
            return false;
        if (!std::strcmp(argv[i], "--help"))
            return true;
    }
    return false;
}
