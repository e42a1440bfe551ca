// menu_command.h -- "vortrak-sim menu PAGE": one menu page drawn through the
// game's menu code into a PNG (menu_command.cpp describes the options).
#pragma once

#include <cstdio>

int sim_menu_main(int argc, char** argv, FILE* out, FILE* err);
