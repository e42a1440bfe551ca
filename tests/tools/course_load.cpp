// course_load.cpp -- loads a generated track with the game's loader.
//
// Kept apart from the generator's tests: the game's track header and the
// generator's share record names.  Loads the track named dir from the data
// roots with the headless platform and no renderer, logging to log_path,
// and returns the log with a note when the timing gates are not usable.
#include <string>

#include "platform/headless.h"
#include "platform/log.h"
#include "terrain/height_field.h"
#include "terrain/tiles.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"
#include "terrain/track_assets.h"
#include "test_support.h"

std::string course_load_log(const std::string& dir, const std::string& log_path, bool* loaded)
{
    set_env("KOBU_LOGFILE", log_path.c_str());
    log_reset_for_tests();
    headless_configure({});
    platform_install(&headless_window_ops);
    track_assets_install(nullptr);
    gate_line_store_install(nullptr);
    terrain_texture_ops_install(nullptr);
    terrain_render_ops_install(nullptr);
    terrain_verbosity = 1;
    *loaded = load_track(dir.c_str(), nullptr);
    bool usable = *loaded && timing_gates_usable();
    release_track();
    terrain_verbosity = 0;
    log_printf(nullptr);
    log_reset_for_tests();
    platform_install(nullptr);
    set_env("KOBU_LOGFILE", nullptr);
    std::string log = read_file(log_path);
    return usable ? log : log + "\n(timing gates not usable)";
}
