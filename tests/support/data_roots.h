// data_roots.h -- the data roots of one test, in a scratch folder.
//
// Owns a scratch folder and, while it lives, the data-root environment of
// the process.  Construction points $XDG_DATA_HOME at dir/xdg, so the home
// root (root 0) is dir/xdg/Vortrak/, and $VK_HOME at the game root: dir/game,
// created empty, or the folder given (the generated pack, VK_GAME_DIR, for
// tests that read it); then the roots and the file index start afresh.
// Destruction clears both variables and resets the roots and the index
// again, so the next test starts from nothing.  Nothing is written into
// either root: the test writes what it needs.
#pragma once

#include <string>

#include "test_support.h"

struct scratch_data_roots {
    scratch_dir dir;
    std::string xdg;    // $XDG_DATA_HOME
    std::string home;   // the home root, xdg + "/Vortrak" (without "/")
    std::string game;   // the game root, $VK_HOME (without "/")

    explicit scratch_data_roots(const char* game_root = nullptr);
    ~scratch_data_roots();
    scratch_data_roots(const scratch_data_roots&) = delete;
    scratch_data_roots& operator=(const scratch_data_roots&) = delete;

    // Works the roots out again and forgets the file index: after the
    // environment or the files below the roots changed.
    void reset();
    std::string operator/(const std::string& name) const { return dir / name; }
};
