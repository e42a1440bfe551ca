// wiring.cpp -- start-up wiring (see wiring.h).
#include "core/wiring.h"

#include "bike/bike.h"
#include "bike/physics_world.h"
#include "bike/shape.h"
#include "core/draw_pass.h"
#include "core/main_loop.h"
#include "core/startup_options.h"
#include "demo/demo.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/rules.h"
#include "render/particles.h"
#include "render/render_setup.h"
#include "robots/robots.h"
#include "terrain/height_field.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"
#include "terrain/track_assets.h"

// Builds one asset table from its parts, with the bike shapes always and the renderer's loaders
// only when chosen, then installs it whole.
void wire_track_assets(const wiring_choice& c)
{
    // Starts zeroed, so entries that no part fills stay empty.
    track_asset_ops assets = {};
    bike_shapes_track_asset_ops(&assets);
    if (c.renderer)
        render_track_asset_ops(&assets);
    track_assets_install(&assets);
}

void wire_simulation(const wiring_choice& c)
{
    // The asset table is wired the same way here as for the tools that only load a track.
    wire_track_assets(c);
    bike_env.race = &rules_bike_race_ops;
    demo_ops_install(&demo_service_table());
    robots_install(c.learn_lines, c.debug_level);
    // Everything in this block needs the renderer, so headless wiring skips it.
    if (c.renderer) {
        render_install_texture_ops();
        particles_install();
        draw_pass_install_presentation();
    }
}

// Broad phase is always on here; only roost rate and erosion come from the options.
tick_params tick_params_from(const startup_options& o) { return {o.roost_frequency, o.erode_amount, true}; }

world simulation_world(const startup_options& o)
{
    world w = {};
    w.race = &race;
    w.track = &track;
    w.physics = &physics;
    w.bikes = &bike_env;
    w.clock = &ui_state.game_clock;
    w.params = tick_params_from(o);
    // Null timing means simulation_tick takes no measurements.
    w.timing = nullptr;
    return w;
}
