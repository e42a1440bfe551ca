// The racing-line planner: the line inside the course, its speeds, its jumps.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "bike/shape.h"
#include "robots/line_planner.h"
#include "terrain/track.h"

constexpr float pi = 3.14159265f;

// Stations along a closed centre line given as points; directions from the neighbours.
static std::vector<plan_station> course(const std::vector<std::pair<float, float>>& pts, float half_width,
                                        float grip = 0.8f)
{
    std::vector<plan_station> c;
    int n = int(pts.size());
    for (int i = 0; i < n; i++) {
        auto a = pts[size_t((i + n - 1) % n)], b = pts[size_t((i + 1) % n)];
        float dx = b.first - a.first, dz = b.second - a.second, l = std::hypot(dx, dz);
        c.push_back({pts[size_t(i)].first, pts[size_t(i)].second, dx / l, dz / l, half_width, grip});
    }
    return c;
}

static std::vector<std::pair<float, float>> circle(float r, int n)
{
    std::vector<std::pair<float, float>> p;
    for (int i = 0; i < n; i++)
        p.push_back({r * std::cos(2 * pi * i / n), r * std::sin(2 * pi * i / n)});
    return p;
}

// An oval: two straights of `straight` ft along x joined by half circles of
// radius r; `bend` (ft) displaces the lower straight sideways.
static std::vector<std::pair<float, float>> oval(float straight, float r, const std::function<float(float)>& bend)
{
    std::vector<std::pair<float, float>> p;
    for (float x = 0; x < straight; x += 5)
        p.push_back({x, bend(x)});
    for (int k = 0; k < 94; k++) {   // the far half circle, centre (straight, r)
        float a = -pi / 2 + pi * k / 94;
        p.push_back({straight + r * std::cos(a), r + r * std::sin(a)});
    }
    for (float x = straight; x > 0; x -= 5)
        p.push_back({x, 2 * r});
    for (int k = 0; k < 94; k++) {
        float a = pi / 2 + pi * k / 94;
        p.push_back({r * std::cos(a), r + r * std::sin(a)});
    }
    return p;
}

TEST(LinePlanner, CircleIsRiddenOnOneRadiusAtTheGripSpeed)
{
    plan_limits lim;
    lim.top_speed = 500;
    racing_line line = plan_racing_line(course(circle(100, 126), 10), lim);
    ASSERT_EQ(line.points.size(), 126u);
    float r0 = std::hypot(line.points[0].x, line.points[0].z);
    EXPECT_GE(r0, 90 - 0.01f);
    EXPECT_LE(r0, 110 + 0.01f);
    float v = std::sqrt(lim.grip_use * 0.8f * plan_gravity * r0);
    for (const plan_point& q : line.points) {
        EXPECT_NEAR(std::hypot(q.x, q.z), r0, 0.05f);
        EXPECT_NEAR(std::fabs(q.curvature), 1 / r0, 0.002f / r0);
        EXPECT_NEAR(q.speed, v, 0.01f * v);
        EXPECT_FALSE(q.take_off);
    }
    EXPECT_NEAR(line.lap_time, line.length / v, 0.01f * line.lap_time);
    // A course of fewer than three stations, or one not finite, gets no line.
    std::vector<plan_station> broken = course(circle(100, 126), 10);
    broken[40].x = NAN;
    EXPECT_TRUE(plan_racing_line(broken, lim).points.empty());
    broken.resize(2);
    broken[0].x = 0;
    broken[1].x = 0;
    EXPECT_TRUE(plan_racing_line(broken, lim).points.empty());
    // Less grip, slower in proportion to its square root.
    racing_line slick = plan_racing_line(course(circle(100, 126), 10, 0.2f), lim);
    EXPECT_NEAR(slick.points[7].speed, v / 2, 0.01f * v);
}

TEST(LinePlanner, ChicaneLineCutsTheApexesInsideTheWidths)
{
    // Right, left, right: the straight swings 20 ft out and back over 100 ft.
    auto bend = [](float x) {
        return x > 200 && x < 300 ? 10 * (1 - std::cos(2 * pi * (x - 200) / 100)) : 0.0f;
    };
    const float half = 8;
    std::vector<plan_station> c = course(oval(600, 150, bend), half);
    racing_line line = plan_racing_line(c, plan_limits{});
    ASSERT_EQ(line.points.size(), c.size());
    float centre_peak = 0, line_peak = 0;
    for (size_t i = 0; i < c.size(); i++) {
        const plan_point& q = line.points[i];
        EXPECT_LE(std::fabs(q.offset), half + 1e-3f) << i;
        EXPECT_NEAR(std::hypot(q.x - c[i].x, q.z - c[i].z), std::fabs(q.offset), 1e-2f);
        if (c[i].x > 150 && c[i].x < 430 && c[i].z < 40) {
            line_peak = std::max(line_peak, std::fabs(q.curvature));
            size_t a = (i + c.size() - 1) % c.size(), b = (i + 1) % c.size();
            float d1x = c[i].x - c[a].x, d1z = c[i].z - c[a].z, d2x = c[b].x - c[i].x, d2z = c[b].z - c[i].z;
            float k = 2 * (d1x * d2z - d1z * d2x) /
                      (std::hypot(d1x, d1z) * std::hypot(d2x, d2z) * std::hypot(c[b].x - c[a].x, c[b].z - c[a].z));
            centre_peak = std::max(centre_peak, std::fabs(k));
        }
    }
    EXPECT_LT(line_peak, 0.25f * centre_peak);
    // At each apex the line touches the inside of that bend: right of the
    // centre in a right-hand bend, left in a left-hand one.  Riding +x, a
    // swing toward +z turns right first.
    struct apex {
        float x;
        bool right;
    };
    for (apex a : {apex{205, true}, apex{250, false}, apex{295, true}}) {
        size_t i = size_t(std::lround(a.x / 5));
        float inside = a.right ? line.points[i].offset : -line.points[i].offset;
        EXPECT_GT(inside, half - 0.5f) << "apex at x = " << a.x;
    }
}

// A kicker 5 ft high with a landing slope after it, on the oval's straight.
static float kicker(const void*, float x, float z)
{
    if (z > 40)
        return 0;
    if (x >= 300 && x < 310)
        return 0.5f * (x - 300);
    if (x >= 310 && x < 322.5f)
        return 5 - 0.4f * (x - 310);
    return 0;
}

TEST(LinePlanner, TakeOffIsSlowedForALandingItCanSurvive)
{
    plan_limits lim;
    lim.lip_speed = 100;     // the landing alone decides
    lim.lip_min_speed = 0;
    auto flat = [](float) { return 0.0f; };
    std::vector<plan_station> c = course(oval(600, 150, flat), 8);
    racing_line level = plan_racing_line(c, lim);
    racing_line jump = plan_racing_line(c, lim, kicker, nullptr);
    int take_off = -1;
    for (size_t i = 0; i < jump.points.size(); i++) {
        EXPECT_TRUE(std::isfinite(jump.points[i].speed) && jump.points[i].speed > 0);
        if (jump.points[i].take_off && take_off < 0)
            take_off = int(i);
    }
    ASSERT_GE(take_off, 0);
    EXPECT_NEAR(jump.points[size_t(take_off)].x, 310, 6);
    // On the level the same place is ridden flat out; with the jump the
    // speed comes down before the lip, braking from earlier on.
    float free_speed = level.points[size_t(take_off)].speed;
    EXPECT_LT(jump.points[size_t(take_off)].speed, free_speed - 10);
    EXPECT_LT(jump.points[size_t(take_off - 10)].speed, level.points[size_t(take_off - 10)].speed);
    // It lands on the slope (y = 5 - 0.4 d meets y = 5 + 0.5 d - g d^2 / 2 vh^2
    // at d = 1.8 vh^2 / g), not on the flat 12.5 ft past the lip.
    float vh = jump.points[size_t(take_off)].speed / std::sqrt(1.25f);
    EXPECT_LE(1.8f * vh * vh / plan_gravity, 12.5f);
}

TEST(LinePlanner, LineKeepsClearOfObstaclesInTheCourse)
{
    auto flat = [](float) { return 0.0f; };
    std::vector<plan_station> c = course(oval(600, 150, flat), 8);
    // A bale right of the centre line, one left of it further on, and a
    // pair leaving a 6 ft gap in the middle.
    std::vector<plan_obstacle> bales = {{300, 5, 2}, {450, -5, 2}, {150, 7, 1}, {150, -7, 1}};
    plan_avoid(&c, bales, 3);
    racing_line line = plan_racing_line(c, plan_limits{});
    ASSERT_EQ(line.points.size(), c.size());
    for (const plan_point& q : line.points) {
        EXPECT_LE(q.lo, q.offset + 1e-3f);
        EXPECT_GE(q.hi, q.offset - 1e-3f);
        for (const plan_obstacle& b : bales)
            EXPECT_GE(std::hypot(q.x - b.x, q.z - b.z), b.radius + 3 - 0.05f) << "at x = " << q.x;
    }
}

static float ground_at_10(const void*, float, float) { return 10.0f; }

// A banner as the data pack builds it: two poles of stacked spheres 10 ft
// apart and a row of cloth spheres from 5 ft up; its bounding radius (some
// 9 ft) says nothing of where it stands.  Turned a quarter round, it spans
// the course's right half across the direction of travel.
TEST(LinePlanner, StatuesObstructByTheirSpheresBelowTheRidersReach)
{
    std::vector<shape_sphere> spheres;
    for (float x : {-5.0f, 5.0f})
        for (int k = 0; k < 16; k++)
            spheres.push_back({{x, 0.25f + 0.5f * k, 0}, 0.25f, 0.4f, 25000, 2500});
    for (int k = 0; k < 11; k++)
        spheres.push_back({{-4.5f + 0.9f * k, 5.6f, 0}, 0.6f, 0.6f, 4000, 400});
    spheres.push_back({{0, 12, 0}, 0.5f, 0.6f, 4000, 400});   // a sign far overhead
    collision_shape shape{"banner.shp", int(spheres.size()), spheres.data(), nullptr, 9.2f};
    statue banner{};
    banner.shape = &shape;
    banner.shape_radius = shape.bounding_radius;
    banner.position = {300, 10, 9};
    banner.orientation = {{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}};   // body x along world z

    std::vector<plan_obstacle> obstacles;
    plan_statue_obstacles(banner, 7, ground_at_10, nullptr, &obstacles);
    // Everything but the overhead sign and the poles' top spheres (above
    // the reach), where collision puts it.
    ASSERT_EQ(obstacles.size(), size_t(2 * 15 + 11));
    for (const plan_obstacle& o : obstacles) {
        EXPECT_NEAR(o.x, 300, 1e-3f);
        EXPECT_TRUE(o.z > 3.7f && o.z < 14.3f) << o.z;
    }
    statue flush = banner, bare = banner;
    flush.flush = true;
    bare.shape = nullptr;
    std::vector<plan_obstacle> none;
    plan_statue_obstacles(flush, 7, ground_at_10, nullptr, &none);
    plan_statue_obstacles(bare, 7, ground_at_10, nullptr, &none);
    EXPECT_TRUE(none.empty());

    // The line passes left of the near pole (at z = 4: offsets up to
    // 4 - 0.25 - 3), not round the bounding disc (up to 9 - 9.2 - 3).
    auto flat = [](float) { return 0.0f; };
    std::vector<plan_station> c = course(oval(600, 150, flat), 8);
    plan_avoid(&c, obstacles, 3);
    racing_line line = plan_racing_line(c, plan_limits{});
    ASSERT_EQ(line.points.size(), c.size());
    int beside = 0;
    for (const plan_point& q : line.points) {
        for (const plan_obstacle& o : obstacles)
            ASSERT_GE(std::hypot(q.x - o.x, q.z - o.z), o.radius + 3 - 0.05f) << "at x = " << q.x;
        if (std::fabs(q.x - 300) < 0.01f && std::fabs(q.z) < 8) {
            EXPECT_NEAR(q.hi, 0.75f, 0.01f);
            beside++;
        }
    }
    EXPECT_EQ(beside, 1);
}
