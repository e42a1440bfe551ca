// Dirt spray (particle counts, the draw order, splash and roost shapes,
// replayed bikes) and the rut ring (recording, applying, the dig hook).
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "base/rng.h"
#include "base/tick_period.h"
#include "bike/bike.h"
#include "bike/dirt.h"
#include "bike/ruts.h"
#include "bike/wheel_contact.h"
#include "contact_fixture.h"

namespace {

// Ring and section radii of every test wheel; wheel() places each body at ring + section - 0.1 =
// 1.15 above the flat ground.
constexpr float ring = 1.0f;
constexpr float section = 0.25f;
constexpr float pi = 3.14159265f;

// One particle as handed to the sink, keeping the roost kind pointer so tests can tell which kind
// produced it.
struct particle {
    vec3 start, velocity;
    const roost_type* kind;
};

// Shared by every test. SetUp and the looping tests clear it before each emission, so sizes count
// one emit_dirt call only.
std::vector<particle> spawned;

// Sink callback: appends each particle it receives and returns true.
bool record_particle(vec3 start, vec3 velocity, const roost_type* kind)
{
    spawned.push_back({start, velocity, kind});
    return true;
}

// Installed by Spray::SetUp and replaced with nullptr in TearDown.
const dirt_sink recording_sink = {record_particle};

bool finite(vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Density 250 must give 2 or 3 with even odds. Non-positive densities give 0, 99 gives at most 1,
// and 1000 and above stay at 10.
TEST(DirtLimit, DensityTwoHundredFiftyGivesTwoOrThree)
{
    // A fixed seed makes the frequency check below repeat exactly from run to run.
    rng_seed(20240611);
    int threes = 0;
    const int draws = 20000;
    for (int i = 0; i < draws; i++) {
        int n = dirt_particle_limit(250);
        ASSERT_TRUE(n == 2 || n == 3) << n;
        threes += n == 3;
    }
    // With 20000 draws the standard deviation of the share is sqrt(0.25 / 20000) ≈ 0.0035, so 0.02
    // allows about 5.7 of them.
    EXPECT_NEAR(double(threes) / draws, 0.5, 0.02);

    struct row {
        int density, low, high;
    };
    const row rows[] = {{0, 0, 0}, {-40, 0, 0}, {99, 0, 1}, {1000, 10, 10}, {5000, 10, 10}};
    for (const row& r : rows) {
        for (int i = 0; i < 200; i++) {
            int n = dirt_particle_limit(r.density);
            ASSERT_GE(n, r.low) << r.density;
            ASSERT_LE(n, r.high) << r.density;
        }
    }
}

// A bike record whose two wheels are free ODE bodies over a flat field
// whose one tile carries the roost kinds under test.
struct Spray : ::testing::Test {
    ode_world world;
    // The height lambda returns 0 for every cell, so contact points lie on a flat ground at height
    // 0.
    test_ground ground = test_ground(2, 2.0f, [](int, int) { return 0.0f; });
    std::unique_ptr<bike> b = std::make_unique<bike>();

    void SetUp() override
    {
        // Every body made below needs an existing physics world.
        ASSERT_TRUE(physics.world);
        spawned.clear();
        dirt_sink_install(&recording_sink);
        wheel(&b->front_contact, {5, 0, 5});
        wheel(&b->rear_contact, {9, 0, 9});
        // Every roost slot starts disabled. Since kinds run only up to the first disabled one, a
        // test enables exactly the slots it passes to kind().
        for (roost_type& k : ground.surface().roost)
            k.mode = roost_off;
    }
    void TearDown() override { dirt_sink_install(nullptr); }

    // A wheel resting 0.1 ft into the ground at (x, z), its record filled
    // by the contact pass.
    void wheel(wheel_contact* wc, vec3 at)
    {
        wc->body = world.body({at.x, ring + section - 0.1f, at.z});
        // The axle lies along x, so wheels roll along z. Later tests spin them about -x to drive
        // them forward along -z.
        wc->axle_local = {1, 0, 0};
        wc->ring_radius = ring;
        wc->section_radius = section;
        refresh(wc);
    }
    void refresh(wheel_contact* wc)
    {
        // The contact pass must find the ground, or the test stops here. Clearing contacts
        // afterwards leaves only the filled wheel record, so each refresh starts from none.
        ASSERT_TRUE(wheel_terrain_contact(ground.hf, wc, 1));
        physics_contacts_clear();
    }
    // Enables slot i with a fixed count, no random part and unit vertical scale, so particle
    // velocities are deterministic until a test sets randomize itself.
    roost_type& kind(int i, int mode, float count)
    {
        roost_type& k = ground.surface().roost[i];
        k.mode = mode;
        k.count = count;
        k.randomize = 0;
        k.vscale = 1;
        return k;
    }
};

// Emission must draw the same random numbers with or without a sink. Here that is 1 + 2 × (1 + 2 ×
// 4) = 19 draws, and particles appear only when a sink is installed.
TEST_F(Spray, DrawsHappenWithoutAParticleSystem)
{
    kind(0, roost_splash, 2.0f);
    // 1 density draw, then per wheel 1 count draw and 4 per particle.
    const int expected_draws = 1 + 2 * (1 + 2 * 4);
    // The cast gives the braced list a single element type, const dirt_sink*.
    for (const dirt_sink* s : {&recording_sink, static_cast<const dirt_sink*>(nullptr)}) {
        dirt_sink_install(s);
        spawned.clear();
        rng_seed(77);
        emit_dirt(b.get(), false, ground.hf, 250, 10);
        // The first draw after emission must equal the 20th draw of a fresh seed-77 sequence,
        // which proves emission used exactly 19.
        uint32_t after = rng_next();
        rng_seed(77);
        for (int i = 0; i < expected_draws; i++)
            rng_next();
        EXPECT_EQ(after, rng_next());
        EXPECT_EQ(spawned.size(), s ? 4u : 0u);
    }
}

// Density 0 gives nothing. Then, with both loads at 0, the wheels count as off the ground, so even
// density 1000 gives nothing.
TEST_F(Spray, NothingAtDensityZeroOrOffTheGround)
{
    kind(0, roost_splash, 5.0f);
    emit_dirt(b.get(), false, ground.hf, 0, 0);
    EXPECT_TRUE(spawned.empty());
    b->front_contact.load = 0;
    b->rear_contact.load = 0;
    emit_dirt(b.get(), false, ground.hf, 1000, 0);
    EXPECT_TRUE(spawned.empty());
}

TEST_F(Spray, SplashFromAStillWheelIsFinite)
{
    // Two wheels × count 3 give the 6 particles checked below.
    kind(0, roost_splash, 3.0f).randomize = 15;
    rng_seed(5);
    emit_dirt(b.get(), false, ground.hf, 1000, 3);
    ASSERT_EQ(spawned.size(), 6u);
    for (const particle& p : spawned) {
        EXPECT_TRUE(finite(p.start));
        EXPECT_TRUE(finite(p.velocity));
        EXPECT_LE(vec3_length(p.velocity), 15 * 0.87f);   // only the random part
    }
}

// The front wheel moves at 10 ft/s along -z and the rear is lifted. The sheet side follows (tick ^
// i) & 1: tick 4 gives particle 0 side -1 and particle 1 side +1, and tick 5 swaps them.
TEST_F(Spray, SplashSheetsAlternateWithTheTick)
{
    kind(0, roost_splash, 2.0f);
    dBodySetLinearVel(b->front_contact.body, 0, 0, -10);
    b->rear_contact.load = 0;
    for (int tick : {4, 5}) {
        spawned.clear();
        rng_seed(9);
        emit_dirt(b.get(), false, ground.hf, 1000, tick);
        ASSERT_EQ(spawned.size(), 2u);
        for (int i = 0; i < 2; i++) {
            // Sheets (-1, 1, 0) L and (1, 1, 0) L with L = 10 / sqrt 2.
            float side = ((tick ^ i) & 1) ? 1.0f : -1.0f;
            const particle& p = spawned[i];
            EXPECT_GT(p.velocity.x * side, 0) << tick << " " << i;
            EXPECT_NEAR(p.velocity.x, side * p.velocity.y, 1e-4f);
            vec3 dir = {side * 7.0710678f, 7.0710678f, 0};
            // Particle i is advanced by i / 2 of a tick along its velocity, so particle 0 starts
            // exactly at the contact point.
            vec3 start = vec3_add(b->front_contact.point, vec3_scale(dir, float(i * tick_period / 2)));
            EXPECT_NEAR(p.start.x, start.x, 1e-5f);
            EXPECT_NEAR(p.start.y, start.y, 1e-5f);
        }
    }
}

// Angle between the contact offset and a particle's emission point, both
// seen from the wheel centre.
float spray_angle(const wheel_contact& wc, const particle& p, int i, int count)
{
    // Backs each particle up along its velocity by its share of the tick to recover where it was
    // emitted. The clamp keeps rounding above 1 from giving acos a NaN.
    vec3 centre = body_position(wc.body);
    vec3 from = vec3_sub(p.start, vec3_scale(p.velocity, float(i * tick_period / count)));
    vec3 a = vec3_sub(wc.point, centre), e = vec3_sub(from, centre);
    float c = vec3_dot(a, e) / (vec3_length(a) * vec3_length(e));
    return std::acos(c > 1 ? 1 : c);
}

TEST_F(Spray, RoostNeedsSlip)
{
    // With both wheels still, slip stays below the threshold of 4, so no roost.
    kind(0, roost_spray, 4.0f).slip_threshold = 4;
    emit_dirt(b.get(), false, ground.hf, 1000, 0);
    EXPECT_TRUE(spawned.empty());   // both wheels stand still
}

TEST_F(Spray, SpinningRearWheelThrowsRoostUpAndBack)
{
    kind(0, roost_spray, 10.0f);
    b->front_contact.load = 0;
    wheel_contact& wc = b->rear_contact;
    dBodySetLinearVel(wc.body, 0, 0, -1);      // creeping forward
    dBodySetAngularVel(wc.body, -20, 0, 0);   // spinning forward hard
    refresh(&wc);
    // Precondition: slip opposes the body's motion, so the tyre surface runs faster than the wheel
    // travels.
    ASSERT_LT(vec3_dot(body_velocity(wc.body), wc.slip_velocity), 0);
    rng_seed(3);
    emit_dirt(b.get(), false, ground.hf, 1000, 0);
    ASSERT_EQ(spawned.size(), 10u);
    // Cone: slow_angle + (fast_angle - slow_angle) * 400 / 64^2.
    float cone = 1.5707964f + (0.19634955f - 1.5707964f) * 400.0f / 4096.0f;
    float widest = 0;
    for (int i = 0; i < 10; i++) {
        const particle& p = spawned[i];
        float angle = spray_angle(wc, p, i, 10);
        EXPECT_LE(angle, cone + 1e-3f);
        widest = std::max(widest, angle);
        vec3 from = vec3_sub(p.start, vec3_scale(p.velocity, float(i * tick_period / 10)));
        // Bike travel is along -z, so an emission point at or above the contact z lies behind the
        // contact.
        EXPECT_GE(from.z, wc.point.z - 1e-4f);   // up the back of the tyre
        EXPECT_GE(p.velocity.y, -1e-3f);
        EXPECT_GT(p.velocity.z, 0);
    }
    // At least one rear particle must leave wider than the front cap, showing that the cap applies
    // to the front wheel only.
    EXPECT_GT(widest, front_spray_limit);   // the rear wheel is not capped
}

TEST_F(Spray, FrontConeIsCappedAndSlidesAreNarrow)
{
    kind(0, roost_spray, 10.0f);
    b->rear_contact.load = 0;
    wheel_contact& wc = b->front_contact;
    dBodySetLinearVel(wc.body, 0, 0, -1);
    dBodySetAngularVel(wc.body, -20, 0, 0);
    refresh(&wc);
    rng_seed(4);
    emit_dirt(b.get(), false, ground.hf, 1000, 0);
    ASSERT_EQ(spawned.size(), 10u);
    for (int i = 0; i < 10; i++)
        EXPECT_LE(spray_angle(wc, spawned[i], i, 10), front_spray_limit + 1e-3f);

    // A locked wheel sliding forward: slip along the motion, pi/64 cone.
    dBodySetAngularVel(wc.body, 0, 0, 0);
    dBodySetLinearVel(wc.body, 0, 0, -20);
    // The contact pass must run again so slip_velocity reflects the locked, sliding wheel;
    // otherwise it keeps the spinning wheel's slip.
    refresh(&wc);
    spawned.clear();
    emit_dirt(b.get(), false, ground.hf, 1000, 0);
    ASSERT_EQ(spawned.size(), 10u);
    for (int i = 0; i < 10; i++)
        EXPECT_LE(spray_angle(wc, spawned[i], i, 10), straight_spray_angle + 1e-3f);
}

TEST_F(Spray, EqualFastAndSlowSpeedsGiveAStep)
{
    roost_type& k = kind(0, roost_spray, 5.0f);
    // Equal speeds must select one angle outright instead of dividing by the zero gap between
    // their squares.
    k.slow_speed = k.fast_speed = 10;   // (q - slow^2) / 0 otherwise
    b->front_contact.load = 0;
    wheel_contact& wc = b->rear_contact;
    dBodySetLinearVel(wc.body, 0, 0, -1);
    dBodySetAngularVel(wc.body, -20, 0, 0);   // q = 400 >= 100: fast angle
    refresh(&wc);
    emit_dirt(b.get(), false, ground.hf, 1000, 0);
    ASSERT_EQ(spawned.size(), 5u);
    for (int i = 0; i < 5; i++) {
        EXPECT_TRUE(finite(spawned[i].start) && finite(spawned[i].velocity));
        EXPECT_LE(spray_angle(wc, spawned[i], i, 5), k.fast_angle + 1e-3f);
    }
}

// Slots 0 and 1 each give one particle per wheel, so 4 in all. Slot 2 stays disabled from SetUp,
// which stops the run before slot 3.
TEST_F(Spray, KindsRunInOrderUntilTheFirstDisabled)
{
    roost_type& splash = kind(0, roost_splash, 1.0f);
    kind(1, roost_splash, 1.0f);
    kind(3, roost_splash, 1.0f);   // after the disabled kind 2: never runs
    rng_seed(1);
    emit_dirt(b.get(), false, ground.hf, 1000, 0);
    ASSERT_EQ(spawned.size(), 4u);
    // spawned[0] from kind 0 and spawned[1] from kind 1 show that all kinds run for one wheel
    // before the next wheel starts.
    EXPECT_EQ(spawned[0].kind, &splash);
    EXPECT_EQ(spawned[1].kind, &ground.surface().roost[1]);
    for (const particle& p : spawned)
        EXPECT_NE(p.kind, &ground.surface().roost[3]);
}

TEST_F(Spray, ReplayedBikeFindsItsOwnContact)
{
    kind(0, roost_splash, 1.0f);
    // Replayed bikes get no contact pass: their records are stale.
    b->front_contact.load = 0;
    b->rear_contact.load = 0;
    // Both records have zero load, yet each wheel still emits, so replay finds contacts itself and
    // leaves the records unchanged.
    emit_dirt(b.get(), true, ground.hf, 1000, 0);
    EXPECT_EQ(spawned.size(), 2u);
    EXPECT_EQ(b->front_contact.load, 0);   // the records are left alone
    EXPECT_EQ(b->rear_contact.load, 0);

    // Beyond the border the ground runs on: both tests find it there.
    spawned.clear();
    // Both wheels sit 0.2 past world_size at 1.05, below the 1.25 tyre radius, so each would reach
    // the ground if it continues there.
    dBodySetPosition(b->front_contact.body, ground.hf.world_size + 0.2f, ring + 0.05f, 5);
    dBodySetPosition(b->rear_contact.body, ground.hf.world_size + 0.2f, ring + 0.05f, 9);
    EXPECT_TRUE(wheel_terrain_contact(ground.hf, &b->front_contact, 1));
    // Drops the contacts made by this direct call before emission runs.
    physics_contacts_clear();
    emit_dirt(b.get(), true, ground.hf, 1000, 0);
    EXPECT_EQ(spawned.size(), 2u);
}

// ------------------------------------------------------------------- ruts

struct dig_call {
    // Arguments of one dig callback, kept in call order.
    float x, z, radius, depth;
};
std::vector<dig_call> digs;

void record_dig(height_field*, float x, float z, float radius, float depth)
{
    digs.push_back({x, z, radius, depth});
}

const rut_dig_ops recording_dig = {record_dig};

struct Ruts : Spray {
    // Adds a frame body at (5, 1, 5) because apply_ruts holds back entries the frame still stands
    // over. The ring is cleared so each test starts with nothing pending.
    void SetUp() override
    {
        Spray::SetUp();
        digs.clear();
        rut_dig_install(&recording_dig);
        b->bodies[body_frame] = world.body({5, 1, 5});
        clear_ruts(b.get());
    }
    void TearDown() override
    {
        // Teardown runs in reverse order of SetUp: the dig hook goes before the sink.
        rut_dig_install(nullptr);
        Spray::TearDown();
    }
    // The wheel moving at speed (along -z) and the joint having pushed it
    // with force.
    void push(wheel_contact* wc, float speed, vec3 force)
    {
        dBodySetLinearVel(wc->body, 0, 0, -speed);
        // Writes the joint feedback force directly, as if the contact joint had pushed the wheel
        // this hard.
        wc->feedback.f1[0] = force.x;
        wc->feedback.f1[1] = force.y;
        wc->feedback.f1[2] = force.z;
    }
};

TEST_F(Ruts, NothingWithErosionOff)
{
    push(&b->front_contact, 30, {500, 100, 0});
    push(&b->rear_contact, 30, {0, 100, 500});
    for (int i = 0; i < 10; i++) {
        // An erosion argument of 0 must neither record entries nor call the dig hook.
        record_ruts(b.get(), ground.hf, 0);
        apply_ruts(b.get(), &ground.hf, 0);
    }
    EXPECT_EQ(rut_pending(b.get()), 0);
    EXPECT_TRUE(digs.empty());
}

TEST_F(Ruts, RecordsPushesAboveTheLowerForce)
{
    // Defaults: erode_lower 50, off 10 ft/s, on 15 ft/s.
    struct row {
        float speed;
        vec3 force;
        bool kept;
        float fx, fz;   // as recorded
    };
    // At 12.5 ft/s, halfway between the off and on speeds, forces are halved: 100 becomes 50,
    // which is not above the lower force 50, and -120 becomes -60. At 20 ft/s force 100 is kept
    // whole. The y force is never recorded.
    const row rows[] = {
        {20, {100, 300, 0}, true, 100, 0},
        {12.5f, {100, 0, 0}, false, 0, 0},    // scaled to 50: not above the lower force
        {12.5f, {0, 0, -120}, true, 0, -60},
        {5, {1000, 0, 0}, false, 0, 0},       // below the off speed
    };
    for (const row& r : rows) {
        clear_ruts(b.get());
        push(&b->front_contact, r.speed, r.force);
        b->rear_contact.load = 0;
        record_ruts(b.get(), ground.hf, 1);
        ASSERT_EQ(rut_pending(b.get()), r.kept ? 1 : 0) << r.speed;
        if (r.kept) {
            // rut_read indexes the oldest pending entry.
            const rut_entry& e = b->ruts[b->rut_read];
            EXPECT_FLOAT_EQ(e.x, b->front_contact.point.x);
            EXPECT_FLOAT_EQ(e.z, b->front_contact.point.z);
            EXPECT_NEAR(e.force_x, r.fx, 1e-3f);
            EXPECT_NEAR(e.force_z, r.fz, 1e-3f);
        }
    }
}

TEST_F(Ruts, RingHoldsAtMostOneLessThanItsSize)
{
    push(&b->front_contact, 30, {500, 0, 0});
    push(&b->rear_contact, 30, {500, 0, 0});
    // Both wheels record on every call, so rut_ring_size calls offer twice as many entries as the
    // ring can hold.
    for (int i = 0; i < rut_ring_size; i++)
        record_ruts(b.get(), ground.hf, 1);
    EXPECT_EQ(rut_pending(b.get()), rut_ring_size - 1);
}

TEST_F(Ruts, AppliedBehindTheBikeFourPerTick)
{
    push(&b->front_contact, 30, {100, 0, 0});   // C = (100 - 50) / 100 * 2 = 1 ft
    b->rear_contact.load = 0;
    for (int i = 0; i < 6; i++)
        record_ruts(b.get(), ground.hf, 1);
    ASSERT_EQ(rut_pending(b.get()), 6);

    // The frame stands over the entries: they wait.
    apply_ruts(b.get(), &ground.hf, 50);
    EXPECT_TRUE(digs.empty());
    EXPECT_EQ(rut_pending(b.get()), 6);

    // Moving the frame 10.5 ft along -z puts the entries behind it. One call applies 4 entries,
    // each as a dig and a pile, giving 8 calls and leaving 6 - 4 = 2 pending.
    dBodySetPosition(b->bodies[body_frame], 5, 1, 5 - 10.5);
    apply_ruts(b.get(), &ground.hf, 50);
    EXPECT_EQ(rut_pending(b.get()), 2);
    ASSERT_EQ(digs.size(), 8u);
    vec3 p = b->front_contact.point;
    // 50 / 2048 ≈ 0.0244 ft.
    float amount = 50.0f / 2048.0f;   // erode x 2^-11 x erode_depth 1
    EXPECT_FLOAT_EQ(digs[0].x, p.x);
    EXPECT_FLOAT_EQ(digs[0].z, p.z);
    EXPECT_FLOAT_EQ(digs[0].radius, 4.0f);
    EXPECT_FLOAT_EQ(digs[0].depth, -amount);
    EXPECT_FLOAT_EQ(digs[1].x, p.x - 1.0f);   // piled against the push
    EXPECT_FLOAT_EQ(digs[1].z, p.z);
    EXPECT_FLOAT_EQ(digs[1].depth, amount);
}

TEST_F(Ruts, TooSteepAPileIsDroppedUnmoved)
{
    // Ground rising 0.5 ft per ft towards -x: the pile 1 ft against a +x
    // push would stand 0.5 above the dig, more than 1 x erode_max_slope 0.25.
    test_ground slope(2, 2.0f, [](int col, int) { return 8.0f - 1.0f * col; });
    push(&b->front_contact, 30, {100, 0, 0});
    b->rear_contact.load = 0;
    record_ruts(b.get(), slope.hf, 1);
    ASSERT_EQ(rut_pending(b.get()), 1);
    // Moving the frame far away releases the entry. It is consumed, so pending drops to 0, but it
    // produces no dig call.
    dBodySetPosition(b->bodies[body_frame], 50, 1, 50);
    apply_ruts(b.get(), &slope.hf, 50);
    EXPECT_EQ(rut_pending(b.get()), 0);
    EXPECT_TRUE(digs.empty());
}

}  // namespace
