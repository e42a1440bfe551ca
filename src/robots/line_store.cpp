// line_store.cpp -- the robot riders' line store (see line_store.h).
#include "robots/line_store.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "data/stream.h"
#include "platform/log.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"

// same_path treats two recordings as one line only when they have the same point count and every
// pair of samples is within 1/16 ft/s in speed and within 1/16 ft in position (the square root of
// this squared bound).
constexpr float duplicate_speed = 1.0f / 16;        // ft/s, samples this close in speed match
constexpr float duplicate_distance2 = 1.0f / 256;   // ft^2, and this close in position
// In line_eviction_choice, a line whose first point is at least 2 ft (the root of 4) from the
// first point of every other used line in its segment counts as unique, and its cost is cut to
// 3/4.
constexpr float unique_distance2 = 4.0f;            // ft^2, first points this close make a line common
// While fewer than this many slots of a segment have fewer failures than uses,
// line_eviction_choice never picks those slots.
constexpr int good_slots_kept = 23;                 // under this many good slots, good ones stay
// prune_segment keeps looping while at least this many slots of the segment are used.
constexpr int prune_threshold = 44;                 // used slots that start a pruning pass
// Caps the halvings in normalise_counters; counters still over their limits after these rounds are
// clamped.
constexpr int normalise_rounds = 16;
// These three bounds are the tests of lines_connect: distance from the end circle, radial drift
// over one step, and speed lost at the join.
constexpr float connect_band = 2.5f;                // ft, the next line starts on the end circle +- this
constexpr float connect_direction = 2.0f;           // ft, its second point's radial drift at most
constexpr float connect_speed_drop = 15.0f;         // ft/s, end speed above next start speed at most
// In line_end_circle, three collinear points get a centre this far out, so the circle is all but
// the straight line through them.
constexpr float collinear_offset = 1000000.0f;      // ft, circle centre of three collinear points
// Doubles as a sentinel: the plan searches treat any cost at or above this as no way through.
constexpr double unreachable = 1e12;                // ticks, reach cost without a connected way
// Used only to print tick counts as seconds in the debug logs.
constexpr double tick_seconds = 1.0 / 128;

// Indexed by skill clamped to 0..2 in line_file_name.
static const char* const line_file_names[3] = {"lines_novice", "lines_amateur", "lines_expert"};

// ---- shape ------------------------------------------------------------------------

int line_segments(const line_store& st) { return st.counted_first + st.counted_normal; }

// Maps an open-ended segment number (the first-lap segments once, then the lap segments repeating)
// to a stored one; e.g. counted_first 3 and counted_normal 5 send s = 12 to 3 + (9 % 5) = 7.
// Negative input, an empty store, or a number past the first lap with no lap part gives -1.
int fold_segment(const line_store& st, int s)
{
    if (line_segments(st) <= 0 || s < 0)
        return -1;
    if (s < st.counted_first)
        return s;
    if (st.counted_normal <= 0)
        return -1;
    return st.counted_first + (s - st.counted_first) % st.counted_normal;
}

// Slots are stored flat, segment-major, line_slots per segment; this returns the first slot of the
// folded segment or null.
line_slot* line_segment(line_store& st, int segment)
{
    int f = fold_segment(st, segment);
    return f < 0 ? nullptr : &st.slots[size_t(f) * line_slots];
}

const line_slot* line_segment(const line_store& st, int segment)
{
    int f = fold_segment(st, segment);
    return f < 0 ? nullptr : &st.slots[size_t(f) * line_slots];
}

// Counts are clamped to zero or more before clear_lines sizes slots, plans and reach from them, so
// this runs before any other call on the store.
void line_store_init(line_store* st, int counted_first, int counted_normal)
{
    st->counted_first = std::max(0, counted_first);
    st->counted_normal = std::max(0, counted_normal);
    clear_lines(st);
}

// Every slot is reset, every plan entry set to 0 (no line) and every reach to unreachable; next_id
// is left alone, so ids issued later stay distinct from earlier ones.
void clear_lines(line_store* st)
{
    int n = line_segments(*st);
    st->slots.assign(size_t(n) * line_slots, line_slot{});
    for (int t = 0; t < line_plan_types; t++) {
        st->plans[t].assign(size_t(n), 0);
        st->reach[t].assign(size_t(n) * line_slots, unreachable);
    }
}

// Ids of 0 or below mean no line (cleared rings and empty plan entries hold 0); the match also
// requires the slot to be in use.
line_slot* find_line(line_store* st, int id)
{
    if (id <= 0)
        return nullptr;
    for (line_slot& l : st->slots)
        if (l.id == id && slot_used(l))
            return &l;
    return nullptr;
}

// Touches every slot, used or not.
void stamp_lines(line_store* st, int32_t tick)
{
    for (line_slot& l : st->slots)
        l.last_used = tick;
}

// ---- the file ---------------------------------------------------------------------

void line_file_name(char* out, size_t size, const char* track_dir, int skill)
{
    // The skill is clamped to 0..2 before it picks the file name; snprintf truncates to size.
    std::snprintf(out, size, "@%s/%s", track_dir, line_file_names[std::clamp(skill, 0, 2)]);
}

// Brings a loaded line's counters into range: halves uses and the sums
// together (keeping the averages) and the failures, then caps them.
static void normalise_counters(line_slot* l)
{
    // Negative values from a file are raised to zero first.
    l->uses = std::max(0, l->uses);
    l->failures = std::max(0, l->failures);
    l->sum_a = std::max<int64_t>(0, l->sum_a);
    l->sum_b = std::max<int64_t>(0, l->sum_b);
    // Each round halves uses and sets each sum to the new uses times its old integer average, so
    // averages are kept up to rounding down; e.g. uses 10 and sum_b 1000 become 5 and 500. With
    // uses at 0 only failures shrink here, and the caps below do the rest.
    for (int round = 0; round < normalise_rounds; round++) {
        if (!(l->sum_b > line_sum_limit || l->uses > line_count_limit || l->failures > line_count_limit))
            break;
        if (l->uses != 0) {
            int64_t h = l->uses / 2;
            l->sum_b = h * (l->sum_b / l->uses);
            l->sum_a = h * (l->sum_a / l->uses);
            l->uses = int(h);
        }
        l->failures /= 2;
    }
    l->sum_a = std::min(l->sum_a, line_sum_limit);
    l->sum_b = std::min(l->sum_b, line_sum_limit);
    l->uses = std::min(l->uses, line_count_limit);
    l->failures = std::min(l->failures, line_count_limit);
    // Times of zero or less become 1, and none exceeds line_default_time.
    auto time = [](int t) { return std::clamp(t, 1, line_default_time); };
    l->time_a = time(l->time_a);
    l->time_b = time(l->time_b);
    l->best_a = time(l->best_a);
    l->best_b = time(l->best_b);
}

static bool point_finite(const line_point& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.speed) &&
           std::isfinite(p.lean);
}

// Reads one line's points; false when the text stops making sense (the
// rest of the file is out of step).  *keep is false for a line that is
// read but not kept (too few or too many points, a value not finite).
static bool read_points(file_stream* s, int count, std::vector<line_point>* out, bool* keep)
{
    *keep = count >= 2 && count <= line_max_points;
    out->clear();
    // All count points are read even when the line is not kept, so the stream stays at the start
    // of the next line.
    for (int k = 0; k < count; k++) {
        line_point p;
        // Each point is written as "[x y z] speed lean"; the spaces in the format let any
        // whitespace stand between the fields.
        if (stream_scanf(s, " [ %f %f %f ] %f %f", &p.x, &p.y, &p.z, &p.speed, &p.lean) != 5)
            return false;
        if (!point_finite(p))
            *keep = false;
        if (*keep)
            out->push_back(p);
    }
    return true;
}

// Clears the store first, then refills it in file order, giving each kept line a fresh id from
// next_id; returns the number kept. A read that loses step leaves the segments already read in
// place.
int load_lines_from(line_store* st, const char* name)
{
    clear_lines(st);
    file_stream* s = stream_open(name, "r");
    if (!s)
        return 0;
    int segments = -1;
    // The header must be "ct03" and the count of stored segments; when the scan fails, segments
    // stays -1 and is logged as that.
    if (stream_scanf(s, " ct03 %d", &segments) != 1 || segments != line_segments(*st) || segments <= 0) {
        log_printf("%s: not a line file for this course (segments %d, wanted %d)\n", name, segments,
                   line_segments(*st));
        stream_close(s);
        return 0;
    }
    int kept = 0, dropped = 0;
    bool in_step = true;
    std::vector<line_point> points;
    for (int seg = 0; seg < segments && in_step; seg++) {
        int lines = 0;
        if (stream_scanf(s, " %d", &lines) != 1 || lines < 0) {
            in_step = false;
            break;
        }
        line_slot* slots = &st->slots[size_t(seg) * line_slots];
        int stored = 0;
        for (int k = 0; k < lines; k++) {
            int v[9];
            // The nine integers are, in order, point count, time_a, time_b, uses, best_a, best_b,
            // sum_a, sum_b and failures, the order save_lines_to writes.
            if (stream_scanf(s, " %d %d %d %d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                             &v[7], &v[8]) != 9) {
                in_step = false;
                dropped++;
                break;
            }
            bool keep = false;
            if (v[0] < 0 || !read_points(s, v[0], &points, &keep)) {
                in_step = false;
                dropped++;
                break;
            }
            // A line that was read but not kept, or that finds the segment's slots full, is only
            // counted as dropped; its points have been consumed, so reading goes on.
            if (!keep || stored >= line_slots) {
                dropped++;
                continue;
            }
            line_slot& l = slots[stored++];
            l.points = points;
            l.time_a = v[1];
            l.time_b = v[2];
            l.uses = v[3];
            l.best_a = v[4];
            l.best_b = v[5];
            l.sum_a = v[6];
            l.sum_b = v[7];
            l.failures = v[8];
            normalise_counters(&l);
            l.id = ++st->next_id;
            kept++;
        }
        if (st->debug_level >= 1)
            log_printf("%d: %d\n", seg, stored);
    }
    // Logs only when something was lost.
    if (!in_step || dropped > 0)
        log_printf("%s: %d lines loaded, %d dropped%s\n", name, kept, dropped,
                   in_step ? "" : ", the rest of the file could not be read");
    stream_close(s);
    return kept;
}

// Writes the format load_lines_from reads; each segment's count is its number of used slots, so
// exactly those lines follow. On any failed write the stream is abandoned rather than committed,
// and the result is false.
bool save_lines_to(const line_store& st, const char* name)
{
    file_stream* s = stream_open(name, "w");
    if (!s) {
        log_printf("Can't write '%s'\n", name);
        return false;
    }
    int segments = line_segments(st);
    bool ok = stream_printf(s, "ct03 %d\n", segments);
    for (int seg = 0; seg < segments && ok; seg++) {
        const line_slot* slots = &st.slots[size_t(seg) * line_slots];
        int used = 0;
        for (int k = 0; k < line_slots; k++)
            used += slot_used(slots[k]);
        ok = stream_printf(s, "%d\n", used);
        for (int k = 0; k < line_slots && ok; k++) {
            const line_slot& l = slots[k];
            if (!slot_used(l))
                continue;
            ok = stream_printf(s, "%d %d %d %d %d %d %lld %lld %d\n", point_count(l), l.time_a, l.time_b, l.uses,
                               l.best_a, l.best_b, static_cast<long long>(l.sum_a),
                               static_cast<long long>(l.sum_b), l.failures);
            for (const line_point& p : l.points)
                if (ok)
                    ok = stream_printf(s, "[%f %f %f] %f %f\n", p.x, p.y, p.z, p.speed, p.lean);
        }
    }
    if (!ok) {
        stream_abandon(s);
        log_printf("Can't write '%s'\n", name);
        return false;
    }
    return stream_commit(s);
}

// ---- learning ---------------------------------------------------------------------

int64_t line_reference(const line_slot& l)
{
    // Expected whole-stretch time in ticks: an untested line gets its recorded time_b plus a
    // quarter, plus line_failure_ticks once it has failed at all; a tested line gets its average b
    // time plus line_failure_ticks scaled by its failure share, e.g. 3 uses, 1 failure and sum_b
    // 3000 give line_failure_ticks / 4 + 1000.
    if (l.uses == 0)
        return int64_t(l.time_b) * 5 / 4 + (l.failures > 0 ? line_failure_ticks : 0);
    return int64_t(line_failure_ticks) * l.failures / (int64_t(l.uses) + l.failures) + l.sum_b / l.uses;
}

static float distance2(const line_point& a, const line_point& b)
{
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Returns the slot of the segment to free, or -1 when none may go. Cost is line_reference, cut to
// 3/4 for a unique start; the highest cost is picked, the first slot winning ties, and good slots
// are spared while they are scarce.
int line_eviction_choice(const line_slot* seg)
{
    int64_t cost[line_slots];
    int good = 0;
    for (int k = 0; k < line_slots; k++) {
        const line_slot& l = seg[k];
        if (!slot_used(l))
            continue;
        // A good slot is one with fewer failures than uses; untested slots are never good.
        good += l.failures < l.uses;
        bool unique = true;
        for (int j = 0; j < line_slots && unique; j++)
            if (j != k && slot_used(seg[j]) && distance2(l.points[0], seg[j].points[0]) < unique_distance2)
                unique = false;
        // cost is filled only for used slots, and the loop below reads only those.
        cost[k] = unique ? line_reference(l) * 3 / 4 : line_reference(l);
    }
    int victim = -1;
    for (int k = 0; k < line_slots; k++) {
        const line_slot& l = seg[k];
        if (!slot_used(l) || (good < good_slots_kept && l.failures < l.uses))
            continue;
        if (victim < 0 || cost[k] > cost[victim])
            victim = k;
    }
    return victim;
}

static bool same_path(const std::vector<line_point>& a, const std::vector<line_point>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t k = 0; k < a.size(); k++)
        if (std::fabs(a[k].speed - b[k].speed) > duplicate_speed || distance2(a[k], b[k]) > duplicate_distance2)
            return false;
    return true;
}

line_learn_result learn_line(line_store* st, int segment, const std::vector<line_point>& points, bool spoiled,
                             int t_a, int t_b)
{
    line_slot* seg = line_segment(*st, segment);
    // The folded index serves only the log messages.
    int s = fold_segment(*st, segment);
    // A missing segment, a point count outside 2..line_max_points, a spoiled recording or a
    // non-positive time cancels learning.
    if (!seg || points.size() < 2 || points.size() > size_t(line_max_points) || spoiled || t_a <= 0 || t_b <= 0) {
        if (st->debug_level >= 1)
            log_printf("auto pilot: %d canceled\n", s);
        return learn_canceled;
    }
    for (int k = 0; k < line_slots; k++)
        if (slot_used(seg[k]) && same_path(seg[k].points, points)) {
            if (st->debug_level >= 1)
                log_printf("auto pilot: %d rejected (duplicate)\n", s);
            return learn_duplicate;
        }
    int target = -1;
    for (int k = 0; k < line_slots && target < 0; k++)
        if (!slot_used(seg[k]))
            target = k;
    // A free slot is taken first; only a full segment evicts.
    if (target < 0)
        target = line_eviction_choice(seg);
    // Every used slot may be protected as good, leaving nothing to evict.
    if (target < 0)
        return learn_canceled;
    line_slot& l = seg[target];
    // The reference already carries the 5/4 allowance of an untested line:
    // the new line must not be slower than it.
    if (line_reference(l) < int64_t(t_b)) {
        if (st->debug_level >= 1)
            log_printf("auto pilot: %d rejected (too slow)\n", s);
        return learn_too_slow;
    }
    if (st->debug_level >= 1)
        log_printf("auto pilot: evicting %d (times: %.2f %.2f tested (%d %d): %.2f %.2f repl: %f %f)\n", s,
                   l.time_a * tick_seconds, l.time_b * tick_seconds, l.uses, l.failures,
                   l.uses ? double(l.sum_a) / l.uses * tick_seconds : 0.0,
                   l.uses ? double(l.sum_b) / l.uses * tick_seconds : 0.0, t_a * tick_seconds, t_b * tick_seconds);
    // The slot is wiped, so counters restart at zero, and its new id means rings and plans holding
    // the old id no longer find it through find_line.
    l = line_slot{};
    l.points = points;
    // Times are capped as normalise_counters caps loaded ones.
    l.time_a = std::min(t_a, line_default_time);
    l.time_b = std::min(t_b, line_default_time);
    l.id = ++st->next_id;
    return learn_stored;
}

// Unknown ids and negative times change nothing; every counter saturates at its limit, and the
// best times keep their minima.
void credit_line(line_store* st, int id, int t_a, int t_b)
{
    line_slot* l = find_line(st, id);
    if (!l || t_a < 0 || t_b < 0)
        return;
    l->uses = std::min(l->uses + 1, line_count_limit);
    l->best_a = std::min(l->best_a, t_a);
    l->best_b = std::min(l->best_b, t_b);
    l->sum_a = std::min(l->sum_a + t_a, line_sum_limit);
    l->sum_b = std::min(l->sum_b + t_b, line_sum_limit);
}

// An id of 0 or an evicted line is ignored through find_line.
void blame_line(line_store* st, int id)
{
    line_slot* l = find_line(st, id);
    if (l)
        l->failures = std::min(l->failures + 1, line_count_limit);
}

// ---- pruning ----------------------------------------------------------------------

static float cross2(float ax, float az, float bx, float bz) { return ax * bz - az * bx; }

// Whether the horizontal segments a0-a1 and b0-b1 cross.
static bool pieces_cross(const line_point& a0, const line_point& a1, const line_point& b0, const line_point& b1)
{
    // Orientation tests: d1 and d2 say on which side of b each end of a lies, d3 and d4 the same
    // for b against a. The strict signs mean segments that only touch, or lie along one line, do
    // not cross.
    float d1 = cross2(b1.x - b0.x, b1.z - b0.z, a0.x - b0.x, a0.z - b0.z);
    float d2 = cross2(b1.x - b0.x, b1.z - b0.z, a1.x - b0.x, a1.z - b0.z);
    float d3 = cross2(a1.x - a0.x, a1.z - a0.z, b0.x - a0.x, b0.z - a0.z);
    float d4 = cross2(a1.x - a0.x, a1.z - a0.z, b1.x - a0.x, b1.z - a0.z);
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

static bool paths_cross(const line_slot& a, const line_slot& b)
{
    // Tests every pair of pieces, so the cost is the product of the two point counts.
    for (size_t i = 0; i + 1 < a.points.size(); i++)
        for (size_t j = 0; j + 1 < b.points.size(); j++)
            if (pieces_cross(a.points[i], a.points[i + 1], b.points[j], b.points[j + 1]))
                return true;
    return false;
}

// On equal crossing counts, whether slot b replaces candidate a.
static bool prune_prefers(const line_slot& a, const line_slot& b)
{
    // An untested candidate yields to any tested slot, or to an untested one recorded faster; a
    // tested candidate never yields to an untested slot; between tested ones the lower average b
    // time wins.
    if (a.uses == 0)
        return b.uses > 0 || b.time_b < a.time_b;
    if (b.uses == 0)
        return false;
    return double(b.sum_b) / b.uses < double(a.sum_b) / a.uses;
}

// Each round counts, for every slot, how many other paths it crosses, clears the one with most
// crossings (ties settled by prune_prefers), then also clears line_eviction_choice's pick, so up
// to two slots go per round. It stops below prune_threshold or when a round frees nothing.
static void prune_segment(line_slot* seg)
{
    for (;;) {
        int used = 0;
        for (int k = 0; k < line_slots; k++)
            used += slot_used(seg[k]);
        if (used < prune_threshold)
            return;
        int crossings[line_slots] = {};
        for (int i = 0; i < line_slots; i++)
            for (int j = i + 1; j < line_slots; j++)
                if (point_count(seg[i]) >= 2 && point_count(seg[j]) >= 2 && paths_cross(seg[i], seg[j])) {
                    crossings[i]++;
                    crossings[j]++;
                }
        int pick = -1;
        for (int k = 0; k < line_slots; k++) {
            if (crossings[k] < 1)
                continue;
            if (pick < 0 || crossings[k] > crossings[pick] ||
                (crossings[k] == crossings[pick] && prune_prefers(seg[pick], seg[k])))
                pick = k;
        }
        bool freed = false;
        if (pick >= 0) {
            seg[pick] = line_slot{};
            freed = true;
        }
        int victim = line_eviction_choice(seg);
        if (victim >= 0) {
            seg[victim] = line_slot{};
            freed = true;
        }
        if (!freed)
            return;
    }
}

// Pruning must come first: the plans are built from, and hold ids of, the slots that survive it.
void analyze_lines(line_store* st)
{
    // Every segment, the lap part too: a full lap segment would otherwise
    // only ever swap lines by eviction.
    for (int s = 0; s < line_segments(*st); s++)
        prune_segment(&st->slots[size_t(s) * line_slots]);
    compute_plans(st);
}

// ---- plans ------------------------------------------------------------------------

bool line_end_circle(const line_slot& l, float* cx, float* cz, float* r)
{
    // Centre and radius of the horizontal circle through the last three points; e.g. (0,0), (1,1),
    // (2,0) give d = -4, centre (1, 0) and radius 1. Fewer than three points, or a result not
    // finite, gives false.
    int n = point_count(l);
    if (n < 3)
        return false;
    const line_point &a = l.points[n - 3], &b = l.points[n - 2], &c = l.points[n - 1];
    double ax = a.x, az = a.z, bx = b.x, bz = b.z, qx = c.x, qz = c.z;
    double d = 2 * (ax * (bz - qz) + bx * (qz - az) + qx * (az - bz));
    double x, z;
    double scale = std::max({std::fabs(ax - qx), std::fabs(az - qz), std::fabs(bx - qx), std::fabs(bz - qz), 1e-6});
    // The collinearity test scales with the squared spread of the points, with a floor of 1e-6 ft,
    // so it holds at any size of step.
    if (std::fabs(d) <= 1e-9 * scale * scale) {
        // Collinear: far out along the perpendicular of the last step.
        double tx = qx - bx, tz = qz - bz, len = std::sqrt(tx * tx + tz * tz);
        if (len <= 0)
            tx = 1, tz = 0, len = 1;
        x = qx - tz / len * collinear_offset;
        z = qz + tx / len * collinear_offset;
    } else {
        double a2 = ax * ax + az * az, b2 = bx * bx + bz * bz, c2 = qx * qx + qz * qz;
        x = (a2 * (bz - qz) + b2 * (qz - az) + c2 * (az - bz)) / d;
        z = (a2 * (qx - bx) + b2 * (ax - qx) + c2 * (bx - ax)) / d;
    }
    *cx = float(x);
    *cz = float(z);
    *r = float(std::hypot(qx - x, qz - z));
    return std::isfinite(*cx) && std::isfinite(*cz) && std::isfinite(*r);
}

// Searches the first end points (capped at the count) horizontally; returns -1 when there are
// none, and writes *d2 only when a point is found.
int line_nearest_point(const line_slot& l, float x, float z, int end, float* d2)
{
    int best = -1;
    end = std::min(end, point_count(l));
    for (int k = 0; k < end; k++) {
        const line_point& p = l.points[size_t(k)];
        float d = (p.x - x) * (p.x - x) + (p.z - z) * (p.z - z);
        if (best < 0 || d < *d2)
            best = k, *d2 = d;
    }
    return best;
}

// A rider's recordings overlap (each spans two segments), so the next
// line does not start where this one ends: it is judged where a robot
// joins it, at its point nearest this line's end (its first point when it
// starts there).
bool lines_connect(const line_slot& a, const line_slot& b)
{
    // Line b is entered at its point nearest a's end, searched among all but its last point so the
    // next point exists. That point must lie within 2.5 ft of a's end circle, the next point's
    // distance from the centre may differ by at most 2 ft (e.g. r 40, d0 41.5, d1 44 fails), and
    // the speed may drop by at most 15 ft/s.
    float cx, cz, r;
    int n = point_count(b);
    if (n < 2 || !line_end_circle(a, &cx, &cz, &r))
        return false;
    const line_point& end = a.points.back();
    float d2;
    int j = line_nearest_point(b, end.x, end.z, n - 1, &d2);
    const line_point &p0 = b.points[size_t(j)], &p1 = b.points[size_t(j) + 1];
    float d0 = std::hypot(p0.x - cx, p0.z - cz);
    float d1 = std::hypot(p1.x - cx, p1.z - cz);
    if (d0 < r - connect_band || d0 > r + connect_band || std::fabs(d1 - d0) > connect_direction)
        return false;
    return std::fabs(end.speed) - std::fabs(p0.speed) <= connect_speed_drop;
}

double line_plan_cost(const line_slot& l, int type)
{
    // Type 2 needs one use before it trusts a line, the others line_plan_uses; an under-used line
    // costs line_default_time.
    int least = type == 2 ? 1 : line_plan_uses;
    if (l.uses < least)
        return line_default_time;
    // The penalty is line_failure_ticks times the failure share weighted by type (1, 8/7 or 4) and
    // capped at 1; e.g. 6 uses and 2 failures give a share of 0.25, a quarter penalty for type 0
    // and the full penalty for type 2.
    double ratio = double(l.failures) / (double(l.uses) + l.failures);
    double weight = type == 1 ? 8.0 / 7 : (type == 2 ? 4.0 : 1.0);
    return double(l.sum_a) / l.uses + line_failure_ticks * std::min(1.0, ratio * weight);
}

namespace {
// Which lines of segment a connect into which of segment b.
struct connect_table {
    // c[i][j] is true when slot i of one segment runs into slot j of the segment after it.
    bool c[line_slots][line_slots];
};
}

// Fills the whole table with line_slots squared calls to lines_connect.
static void connect_segments(const line_slot* a, const line_slot* b, connect_table* t)
{
    for (int i = 0; i < line_slots; i++)
        for (int j = 0; j < line_slots; j++)
            t->c[i][j] = slot_used(a[i]) && slot_used(b[j]) && lines_connect(a[i], b[j]);
}

static void plan_type(line_store* st, int type, const std::vector<connect_table>& next)
{
    int segs = line_segments(*st);
    int cf = st->counted_first, cn = st->counted_normal;
    std::vector<int>& plan = st->plans[type];
    plan.assign(size_t(segs), 0);
    auto seg = [&](int s) { return &st->slots[size_t(s) * line_slots]; };
    auto cost = [&](int s, int k) { return line_plan_cost(seg(s)[k], type); };

    // Reach costs, forward from segment 0 (the lap part entered from the
    // first-lap part).
    std::vector<double>& reach = st->reach[type];
    // Forward pass: each used slot costs its own plan cost plus the cheapest reach among the
    // previous segment's slots that connect into it. Segments 0 and cf start from zero, so the lap
    // part's costs begin fresh.
    reach.assign(size_t(segs) * line_slots, unreachable);
    for (int s = 0; s < segs; s++)
        for (int k = 0; k < line_slots; k++) {
            if (!slot_used(seg(s)[k]))
                continue;
            double best = s == 0 || s == cf ? 0 : unreachable;
            if (s > 0)
                for (int p = 0; p < line_slots; p++)
                    if (next[s - 1].c[p][k])
                        best = std::min(best, reach[size_t(s - 1) * line_slots + p]);
            reach[size_t(s) * line_slots + k] = cost(s, k) + best;
        }

    // Without a lap part the plan stays all zeros.
    if (cn <= 0)
        return;
    // The cheapest cycle through the lap part.
    double best_total = unreachable;
    std::vector<int> best_chain;
    std::vector<double> dp(line_slots), nd(line_slots);
    std::vector<std::vector<int>> from(size_t(cn), std::vector<int>(line_slots, -1));
    // For each used start slot of the lap part's first segment, a forward search over its cn
    // segments keeps the cheapest cost into each slot, and the cycle counts only when the last
    // segment's slot connects back into that start.
    for (int start = 0; start < line_slots; start++) {
        if (!slot_used(seg(cf)[start]))
            continue;
        std::fill(dp.begin(), dp.end(), unreachable);
        dp[start] = cost(cf, start);
        for (int i = 1; i < cn; i++) {
            int s = cf + i;
            std::fill(nd.begin(), nd.end(), unreachable);
            for (int k = 0; k < line_slots; k++) {
                // from is shared by all starts, so each entry is reset here and the best chain is
                // traced back at once, before the next start overwrites it.
                from[i][k] = -1;
                if (!slot_used(seg(s)[k]))
                    continue;
                for (int p = 0; p < line_slots; p++)
                    if (dp[p] < unreachable && next[s - 1].c[p][k] && dp[p] + cost(s, k) < nd[k]) {
                        nd[k] = dp[p] + cost(s, k);
                        from[i][k] = p;
                    }
            }
            dp.swap(nd);
        }
        int last_seg = cf + cn - 1;
        for (int k = 0; k < line_slots; k++) {
            // With a single lap segment the cycle is one line that must connect into itself.
            bool closes = cn == 1 ? next[last_seg].c[k][start] && k == start : next[last_seg].c[k][start];
            if (dp[k] < best_total && closes) {
                best_total = dp[k];
                best_chain.assign(size_t(cn), -1);
                int cur = k;
                for (int i = cn - 1; i >= 1; i--) {
                    best_chain[size_t(i)] = cur;
                    cur = from[i][cur];
                }
                best_chain[0] = start;
            }
        }
    }
    if (best_chain.empty())
        return;
    // A chain may run through lines with too few uses; those places get 0, no planned line.
    for (int i = 0; i < cn; i++) {
        const line_slot& l = seg(cf + i)[best_chain[size_t(i)]];
        plan[size_t(cf + i)] = l.uses >= line_plan_uses ? l.id : 0;
    }
    if (st->debug_level >= 1)
        log_printf("Normal lap: %f\n", best_total * tick_seconds);
    if (cf <= 0)
        return;
    // The first-lap chain, backward from the cycle's first line.
    std::vector<std::vector<double>> back(size_t(cf), std::vector<double>(line_slots, unreachable));
    std::vector<std::vector<int>> to(size_t(cf), std::vector<int>(line_slots, -1));
    for (int s = cf - 1; s >= 0; s--)
        for (int k = 0; k < line_slots; k++) {
            if (!slot_used(seg(s)[k]))
                continue;
            if (s == cf - 1) {
                if (next[s].c[k][best_chain[0]])
                    back[size_t(s)][k] = cost(s, k);
                continue;
            }
            for (int n = 0; n < line_slots; n++)
                if (back[size_t(s + 1)][n] < unreachable && next[s].c[k][n] &&
                    cost(s, k) + back[size_t(s + 1)][n] < back[size_t(s)][k]) {
                    back[size_t(s)][k] = cost(s, k) + back[size_t(s + 1)][n];
                    to[size_t(s)][k] = n;
                }
        }
    // Among equal costs min_element takes the lowest slot index.
    int k = int(std::min_element(back[0].begin(), back[0].end()) - back[0].begin());
    if (back[0][size_t(k)] >= unreachable)
        return;
    if (st->debug_level >= 1)
        log_printf("First lap: %f\n", back[0][size_t(k)] * tick_seconds);
    // The walk ends when to gives -1, as it does for every slot of the last first-lap segment.
    for (int s = 0; s < cf && k >= 0; s++) {
        const line_slot& l = seg(s)[k];
        plan[size_t(s)] = l.uses >= line_plan_uses ? l.id : 0;
        k = to[size_t(s)][k];
    }
}

void compute_plans(line_store* st)
{
    int segs = line_segments(*st);
    // next[s] holds the connections from segment s to the one after it; the last segment wraps to
    // counted_first.
    std::vector<connect_table> next(size_t(std::max(segs, 0)));
    for (int s = 0; s < segs; s++) {
        int n = s + 1 < segs ? s + 1 : st->counted_first;   // the lap part closes on itself
        connect_segments(&st->slots[size_t(s) * line_slots], &st->slots[size_t(n) * line_slots], &next[size_t(s)]);
    }
    for (int t = 0; t < line_plan_types; t++)
        plan_type(st, t, next);
}

// ---- segments of passages -------------------------------------------------------------

bool passage_bounds(int i) { return timing_entry_counted(i); }

// Turns a passage index (the first lap's entries once, then the lap's entries repeating) into an
// open-ended segment number by counting the counted entries before it; e.g. with first_lap_count 4
// and normal_lap_count 3, passage 10 is counted_first plus 2 counted_normal. Unusable gates or a
// lap without entries give -1; the result is capped at INT32_MAX.
int passage_segment(int i)
{
    const timing_gate_set& g = track.gates;
    if (i < 0 || !timing_gates_usable() || g.normal_lap_count <= 0)
        return -1;
    int first = g.first_lap_count;
    if (i < first) {
        int n = 0;
        for (int k = 0; k < i; k++)
            n += g.entries[k] < timing_entry_uncounted;
        return n;
    }
    int64_t k = i - first;
    int64_t laps = k / g.normal_lap_count;
    int part = int(k % g.normal_lap_count);
    int64_t n = g.counted_first + laps * g.counted_normal;
    for (int j = 0; j < part; j++)
        n += g.entries[first + j] < timing_entry_uncounted;
    return int(std::min<int64_t>(n, INT32_MAX));
}

// ---- riders -------------------------------------------------------------------------

void record_sample(line_rider* r, int32_t tick, const line_point& p, bool spoiled)
{
    // Only every line_sample_ticks-th tick with finite values is kept.
    if (tick % line_sample_ticks != 0 || !point_finite(p))
        return;
    // Each sample goes into both buffers: each is cleared at every other bounding passage (by
    // segment parity), so each buffer spans two segments. A full buffer marks itself spoiled
    // rather than dropping samples.
    for (int q = 0; q < 2; q++) {
        if (spoiled)
            r->spoiled[q] = true;
        if (r->buffer[q].size() < size_t(line_max_points))
            r->buffer[q].push_back(p);
        else
            r->spoiled[q] = true;   // a recording this long is no line
    }
}

// -1 stands for a passage outside the array or not yet reached.
static int tick_at(const int* ticks, int count, int i) { return i >= 0 && i < count ? ticks[i] : -1; }

// The bounding passage before passage i, or -1 (the start) when none.
static int previous_bound(int i)
{
    for (int k = i - 1; k >= 0; k--)
        if (passage_bounds(k))
            return k;
    return -1;
}

// p1 is the bounding passage before p and p0 the one before that, or the race start; t_a runs from
// p0 to p1 and t_b from p0 to p. Every passage from p0 to p must have a tick. E.g. start 100, p1
// at 900 and p at 1500 give 800 and 1400; both must be positive and rising.
bool passage_times(const int* ticks, int count, int p, int32_t start_tick, int* t_a, int* t_b)
{
    int p1 = previous_bound(p);
    if (p1 < 0)
        return false;
    int p0 = previous_bound(p1);
    int t0 = p0 < 0 ? start_tick : tick_at(ticks, count, p0);
    if (t0 < 0)
        return false;
    for (int k = std::max(p0, 0); k <= p; k++)
        if (tick_at(ticks, count, k) < 0)
            return false;
    *t_a = tick_at(ticks, count, p1) - t0;
    *t_b = tick_at(ticks, count, p) - t0;
    return *t_a > 0 && *t_b > *t_a;
}

// The buffer of parity s & 1 was last cleared two bounding passages back, so it covers the same
// two stretches as t_a and t_b, and is learned under segment s - 1.
line_learn_result learn_at_passage(line_store* st, line_rider* r, const int* ticks, int count, int p,
                                   bool expected, int32_t start_tick)
{
    if (!passage_bounds(p))
        return learn_canceled;
    int s = passage_segment(p);
    line_learn_result result = learn_canceled;
    int t_a = 0, t_b = 0;
    int q = s & 1;
    if (s > 0 && expected && passage_times(ticks, count, p, start_tick, &t_a, &t_b))
        result = learn_line(st, s - 1, r->buffer[q], r->spoiled[q], t_a, t_b);
    else if (s > 0 && st->debug_level >= 1)
        log_printf("auto pilot: %d canceled\n", fold_segment(*st, s - 1));
    // The buffer restarts here whatever the outcome, beginning the next recording of this parity.
    r->buffer[q].clear();
    r->spoiled[q] = false;
    return result;
}

void clear_ring(line_rider* r)
{
    for (int& id : r->ring)
        id = 0;
}

// The ring keeps four line ids indexed by segment & 3. A clean passage with known times credits
// the line for segment s - 1; anything else blames the line in slot s & 3 and clears the ring, so
// no later passage credits those lines.
void score_at_passage(line_store* st, line_rider* r, const int* ticks, int count, int p, bool on_path,
                      int32_t start_tick)
{
    if (!passage_bounds(p))
        return;
    int s = passage_segment(p);
    if (s <= 0)
        return;
    int t_a = 0, t_b = 0;
    if (on_path && passage_times(ticks, count, p, start_tick, &t_a, &t_b)) {
        credit_line(st, r->ring[(s - 1) & 3], t_a, t_b);
    } else {
        blame_line(st, r->ring[s & 3]);
        clear_ring(r);
    }
}

// Blames the line kept for segment s, and with recent also the one for s - 1, then clears the
// ring; a negative s changes nothing.
void spoil_lines(line_store* st, line_rider* r, int s, bool recent)
{
    if (s < 0)
        return;
    blame_line(st, r->ring[s & 3]);
    if (recent && s > 0)
        blame_line(st, r->ring[(s - 1) & 3]);
    clear_ring(r);
}
