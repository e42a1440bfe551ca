// track_command.cpp -- "vortrak-sim track": what the loader makes of a track.
//
// Loads the named track through load_track (headless, as a ride does) and
// prints its ground (samples, spacing, size, height range, tile kinds),
// its timing gates (starting gates, checkpoints, first-lap and normal-lap
// entries), the lap's length through its checkpoints, its object counts and its digest; then, for each --probe X,Z
// (feet), the ground there as the tyres see it: height, normal, tile number
// and that tile's friction and rolling resistance.  Every option is checked
// before anything is loaded; bad ones end the command with status 1.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/sha1.h"
#include "sim/track_command.h"
#include "sim/help.h"
#include "terrain/height_field.h"
#include "terrain/tiles.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"

static const char* const track_usage =
    "usage: vortrak-sim track NAME [--probe X,Z ...]\n"
    "  Loads the track and prints its size, spacing, height range, tile count,\n"
    "  timing gates, lap length, object counts and digest; for each probe point\n"
    "  (feet) the ground height, normal, tile, friction and rolling resistance there.\n"
    "  Friction and rolling resistance are given at 0 and 60 ft/s.\n";

constexpr int track_max_probes = 64;
constexpr float probe_fast_speed = 60.0f;   // ft/s: the second speed the surface is read at
constexpr double lap_km_per_ft = 0.0003048;

struct probe_point {
    float x, z;   // ft
};

static int track_fail(FILE* err, const char* what, const char* detail)
{
    fprintf(err, "vortrak-sim track: %s%s\n%s", what, detail, track_usage);
    return 1;
}

static bool parse_probe(const char* text, probe_point* out)
{
    const char* comma = std::strchr(text, ',');
    if (!comma || comma == text)
        return false;
    char* end = nullptr;
    double x = std::strtod(text, &end);
    if (end != comma || !std::isfinite(x))
        return false;
    double z = std::strtod(comma + 1, &end);
    if (end == comma + 1 || *end || !std::isfinite(z))
        return false;
    out->x = float(x);
    out->z = float(z);
    return true;
}

static void print_ground(FILE* out, const height_field& hf)
{
    int n = hf.size * hf.size;
    float lo = n > 0 ? hf.heights[0] : 0, hi = lo;
    for (int i = 1; i < n; i++) {
        lo = std::fmin(lo, hf.heights[i]);
        hi = std::fmax(hi, hf.heights[i]);
    }
    fprintf(out, "ground: %d x %d samples, spacing %.3f ft, %.1f ft square\n", hf.size, hf.size,
            double(hf.spacing), double(hf.world_size));
    fprintf(out, "heights: %.3f .. %.3f ft\n", double(lo), double(hi));
    fprintf(out, "tiles: %d kinds, %d x %d map\n", hf.tile_count, hf.tiles_per_side, hf.tiles_per_side);
}

static void print_gates(FILE* out, const timing_gate_set& g)
{
    fprintf(out, "gates: %d starting gates, %d checkpoints, %d first-lap entries (%d counted), "
                 "%d normal-lap entries (%d counted)\n",
            g.start_count, g.checkpoint_count, g.first_lap_count, g.counted_first, g.normal_lap_count,
            g.counted_normal);
}

// The normal lap's length: the chords between its checkpoints in
// sequence, back to the first.
static void print_lap(FILE* out, const timing_gate_set& g)
{
    if (g.normal_lap_count < 2 || g.checkpoint_count == 0) {
        fprintf(out, "lap: not timed\n");
        return;
    }
    double length = 0;
    for (int k = 0; k < g.normal_lap_count; k++) {
        const checkpoint& a = g.checkpoints[timing_checkpoint_of(g.first_lap_count + k)];
        const checkpoint& b = g.checkpoints[timing_checkpoint_of(g.first_lap_count + (k + 1) % g.normal_lap_count)];
        length += std::hypot(double(b.position.x) - a.position.x, double(b.position.z) - a.position.z);
    }
    fprintf(out, "lap: %.0f ft (%.2f km) through %d checkpoints\n", length, length * lap_km_per_ft,
            g.normal_lap_count);
}

static void print_probe(FILE* out, const height_field& hf, probe_point p)
{
    bool inside = p.x >= 0 && p.z >= 0 && p.x <= hf.world_size && p.z <= hf.world_size;
    float y = terrain_height(hf, p.x, p.z);
    vec3 n = vec3_normalize_or(terrain_normal(hf, p.x, p.z), vec3{0, 1, 0});   // unit
    int t = tile_at(hf, p.x, p.z);
    const tile& surface = hf.tiles[t];
    roll_resist slow = roll_resist_at(surface, 0), fast = roll_resist_at(surface, probe_fast_speed);
    fprintf(out, "probe %.3f,%.3f%s: height %.3f ft, normal (%.4f, %.4f, %.4f), tile %d, friction %.3f / %.3f, "
                 "rolling resistance %.3f %.3f / %.3f %.3f\n",
            double(p.x), double(p.z), inside ? "" : " (off the grid)", double(y), double(n.x), double(n.y),
            double(n.z), t, double(friction_at(surface, 0)), double(friction_at(surface, probe_fast_speed)),
            double(slow.a), double(slow.b), double(fast.a), double(fast.b));
}

int sim_track_main(int argc, char** argv, FILE* out, FILE* err)
{
    if (sim_wants_help(argc, argv)) {
        fputs(track_usage, out);
        return 0;
    }
    const char* name = nullptr;
    std::vector<probe_point> probes;
    for (int i = 0; i < argc; i++) {
        const char* a = argv[i];
        if (!std::strcmp(a, "--help"))
            return track_fail(err, "", "");
        if (!std::strcmp(a, "--probe")) {
            if (i + 1 >= argc)
                return track_fail(err, a, " needs a value");
            probe_point p;
            if (!parse_probe(argv[++i], &p))
                return track_fail(err, a, " wants X,Z in feet");
            if (int(probes.size()) == track_max_probes)
                return track_fail(err, a, " may be given at most 64 times");
            probes.push_back(p);
        } else if (a[0] == '-') {
            return track_fail(err, "unknown option ", a);
        } else if (name) {
            return track_fail(err, "one track name only, not also ", a);
        } else {
            name = a;
        }
    }
    if (!name)
        return track_fail(err, "a track name", " is required");
    if (!load_track(name, nullptr)) {
        fprintf(err, "vortrak-sim track: can't load track '%s'\n", name);
        return 1;
    }
    fprintf(out, "track: %s\n", name);
    print_ground(out, track.ground);
    print_gates(out, track.gates);
    print_lap(out, track.gates);
    fprintf(out, "objects: %d billboards, %d statues, %d cameras, %d lens flares\n", track.billboards.count,
            track.statues.count, track.cameras.count, track.flares.count);
    char hex[sha1_hex_size];
    sha1_to_hex(track_digest(), hex);
    fprintf(out, "digest: %s\n", hex);
    for (probe_point p : probes)
        print_probe(out, track.ground, p);
    release_track();
    return 0;
}
