// data_roots.cpp -- the data roots of one test (see data_roots.h).
#include "data_roots.h"

#include <sys/stat.h>

#include "data/file_index.h"
#include "data/paths.h"

// Members initialise in declaration order, so dir exists before xdg, home and game are built from
// its path.
scratch_data_roots::scratch_data_roots(const char* game_root)
    : xdg(dir / "xdg"), home(xdg + "/Vortrak"), game(game_root ? game_root : dir / "game")
{
    if (!game_root)
        mkdir(game.c_str(), 0755);
    set_env("XDG_DATA_HOME", xdg.c_str());
    set_env("VK_HOME", game.c_str());
    // Reset only after both variables are set, so the roots are worked out from the new
    // environment.
    reset();
}

scratch_data_roots::~scratch_data_roots()
{
    set_env("VK_HOME", nullptr);
    set_env("XDG_DATA_HOME", nullptr);
    reset();
}

void scratch_data_roots::reset()
{
    data_roots_reset();
    file_index_reset();
}
