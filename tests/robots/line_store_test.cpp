// The line store: learning, eviction, pruning, the file and the passage rule.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "data_roots.h"
#include "log_capture.h"
#include "robots/line_store.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"

// A straight path of n points at x = offset, running toward -z.
static std::vector<line_point> straight(float offset, int n = 8, float speed = 30.0f)
{
    std::vector<line_point> p;
    for (int k = 0; k < n; k++)
        p.push_back({offset, 0.0f, -7.5f * k, speed, 0.0f});
    return p;
}

struct LineStore : log_capture {
    line_store st;
    void SetUp() override
    {
        log_capture::SetUp();
        line_store_init(&st, 2, 3);
    }
    int used(int segment)
    {
        int n = 0;
        for (int k = 0; k < line_slots; k++)
            n += slot_used(line_segment(st, segment)[k]);
        return n;
    }
};

// Learning a line against what the segment already holds.
TEST_F(LineStore, LearningRulesAsATable)
{
    struct step {
        float offset;      // path position
        bool spoiled;
        int t_b;           // ticks of both stretches
        line_learn_result want;
    };
    struct learn_case {
        const char* name;
        std::vector<step> steps;
    } cases[] = {
        {"first line is stored", {{0, false, 1000, learn_stored}}},
        {"same path again is a duplicate", {{0, false, 1000, learn_stored}, {0, false, 900, learn_duplicate}}},
        {"spoiled recording teaches nothing", {{0, true, 1000, learn_canceled}}},
    };
    for (const learn_case& c : cases) {
        clear_lines(&st);
        for (const step& s : c.steps)
            EXPECT_EQ(learn_line(&st, 1, straight(s.offset), s.spoiled, s.t_b / 2, s.t_b), s.want) << c.name;
    }
}

// A full segment: the new line replaces the eviction victim only when it
// is no slower than the victim's reference (5/4 of an untested line's time).
TEST_F(LineStore, FullSegmentEvictsOnlyForAFastEnoughLine)
{
    struct slow_case {
        int t_b;   // the candidate, against a victim of 1000 ticks
        line_learn_result want;
    } cases[] = {{1200, learn_stored}, {1250, learn_stored}, {1300, learn_too_slow}};
    for (const slow_case& c : cases) {
        clear_lines(&st);
        for (int k = 0; k < line_slots; k++)
            ASSERT_EQ(learn_line(&st, 0, straight(float(k)), false, 450, 900), learn_stored);
        // One line is slower, so it is the victim.
        line_segment(st, 0)[7].time_b = 1000;
        ASSERT_EQ(line_eviction_choice(line_segment(st, 0)), 7);
        EXPECT_EQ(learn_line(&st, 0, straight(100.0f), false, 600, c.t_b), c.want) << c.t_b;
        EXPECT_EQ(line_segment(st, 0)[7].time_b, c.want == learn_stored ? c.t_b : 1000) << c.t_b;
        EXPECT_EQ(used(0), line_slots);
    }
}

TEST_F(LineStore, EvictionKeepsGoodLinesAndUniqueStarts)
{
    line_slot* seg = line_segment(st, 0);
    for (int k = 0; k < line_slots; k++)
        learn_line(&st, 0, straight(float(k) * 0.5f), false, 500, 1000);   // starts within 2 ft of a neighbour
    // A much slower line whose start stands alone still loses to nothing
    // cheaper than 3/4 of it; a tested good line is kept while good lines
    // are few.
    seg[3].points[0].x = 500.0f;
    seg[3].time_b = 1200;                  // 1500 * 3/4 = 1125 < 1250
    seg[10].uses = 1, seg[10].sum_b = 5000;   // good, average 5000: the dearest, but kept
    seg[20].time_b = 1100;                 // reference 1375: the victim
    EXPECT_EQ(line_eviction_choice(seg), 20);
}

// Pruning at setup: two lines go from a segment of 44 or 45, none from 43.
TEST_F(LineStore, PruningFreesTwoLinesPerPass)
{
    struct prune_case {
        int lines;
        int left;
    } cases[] = {{43, 43}, {44, 42}, {45, 43}};
    for (const prune_case& c : cases) {
        clear_lines(&st);
        for (int k = 0; k < c.lines; k++)
            learn_line(&st, 2, straight(float(k) * 3.0f), false, 500, 1000 + k);
        // A diagonal line crosses many others: it goes first.
        line_slot* seg = line_segment(st, 2);
        seg[5].points = {{-10, 0, 0, 30, 0}, {200, 0, -50, 30, 0}};
        analyze_lines(&st);
        EXPECT_EQ(used(2), c.left) << c.lines;
        if (c.lines >= 44) {
            EXPECT_FALSE(slot_used(seg[5])) << c.lines;
        }
    }
}

// A recording around a circle of radius 100 ft about the origin, from
// angle a0 to a1 (degrees) in steps of 5, `out` ft outside it; its first
// three points swing `wide` ft further out (a rider coming onto the line).
static line_slot arc(float a0, float a1, float out = 0, float speed = 30.0f, float wide = 0)
{
    line_slot l;
    for (float a = a0; a <= a1 + 0.01f; a += 5) {
        float r = 100 + out + (l.points.size() < 3 ? wide : 0), t = a * 3.14159265f / 180;
        l.points.push_back({r * std::cos(t), 0.0f, r * std::sin(t), speed, 0.0f});
    }
    return l;
}

// Consecutive recordings overlap by a segment: the next line is judged
// where it passes the first one's end, not at its own start.
TEST_F(LineStore, LinesConnectWhereTheyOverlap)
{
    struct connect_case {
        const char* what;
        line_slot next;
        bool connects;
    } cases[] = {
        {"overlapping, on the same circle", arc(30, 90), true},
        {"overlapping, coming on from wide", arc(30, 90, 0, 30, 8), true},
        {"starting at the end", arc(60, 120), true},
        {"starting at the end, 5 ft outside", arc(60, 120, 5), false},
        {"overlapping, 5 ft outside", arc(30, 90, 5), false},
        {"overlapping, 2 ft outside", arc(30, 90, 2), true},
        {"overlapping, much slower", arc(30, 90, 0, 10), false},
    };
    line_slot first = arc(0, 60);
    for (const connect_case& c : cases)
        EXPECT_EQ(lines_connect(first, c.next), c.connects) << c.what;
}

// Overlapping recordings of laps around a circle close into a plan once
// every line has its uses.
TEST_F(LineStore, PlansCloseOverOverlappingRecordings)
{
    line_store_init(&st, 1, 4);
    auto put = [&](int segment, float a0) {
        line_slot& l = line_segment(st, segment)[0];
        l = arc(a0, a0 + 180, 0, 30, 6);   // each lap comes onto the line from wide
        l.id = ++st.next_id;
        return &l;
    };
    line_slot* first = put(0, -90);
    line_slot* lap[4];
    for (int k = 0; k < 4; k++)
        lap[k] = put(1 + k, float(k) * 90);
    compute_plans(&st);
    EXPECT_EQ(st.plans[0][1], 0);   // no line has its uses yet
    for (line_slot* l : {first, lap[0], lap[1], lap[2], lap[3]}) {
        l->uses = line_plan_uses;
        l->sum_a = l->sum_b = 1000 * line_plan_uses;
    }
    compute_plans(&st);
    EXPECT_EQ(st.plans[0][0], first->id);
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(st.plans[0][1 + k], lap[k]->id) << k;
}

TEST_F(LineStore, SaveAndLoadKeepTheLines)
{
    scratch_data_roots roots;
    learn_line(&st, 0, straight(1.0f), false, 400, 900);
    learn_line(&st, 4, straight(2.0f), false, 450, 950);
    credit_line(&st, line_segment(st, 4)[0].id, 440, 930);
    ASSERT_TRUE(save_lines_to(st, "@t/lines_novice"));
    EXPECT_EQ(temporaries_below(roots.home), 0);

    line_store back;
    line_store_init(&back, 2, 3);
    EXPECT_EQ(load_lines_from(&back, "@t/lines_novice"), 2);
    const line_slot& a = line_segment(back, 0)[0];
    EXPECT_EQ(point_count(a), 8);
    EXPECT_EQ(a.time_b, 900);
    const line_slot& b = line_segment(back, 4)[0];
    EXPECT_EQ(b.uses, 1);
    EXPECT_EQ(b.sum_b, 930);
    EXPECT_NE(a.id, b.id);

    line_store other;
    line_store_init(&other, 1, 3);   // another course: the file is ignored
    EXPECT_EQ(load_lines_from(&other, "@t/lines_novice"), 0);
}

// Counters past their limits are halved together, keeping the averages.
TEST_F(LineStore, LoadingBringsCountersIntoRange)
{
    scratch_data_roots roots;
    write_file(roots.home + "/t/lines_expert", "ct03 5\n1\n2 100 200 200000 90 190 1000000000 2000000000 70000\n"
                                               "[0 0 0] 9 0\n[0 0 -8] 9 0\n0\n0\n0\n0\n");
    ASSERT_EQ(load_lines_from(&st, "@t/lines_expert"), 1);
    const line_slot& l = line_segment(st, 0)[0];
    EXPECT_LE(l.uses, line_count_limit);
    EXPECT_LE(l.sum_b, line_sum_limit);
    EXPECT_LE(l.failures, line_count_limit);
    EXPECT_EQ(l.sum_b / l.uses, 10000);
    EXPECT_EQ(l.sum_a / l.uses, 5000);
}

TEST_F(LineStore, MalformedFileLoadsWhatItCanAndSaysSo)
{
    scratch_data_roots roots;
    open();
    const std::string file = "ct03 5\n"
                             "3\n"
                             "1 1 1 0 1 1 0 0 0\n[1 2 3] 4 5\n"                           // one point: dropped
                             "2 100 200 0 1000000 1000000 0 0 0\n[1 0 0] 9 0\n[1 0 -8] 9 0\n"   // kept
                             "2147483647 1 1 0 1 1 0 0 0\n[1 0 0] 1 0\n"                   // huge count, cut short
                             "2\n";
    write_file(roots.home + "/t/lines_amateur", file);
    EXPECT_EQ(load_lines_from(&st, "@t/lines_amateur"), 1);
    EXPECT_EQ(point_count(line_segment(st, 0)[0]), 2);
    EXPECT_NE(text().find("1 lines loaded, 2 dropped"), std::string::npos);
}

// Passages on a course of gates 0 1 (first lap) then 2 3 with 3 uncounted.
struct LinePassages : LineStore {
    void SetUp() override
    {
        LineStore::SetUp();
        track.gates = {};
        track.gates.checkpoint_count = 4;
        int entries[] = {0, 1, 2, 3 + timing_entry_uncounted};
        std::copy(std::begin(entries), std::end(entries), track.gates.entries);
        track.gates.first_lap_count = 2, track.gates.normal_lap_count = 2;
        track.gates.counted_first = 2, track.gates.counted_normal = 1;
        line_store_init(&st, 2, 1);
    }
    void TearDown() override
    {
        track.gates = {};
        LineStore::TearDown();
    }
};

TEST_F(LinePassages, SegmentsCountBoundingGates)
{
    int want[] = {0, 1, 2, 3, 3, 4};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(passage_segment(i), want[i]) << i;
    EXPECT_EQ(fold_segment(st, 4), 2);
}

TEST_F(LinePassages, SkippedOrUnexpectedGateTeachesNothing)
{
    struct passage_case {
        const char* name;
        std::vector<int> ticks;   // passage ticks, -1 = skipped
        bool expected;
        line_learn_result want;
    } cases[] = {
        {"clean", {300, 700, 1000}, true, learn_stored},
        {"gate before skipped", {300, -1, 1000}, true, learn_canceled},
        {"not the gate due", {300, 700, 1000}, false, learn_canceled},
    };
    for (const passage_case& c : cases) {
        clear_lines(&st);
        line_rider r;
        for (int t = 0; t < 1000; t += line_sample_ticks)
            record_sample(&r, t, {0, 0, -0.1f * t, 20, 0}, false);
        EXPECT_EQ(learn_at_passage(&st, &r, c.ticks.data(), 3, 2, c.expected, 0), c.want) << c.name;
        EXPECT_TRUE(r.buffer[0].empty()) << c.name;   // the parity of segment 2 restarts
        if (c.want == learn_stored) {
            const line_slot& l = line_segment(st, 1)[0];
            EXPECT_EQ(l.time_a, 400);
            EXPECT_EQ(l.time_b, 700);
        }
    }
}
