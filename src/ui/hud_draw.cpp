// hud_draw.cpp -- drawing the HUD over the 3D scene (contract in hud.h):
// the screen frame, the images loaded at start-up (render_setup.h's
// hud_images) and the text drawing of ui/text.h.
//
// Order: the menu backdrop (and nothing else while a menu is up); else
// the map, tachometer, pitboard with the lap clock and split beside it,
// lean arc, rivals strip, course warning, rider name, start board, banner, results table
// with its line on going on, diagnostic and message lines; last the pause
// band, which "--hidden-hud" does not hide ("--hidden-pause" does).
#include <cmath>
#include <cstdio>

#include "bike/bike.h"
#include "bike/physics_world.h"
#include "platform/window.h"
#include "race/race_state.h"
#include "race/rules.h"
#include "race/start_board.h"
#include "render/gl.h"
#include "render/render_setup.h"
#include "render/render_stats.h"
#include "terrain/height_field.h"
#include "terrain/track.h"
#include "ui/hud.h"
#include "ui/settings.h"
#include "ui/text.h"

constexpr float pi_f = 3.14159265358979f;
constexpr float text_line = 1.0f / 16.0f;          // H: diagnostic and message lines, labels
constexpr float banner_line = 0.1f;                // H: the race banner's lines
constexpr float results_line = 0.07f;              // H: a row of the results table
constexpr float pause_line = 0.16f;                // H: "Paused"
constexpr text_colour backdrop = {0, 0, 0, 0.5f};  // over the scene while a menu is up
constexpr text_colour band = {0, 0, 0, 0.55f};     // behind the strip, banners, tables
constexpr text_colour needle = {0.75f, 0, 0, 1};
constexpr text_colour grey = {0.75f, 0.75f, 0.75f, 1};
constexpr text_colour red = {1, 0.2f, 0.2f, 1};
constexpr text_colour green = {0.2f, 1, 0.2f, 1};      // a split ahead of the best lap
constexpr text_colour next_colour = {1, 1, 0.6f, 1};   // the results' line on going on
constexpr float clock_below_top = 0.36f;           // H: the lap clock's baseline under the screen's top
constexpr float board_long = 0.32f;                // H: the start board's long side
constexpr float board_short = 0.24f;               // H: its short side
constexpr float board_rim = 0.012f;                // H: its dark rim
constexpr float board_top = 0.09f;                 // H: its top under the screen's top (the line above it)
constexpr float board_digits = 0.17f;              // H: the "15" on it
constexpr float board_caption = 0.055f;            // H: the line under it
constexpr int map_markers_max = 160;

static hud_messages ring;
static hud_course_watch course_watch = {-1, -1};
static hud_render_stats stats_max;
static int frames_this_second, frames_last_second;
static double second_start = -1;

hud_messages* hud_message_ring() { return &ring; }

void hud_console_message(const char* text) { hud_messages_add(&ring, text, clock_seconds(), settings.message_lines); }

static const bike* followed(const hud_input& in)
{
    return in.viewed_slot >= 0 && in.viewed_slot < max_slots ? race.bikes[in.viewed_slot] : nullptr;
}

// ---------------------------------------------------------------- pieces

static void menu_backdrop(const screen_frame& s)
{
    screen_rect(-s.w, -s.h, s.w, s.h, backdrop);
    float lh = s.h * text_line;
    text_frame(s.w, -s.h, lh);
    text_draw_right(hud_build_label, -0.25f, 0.1f, text_light_grey, text_shadow);
    text_frame(0, 0, 1);
}

// Rotates (x, y) clockwise by deg degrees.
static void turn(float deg, float x, float y, float* ox, float* oy)
{
    float a = -deg * pi_f / 180.0f, c = std::cos(a), s = std::sin(a);
    *ox = x * c - y * s;
    *oy = x * s + y * c;
}

static void tachometer(const screen_frame& s, const bike* b)
{
    float r = hud_tach_half * s.h;
    float cx = s.w - r, cy = -s.h + r;
    screen_image(hud_images.tach, cx - r, cy - r, cx + r, cy + r, 0, 0, 1, 1, text_white);
    float deg = hud_needle_degrees(engine_rpm(b));
    float p[3][2];
    turn(deg, 0, hud_needle_tip * r, &p[0][0], &p[0][1]);
    turn(deg, -hud_needle_half_base * r, hud_needle_base * r, &p[1][0], &p[1][1]);
    turn(deg, hud_needle_half_base * r, hud_needle_base * r, &p[2][0], &p[2][1]);
    glDisable(GL_TEXTURE_2D);
    glColor4f(needle.r, needle.g, needle.b, needle.a);
    glBegin(GL_TRIANGLES);
    for (auto& v : p)
        glVertex2f(cx + v[0], cy + v[1]);
    glEnd();
    hud_cell g = hud_gear_cell(b->gear);
    float k = 1.0f / hud_shifter_cells, h = r / 3.0f;
    screen_image(hud_images.shifter, cx - h, cy - h, cx + h, cy + h, g.col * k, g.row * k, (g.col + 1) * k,
                 (g.row + 1) * k, text_white);
}

// The board square: side S at the top-left, shifted up so its image rows
// (0.1875 .. 0.875) start at the screen's top.
static float pitboard(const screen_frame& s, int slot)
{
    float side = hud_pitboard_scale * s.h;
    float x0 = -s.w, top = s.h + hud_pitboard_t0 * side, y0 = top - side;   // the square's bottom
    float img_bottom = top - hud_pitboard_t1 * side;
    screen_image(hud_images.pitboard, x0, img_bottom, x0 + side, s.h, 0, hud_pitboard_t0, 1, hud_pitboard_t1,
                 text_white);
    hud_pitboard p;
    hud_pitboard_compute(slot, &p);
    float line = hud_pitboard_line * side;
    float y = y0 + hud_pitboard_text_y * side;
    for (int i = 0; i < hud_pitboard_lines; i++) {
        float lh = line * p.scale[i];
        if (p.lines[i][0]) {
            text_frame(x0 + hud_pitboard_text_x * side, y, lh);
            text_draw(p.lines[i], 0, 0, text_white);
        }
        y -= lh;
    }
    text_frame(0, 0, 1);
    return img_bottom;
}

// The running lap beside the pitboard (below the race banner's band), and
// under it the time trial's split, green ahead of the best lap, red
// behind.
static void lap_clock(const screen_frame& s, int slot)
{
    int ticks = hud_lap_clock(slot, race.tick);
    if (ticks < 0)
        return;
    char t[32];
    hud_clock_text(t, sizeof t, ticks);
    float lh = hud_clock_line * s.h;
    float x = -s.w + hud_pitboard_scale * s.h + 0.4f * lh, y = s.h - clock_below_top * s.h;
    text_frame(x, y, lh);
    screen_rect(-0.25f, -0.3f, text_width(t) + 0.25f, 1.05f, band);
    text_draw(t, 0, 0, text_white, text_shadow);
    int split = 0;
    if (hud_lap_split(slot, race.tick, &split)) {
        hud_split_text(t, sizeof t, split);
        float sh = hud_split_line * s.h;
        text_frame(x, y - 0.35f * lh - sh, sh);
        screen_rect(-0.25f, -0.3f, text_width(t) + 0.25f, 1.05f, band);
        text_draw(t, 0, 0, split < 0 ? green : split > 0 ? red : text_white, text_shadow);
    }
    text_frame(0, 0, 1);
}

// The start board at the top middle: white with a dark rim and a black
// "15", upright, or turned a quarter clockwise when the drop is near; a
// line above it says what it means (below it would run into the message
// lines).
static void start_board(const screen_frame& s)
{
    start_board_kind k = start_board_at(race, race.tick);
    if (k == start_board_none)
        return;
    bool turned = k == start_board_sideways;
    float hw = 0.5f * (turned ? board_long : board_short) * s.h;
    float hh = 0.5f * (turned ? board_short : board_long) * s.h;
    float cy = s.h - board_top * s.h - hh, rim = board_rim * s.h;
    screen_rect(-hw - rim, cy - hh - rim, hw + rim, cy + hh + rim, text_colour{0.1f, 0.1f, 0.1f, 0.9f});
    screen_rect(-hw, cy - hh, hw, cy + hh, text_colour{0.95f, 0.95f, 0.92f, 1});
    float dh = board_digits * s.h;
    text_frame(0, cy, dh);
    if (turned)
        glRotatef(-90, 0, 0, 1);
    text_draw_centred("15", -2, 2, -0.4f, text_colour{0, 0, 0, 1});
    float ch = board_caption * s.h;
    text_frame(0, cy + hh + rim + 0.3f * ch, ch);
    text_draw_centred(turned ? "Gate drops any moment" : "Gate drops within 15 s", -s.w / ch, s.w / ch, 0,
                      text_white, text_shadow);
    text_frame(0, 0, 1);
}

// The course warning above the middle, and under "Off course" and "Wrong
// way" the key that puts the rider back.
static void course_warning(const screen_frame& s, int slot, const char* return_key)
{
    hud_course_kind k = hud_course_warning(slot, race.tick, &course_watch);
    const char* text = hud_course_text(k);
    if (!text)
        return;
    float lh = hud_warning_line * s.h, y = hud_warning_y * s.h;
    text_frame(0, y, lh);
    float half = s.w / lh, w = text_width(text);
    screen_rect(-0.5f * w - 0.3f, -0.3f, 0.5f * w + 0.3f, 1.05f, band);
    text_draw_centred(text, -half, half, 0, k == hud_course_returning ? text_white : red, text_shadow);
    if (k != hud_course_returning && return_key) {
        char hint[hud_line_max];
        snprintf(hint, sizeof hint, "Hold %s to return to track", return_key);
        float hh = hud_warning_hint * s.h;
        text_frame(0, y - 0.4f * lh - hh, hh);
        text_draw_centred(hint, -s.w / hh, s.w / hh, 0, text_white, text_shadow);
    }
    text_frame(0, 0, 1);
}

static void lean_arc(const screen_frame& s, const bike* b)
{
    dBodyID frame = b->bodies[body_frame];
    if (!frame || !track.ground.heights)
        return;
    mat3 r = body_rotation(frame);
    vec3 p = body_position(frame);
    float lean = hud_lean_angle(mat3_column(r, 1), vec3_scale(mat3_column(r, 2), -1.0f),
                                terrain_normal(track.ground, p.x, p.z));
    float strength = hud_lean_strength(b->lean_indicator, lean);
    if (!(strength > 0))
        return;
    int n = hud_lean_segments(lean);
    float outer = hud_lean_scale * s.h, inner = outer * hud_lean_inner;
    bool warn = std::fabs(lean) > hud_lean_warn;
    float cr = warn ? 1.0f : 0.0f;
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_TRIANGLE_STRIP);
    for (int i = 0; i <= n; i++) {
        float a = lean * float(i) / float(n);   // clockwise from straight up
        float sx = std::sin(a), sy = std::cos(a);
        glColor4f(cr, 0, 0, 0);
        glVertex2f(sx * inner, sy * inner);
        glColor4f(cr, 0, 0, hud_lean_alpha * strength);
        glVertex2f(sx * outer, sy * outer);
    }
    glEnd();
}

static void rivals_strip(const screen_frame& s, int slot)
{
    hud_rival r[max_slots];
    int n = hud_rivals(slot, race.tick, r, max_slots);
    if (n == 0)
        return;
    char text[hud_rivals_text_max];
    hud_rivals_text(r, n, text, sizeof text);
    float lh = hud_rivals_height * s.h;
    screen_rect(-s.w, -s.h, s.w, -s.h + lh, band);
    text_frame(-s.w, -s.h, lh);
    text_draw(text, 0, 0.05f, text_white);
    text_frame(0, 0, 1);
}

static void track_map(const screen_frame& s, const hud_input& in)
{
    if (!track.map_texture || !in.bike_positions)
        return;
    float side = hud_map_scale * s.h, x0 = s.w - side, y1 = s.h;
    screen_image(track.map_texture, x0, y1 - side, s.w, y1, 0, 0, 1, 1, text_white);
    float ws = track.ground.world_size;
    auto square = [&](float u, float v, float half, text_colour c) {
        float x = x0 + u * side, y = y1 - v * side, h = half * side;
        screen_rect(x - h, y - h, x + h, y + h, c);
    };
    for (int slot = 0; slot < max_slots; slot++)
        if (race.bikes[slot]) {
            float u, v;
            hud_map_point(in.bike_positions[slot].x, in.bike_positions[slot].z, ws, &u, &v);
            square(u, v, hud_map_bike_half, text_colour{0, 0, 0, 1});
        }
    hud_map_marker m[map_markers_max];
    int n = hud_map_markers(in.bike_positions, ws, m, map_markers_max);
    for (int i = 0; i < n; i++) {
        text_colour c = m[i].kind == hud_marker_leader ? text_colour{0, 1, 0, 1}
                        : m[i].kind == hud_marker_out  ? text_colour{0.25f, 0.25f, 0.25f, 1}
                                                       : text_white;
        square(m[i].u, m[i].v, hud_map_rider_half, c);
    }
    // The followed bike: an arrow along its heading (black outline, red inside).
    const bike* b = followed(in);
    if (!b || !b->bodies[body_frame])
        return;
    vec3 fwd = vec3_scale(mat3_column(body_rotation(b->bodies[body_frame]), 2), -1.0f);
    float len = std::sqrt(fwd.x * fwd.x + fwd.z * fwd.z);
    if (!(len > 1e-4f))
        return;
    float dx = fwd.x / len, dy = -fwd.z / len;   // map v grows with z, downward
    float u, v;
    hud_map_point(in.bike_positions[in.viewed_slot].x, in.bike_positions[in.viewed_slot].z, ws, &u, &v);
    float cx = x0 + u * side, cy = y1 - v * side;
    for (int pass = 0; pass < 2; pass++) {
        float size = side * (pass == 0 ? 0.045f : 0.03f);
        glDisable(GL_TEXTURE_2D);
        glColor4f(pass == 0 ? 0.0f : 1.0f, 0, 0, 1);
        glBegin(GL_TRIANGLES);
        glVertex2f(cx + dx * size, cy + dy * size);
        glVertex2f(cx - dx * size * 0.6f - dy * size * 0.6f, cy - dy * size * 0.6f + dx * size * 0.6f);
        glVertex2f(cx - dx * size * 0.6f + dy * size * 0.6f, cy - dy * size * 0.6f - dx * size * 0.6f);
        glEnd();
    }
}

static void race_banner(const screen_frame& s, const hud_input& in)
{
    float a = hud_banner_alpha(in.race_clock);
    if (a <= 0.0f)
        return;
    char length[128];
    race_length_text(length, sizeof length);
    const char* title = in.banner_override ? in.banner_override : in.track_title ? in.track_title : "";
    float lh = banner_line * s.h;
    float top = s.h - 0.5f * lh;
    screen_rect(-s.w, top - 2.2f * lh, s.w, top + 0.2f * lh, text_colour{0, 0, 0, band.a * a});
    text_frame(0, top - lh, lh);
    float half = s.w / lh;
    text_draw_centred(title, -half, half, 0, text_colour{1, 1, 1, a}, text_shadow);
    text_frame(0, top - 2 * lh, lh * 0.8f);
    half = s.w / (lh * 0.8f);
    text_draw_centred(length, -half, half, 0, text_colour{1, 1, 0.6f, a}, text_shadow);
    text_frame(0, 0, 1);
}

static void results_table(const screen_frame& s, const hud_input& in)
{
    static hud_results r;
    hud_results_compute(in.viewed_slot, &r);
    if (!r.shown)
        return;
    float lh = results_line * s.h;
    // Columns in text units (a line is 1 high) from the table's left edge.
    const float col_pos = 0, col_no = 2.2f, col_lap = 4.6f, col_gap = 6.8f, col_best = 11.0f, col_blap = 16.2f;
    const float width = 18.2f;
    int rows = r.count;
    char next[hud_line_max];
    hud_results_next_text(next, sizeof next, in.race_again_key, in.menu_key);
    float max_rows = (2 * s.h / lh) - 7 - float(r.penalty_count);
    if (rows > int(max_rows))
        rows = max_rows > 0 ? int(max_rows) : 0;
    float left = -0.5f * width * lh;
    float y = s.h - 2.0f * lh;   // header's baseline
    screen_rect(left - 0.3f * lh, y - 0.2f * lh, -left + 0.3f * lh, y + 1.1f * lh, band);
    text_frame(0, y, lh);
    float half = s.w / lh;
    text_draw_centred(r.final_results ? "Final Results" : "Unofficial Results", -half, half, 0, text_white,
                      text_shadow);
    y -= 0.7f * lh;
    text_frame(left, y, lh * 0.5f);
    const char* titles[] = {"Pos.", "No.", "Lap", "Gap", "Best Time", "BLap"};
    const float cols[] = {col_pos, col_no, col_lap, col_gap, col_best, col_blap};
    for (int c = 0; c < 6; c++)
        text_draw(titles[c], cols[c] * 2, 0, grey);
    for (int i = 0; i < rows; i++) {
        const hud_result_line& l = r.rows[i];
        y -= lh;
        text_frame(0, 0, 1);
        screen_rect(left - 0.3f * lh, y - 0.1f * lh, left + (width + 0.3f) * lh, y + 0.95f * lh,
                    text_colour{0, 0, 0, i % 2 ? 0.55f : 0.35f});
        text_frame(left, y, lh);
        text_colour c = l.slot == in.viewed_slot ? text_white : grey;
        text_draw(l.pos, col_pos, 0, c);
        text_draw(l.number, col_no, 0, c);
        text_draw(l.laps, col_lap, 0, c);
        text_draw(l.gap, col_gap, 0, c);
        text_draw(l.best, col_best, 0, c);
        text_draw(l.best_lap, col_blap, 0, c);
    }
    if (r.final_results) {
        y -= 1.3f * lh;
        text_frame(left, y, lh);
        text_draw(r.total, 0, 0, text_white, text_shadow);
        for (int i = 0; i < r.penalty_count; i++) {
            y -= lh;
            text_frame(left, y, lh * 0.8f);
            text_draw(r.penalties[i].text, 0, 0, red, text_shadow);
        }
    }
    if (next[0]) {
        y -= 1.3f * lh;
        text_frame(0, y, lh * 0.8f);
        half = s.w / (lh * 0.8f);
        text_draw_centred(next, -half, half, 0, next_colour, text_shadow);
    }
    text_frame(0, 0, 1);
}

static void diagnostic_and_messages(const screen_frame& s, const hud_input& in, float top)
{
    // The terrain's counts run on from frame to frame: this frame's are the
    // growth since the HUD's last frame.
    // The maxima count from when the statistics were switched on.
    static terrain_render_stats seen;
    static bool stats_were_on;
    terrain_render_stats t = rstats.terrain;
    if (in.diag.render_stats && !stats_were_on) {
        stats_max = hud_render_stats{};
        seen = t;
    }
    stats_were_on = in.diag.render_stats;
    int ground = t.ground_polygons >= seen.ground_polygons ? t.ground_polygons - seen.ground_polygons : t.ground_polygons;
    int decals = t.decals >= seen.decals ? t.decals - seen.decals : t.decals;
    seen = t;
    hud_render_stats now = {ground, rstats.world.model_polygons, rstats.world.billboards,
                            decals, rstats.world.texture_changes, rstats.world.shader_changes};
    hud_diag_input d = in.diag;
    d.frames_last_second = frames_last_second;
    char lines[hud_diag_lines_max][hud_line_max];
    int n = hud_diag_lines(d, now, &stats_max, lines, hud_diag_lines_max);
    float lh = text_line * s.h;
    float y = top - lh;
    for (int i = 0; i < n; i++, y -= lh) {
        text_frame(-s.w, y, lh);
        text_draw(lines[i], 0.25f, 0, text_white, text_shadow);
    }
    hud_messages_update(&ring, in.now, in.message_lines);
    for (int i = 0; i < ring.visible; i++, y -= lh) {
        text_frame(-s.w, y, lh);
        text_draw(hud_message_line(&ring, i), 0.25f, 0, text_white, text_shadow);
    }
    text_frame(0, 0, 1);
}

static void pause_band(const screen_frame& s)
{
    float lh = pause_line * s.h;
    screen_rect(-s.w, -0.75f * lh, s.w, 0.75f * lh, band);
    text_frame(0, -0.5f * lh, lh);
    float half = s.w / lh;
    text_draw_centred("Paused", -half, half, 0, text_white, text_shadow);
    text_frame(0, 0, 1);
}

static void count_frame(double now)
{
    if (second_start < 0 || now < second_start)
        second_start = now;
    frames_this_second++;
    if (now - second_start >= 1.0) {
        frames_last_second = frames_this_second;
        frames_this_second = 0;
        second_start = now;
    }
}

// ---------------------------------------------------------------- the HUD

void hud_draw(const hud_input& in)
{
    count_frame(in.now);
    screen_frame s;
    if (!gldrv.caps.probed || !screen_frame_begin(in.width, in.height, &s))
        return;
    if (in.menu_shown) {
        menu_backdrop(s);
        screen_frame_end();
        return;
    }
    if (!in.hidden) {
        const bike* b = followed(in);
        float top = s.h;
        track_map(s, in);
        if (b) {
            tachometer(s, b);
            top = pitboard(s, in.viewed_slot);
            lap_clock(s, in.viewed_slot);
            if (in.lean_indicator)
                lean_arc(s, b);
            rivals_strip(s, in.viewed_slot);
            if (!in.staged)
                course_warning(s, in.viewed_slot, in.return_key);
            if (in.online && !in.followed_is_player && in.rider_name) {
                float lh = text_line * s.h;
                text_frame(0, -s.h + 2.5f * lh, lh);
                text_draw_centred(in.rider_name, -s.w / lh, s.w / lh, 0, text_white, text_shadow);
                text_frame(0, 0, 1);
            }
        }
        start_board(s);
        race_banner(s, in);
        results_table(s, in);
        diagnostic_and_messages(s, in, top);
    }
    if (in.paused && !in.hide_pause)
        pause_band(s);
    screen_frame_end();
}
