// ride.cpp -- a headless riding session (see ride.h).
//
// The tick is the game's simulation tick cut down to one driven bike: the
// bike's inputs for the tick, its terrain pass (tyres and body shapes
// against the ground), its dirt spray, one world step (which empties the
// contact group), then the bike step.  The session begins as a race does
// once the gate has dropped: the starting-gate bars lie flush with the
// ground; the other track objects stop the bike.  Bike-against-bike
// contacts have no part in it.
#include "bike/ride.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/rng.h"
#include "base/xmalloc.h"
#include "bike/collision.h"
#include "bike/dirt.h"
#include "bike/drivetrain.h"
#include "bike/physics_world.h"
#include "bike/rider_control.h"
#include "bike/setup.h"
#include "bike/shape.h"
#include "data/stream.h"
#include "terrain/height_field.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"

constexpr float place_first_raise = 0.125f;   // ft above the sampled ground before the first probe
constexpr float place_step = 0.25f;           // ft raised per probe while anything touches
constexpr float place_settle = 0.125f;        // ft lowered once clear
constexpr int place_max_probes = 4096;        // 1024 ft of raising at most
constexpr float grid_row_offset = 0.0625f;    // grid rows behind a gate, in 10 ft rows
constexpr float grid_row_length = 10.0f;
constexpr int ride_roost_density = 250;       // the default "Roost Density"

void ride_options_defaults(ride_options* o)
{
    *o = {};
    o->seconds = ride_default_seconds;
    o->every = ride_default_every;
    o->arcade = -1;
    o->constant.clutch = 1;
}

// ---- the input script ----------------------------------------------------------

const ride_control_range ride_control_ranges[ride_control_range_count] = {
    {"steer", &bike_controls::steer, -1, 1},
    {"throttle", &bike_controls::throttle, 0, 1},
    {"front_brake", &bike_controls::front_brake, 0, 1},
    {"rear_brake", &bike_controls::rear_brake, 0, 1},
    {"clutch", &bike_controls::clutch, 0, 1},
    {"sit_dab", &bike_controls::sit_dab, 0, 1},
    {"back_up", &bike_controls::back_up, 0, 1},
    {"lean", &bike_controls::lean, -1, 1},
    {"return_to_track", &bike_controls::return_to_track, 0, 1},
};

const char* ride_controls_out_of_range(const bike_controls& c)
{
    for (const ride_control_range& r : ride_control_ranges) {
        float v = c.*r.value;
        if (!(v >= r.low && v <= r.high))   // NaN too
            return r.name;
    }
    return c.shift < -1 || c.shift > 1 ? "shift" : nullptr;
}

bike_controls ride_controls_in_range(const bike_controls& c)
{
    bike_controls out = c;
    for (const ride_control_range& r : ride_control_ranges) {
        float v = c.*r.value;
        out.*r.value = std::isfinite(v) ? std::clamp(v, r.low, r.high) : 0.0f;
    }
    return out;
}

static bool field_ends(const char* p) { return *p == 0 || std::isspace(static_cast<unsigned char>(*p)); }

// One number of a script line, which must end at white space or the line's
// end; false when there is none.
static bool script_number(const char** p, double* out)
{
    char* end = nullptr;
    *out = std::strtod(*p, &end);
    if (end == *p || !field_ends(end))
        return false;
    *p = end;
    return true;
}

// Parses one script line into e; false with the reason in err.
static bool parse_script_line(const char* line, ride_script_entry* e, char* err, size_t size)
{
    const char* p = line;
    double v[11];
    int got = 0;
    while (got < 11 && script_number(&p, &v[got]))
        got++;
    while (std::isspace(static_cast<unsigned char>(*p)))
        p++;
    if (got < 10 || got > 11 || *p) {
        snprintf(err, size, "needs a time and nine control values (a tenth, return_to_track, may follow)");
        return false;
    }
    for (int i = 0; i < got; i++)
        if (!std::isfinite(v[i])) {
            snprintf(err, size, "holds a value that is not a finite number");
            return false;
        }
    if (v[5] != -1 && v[5] != 0 && v[5] != 1) {
        snprintf(err, size, "has a shift of %g, not -1, 0 or 1", v[5]);
        return false;
    }
    e->time = v[0];
    bike_controls& c = e->controls;
    c = {};
    const int column[ride_control_range_count] = {1, 2, 3, 4, 6, 7, 8, 9, 10};   // after the time, shift in 5
    for (int i = 0; i < ride_control_range_count; i++) {
        const ride_control_range& r = ride_control_ranges[i];
        double x = column[i] < got ? v[column[i]] : 0.0;
        if (!(x >= r.low && x <= r.high)) {
            snprintf(err, size, "has a %s of %g, outside %g to %g", r.name, x, double(r.low), double(r.high));
            return false;
        }
        c.*r.value = static_cast<float>(x);
    }
    c.shift = static_cast<int>(v[5]);
    return true;
}

bool read_ride_script(const char* path, ride_script_entry** out, int* count, char* err, size_t size)
{
    *out = nullptr;
    *count = 0;
    file_stream* f = stream_open(path, "rb");
    if (!f) {
        snprintf(err, size, "can't open the inputs file '%s': %s", path, stream_open_failure());
        return false;
    }
    ride_script_entry* list = nullptr;
    int n = 0, capacity = 0, line_number = 0;
    bool ok = true;
    char line[ride_script_line_max];
    char why[160];
    while (ok && stream_gets(f, line, sizeof line)) {
        line_number++;
        size_t length = std::strlen(line);
        if (length == sizeof line - 1 && line[length - 1] != '\n' && stream_peekc(f) >= 0) {
            snprintf(err, size, "inputs file '%s': line %d is longer than %d bytes", path, line_number,
                     ride_script_line_max - 1);
            ok = false;
            break;
        }
        const char* p = line;
        while (std::isspace(static_cast<unsigned char>(*p)))
            p++;
        if (!*p || *p == '#')
            continue;
        ride_script_entry e = {};
        if (!parse_script_line(p, &e, why, sizeof why)) {
            snprintf(err, size, "inputs file '%s': line %d %s", path, line_number, why);
            ok = false;
        } else if (e.time < 0 || (n > 0 && e.time < list[n - 1].time)) {
            snprintf(err, size, "inputs file '%s': line %d has a time before the one above it", path, line_number);
            ok = false;
        } else if (n == ride_max_script_entries) {
            snprintf(err, size, "inputs file '%s': more than %d entries", path, ride_max_script_entries);
            ok = false;
        } else {
            if (n == capacity) {
                capacity = capacity ? capacity * 2 : 64;
                list = static_cast<ride_script_entry*>(xrealloc(list, size_t(capacity) * sizeof *list));
            }
            list[n++] = e;
        }
    }
    stream_close(f);
    if (!ok) {
        free(list);
        return false;
    }
    *out = list;
    *count = n;
    return true;
}

// ---- placement -----------------------------------------------------------------------

static void place_at(bike* b, float x, float y, float z, float heading)
{
    reset_bike_pose(b);
    orient_bike(b, 0, 1, 0, heading);
    move_bike(b, x, y, z);
}

// The ground height race setup starts from: the sample at the grid point
// nearest below (x, z), indices truncated and clamped.  Clamped before
// the conversion, so a point far off the grid still has an index.
static float grid_sample(const height_field& hf, float x, float z)
{
    float last = static_cast<float>(hf.size - 1);
    int col = static_cast<int>(std::clamp(x / hf.spacing, 0.0f, last));
    int row = static_cast<int>(std::clamp(z / hf.spacing, 0.0f, last));
    return terrain_vertex(hf, col, row).y;
}

void place_bike(bike* b, float x, float z, float heading)
{
    const height_field& hf = *bike_env.ground;
    float y = grid_sample(hf, x, z) + place_first_raise;
    place_at(b, x, y, z, heading);
    for (int probe = 0; probe < place_max_probes; probe++) {
        bool touching = terrain_pass(b);   // tyres and body shapes
        physics_contacts_clear();
        if (!touching)
            break;
        y += place_step;
        place_at(b, x, y, z, heading);
    }
    place_at(b, x, y - place_settle, z, heading);
}

static void grid_spot(const ride_options& o, float* x, float* z, float* heading)
{
    if (o.at_given) {
        *x = o.at_x;
        *z = o.at_z;
        *heading = o.heading_given ? o.heading : 0;
        return;
    }
    if (track.gates.start_count > 0) {
        const starting_gate& g = track.gates.starts[0];
        float h = g.angle;
        *x = g.position.x + std::sin(h) * grid_row_offset * grid_row_length;
        *z = g.position.z + std::cos(h) * grid_row_offset * grid_row_length;
        *heading = o.heading_given ? o.heading : h;
        return;
    }
    // No starting gates: the middle of the ground, as race setup does.
    *x = *z = track.ground.world_size / 2;
    *heading = o.heading_given ? o.heading : 0;
}

// ---- the session ---------------------------------------------------------------------------

bool ride_open(ride_session* s, const ride_options& o, char* err, size_t size)
{
    *s = {};
    s->options = o;
    if (o.inputs && !read_ride_script(o.inputs, &s->script, &s->script_count, err, size))
        return false;
    if (!find_bike_model(translate_legacy_bike_name(o.bike))) {
        snprintf(err, size, "unknown bike '%s'", o.bike);
        ride_close(s);
        return false;
    }
    if (!load_track(o.track, o.load)) {
        snprintf(err, size, "can't load track '%s'", o.track);
        ride_close(s);
        return false;
    }
    s->track_loaded = true;
    for (int i = 0; i < track.gates.start_count; i++) {   // the gate has dropped
        int st = track.gates.starts[i].statue;
        if (st >= 0 && st < track.statues.count)
            track.statues.items[st].flush = true;
    }
    if (!physics_world_create()) {
        snprintf(err, size, "can't start the physics engine");
        ride_close(s);
        return false;
    }
    bike_context_reset();
    rng_seed(0);
    s->b = create_bike(o.bike, 0, "999", nullptr, nullptr, nullptr, nullptr);
    float x, z, heading;
    grid_spot(o, &x, &z, &heading);
    place_bike(s->b, x, z, heading);
    bike_setup setup;
    setup_defaults(&setup);
    setup.auto_shift = o.auto_shift ? setup_yes : setup_no;
    if (o.arcade >= 0)
        setup.arcade = o.arcade ? setup_yes : setup_no;
    setup_refusal_reset();
    apply_setup(s->b, setup);
    physics_contacts_clear();
    return true;
}

static const bike_controls& controls_now(ride_session* s)
{
    if (!s->script)
        return s->options.constant;
    double t = s->tick * tick_period;
    while (s->script_next < s->script_count && s->script[s->script_next].time <= t)
        s->script_next++;
    static const bike_controls idle = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    return s->script_next > 0 ? s->script[s->script_next - 1].controls : idle;
}

void ride_tick(ride_session* s)
{
    bike* b = s->b;
    bike_env.tick = s->tick;
    apply_controls(b, controls_now(s));
    collision_pass(b);   // ground and track objects
    emit_dirt(b, false, *bike_env.ground, ride_roost_density, s->tick);
    physics_world_step();
    bike_step(b, true);
    s->tick++;
    bike_env.tick = s->tick;
}

float bike_heading(const bike* b)
{
    vec3 forward = body_vector_to_world(b->bodies[body_frame], {0, 0, -1});
    return std::atan2(-forward.x, -forward.z);
}

float bike_speed(const bike* b) { return vec3_length(body_velocity(b->bodies[body_frame])); }

void ride_report(const ride_session* s, char* out, size_t size)
{
    const bike* b = s->b;
    vec3 p = body_position(b->bodies[body_frame]);
    // Adding 0 turns a negative zero into "0.000" rather than "-0.000".
    snprintf(out, size, "t=%.3f speed=%.3f x=%.3f y=%.3f z=%.3f heading=%.4f lean=%.4f gear=%d rpm=%.0f crashed=%d",
             s->tick * tick_period, bike_speed(b) + 0.0, p.x + 0.0, p.y + 0.0, p.z + 0.0, bike_heading(b) + 0.0,
             frame_lean_angle(b) + 0.0, b->gear + 1, engine_rpm(b) + 0.0, bike_crashed(b) ? 1 : 0);
}

void ride_close(ride_session* s)
{
    free_bike(s->b);
    physics_world_destroy();
    if (s->track_loaded)
        release_track();
    free(s->script);
    *s = {};
}
