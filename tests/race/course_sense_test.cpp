// course_sense_test.cpp -- the course judgement behind "Off course" and
// "Wrong way": the distance from the course line and the speed toward the
// gate due next, as a table, and "Wrong way" said only after a second of
// riding against the course.
#include <gtest/gtest.h>

#include "race/return_to_track.h"

namespace {

struct course_case {
    const char* what;
    vec3 position, velocity;
    bool off_course, against;
};

// The line runs from (0, 0) to (400, 0); the gate due next is at x = 400.
TEST(CourseSense, JudgesDistanceFromTheLineAndRidingAwayFromTheNextGate)
{
    const vec3 from = {0, 0, 0}, to = {400, 30, 0};
    const float far = off_course_distance + 1, near = off_course_distance - 1;
    const float walk = wrong_way_speed;
    const course_case cases[] = {
        {"on the line, riding on", {200, 0, 0}, {40, 0, 0}, false, false},
        {"just inside the distance", {200, 0, near}, {40, 0, 0}, false, false},
        {"just beyond it, across the line", {200, 0, -far}, {0, 0, 0}, true, false},
        {"beyond the last gate, measured from it", {-far, 0, 0}, {0, 0, 0}, true, false},
        {"beside the last gate but within reach", {-near, 0, 0}, {0, 0, 0}, false, false},
        {"height does not count", {200, 500, 0}, {0, -50, 0}, false, false},
        {"riding back along the line", {200, 0, 0}, {-walk - 1, 0, 0}, false, true},
        {"walking back is allowed", {200, 0, 0}, {-walk + 0.5f, 0, 0}, false, false},
        {"crossing the line sideways", {200, 0, 0}, {0, 0, 60}, false, false},
        {"round a hairpin, away from both gates", {200, 0, 50}, {0, 0, 40}, false, false},
        {"off course and riding away", {200, 0, far}, {-20, 0, 10}, true, true},
        {"standing on the next gate", {400, 0, 0}, {-40, 0, 0}, false, false},
    };
    for (const course_case& c : cases) {
        course_sense s = judge_course(from, to, c.position, c.velocity);
        EXPECT_EQ(s.off_course, c.off_course) << c.what << " (distance " << s.distance << ")";
        EXPECT_EQ(s.against, c.against) << c.what << " (speed " << s.along_speed << ")";
    }
    course_sense bad = judge_course(from, to, {NAN, 0, 0}, {40, 0, 0});
    EXPECT_FALSE(bad.off_course || bad.against);
}

TEST(CourseSense, WrongWayIsSaidAfterASecondAgainstTheCourseAndForgottenOnTurningBack)
{
    int32_t since = -1;
    EXPECT_FALSE(wrong_way_due(&since, false, 100));
    EXPECT_FALSE(wrong_way_due(&since, true, 200));
    EXPECT_FALSE(wrong_way_due(&since, true, 200 + wrong_way_ticks - 1));
    EXPECT_TRUE(wrong_way_due(&since, true, 200 + wrong_way_ticks));
    EXPECT_FALSE(wrong_way_due(&since, false, 200 + wrong_way_ticks + 1));
    EXPECT_FALSE(wrong_way_due(&since, true, 200 + wrong_way_ticks + 2));   // counting from the start again
    EXPECT_TRUE(wrong_way_due(&since, true, 200 + 2 * wrong_way_ticks + 2));
    // A new race's counter below the remembered tick starts the count anew.
    EXPECT_FALSE(wrong_way_due(&since, true, 10));
}

}  // namespace
