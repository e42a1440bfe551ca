// return_to_track_test.cpp -- "Return to Track" in the tick, on the flat
// field with a four-gate course laid on it: a rider far off the course who
// holds the control for the hold time stands upright and at rest at the
// gate he passed last, facing the next, with his progress untouched, and
// rides on through the next gate; a short press does nothing; before the
// first gate he goes back to his grid place; and a race re-simulated from
// its inputs returns him at the same tick to the same place.
#include "race_fixture.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/tick_period.h"
#include "bike/rider_control.h"
#include "race/return_to_track.h"
#include "ui/hud.h"

namespace {

constexpr float field_middle = 512.0f;   // ft: the flat field is 1024 ft across

struct ReturnToTrack : RaceFixture {
    bike* b = nullptr;

    void SetUp() override
    {
        RaceFixture::SetUp();
        choose("flat");
        setup({lineup_human});
        b = race.bikes[0];
        ASSERT_NE(b, nullptr);
        lay_course();
        race_set_start_tick(race.tick);
    }

    // A square course the grid place (512, 512), facing -z, rides into:
    // north through gates 0 and 1, east to gate 2, south to gate 3.
    static void lay_course()
    {
        const vec3 at[] = {{512, 0, 420}, {512, 0, 250}, {700, 0, 250}, {700, 0, 450}};
        const vec3 facing[] = {{0, 0, -1}, {0, 0, -1}, {1, 0, 0}, {0, 0, 1}};
        for (int k = 0; k < 4; k++)
            track.gates.checkpoints[k] = {at[k], facing[k], 15.0f, 0};
        track.gates.checkpoint_count = 4;
        for (int k = 0; k < 8; k++)
            track.gates.entries[k] = k % 4;
        track.gates.first_lap_count = track.gates.normal_lap_count = 4;
        track.gates.counted_first = track.gates.counted_normal = 4;
    }

    vec3 forward() const { return body_vector_to_world(b->bodies[body_frame], {0, 0, -1}); }
    float speed() const { return vec3_length(body_velocity(b->bodies[body_frame])); }

    // One tick with these controls, return request as given.
    void ride(bike_controls c, float request)
    {
        c.return_to_track = request;
        apply_controls(b, c);
        tick();
    }
    void hold(int ticks, float request = 1.0f)
    {
        for (int i = 0; i < ticks; i++)
            ride({0, 0, 0, 0, 0, 1, 0, 0, 0, 0}, request);
    }
    // Steers for target at a modest speed until the gate due next changes
    // or the ticks run out; the ticks used.
    int ride_toward(vec3 target, int max_ticks)
    {
        int due = b->next_gate;
        for (int t = 0; t < max_ticks; t++) {
            vec3 p = frame_of(b), f = forward();
            float heading = std::atan2(-f.x, -f.z), wanted = std::atan2(-(target.x - p.x), -(target.z - p.z));
            float error = std::remainder(wanted - heading, 2 * float(M_PI));
            bike_controls c = {std::clamp(-1.2f * error, -0.5f, 0.5f), speed() < 20 ? 0.5f : 0.1f, 0, 0, 0, 1,
                               0, 0, 0, 0};
            ride(c, 0);
            if (b->next_gate != due)
                return t;
        }
        return max_ticks;
    }
    // Puts the bike down at (x, z) as a crash far from the course would
    // leave it.
    void strand_at(float x, float z, float heading)
    {
        place_on_grid(b, x, z, heading);
        physics_contacts_clear();
        hold(64, 0);
    }
};

TEST_F(ReturnToTrack, AHeldReturnPutsTheRiderAtHisLastGateFacingTheNextWithNothingGained)
{
    // Ride through gates 0 and 1 for real.
    ASSERT_LT(ride_toward(track.gates.checkpoints[0].position, 30 * 128), 30 * 128);
    ASSERT_LT(ride_toward(track.gates.checkpoints[1].position, 30 * 128), 30 * 128);
    ASSERT_EQ(b->next_gate, 2);
    std::vector<int> ticks(b->gate_ticks, b->gate_ticks + b->gate_tick_count);

    // Then off into the field, far from the line between gates 1 and 2.
    strand_at(300, 800, 2.0f);
    hud_course_watch watch = {-1, -1};
    EXPECT_TRUE(bike_course_sense(b).off_course);
    EXPECT_EQ(hud_course_warning(0, race.tick, &watch), hud_course_off);

    hold(return_hold_ticks_needed - 1);
    EXPECT_EQ(hud_course_warning(0, race.tick, &watch), hud_course_returning);
    EXPECT_GT(vec3_length(vec3_sub(frame_of(b), {512, 0, 250})), 300.0f);   // not yet
    int32_t before = race.tick;
    hold(1);
    EXPECT_EQ(race.tick, before + 1);   // the race clock runs on

    const checkpoint& gate = track.gates.checkpoints[1];
    vec3 p = frame_of(b);
    EXPECT_LT(std::hypot(p.x - gate.position.x, p.z - gate.position.z), 5.0f);   // the frame sits mid-bike
    EXPECT_LT(p.y, 5.0f);   // standing on the ground, not dropped from high
    EXPECT_EQ(speed(), 0.0f);
    EXPECT_GT(body_vector_to_world(b->bodies[body_frame], {0, 1, 0}).y, 0.999f);
    EXPECT_GT(vec3_dot(forward(), {1, 0, 0}), 0.999f);   // toward gate 2, east
    EXPECT_FALSE(bike_crashed(b));
    EXPECT_EQ(b->next_gate, 2);
    EXPECT_EQ(lap_count(b), 0);
    EXPECT_EQ(std::vector<int>(b->gate_ticks, b->gate_ticks + b->gate_tick_count), ticks);
    EXPECT_EQ(hud_course_warning(0, race.tick, &watch), hud_course_none);

    // Still held, nothing more happens: he settles and stays where he was put.
    hold(2 * return_hold_ticks_needed);
    EXPECT_LT(vec3_length(vec3_sub(frame_of(b), p)), 1.0f);
    EXPECT_FALSE(bike_crashed(b));

    // And rides on to pass gate 2, the one that was due.
    EXPECT_LT(ride_toward(track.gates.checkpoints[2].position, 30 * 128), 30 * 128);
    EXPECT_EQ(b->next_gate, 3);
    EXPECT_GT(passage_tick(b, 2), before);
}

TEST_F(ReturnToTrack, AShortPressDoesNothingAndLettingGoStartsTheHoldAgain)
{
    strand_at(200, 900, 0.5f);
    vec3 p = frame_of(b);
    hold(return_hold_ticks_needed - 1);
    hold(1, 0.5f);   // not above the level: let go
    hold(return_hold_ticks_needed - 1);
    EXPECT_LT(vec3_length(vec3_sub(frame_of(b), p)), 1.0f);
    hold(1);
    EXPECT_GT(vec3_length(vec3_sub(frame_of(b), p)), 300.0f);
}

TEST_F(ReturnToTrack, BeforeTheFirstGateTheRiderGoesBackToHisGridPlace)
{
    float x, z, heading;
    grid_position(0, &x, &z, &heading);
    strand_at(150, 150, 1.0f);
    hold(return_hold_ticks_needed);
    vec3 p = frame_of(b);
    EXPECT_LT(std::hypot(p.x - x, p.z - z), 5.0f);
    EXPECT_GT(vec3_dot(forward(), {-std::sin(heading), 0, -std::cos(heading)}), 0.999f);
    EXPECT_EQ(b->next_gate, 0);
    EXPECT_EQ(race.bikes[0], b);
}

// Frame positions of every tick of a race ridden off course and returned,
// from the same seed and inputs.
std::vector<vec3> returned_race(ReturnToTrack* t)
{
    race_set_tick(4242);
    track_reload_requested = true;   // a fresh field: no ruts from the ride before
    t->setup({lineup_human});
    t->b = race.bikes[0];
    ReturnToTrack::lay_course();
    race_set_start_tick(race.tick);
    std::vector<vec3> path;
    for (int i = 0; i < 6 * ticks_per_second; i++) {
        bool asking = i >= 3 * ticks_per_second && i < 4 * ticks_per_second + 10;
        t->ride({0.4f, 0.6f, 0, 0, 0, 1, 0, 0, 0, 0}, asking ? 1.0f : 0.0f);
        path.push_back(frame_of(t->b));
    }
    return path;
}

TEST_F(ReturnToTrack, ARaceReplayedFromItsInputsReturnsTheRiderAlike)
{
    std::vector<vec3> first = returned_race(this);
    std::vector<vec3> again = returned_race(this);
    ASSERT_EQ(first.size(), again.size());
    // The return happened: a jump at the end of the hold.
    int at = 4 * ticks_per_second - 1;
    EXPECT_GT(vec3_length(vec3_sub(first[size_t(at - 1)], first[size_t(at)])), 20.0f);
    for (size_t i = 0; i < first.size(); i++) {
        ASSERT_EQ(first[i].x, again[i].x) << "tick " << i;
        ASSERT_EQ(first[i].y, again[i].y) << "tick " << i;
        ASSERT_EQ(first[i].z, again[i].z) << "tick " << i;
    }
}

}  // namespace

