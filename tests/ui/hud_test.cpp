// hud_test.cpp -- what the HUD shows, from a small race: needle and gear
// cell, pitboard lines, rivals, results with penalties, banner fade,
// diagnostic lines, lean and map markers, and the message ring's timing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "race_fixture.h"
#include "base/tick_period.h"
#include "ui/hud.h"

namespace {

constexpr int second = 128;   // ticks

TEST(hud_tachometer, needle_and_gear_cell)
{
    struct {
        float rpm, degrees;
    } needle[] = {{0, -135}, {8000, 0}, {16000, 135}, {NAN, -135}};
    for (auto& c : needle)
        EXPECT_NEAR(hud_needle_degrees(c.rpm), c.degrees, 0.01f) << c.rpm;
    struct {
        int gear, col, row;
    } cells[] = {{0, 0, 0}, {2, 2, 0}, {3, 0, 1}, {5, 2, 1}, {8, 2, 2}, {9, 0, 0}, {-1, 0, 0}};
    for (auto& c : cells) {
        hud_cell g = hud_gear_cell(c.gear);
        EXPECT_EQ(g.col, c.col) << c.gear;
        EXPECT_EQ(g.row, c.row) << c.gear;
    }
}

// Three riders on the fixture course (a lap is four passages): "7" rides
// 10 s a passage and a 35 s third lap, "12" the same 0.6 s later with a
// 40 s third lap, "33" has made two passages only.
struct HudRace : RaceFixture {
    bike *leader, *second_rider, *slow;
    void SetUp() override
    {
        RaceFixture::SetUp();
        leader = add_bike(0, "7");
        second_rider = add_bike(1, "12");
        slow = add_bike(2, "33");
        std::vector<int> a, b;
        for (int i = 0; i < 12; i++) {
            a.push_back(10 * second * (i + 1) - (i >= 8 ? 5 * second : 0));
            b.push_back(10 * second * (i + 1) + 77);
        }
        set_history(leader, a);
        set_history(second_rider, b);
        set_history(slow, {10 * second, 20 * second});
        race.tick = 130 * second;
        update_standings();
        race.time_trial = false;
    }
};

TEST_F(HudRace, pitboard_lines)
{
    struct {
        int slot;
        const char* lines[hud_pitboard_lines];
    } cases[] = {
        // The leader's gap is to the second rider, at the last lap both completed.
        {0, {"7", "L4 P1", "-5.6 ", "Last - 0:35.0 ", "Best - 0:35.0"}},
        {1, {"12", "L4 P2", "+5.6 ", "Last - 0:40.0 ", "Best - 0:40.0"}},
        // No completed lap: no times, a gap of +0.0.
        {2, {"33", "L1 P3", "+0.0 ", "", ""}},
    };
    for (auto& c : cases) {
        hud_pitboard p;
        hud_pitboard_compute(c.slot, &p);
        for (int i = 0; i < hud_pitboard_lines; i++)
            EXPECT_STREQ(p.lines[i], c.lines[i]) << "slot " << c.slot << " line " << i;
        EXPECT_FLOAT_EQ(p.scale[1], 1.25f);
    }
    hud_pitboard empty;
    hud_pitboard_compute(5, &empty);
    EXPECT_STREQ(empty.lines[0], "");

    // The time trial: position only, times from the time-trial record.
    race.time_trial = true;
    race.player_last_lap_ticks = 65 * second + 64;
    race.best_lap_ticks = 61 * second + 13;
    hud_pitboard p;
    hud_pitboard_compute(0, &p);
    EXPECT_STREQ(p.lines[1], "P1");
    EXPECT_STREQ(p.lines[3], "Last - 1:05.5 ");
    EXPECT_STREQ(p.lines[4], "Best - 1:01.1");
    race.best_lap_ticks = 0;
    hud_pitboard_compute(0, &p);
    EXPECT_STREQ(p.lines[4], "");
}

TEST_F(HudRace, results_unofficial_then_final_with_penalties)
{
    hud_results r;
    hud_results_compute(0, &r);
    EXPECT_FALSE(r.shown);   // nobody finished, not final

    leader->finished = second_rider->finished = true;
    hud_results_compute(0, &r);
    ASSERT_TRUE(r.shown);
    EXPECT_FALSE(r.final_results);
    ASSERT_EQ(r.count, 2);   // finished riders only
    EXPECT_STREQ(r.rows[0].number, "  7");
    EXPECT_STREQ(r.rows[0].laps, "L3");
    EXPECT_STREQ(r.rows[0].gap, "");
    EXPECT_STREQ(r.rows[0].best, "0:35.000");
    EXPECT_STREQ(r.rows[0].best_lap, "(3)");
    EXPECT_STREQ(r.rows[1].pos, "2");
    EXPECT_STREQ(r.rows[1].gap, "  5.602");
    EXPECT_STREQ(r.total, "");
    hud_results_compute(2, &r);
    EXPECT_FALSE(r.shown);   // the followed rider has not finished

    race.results_final = true;
    race.race_start_tick = 2 * second;
    race.result_count = 3;
    race.results[0] = {0, 12, 115 * second, 0, 0};
    race.results[1] = {1, 8, 120 * second, 1, 320};
    race.results[2] = {2, 2, 20 * second, 0, 64};
    hud_results_compute(2, &r);
    ASSERT_TRUE(r.shown);
    EXPECT_TRUE(r.final_results);
    ASSERT_EQ(r.count, 3);   // everybody when final
    EXPECT_STREQ(r.rows[1].laps, "L2");
    EXPECT_STREQ(r.total, "Total Race Time: 1:53.000");
    ASSERT_EQ(r.penalty_count, 2);
    EXPECT_STREQ(r.penalties[0].text, " 12 penalized 1 lap 2.50 seconds for cutting track");
    EXPECT_STREQ(r.penalties[1].text, " 33 penalized 0.50 seconds for cutting track");
}

TEST_F(HudRace, rivals_close_ahead_on_the_track)
{
    // "33" follows with five passages made; riders ahead passed his next
    // gate (passage 5) some time ago.
    set_history(slow, {100, 200, 300, 400, 13 * second});
    struct {
        const char* name;
        int ahead_passages;   // of "12"
        int ago;              // ticks since "12" passed the gate "33" comes to next (same lap position)
        bool shown;
    } cases[] = {
        {"same lap, 2 s ahead", 7, 2 * second, true},
        {"same lap, 4 s ahead: too far", 7, 4 * second, false},
        {"a lap up, 1 s ahead at the same gate", 10, 1 * second, true},
        {"level on passages: not ahead", 5, 1 * second, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        race.tick = 14 * second;
        std::vector<int> h;
        int k = (c.ahead_passages - 5 + 3) / 4;
        int gate = 5 + (k - 1) * 4;
        for (int i = 0; i < c.ahead_passages; i++)
            h.push_back(i == gate ? race.tick - c.ago : 50 + i);
        set_history(second_rider, h);
        set_history(leader, std::vector<int>(12, 1));   // long gone
        update_standings();
        hud_rival r[4];
        int n = hud_rivals(2, race.tick, r, 4);
        ASSERT_EQ(n, c.shown ? 1 : 0);
        if (n) {
            EXPECT_EQ(r[0].slot, 1);
            EXPECT_NEAR(r[0].gap, c.ago / 128.0f, 1e-4f);
            char text[hud_rivals_text_max];
            hud_rivals_text(r, n, text, sizeof text);
            char want[32];
            snprintf(want, sizeof want, " 12 (%.1f) ", c.ago / 128.0);
            EXPECT_STREQ(text, want);
        }
    }
    // The strip never overruns its buffer.
    hud_rival many[200];
    for (auto& m : many)
        m = {1, 1.0f};
    char small[20];
    hud_rivals_text(many, 200, small, sizeof small);
    EXPECT_EQ(strlen(small), sizeof small - 1);
}

TEST_F(HudRace, map_markers_in_reverse_order_leader_green)
{
    vec3 pos[max_slots] = {};
    pos[0] = {100, 0, 50};
    pos[1] = {200, 0, 150};
    pos[2] = {300, 0, 250};
    slow->finished = true;   // done racing: grey
    hud_map_marker m[8];
    int n = hud_map_markers(pos, 400.0f, m, 8);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(m[0].slot, 2);
    EXPECT_EQ(m[0].kind, hud_marker_out);
    EXPECT_EQ(m[1].kind, hud_marker_rider);
    EXPECT_EQ(m[2].slot, 0);
    EXPECT_EQ(m[2].kind, hud_marker_leader);
    EXPECT_FLOAT_EQ(m[2].u, 0.25f);
    EXPECT_FLOAT_EQ(m[2].v, 0.125f);
}

TEST(hud_banner, fades_over_the_first_three_seconds)
{
    struct {
        double clock;
        float alpha;
    } cases[] = {{-1, 0}, {0, 1}, {2, 1}, {2.5, 0.5f}, {2.999, 0.001f}, {3, 0}, {400, 0}, {NAN, 0}};
    for (auto& c : cases)
        EXPECT_NEAR(hud_banner_alpha(c.clock), c.alpha, 1e-4f) << c.clock;
}

TEST(hud_diagnostics, lines_in_order_and_running_maxima)
{
    hud_diag_input in = {};
    in.fps = in.time = in.ping = true;
    in.frames_last_second = 59;
    in.race_clock = 125.37;
    in.ping_ms = 80;
    in.offset_ms = -3;
    hud_render_stats max = {}, now = {10, 20, 30, 40, 50, 60};
    char lines[hud_diag_lines_max][hud_line_max];
    int n = hud_diag_lines(in, now, &max, lines, hud_diag_lines_max);
    ASSERT_EQ(n, 2);   // no ping offline
    EXPECT_STREQ(lines[0], "FPS - 59");
    EXPECT_STREQ(lines[1], "Time - 2:05.3 ");
    in.connected = true;
    in.render_stats = true;
    n = hud_diag_lines(in, now, &max, lines, hud_diag_lines_max);
    ASSERT_EQ(n, 9);
    EXPECT_STREQ(lines[2], "Ping - 80ms (-3ms offset)");
    EXPECT_STREQ(lines[3], "Ground polygons - 10 max=10");
    EXPECT_STREQ(lines[8], "Shader Changes - 60 max=60");
    now = {5, 25, 30, 40, 50, 60};
    n = hud_diag_lines(in, now, &max, lines, hud_diag_lines_max);
    EXPECT_STREQ(lines[3], "Ground polygons - 5 max=10");
    EXPECT_STREQ(lines[4], "Model polygons - 25 max=25");
    EXPECT_EQ(hud_diag_lines(in, now, &max, lines, 4), 4);   // never more than room
}

TEST(hud_lean, angle_against_the_ground_and_segments)
{
    vec3 fwd = {0, 0, 1}, up = {0, 1, 0};
    EXPECT_NEAR(hud_lean_angle(up, fwd, up), 0.0f, 1e-6f);
    // Facing +z the right-hand side is -x.
    float a = 0.5236f;
    vec3 right_lean = {-std::sin(a), std::cos(a), 0};
    EXPECT_NEAR(hud_lean_angle(right_lean, fwd, up), a, 1e-4f);
    EXPECT_NEAR(hud_lean_angle({std::sin(a), std::cos(a), 0}, fwd, up), -a, 1e-4f);
    // Upright on a side slope leans against the ground.
    vec3 slope = {std::sin(a), std::cos(a), 0};
    EXPECT_NEAR(hud_lean_angle(up, fwd, slope), a, 1e-4f);
    EXPECT_EQ(hud_lean_segments(0.0f), 2);
    EXPECT_EQ(hud_lean_segments(-1.0f), 11);
}

// The arc follows the bike's own lean warning: nothing for the weave of a
// bike riding straight, in full past the red line.
TEST(hud_lean, strength_follows_the_bikes_warning)
{
    const struct {
        float indicator, angle, want;
    } cases[] = {
        {0.0f, 0.10f, 0.0f},     // riding straight, weaving a few degrees: no column in the sky
        {0.0f, -0.3f, 0.0f},     // a lean the speed allows
        {0.5f, 0.3f, 0.5f},      // leaving the range
        {1.0f, -0.5f, 1.0f},
        {0.2f, 0.7f, 1.0f},      // past 36 degrees, red and whole
        {3.0f, 0.2f, 1.0f},      // held to 1
        {NAN, 0.2f, 0.0f},
        {0.5f, NAN, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hud_lean_strength(c.indicator, c.angle), c.want) << c.indicator << " " << c.angle;
}

// ---- message ring

struct ring_fixture : ::testing::Test {
    hud_messages* m = new hud_messages;
    ~ring_fixture() override { delete m; }
    void SetUp() override { hud_messages_clear(m); }
    std::vector<std::string> shown() const
    {
        std::vector<std::string> s;
        for (int i = 0; i < m->visible; i++)
            s.push_back(hud_message_line(m, i));
        return s;
    }
};

TEST_F(ring_fixture, three_messages_then_one_goes_every_five_seconds)
{
    hud_messages_add(m, "one\n", 10.0, 4);
    hud_messages_add(m, "two\n", 10.4, 4);
    hud_messages_add(m, "three\n", 11.0, 4);
    struct {
        double t;
        int visible;
    } steps[] = {{11.0, 3}, {12.99, 3}, {13.0, 2}, {17.99, 2}, {18.0, 1}, {23.0, 0}, {60, 0}};
    for (auto& s : steps) {
        hud_messages_update(m, s.t, 4);
        EXPECT_EQ(m->visible, s.visible) << s.t;
        if (s.t == 13.0) {
            EXPECT_EQ(shown(), (std::vector<std::string>{"two", "three"}));   // the oldest goes first
        }
    }
}

TEST_F(ring_fixture, limit_lines_and_length)
{
    hud_messages_add(m, "a\nb\nc", 0, 2);   // three lines, room for two: the newest
    EXPECT_EQ(shown(), (std::vector<std::string>{"b", "c"}));
    hud_messages_add(m, "late", 1, 0);   // "message_lines" 0: nothing shown, still stored
    EXPECT_EQ(m->visible, 0);
    EXPECT_EQ(m->stored, 4);
    std::string long_line(300, 'x');
    hud_messages_add(m, long_line.c_str(), 2, 5);
    EXPECT_EQ(strlen(hud_message_line(m, m->visible - 1)), size_t(hud_message_chars));
    for (int i = 0; i < 1200; i++)
        hud_messages_add(m, "fill", 3, 5);
    EXPECT_EQ(m->stored, hud_ring_lines);
    EXPECT_EQ(m->visible, 5);
    EXPECT_STREQ(hud_message_line(m, 4), "fill");
}

}  // namespace
