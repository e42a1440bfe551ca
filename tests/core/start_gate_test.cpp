// start_gate_test.cpp -- the starting-gate bar against the bike waiting
// behind it on "rabbithill": the bar runs back from its hinge toward the
// bike; raised, it leans toward the rider with its free edge above the
// front axle just ahead of the tyre; dropped, it lies flat on the ground;
// and in the tick a bike on full throttle is held while the bar is up and
// rides over it, without rolling back, once it drops.
#include "race_fixture.h"

#include <algorithm>
#include <cmath>

#include "bike/rider_control.h"
#include "terrain/height_field.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"

namespace {

struct StartGate : RaceFixture {
    bike* b = nullptr;
    const statue* bar = nullptr;
    vec3 forward = {};   // the bike's heading, level, unit
    vec3 right = {};

    void SetUp() override
    {
        RaceFixture::SetUp();
        setup({lineup_human});
        b = race.bikes[0];
        ASSERT_NE(b, nullptr);
        ASSERT_GT(race.gate_bars.count, 0);
        int object = race.gate_bars.bars[0].object;
        ASSERT_GE(object, 0);
        ASSERT_LT(object, track.statues.count);
        bar = &track.statues.items[object];
        ASSERT_NE(bar->shape, nullptr);
        vec3 f = body_vector_to_world(b->bodies[body_frame], {0, 0, -1});
        forward = vec3_normalize_or({f.x, 0, f.z}, {0, 0, -1});
        right = {-forward.z, 0, forward.x};
    }

    float tyre_radius() const { return b->model.front_wheel.ring_radius + b->model.front_wheel.section_radius; }
    vec3 front_axle() const { return body_position(b->bodies[body_front_wheel]); }
    // How far p lies ahead of the front tyre's leading point, level.
    float ahead_of_tyre(vec3 p) const
    {
        return vec3_dot(vec3_sub(p, front_axle()), forward) - tyre_radius();
    }
    vec3 sphere_world(int k) const
    {
        return vec3_add(bar->position, mat3_apply(bar->orientation, bar->shape->spheres[k].centre));
    }
    void full_throttle() { apply_controls(b, {0, 1, 0, 0, 0, 1, 0, 0, 0, 0}); }
};

TEST_F(StartGate, RaisedTheBarIsAWallAheadOfTheTyreAndDroppedItLiesFlat)
{
    race.tick = race.race_start_tick;   // standing
    step_bars();
    ASSERT_EQ(race.gate_bars.bars[0].drop, 1.0f);
    EXPECT_FALSE(bar->flush);   // standing, it holds the tyre
    vec3 axle = front_axle();
    float nearest = 1e9f, low = 1e9f, high = -1e9f, edge_ahead = 0;
    for (int k = 0; k < bar->shape->sphere_count; k++) {
        vec3 c = sphere_world(k);
        float r = bar->shape->spheres[k].radius;
        float gap = ahead_of_tyre(c) - r;
        EXPECT_GT(ahead_of_tyre(c), -0.25f) << k;   // nothing behind the tyre's front
        EXPECT_LE(std::fabs(vec3_dot(vec3_sub(c, axle), right)), 2.5f) << k;   // across the bike, not beside it
        nearest = std::min(nearest, gap);
        low = std::min(low, c.y - r);
        if (c.y + r > high) {
            high = c.y + r;
            edge_ahead = ahead_of_tyre(c);
        }
    }
    printf("raised: nearest sphere %.3f ft ahead of the tyre; spheres %.3f .. %.3f ft, tyre %.3f .. %.3f ft\n",
           nearest, low, high, axle.y - tyre_radius(), axle.y + tyre_radius());
    // The hinge stands 3 ft ahead of the gate point and the bike's front
    // tyre about 0.6 ft behind it; the raised bar reaches back from the
    // hinge to leave its free edge about 1.2 ft ahead of the tyre.
    EXPECT_LE(nearest, 1.5f);
    EXPECT_GE(nearest, -0.25f);
    EXPECT_LT(low, axle.y);    // the plate runs down to the hinge ...
    EXPECT_GT(high, axle.y);   // ... and its free edge stands above the axle ...
    EXPECT_LT(edge_ahead, ahead_of_tyre(bar->position) - 1.0f);   // ... leaning toward the rider

    for (int i = 0; i < 40 && race.gate_bars.bars[0].drop > 0; i++) {
        race.tick += 1;
        step_bars();
    }
    ASSERT_EQ(race.gate_bars.bars[0].drop, 0.0f);
    float top = -1e9f;
    for (int k = 0; k < bar->shape->sphere_count; k++) {
        vec3 c = sphere_world(k);
        top = std::max(top, c.y + bar->shape->spheres[k].radius - terrain_height(track.ground, c.x, c.z));
    }
    printf("dropped: highest sphere top %.3f ft above the ground\n", top);
    EXPECT_LT(top, 0.6f);
    EXPECT_TRUE(bar->flush);   // down, the ground carries what rolls over it
}

// The raised bar leans over the front tyre, its edge above the axle, so
// the wheel pushes against its underside and cannot climb it.
TEST_F(StartGate, FullThrottleIsHeldWhileTheBarIsUp)
{
    race.race_start_tick = race.tick + 5 * 128;   // the bar stays up for the whole run
    float start = ahead_of_tyre(bar->position);   // the hinge, ahead of the tyre
    float most = -1e9f;
    for (int t = 0; t < 4 * 128; t++) {
        full_throttle();
        tick();
        most = std::max(most, -ahead_of_tyre(bar->position));
    }
    printf("held: hinge %.3f ft ahead at first, tyre front at most %.3f ft past it\n", start, most);
    EXPECT_EQ(race.gate_bars.bars[0].drop, 1.0f);
    EXPECT_LT(most, -1.5f);   // the wheel stays behind the raised edge, well short of the hinge
}

TEST_F(StartGate, AfterTheDropFullThrottleRidesOverTheBar)
{
    race.race_start_tick = race.tick + 128;   // a second to settle, then the drop
    while (race.tick <= race.race_start_tick + 32)
        tick();
    ASSERT_EQ(race.gate_bars.bars[0].drop, 0.0f);
    vec3 from = front_axle();
    float back = 0;
    for (int t = 0; t < 3 * 128; t++) {
        full_throttle();
        tick();
        back = std::min(back, vec3_dot(vec3_sub(front_axle(), from), forward));
    }
    float gone = -ahead_of_tyre(bar->position);   // past the hinge, the bar's far end
    printf("ride off: %.3f ft past the hinge, rolled back at most %.3f ft\n", gone, -back);
    EXPECT_GT(gone, 2.0f);
    EXPECT_GT(back, -0.2f);
}

// A rider who leans on the gate loses a moment but is never kept: however
// long the throttle was held against the bar before the drop, with the
// lever pulled (let out from the drop, as fast as the input layer lets the
// engagement rise), with the clutch out all along, or with back-up held as
// well (let go at the drop), the bike is moving within a second of the drop
// and every bar is down by then.
TEST_F(StartGate, EveryStartLeavesTheGateWithinASecondOfTheDrop)
{
    enum clutch_use { lever_pulled, clutch_out, backing_up };
    const struct {
        double throttle_before;   // s before the drop the throttle opens (13+: from the grid)
        clutch_use clutch;
    } cases[] = {
        {20, lever_pulled}, {20, clutch_out}, {20, backing_up},
        {5, lever_pulled},  {5, clutch_out},  {5, backing_up},
        {10, lever_pulled}, {10, clutch_out}, {10, backing_up},
    };
    constexpr float clutch_rise = 4.0f;    // engagement per second, as the input layer lets it rise
    constexpr float moving = 5.0f;         // ft/s forward: off the gate
    constexpr int after_drop = 128;        // ticks: a second
    const int32_t drop = race.race_start_tick;
    ASSERT_GE(drop, 13 * 128);
    ASSERT_LT(drop, 15 * 128);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.throttle_before << " s before, clutch use " << c.clutch);
        setup({lineup_human});
        b = race.bikes[0];
        race.race_start_tick = drop;   // the same drop for every case
        const int32_t open = std::max<int32_t>(0, drop - static_cast<int32_t>(c.throttle_before * 128));
        float clutch = c.clutch == clutch_out ? 1.0f : 0.0f;
        int moving_at = -1;
        bool pressed = false;
        while (race.tick <= drop + after_drop) {
            bool before = race.tick <= drop;
            if (!before && clutch < 1)
                clutch = std::min(1.0f, clutch + clutch_rise / 128);
            float throttle = race.tick >= open ? 1.0f : 0.0f;
            float back_up = c.clutch == backing_up && before ? 1.0f : 0.0f;
            apply_controls(b, {0, throttle, 0, 0, 0, clutch, 0, back_up, 0, 0});
            tick();
            pressed = pressed || bar->last_touched == race.tick - 1;
            vec3 v = body_velocity(b->bodies[body_frame]);
            if (!before && moving_at < 0 && vec3_dot(v, forward) > moving)
                moving_at = race.tick - drop;
        }
        printf("[start] throttle %4.1f s before the drop, clutch use %d: bar pressed %d, moving %.2f s after the drop\n",
               std::min(c.throttle_before, drop / 128.0), c.clutch, pressed, moving_at / 128.0);
        EXPECT_GE(moving_at, 0);
        EXPECT_LE(moving_at, after_drop);
        for (int i = 0; i < race.gate_bars.count; i++)
            EXPECT_EQ(race.gate_bars.bars[i].drop, 0.0f) << "bar " << i;
        EXPECT_FALSE(bike_crashed(b));
        EXPECT_LT(std::fabs(vec3_dot(body_velocity(b->bodies[body_frame]), {0, 1, 0})), 10.0f);   // not thrown up
        race_free_bikes();
    }
}

// Whatever presses a bar, it holds at most gate_bar_hold_seconds and then
// drops through the presser; a bar never pressed drops at once.
TEST_F(StartGate, APressedBarHoldsItsLongestThenYields)
{
    race.tick = race.race_start_tick + 1;
    const int limit = static_cast<int>(gate_bar_hold_seconds * 128);
    statue& pressed = track.statues.items[race.gate_bars.bars[0].object];
    int32_t down_at = -1, other_down_at = -1;
    for (int t = 0; t < 2 * 128 && down_at < 0; t++, race.tick++) {
        pressed.last_touched = race.tick;   // leaned on every tick
        step_bars();
        if (race.gate_bars.bars[0].drop == 0.0f)
            down_at = t;
        if (other_down_at < 0 && race.gate_bars.bars[1].drop == 0.0f)
            other_down_at = t;
        if (t < limit) {
            EXPECT_EQ(race.gate_bars.bars[0].drop, 1.0f) << t;
        }
    }
    EXPECT_TRUE(race.gate_bars.bars[0].yielding);
    EXPECT_TRUE(pressed.flush);   // took no part in collisions while it went down
    EXPECT_EQ(other_down_at, 15);
    EXPECT_EQ(down_at, limit + 15);
    EXPECT_LE(down_at, gate_bar_down_by_seconds * 128);
}

}  // namespace
