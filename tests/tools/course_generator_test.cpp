// course_generator_test.cpp -- courses generated from seeds are raceable.
//
// For 20 seeds of each kind the generator builds a course (outdoor ones on
// the coarse grid, same ground at half the samples), and every course is
// checked against the properties in the table below; each one is then
// written into a scratch data root and loaded by the game's loader, which
// must report nothing and find usable timing gates.  A seed generated
// twice gives the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "data_roots.h"
#include "test_support.h"
#include "track.h"

std::string course_load_log(const std::string& dir, const std::string& log_path, bool* loaded);   // course_load.cpp

namespace {

// What every generated course must have.
struct course_limits {
    course_kind kind;
    const char* name;
    double lap_min, lap_max;      // ft, centre line (field notes: 1.5-2 km outdoors, 400-600 m stadium)
    double max_turn_per_ft;       // radians of heading change per ft: no corner sharper than the tightest arc
    double max_grade;             // rise per ft of the ground line under the jumps, anywhere on the loop
    double max_camber;            // ft per ft across the course
    double min_relief;            // ft between the loop's lowest and highest ground
    double min_start_run;         // ft from the front gate row to the first turn
    double min_first_turn_width;  // ft
    double landing_room;          // ft from a jump's run-out to the next turn, at least
};

const course_limits limits[] = {
    {course_outdoor, "outdoor", 5150, 6000, 1.0 / 30, 0.2, 0.1, 15, 400, 36, 30},
    {course_stadium, "stadium", 1300, 2000, 1.0 / 18, 0.02, 0.01, 0, 330, 20, 15},
};

constexpr int seeds_per_kind = 20;

void PrintTo(const course_limits& c, std::ostream* os) { *os << c.name; }

// The arc that starts the first turn after loop position s.
double next_turn_start(const track_build& b, double s)
{
    for (size_t k = 0; k < b.design.pieces.size(); k++)
        if (b.design.pieces[k].turn != 0 && b.piece_s[k] >= s)
            return b.piece_s[k];
    return b.loop_length;
}

struct course_generator : ::testing::TestWithParam<course_limits> {
    scratch_data_roots roots{VK_GAME_DIR};

};

void check_course(const course_limits& c, uint32_t seed, const track_build& b)
{
    SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
    const std::vector<course_sample>& ss = b.branches[0].samples;
    int n = static_cast<int>(ss.size());
    ASSERT_GT(n, 100);
    // The lap: its length, closed, and smooth (no corner sharper than an arc).
    EXPECT_GE(b.loop_length, c.lap_min);
    EXPECT_LE(b.loop_length, c.lap_max);
    const course_sample& last = ss.back();
    EXPECT_LT(std::hypot(last.x + last.tx * (b.loop_length - last.s) - ss[0].x,
                         last.z + last.tz * (b.loop_length - last.s) - ss[0].z), 1.5);
    double worst_turn = 0, worst_grade = 0, worst_camber = 0, lo = 1e30, hi = -1e30;
    for (int i = 0; i < n; i++) {
        const course_sample& a = ss[i];
        const course_sample& e = ss[(i + 1) % n];
        double step = i + 1 < n ? e.s - a.s : b.loop_length - a.s;
        double turn = std::fabs(std::atan2(a.tx * e.tz - a.tz * e.tx, a.tx * e.tx + a.tz * e.tz));
        worst_turn = std::max(worst_turn, turn / step);
        // The ground line the features stand on: rideable up and down.
        double ga = a.height - profile_height(b.design, a.s), ge = e.height - profile_height(b.design, a.s + step);
        worst_grade = std::max(worst_grade, std::fabs(ge - ga) / step);
        worst_camber = std::max(worst_camber, double(std::fabs(a.camber)));
        lo = std::min(lo, ga);
        hi = std::max(hi, ga);
    }
    EXPECT_LE(worst_turn, c.max_turn_per_ft);
    EXPECT_LE(worst_grade, c.max_grade);
    EXPECT_LE(worst_camber, c.max_camber);
    EXPECT_GE(hi - lo, c.min_relief) << "the course climbs and drops";
    // Jumps: on straights, and their landings run out before the next turn.
    for (const course_feature& f : b.design.features) {
        EXPECT_EQ(b.design.pieces[f.piece].turn, 0) << f.name;
        if (f.kind == feature_knots) {
            EXPECT_GE(next_turn_start(b, f.s0) - f.s1, c.landing_room) << f.name << " at " << f.s0;
        }
    }
    // The start: gate 0 on the chute's centre line, a long run and a wide
    // first turn.
    ASSERT_FALSE(b.gates.empty());
    const course_sample& m = ss[0];
    double gx = b.gates[0].x - m.x, gz = b.gates[0].z - m.z;
    EXPECT_LT(std::fabs(-gx * m.tz + gz * m.tx), 3.0) << "gate 0 off the centre line";
    double run = -(gx * m.tx + gz * m.tz) + next_turn_start(b, 0);
    EXPECT_GE(run, c.min_start_run);
    int first_turn = 1;
    EXPECT_NE(b.design.pieces[first_turn].turn, 0);
    EXPECT_GE(b.design.pieces[first_turn].width, c.min_first_turn_width);
}

TEST_P(course_generator, every_seed_gives_a_raceable_course_that_loads_clean)
{
    const course_limits& c = GetParam();
    for (uint32_t seed = 1; seed <= seeds_per_kind; seed++) {
        track_design d;
        track_build b;
        std::string why;
        ASSERT_TRUE(track_design_generate(seed, c.kind, true, &d, &why)) << c.name << " seed " << seed << ": " << why;
        ASSERT_TRUE(build_track(d, &b)) << c.name << " seed " << seed;
        check_course(c, seed, b);
        ASSERT_TRUE(write_track(roots.game, b));
        bool loaded = false;
        roots.reset();
        std::string log = course_load_log(d.dir, roots / (std::string(d.dir) + ".log"), &loaded);
        EXPECT_TRUE(loaded) << d.dir;
        for (const char* fault : {"arning", "rror", "Bad ", "Can't", "nknown", "not usable"})
            EXPECT_EQ(log.find(fault), std::string::npos) << d.dir << ": " << fault << " in:\n" << log;
        std::filesystem::remove_all(roots.game + "/" + d.dir);
    }
}

TEST_P(course_generator, a_seed_gives_the_same_bytes_twice)
{
    const course_limits& c = GetParam();
    std::string out[2];
    for (int run = 0; run < 2; run++) {
        track_design d;
        track_build b;
        std::string why;
        ASSERT_TRUE(track_design_generate(7, c.kind, true, &d, &why)) << why;
        ASSERT_TRUE(build_track(d, &b));
        std::string root = roots / ("run" + std::to_string(run));
        ASSERT_TRUE(write_track(root, b));
        std::vector<std::string> files;
        for (auto& e : std::filesystem::directory_iterator(root + "/" + d.dir))
            files.push_back(e.path().string());
        std::sort(files.begin(), files.end());
        for (const std::string& f : files)
            out[run] += f.substr(root.size()) + "\n" + read_file(f);
    }
    EXPECT_TRUE(out[0] == out[1]);
    EXPECT_GT(out[0].size(), 50000u);
}

INSTANTIATE_TEST_SUITE_P(kinds, course_generator, ::testing::ValuesIn(limits));

}   // namespace
