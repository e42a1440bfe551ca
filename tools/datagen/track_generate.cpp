// track_generate.cpp -- courses made from a seed, and the pack's tracks.
//
// An outdoor course starts as a star-shaped polygon round the field's
// centre: vertices at jittered angles and random radii, some reaching in
// toward the big hill, some out toward the rim.  Every corner is filleted
// with an arc tangent to both edges, so the centre line is a smooth loop
// of straights and arcs of every angle, and it closes by construction.
// The start straight follows the outermost vertex, with the start chute
// continuing its line outward.  An attempt is kept when the lap length is
// in range, every stretch keeps its distance from every other, and the
// course and chute stay inside the field; otherwise the next attempt
// draws again from the same generator, so a seed always gives one design.
//
// Features are placed by a track builder's rules on each straight: the
// speed there is the lesser of the speed out of the last corner plus what
// the bike gains on the straight and the speed from which it can still
// brake for the next corner; a gap is sized to what that speed carries
// (with margin), a feature is placed only where its landing leaves room
// to slow for the next turn, and slower places get rollers and whoops.
//
// A stadium course is the supercross template (lanes joined by flat
// corners and bowl berms) with seeded lane lengths, radii and features.
// Only the seeded MT19937's integer outputs are used for randomness.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <string>

#include "track.h"

constexpr double pi = 3.14159265358979323846;
constexpr double gravity = 32;            // ft/s^2
// Outdoor field.
constexpr int outdoor_levels = 9;         // 1025 samples a side
constexpr double outdoor_spacing = 2.5;   // ft: a 2560-ft field
constexpr double field_margin = 270;      // ft kept free of course at the field's edge (the rim)
constexpr double rim_width = 270;         // ft over which the rim hills rise
constexpr double lap_min = 5150;          // ft (field notes: 1.5-2 km)
constexpr double lap_max = 6000;          // ft
constexpr int max_attempts = 3000;
constexpr int coarse_levels = 2;          // a coarse grid has 2^-2 the samples a side
constexpr double min_straight = 45;       // ft of straight between two arcs
constexpr double start_straight = 210;    // ft from the merge point to the first turn, at least
constexpr double stretch_gap = 36;        // ft between the edges of two stretches of course
constexpr double chute_clear = 30;        // ft between the start chute's pad and the course
constexpr double chute_back = 292;        // ft from the merge back to the chute's end (gates + pad behind)
constexpr double pad_half = 62;           // ft, half the start pad's width
// Riding figures used to size features.
constexpr double corner_grip = 0.75;      // lateral g a flat corner holds
constexpr double berm_grip = 1.3;         // lateral g round a berm
constexpr double accel = 14;              // ft/s^2, mean gain out of a corner
constexpr double brake = 16;              // ft/s^2, braking before a corner
constexpr double top_speed = 100;         // ft/s
constexpr double carry = 0.72;            // of the ideal range a gap may ask for
constexpr double feature_exit = 30;       // ft after a corner before a feature starts
constexpr double landing_room = 35;       // ft of run-out after a landing, beyond the braking distance

static std::set<std::string>& names()     // stable storage for generated directory names
{
    static std::set<std::string> s;
    return s;
}

static const char* keep(const std::string& s) { return names().insert(s).first->c_str(); }

struct draw {
    std::mt19937 g;
    explicit draw(uint32_t seed) : g(seed) {}
    double unit() { return (g() >> 8) * (1.0 / 16777216.0); }              // [0, 1)
    double range(double a, double b) { return a + (b - a) * unit(); }
    int pick(int n) { return static_cast<int>(g() % static_cast<uint32_t>(n)); }
};

static double deg(double d) { return d * pi / 180; }

// --- Speeds along a straight ---------------------------------------------

static double corner_speed(const path_piece& p)
{
    double grip = p.berm_deg > 0 ? berm_grip : corner_grip;
    return std::min(top_speed, std::sqrt(grip * gravity * p.radius));
}

// Speed u ft into straight `k`: out of the corner before it, gaining
// along the straight, and no faster than can still brake for the next.
static double straight_speed(const std::vector<path_piece>& pcs, int k, double u)
{
    int n = static_cast<int>(pcs.size());
    const path_piece& before = pcs[(k + n - 1) % n];
    const path_piece& after = pcs[(k + 1) % n];
    double v_in = before.turn != 0 ? corner_speed(before) : top_speed;
    double v_out = after.turn != 0 ? corner_speed(after) : top_speed;
    double up = std::sqrt(v_in * v_in + 2 * accel * u);
    double down = std::sqrt(v_out * v_out + 2 * brake * std::max(0.0, pcs[k].length - u));
    return std::min({top_speed, up, down});
}

// Flat range of a take-off at `lip_deg` and speed v.
static double jump_range(double v, double lip_deg) { return v * v * std::sin(deg(2 * lip_deg)) / gravity; }

// Features on straight k, placed from its start while they fit.
static void furnish_straight(const track_design& d, int k, draw& r, int* whoop_sections,
                             std::vector<course_feature>* out)
{
    const std::vector<path_piece>& pcs = d.pieces;
    const path_piece& p = pcs[k];
    bool stadium = d.base == base_stadium;
    int n = static_cast<int>(pcs.size());
    double v_next = pcs[(k + 1) % n].turn != 0 ? corner_speed(pcs[(k + 1) % n]) : top_speed;
    double u = feature_exit + r.range(0, 20);
    for (int tries = 0; tries < 40 && u < p.length - 60; tries++) {
        double v = straight_speed(pcs, k, u + 25);
        double lip = r.range(26, 31);
        double range = jump_range(v, lip) * carry;
        // Every draw is made here, in order: argument lists are evaluated
        // in no fixed order, so no call below draws for itself.
        double q[8];
        for (double& x : q)
            x = r.unit();
        int small = r.pick(5), more = r.pick(8), few = r.pick(3);
        auto at = [&](int i, double lo, double hi) { return lo + (hi - lo) * q[i]; };
        std::vector<course_feature> options;
        if (stadium) {
            options.push_back(rhythm(k, u, 4 + small, at(0, 3.5, 5.5), at(1, 26, 30), at(2, 23, 27), at(3, 22, 32)));
            if (range >= 60)
                options.push_back(gap_jump("triple", k, u, 5.0, 30, std::min(75.0, range), 4.0, 5.0, 2.2));
            if (range >= 36)
                options.push_back(table_top(k, u, at(4, 4, 5.5), 27, std::clamp(range * 0.8, 30.0, 45.0), 2.2));
            if (*whoop_sections < 2)
                options.push_back(whoops(k, u, 8 + small, at(5, 8.5, 10), at(6, 1.6, 2.0)));
            options.push_back(bumps("rollers", k, u, 2 + few % 2, at(7, 18, 24), 16, at(0, 2, 3)));
        } else {
            if (range >= 95)
                options.push_back(gap_jump("triple", k, u, at(0, 7, 8.5), lip, std::min(115.0, range * 0.9),
                                           at(1, 4, 5.5), at(2, 7, 8.5), 2.5));
            if (range >= 55)
                options.push_back(gap_jump("double", k, u, at(3, 4.5, 7), lip, std::min(80.0, range * 0.85), 0,
                                           at(4, 4.5, 7), 2.5));
            if (range >= 40)
                options.push_back(step_up(k, u, at(5, 4, 5), lip, std::min(40.0, range * 0.7), at(6, 6, 8),
                                          at(7, 30, 45), 3.0));
            if (range >= 36)
                options.push_back(table_top(k, u, at(1, 5, 8), lip, std::clamp(range * 0.75, 30.0, 60.0), 2.5));
            if (*whoop_sections < 2)
                options.push_back(whoops(k, u, 10 + more, at(2, 9, 12), at(3, 1.8, 2.6)));
            options.push_back(bumps("rollers", k, u, 2 + few, at(4, 18, 30), 16, at(5, 2, 3.5)));
        }
        // Jumps (listed first) where the speed allows, now and then a
        // section of rollers or whoops.
        int jumps = 0;
        while (jumps < static_cast<int>(options.size()) && options[jumps].kind == feature_knots &&
               options[jumps].name != std::string("rhythm"))
            jumps++;
        int choice = jumps > 0 && r.unit() < 0.65 ? r.pick(jumps) : r.pick(static_cast<int>(options.size()));
        course_feature f = options[choice];
        double length = feature_length(f);
        // The landing keeps room to slow for the next turn.
        double v_land = straight_speed(pcs, k, u + length);
        double stop = (v_land * v_land - v_next * v_next) / (2 * brake);
        double room = std::max(stop, 0.0) + (f.kind == feature_knots ? landing_room : 15);
        if (u + length + room > p.length) {
            u += 15;
            continue;
        }
        if (f.name == std::string("whoops"))
            (*whoop_sections)++;
        out->push_back(f);
        u += length + r.range(stadium ? 25 : 40, stadium ? 45 : 90);
    }
}

// --- Outdoor loops -------------------------------------------------------

struct vertex2 {
    double x, z;
};

// Samples of the loop's centre line every `step` ft, with widths.
struct loop_trace {
    std::vector<double> x, z, s, w;
    double length;
};

static loop_trace trace(const track_design& d, double step)
{
    loop_trace t{};
    double x = d.start_x, z = d.start_z, h = d.start_heading, s = 0;
    for (const path_piece& p : d.pieces) {
        int n = std::max(1, static_cast<int>(std::ceil(p.length / step)));
        for (int i = 0; i < n; i++) {
            double u = p.length * i / n, px = x, pz = z, ph = h;
            if (p.turn == 0) {
                px = x + u * std::cos(h);
                pz = z + u * std::sin(h);
            } else {
                double side = p.turn > 0 ? 1 : -1;
                double cx = x - side * p.radius * std::sin(h), cz = z + side * p.radius * std::cos(h);
                ph = h + p.turn * u / p.length;
                px = cx + side * p.radius * std::sin(ph);
                pz = cz - side * p.radius * std::cos(ph);
            }
            t.x.push_back(px);
            t.z.push_back(pz);
            t.s.push_back(s + u);
            t.w.push_back(p.width);
        }
        if (p.turn == 0) {
            x += p.length * std::cos(h);
            z += p.length * std::sin(h);
        } else {
            double side = p.turn > 0 ? 1 : -1;
            double cx = x - side * p.radius * std::sin(h), cz = z + side * p.radius * std::cos(h);
            h += p.turn;
            x = cx + side * p.radius * std::sin(h);
            z = cz - side * p.radius * std::cos(h);
        }
        s += p.length;
    }
    t.length = s;
    return t;
}

// Stretches keep their distance; the course and the chute stay in the field.
static bool loop_fits(const track_design& d, double world, std::string* why)
{
    loop_trace t = trace(d, 6);
    int n = static_cast<int>(t.x.size());
    for (int i = 0; i < n; i++) {
        if (t.x[i] < field_margin || t.z[i] < field_margin || t.x[i] > world - field_margin ||
            t.z[i] > world - field_margin) {
            *why = "the course leaves the field";
            return false;
        }
        for (int j = i + 1; j < n; j++) {
            double along = std::min(t.s[j] - t.s[i], t.length - (t.s[j] - t.s[i]));
            double room = (t.w[i] + t.w[j]) / 2 + stretch_gap;
            if (along < room * 2.2)
                continue;
            double dx = t.x[i] - t.x[j], dz = t.z[i] - t.z[j];
            if (dx * dx + dz * dz < room * room) {
                *why = "two stretches of course come too close";
                return false;
            }
        }
    }
    // The start chute: back from the merge point along the start heading.
    double cx = std::cos(d.start_heading), cz = std::sin(d.start_heading);
    for (double u = 0; u <= chute_back; u += 6) {
        double px = d.start_x - u * cx, pz = d.start_z - u * cz;
        // The pad narrows from the gate line to the merge (as the chute is built).
        double f = std::clamp((u - 10) / 220, 0.0, 1.0);
        double half = 17 + (pad_half - 17) * f * f * (3 - 2 * f);
        if (px - half < rim_width * 0.5 || pz - half < rim_width * 0.5 || px + half > world - rim_width * 0.5 ||
            pz + half > world - rim_width * 0.5) {
            *why = "the start chute leaves the field";
            return false;
        }
        if (u < 40)
            continue;
        for (int i = 0; i < n; i++) {
            if (t.s[i] < d.pieces[0].length || t.s[i] > t.length - 100)
                continue;   // the stretch the chute joins, and where the loop meets it
            double dx = px - t.x[i], dz = pz - t.z[i];
            double room = half + t.w[i] / 2 + chute_clear;
            if (dx * dx + dz * dz < room * room) {
                *why = "the start chute crosses the course";
                return false;
            }
        }
    }
    return true;
}

// One attempt at an outdoor loop: polygon, fillets, pieces.
static bool outdoor_attempt(draw& r, double world, track_design* d, std::string* why)
{
    int n = 8 + r.pick(4);
    double centre = world / 2, reach = centre - field_margin - 30;
    double phase = r.range(0, 2 * pi);
    double direction = r.unit() < 0.5 ? 1 : -1;
    std::vector<vertex2> v(n);
    for (int k = 0; k < n; k++) {
        double a = phase + direction * 2 * pi * (k + r.range(-0.22, 0.22)) / n;
        // Alternate vertices reach in toward the hill and out to the rim.
        double kind = r.unit() * 0.7 + (k % 2 ? 0.0 : 0.3), f;
        if (k == 0)
            f = r.range(0.85, 0.95);                  // the start: outermost
        else if (kind < 0.4)
            f = r.range(0.25, 0.45);                  // in toward the hill
        else if (kind < 0.6)
            f = r.range(0.5, 0.75);
        else
            f = r.range(0.8, 1.0);
        v[k] = {centre + reach * f * std::cos(a), centre + reach * f * std::sin(a)};
    }
    // Corner turns and fillet radii.
    std::vector<double> turn(n), radius(n), tangent(n), edge(n);
    for (int k = 0; k < n; k++) {
        const vertex2& a = v[k];
        const vertex2& b = v[(k + 1) % n];
        edge[k] = std::hypot(b.x - a.x, b.z - a.z);
    }
    for (int k = 0; k < n; k++) {
        const vertex2& p = v[(k + n - 1) % n];
        const vertex2& c = v[k];
        const vertex2& q = v[(k + 1) % n];
        double ax = c.x - p.x, az = c.z - p.z, bx = q.x - c.x, bz = q.z - c.z;
        turn[k] = std::atan2(ax * bz - az * bx, ax * bx + az * bz);
        double t = std::fabs(turn[k]);
        if (t > deg(150)) {
            *why = "a corner sharper than a hairpin";
            return false;
        }
        bool first = k == 1;
        double want = t < deg(40) ? r.range(200, 360) : first ? r.range(70, 90) : r.range(55, 140);
        double limit = 0.45 * std::min(edge[(k + n - 1) % n], edge[k]) / std::tan(std::max(t, 1e-3) / 2);
        radius[k] = std::min(want, limit);
        if (radius[k] < (first ? 60 : 34)) {
            *why = "no room for a corner's radius";
            return false;
        }
        tangent[k] = radius[k] * std::tan(t / 2);
    }
    float width = static_cast<float>(r.range(26, 30));
    d->pieces.clear();
    for (int k = 0; k < n; k++) {
        int next = (k + 1) % n;
        double length = edge[k] - tangent[k] - tangent[next];
        if (length < (k == 0 ? start_straight : min_straight)) {
            *why = "a straight too short between its corners";
            return false;
        }
        d->pieces.push_back(straight(length, k == 0 ? 34.0f : width));
        double t = std::fabs(turn[next]) * 180 / pi;
        float berm = t >= 55 && radius[next] <= 90 ? static_cast<float>(r.range(26, 33)) : 0.0f;
        if (next == 1)
            berm = static_cast<float>(r.range(24, 28));
        if (next == 0)
            berm = 0;   // the turn onto the start straight runs flat beside the start pad
        float w = next == 1 ? 38.0f : width + (berm > 0 ? 2.0f : 0.0f);
        d->pieces.push_back(arc(turn[next] * 180 / pi, radius[next], w, berm));
    }
    // The loop closes exactly: the last arc takes up the rounding.
    double sum = 0;
    for (size_t i = 0; i + 1 < d->pieces.size(); i++)
        sum += d->pieces[i].turn;
    path_piece& last = d->pieces.back();
    last.turn = (sum + last.turn > 0 ? 2 * pi : -2 * pi) - sum;
    last.length = std::fabs(last.turn) * last.radius;
    double hx = (v[1].x - v[0].x) / edge[0], hz = (v[1].z - v[0].z) / edge[0];
    d->start_x = v[0].x + tangent[0] * hx;
    d->start_z = v[0].z + tangent[0] * hz;
    d->start_heading = std::atan2(hz, hx);
    // Closing straights: the start straight and the straight most across it.
    d->close_a = 0;
    d->close_b = -1;
    double best = 0.6;
    double h = d->start_heading;
    for (size_t i = 0; i < d->pieces.size(); i++) {
        if (d->pieces[i].turn == 0 && i > 0) {
            double across = std::fabs(std::sin(h - d->start_heading));
            if (across > best && d->pieces[i].length > 80) {
                best = across;
                d->close_b = static_cast<int>(i);
            }
        }
        h += d->pieces[i].turn;
    }
    if (d->close_b < 0) {
        *why = "no straight crosses the start straight";
        return false;
    }
    double lap = 0;
    for (const path_piece& p : d->pieces)
        lap += p.length;
    if (lap < lap_min || lap > lap_max) {
        *why = "the lap is out of range";
        return false;
    }
    return loop_fits(*d, world, why);
}

static void outdoor_defaults(track_design* d)
{
    d->base = base_rolling;
    d->gate_count = 40;
    d->gates_per_row = 20;
    d->gate_pitch = 5.0;
    d->gate_row_gap = 12;
    d->chute_length = 250;
    d->pad_width = 2 * pad_half;
    d->flat_before = 150;
    d->flat_after = 150;
    d->shoulder_min = 6;
    d->shoulder_per_ft = 2.2f;
    d->shoulder_max = 36;
    d->off_course = surface_grass;
    d->line_surface = surface_loam;
    d->checkpoint_pitch = 180;
    d->rim_width = rim_width;
    d->light = {{-0.55f, 0.60f, 0.50f}, {0.95f, 0.92f, 0.85f}, {0.42f, 0.45f, 0.52f},
                {0.20f, 0.20f, 0.22f}, {0.72f, 0.78f, 0.86f}, 0.00025f, 6000};
}

static bool generate_outdoor(uint32_t seed, bool coarse, track_design* d, std::string* why)
{
    outdoor_defaults(d);
    d->levels = coarse ? outdoor_levels - coarse_levels : outdoor_levels;
    d->spacing = coarse ? (1 << coarse_levels) * outdoor_spacing : outdoor_spacing;
    double world = (1 << (outdoor_levels + 1)) * outdoor_spacing;
    d->seed = seed;
    draw r(seed);
    // The hill stands near the centre, where the inner corners reach.
    d->hill_x = world / 2 + r.range(-80, 80);
    d->hill_z = world / 2 + r.range(-80, 80);
    d->hill_height = r.range(40, 60);
    d->hill_sigma = r.range(260, 320);
    d->rim_height = r.range(70, 110);
    std::string last;
    for (int attempt = 0; attempt < max_attempts; attempt++) {
        if (!outdoor_attempt(r, world, d, &last))
            continue;
        d->features.clear();
        int whoop_sections = 0;
        for (int k = 2; k < static_cast<int>(d->pieces.size()); k += 2)
            furnish_straight(*d, k, r, &whoop_sections, &d->features);
        return true;
    }
    *why = "no course fits after " + std::to_string(max_attempts) + " attempts (last: " + last + ")";
    return false;
}

// --- Stadium -------------------------------------------------------------

static bool generate_stadium(uint32_t seed, track_design* d, std::string* why)
{
    track_design_stadium(d);
    d->seed = seed;
    draw r(seed);
    float lane = static_cast<float>(r.range(19, 22));
    auto bowl = [&] { return static_cast<float>(r.range(32, 36)); };
    double rad = r.range(20, 24);
    d->pieces = {
        straight(r.range(250, 300), 24),   // 0  start lane with the finish
        arc(-90, rad, 22, bowl()),         // 1
        straight(r.range(120, 160), lane), // 2
        arc(-90, rad, 22, bowl()),         // 3
        straight(340, lane),               // 4  (solved)
        arc(-180, rad, 22, bowl()),        // 5  bowl berm
        straight(r.range(260, 300), lane), // 6
        arc(180, rad, 22, bowl()),         // 7  bowl berm
        straight(r.range(220, 260), lane), // 8
        arc(-90, rad, 22, 0),              // 9  flat corner
        straight(55, 22),                  // 10 (solved)
        arc(-90, rad, 24, 0),              // 11 flat corner onto the start lane
    };
    d->close_a = 4;
    d->close_b = 10;
    if (!close_design_loop(d)) {
        *why = "the stadium's lanes do not close";
        return false;
    }
    d->features.clear();
    int whoop_sections = 0;
    for (int k : {2, 4, 6, 8})
        furnish_straight(*d, k, r, &whoop_sections, &d->features);
    // The finish line jump on the start lane, past the merge's flat ground.
    d->features.insert(d->features.begin(), table_top(0, d->flat_after + 30, 4.0, 27, 36, 2.2));
    return true;
}

bool track_design_generate(uint32_t seed, course_kind kind, bool coarse, track_design* d, std::string* why)
{
    *d = track_design{};
    bool ok = kind == course_stadium ? generate_stadium(seed, d, why) : generate_outdoor(seed, coarse, d, why);
    if (coarse && kind == course_stadium) {
        d->levels -= 1;
        d->spacing *= 2;
    }
    std::string dir = std::string(kind == course_stadium ? "stadium" : "course") + std::to_string(seed);
    d->dir = keep(dir);
    d->desc = keep((kind == course_stadium ? "Stadium " : "Course ") + std::to_string(seed));
    return ok;
}

// --- The pack's tracks ---------------------------------------------------

bool track_design_shipped(int index, track_design* d)
{
    std::string why;
    switch (index) {
    case 0:   // over and around its hill
        if (!track_design_generate(0x52616262, course_outdoor, false, d, &why))
            break;
        d->dir = "rabbithill";
        d->desc = "Rabbit Hill";
        d->hill_height = 70;
        d->hill_sigma = 300;
        return true;
    case 1:
        return track_design_stadium(d);
    case 2:   // sand: soft, slow and rough
        if (!track_design_generate(0x44756e65, course_outdoor, false, d, &why))
            break;
        d->dir = "duneridge";
        d->desc = "Dune Ridge";
        d->line_surface = surface_sand;
        d->hill_height = 35;
        d->light = {{0.40f, 0.75f, 0.45f}, {1.0f, 0.95f, 0.85f}, {0.45f, 0.45f, 0.48f},
                    {0.22f, 0.21f, 0.20f}, {0.85f, 0.82f, 0.74f}, 0.0002f, 6000};
        return true;
    case 3:   // hard-pack: fast and slick
        if (!track_design_generate(0x436c6179, course_outdoor, false, d, &why))
            break;
        d->dir = "claycreek";
        d->desc = "Clay Creek";
        d->line_surface = surface_hardpack;
        d->hill_height = 50;
        d->light = {{0.60f, 0.55f, -0.50f}, {0.95f, 0.88f, 0.78f}, {0.42f, 0.42f, 0.48f},
                    {0.20f, 0.20f, 0.22f}, {0.74f, 0.76f, 0.80f}, 0.0003f, 6000};
        return true;
    default:
        why = "no such track";
    }
    fprintf(stderr, "datagen: shipped track %d: %s\n", index, why.c_str());
    return false;
}
