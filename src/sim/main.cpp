// main.cpp -- vortrak-sim, the headless simulation tool.
//
// Runs parts of the simulation without a window, sound or input devices
// (only "view" and "shot" open a GL window, through the SDL back end):
// the headless platform back end, the game's data roots (VK_HOME, else the
// directory of the executable) and a log of its own ("simlog.txt" in the
// home root unless KOBU_LOGFILE says otherwise).  One sub-command per
// source file; each returns the exit status.
#include <cstdio>
#include <cstring>

#include "base/text.h"
#include "data/atomic_file.h"
#include "data/file_index.h"
#include "data/paths.h"
#include "platform/headless.h"
#include "platform/log.h"
#include "platform/window.h"
#include "sim/config_command.h"
#include "sim/demo_command.h"
#include "sim/help.h"
#include "sim/learn_command.h"
#include "sim/menu_command.h"
#include "sim/race.h"
#include "platform/sdl/sdl_platform.h"
#include "sim/ride.h"
#include "sim/shot.h"
#include "sim/sound_command.h"
#include "sim/track_command.h"
#include "sim/view.h"

struct sim_command {
    const char* name;
    int (*run)(int argc, char** argv, FILE* out, FILE* err);
    const char* summary;
};
static const sim_command commands[] = {
    {"ride", sim_ride_main, "ride one bike on a track and print its motion"},
    {"race", sim_race_main, "set up a race and run it until it is decided"},
    {"view", sim_view_main, "draw one model of the data pack into a PNG"},
    {"shot", sim_shot_main, "ride, then draw one frame of the scene into a PNG"},
    {"sound", sim_sound_main, "render a bike's engine sound into a WAV file"},
    {"track", sim_track_main, "load a track and print its ground, gates and objects"},
    {"demo", sim_demo_main, "print, play or verify a demo file"},
    {"timetrial", sim_timetrial_main, "ride time-trial laps against the fastest lap's ghost"},
    {"config", sim_config_main, "show the settings, or check a configuration or setup file"},
    {"menu", sim_menu_main, "draw one menu page through the game's menu code into a PNG"},
    {"learn", sim_learn_main, "make the robots' line file of a track and skill"},
};

static int usage(FILE* to)
{
    fprintf(to, "usage: vortrak-sim COMMAND [OPTIONS]\ncommands:\n");
    for (const sim_command& c : commands)
        fprintf(to, "  %-9s %s\n", c.name, c.summary);
    if (to == stdout)
        fprintf(to, "\"vortrak-sim COMMAND --help\" describes a command's options.\n");
    return to == stdout ? 0 : 1;
}

static void open_log()
{
    const char* home = data_root(0);
    if (!home)
        return;
    char name[path_max];
    make_parent_dirs(home);
    if (text_copy(name, sizeof name, "KOBU_LOGFILE=") && text_append(name, sizeof name, home) &&
        text_append(name, sizeof name, "simlog.txt"))
        log_printf("%s", name);
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage(stderr);
    if (!std::strcmp(argv[1], "--help"))
        return usage(stdout);
    const sim_command* command = nullptr;
    for (const sim_command& c : commands)
        if (!std::strcmp(argv[1], c.name))
            command = &c;
    if (!command) {
        fprintf(stderr, "vortrak-sim: unknown command '%s'\n", argv[1]);
        return usage(stderr);
    }
    if (sim_wants_help(argc - 2, argv + 2))   // needs no data: before the data check
        return command->run(argc - 2, argv + 2, stdout, stderr);
    platform_install(&headless_window_ops);
    sim_gl_backend = &sdl_window_ops;
    open_log();
    if (!game_data_check()) {
        fprintf(stderr, "vortrak-sim: can't find game data\n");
        log_printf(nullptr);
        return 1;
    }
    if (const char* home = data_root(0))
        atomic_remove_stale(home);   // what a killed run of the game or of this tool left unfinished
    int status = command->run(argc - 2, argv + 2, stdout, stderr);
    log_printf(nullptr);
    return status;
}
