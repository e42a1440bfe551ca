// game_menu.h -- the menus wired into the game: lists, keys, pointer,
// drawing, and what the pages start.
//
// Owns the one menu_state of the program and keeps ui_state.menu_screen
// and menu_item in step with it.  Carries out the pages' requests: a race
// from "New Race" (the gates' lineup, "Minutes", "Laps", "Robot Skill",
// "Record Demo"), a time trial, a demo playback, quitting, binding mode
// (the loop's bind_mode) and a video mode switch; a changed bike setup is applied
// to the player's bike.  Installs the loop's menu_key, and its race_again
// (the last of those starts made again, New Race until another), and
// wraps its draw hook so the menu is drawn over every frame.
#pragma once

#include <cstdint>

struct kobu_window;
struct menu_state;

// After tracks, demos and bindings are known and the window is open.
// rebind re-resolves the bindings after binding mode changed one.
void game_menu_start(kobu_window* w, bool drawing, int debug_level, void (*rebind)());
void game_menu_stop();
menu_state& game_menu();

// Where the loading screens are drawn (before the first race setup).
void game_menu_loading_window(kobu_window* w, bool drawing);
// The announce hook of the loaders: the title background with the step's
// text and a progress bar, drawn as a frame of its own.
void game_menu_announce(const char* text);
