// track_files.cpp -- fuzz targets for the text and map files of a track.
//
// One target per file the track loader reads besides the ground itself:
// the input becomes that file of a small sound track (fuzz_base_track)
// and the whole track is loaded and released, so each reader runs where
// the game runs it, after the height field and in the loader's order.
// Statues get their collision shapes through the bike layer's loader;
// textures and models stay headless.  After a load the gates, statues and
// lighting must keep the promises of their headers.
#include <cmath>

#include "bike/shape.h"
#include "fuzz_support.h"
#include "terrain/height_field.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"
#include "terrain/track_assets.h"

static constexpr const char* track_dir = "t";

static bool finite3(vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

static void check_loaded_track()
{
    const timing_gate_set& g = track.gates;
    if (g.start_count < 0 || g.start_count > max_starting_gates || g.checkpoint_count < 0 ||
        g.checkpoint_count > max_checkpoints || g.first_lap_count < 0 || g.first_lap_count > max_lap_entries ||
        g.normal_lap_count < 0 || g.normal_lap_count > max_lap_entries)
        fuzz_fail("gate counts out of range");
    for (int i = 0; i < g.first_lap_count + g.normal_lap_count; i++) {
        int e = g.entries[i];
        int k = e >= timing_entry_uncounted ? e - timing_entry_uncounted : e;
        if (k < 0 || k >= g.checkpoint_count)
            fuzz_fail("lap entry names no checkpoint");
    }
    for (int i = 0; i < track.statues.count; i++)
        if (!finite3(track.statues.items[i].position))
            fuzz_fail("statue position not finite");
    for (int i = 0; i < track.billboards.count; i++)
        if (!finite3(track.billboards.items[i].position))
            fuzz_fail("billboard position not finite");
    const track_lighting& L = track.lighting;
    if (!finite3(L.sun_vector) || !(L.near_plane > 0) || !(L.far_plane >= L.near_plane) ||
        !std::isfinite(L.far_plane))
        fuzz_fail("lighting values out of range");
    for (int i = 0; i < track.flares.count; i++)
        if (track.flares.items[i].element_count < 0 || track.flares.items[i].element_count > flare_max_elements)
            fuzz_fail("flare element count out of range");
    // The riders' checks run on the loaded gates.
    for (int e = 0; e < 600 && timing_gates_usable(); e += 7) {
        int k = timing_checkpoint_of(e);
        if (k < 0 || k >= g.checkpoint_count)
            fuzz_fail("progress entry names no checkpoint");
        at_checkpoint({1, 2, 3}, g.checkpoints[k]);
    }
}

static int run_track_file(const char* file, const uint8_t* data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        fuzz_base_track(track_dir);
        track_asset_ops assets = {};
        bike_shapes_track_asset_ops(&assets);
        track_assets_install(&assets);
        ready = true;
    }
    std::string name = std::string(track_dir) + "/" + file;
    fuzz_put(name, data, size);
    if (load_track(track_dir, nullptr))
        check_loaded_track();
    release_track();
    collision_shape_cache_reset();
    return 0;
}

// A process runs one target, so each changes one file of the base track.
#define TRACK_FILE_TARGET(NAME, FILE) \
    FUZZ_TARGET(NAME) { return run_track_file(FILE, data, size); }

TRACK_FILE_TARGET(lighting, "lighting")
TRACK_FILE_TARGET(tileinfo, "tileinfo")
TRACK_FILE_TARGET(texturelist, "texturelist")
TRACK_FILE_TARGET(tilemap, "tilemap")
TRACK_FILE_TARGET(decals, "decals")
TRACK_FILE_TARGET(timing_gates, "timing_gates")
TRACK_FILE_TARGET(flaggers, "flaggers")
TRACK_FILE_TARGET(billboards, "billboards")
TRACK_FILE_TARGET(statues, "statues")
TRACK_FILE_TARGET(cameras, "cameras")
