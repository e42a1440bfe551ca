// learn_command.cpp -- "vortrak-sim learn": the robots' line file of a
// track and skill, made without a person riding.
//
// Stages:
//   1. plan a racing line from the track (line_planner.h);
//   2. teach: races of two laps or so with the teacher (line_teacher.h)
//      as the only, non-robot rider, lap after lap with the skill's
//      offsets and speeds, so the first lap's segments as well as the
//      lap's get a line of each race; the line store learns every lap
//      through the race's passage hook; while a segment is left with too
//      few lines (the teacher crashed there), a few more races, each more
//      cautious, carry the store on;
//   3. score: robot races of three laps on the taught lines with the
//      store carried from race to race (a lap's last segment is judged
//      only on the next lap), until every segment's plan recommends a line with
//      line_plan_uses uses or the race-time budget is spent;
//   4. write the lines ("lines_novice" .. "lines_expert" of the track's
//      folder) by temporary file and rename.
// The store starts empty whatever line files lie in the data roots, and
// nothing reads a clock, so the same track, skill and options give the
// same bytes.  With --cache DIR the file is also kept under a key made of
// the track's digest, the skill and the options, and a later run with the
// same key copies it instead of riding.
#include "sim/learn_command.h"

#include <algorithm>
#include <cmath>
#include <sys/stat.h>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/sha1.h"
#include "base/tick_period.h"
#include "bike/rider_control.h"
#include "core/race_setup.h"
#include "core/startup_options.h"
#include "core/wiring.h"
#include "core/world_tick.h"
#include "data/atomic_file.h"
#include "data/paths.h"
#include "race/race_state.h"
#include "race/rules.h"
#include "robots/line_planner.h"
#include "robots/line_teacher.h"
#include "robots/robots.h"
#include "sim/help.h"
#include "sim/race.h"
#include "terrain/height_field.h"
#include "terrain/track.h"

static const char* const learn_usage =
    "usage: vortrak-sim learn --track NAME --skill novice|amateur|expert [--laps N] [--out DIR]\n"
    "         [--score-seconds S] [--cache DIR]\n"
    "  Makes the robots' line file of the track for the skill: plans a racing line\n"
    "  from the track, rides it N laps (default 6, in races of two laps) as a teaching\n"
    "  rider whose laps the line store learns (and a few more races while a segment\n"
    "  has too few lines), then runs robot races on the taught lines, S race seconds\n"
    "  at most (default 1200), until the plans recommend a line with 5 uses for every\n"
    "  segment.  Writes DIR/NAME/lines_SKILL (default: the track's folder in the home\n"
    "  root); DIR must exist, the track's folder is made inside it.\n"
    "  --cache DIR (a folder that exists) keeps the file under the track's digest and\n"
    "  reuses it.\n";

// ---- tunables ----------------------------------------------------------------
constexpr int learn_version = 14;             // part of the cache key: bump when the lines would change
constexpr int learn_default_laps = 6;
constexpr double learn_default_score_seconds = 1200;
constexpr double teach_seconds_per_lap = 400;  // race seconds a teaching lap may take at most
constexpr int teach_race_laps = 2;           // laps of each teaching race (the last takes what is left over)
constexpr int teach_min_lines = 2;           // lines a lap segment should hold after teaching
constexpr int teach_extra_rounds = 3;        // teaching races beyond the first, at most, to fill thin segments
constexpr float teach_caution_step = 0.9f;   // speed share of each extra round against the one before
constexpr int teach_check_ticks = 128;       // ticks between checks for thin segments in an extra round
constexpr int score_robots = 9;
constexpr int score_laps = 3;                // laps of a scoring race: a lap's last segment is judged at the next
                                             // lap's first gate, so 3 is the fewest that judge every segment
constexpr float plan_spacing = 8.0f;          // ft between the planner's stations
constexpr float plan_edge_room = 14.0f;       // ft of a gate's radius beyond the usable course (8 ft beyond the edge, 6 ft kept clear of it)
constexpr float plan_clearance = 6.0f;        // ft the line keeps from hay bales, poles and the like (a robot runs a few ft off its line)
constexpr float plan_reach_height = 7.0f;     // ft above the ground a seated rider's head reaches
static const char* const skill_names[3] = {"novice", "amateur", "expert"};
static const char* const line_names[3] = {"lines_novice", "lines_amateur", "lines_expert"};

struct learn_options {
    const char* track;
    int skill;            // 0..2, -1 = not given
    int laps;
    const char* out;      // folder holding the tracks' folders, or null: the home root
    const char* cache;    // cache folder, or null
    double score_seconds;
};

static int fail(FILE* err, const char* what, const char* detail)
{
    fprintf(err, "vortrak-sim learn: %s%s\n%s", what, detail, learn_usage);
    return 1;
}

static int parse(int argc, char** argv, learn_options* o, FILE* err)
{
    *o = {nullptr, -1, learn_default_laps, nullptr, nullptr, learn_default_score_seconds};
    for (int i = 0; i < argc; i++) {
        const char* a = argv[i];
        bool known = !std::strcmp(a, "--track") || !std::strcmp(a, "--skill") || !std::strcmp(a, "--laps") ||
                     !std::strcmp(a, "--out") || !std::strcmp(a, "--cache") || !std::strcmp(a, "--score-seconds");
        if (!known)
            return fail(err, "unknown option ", a);
        if (i + 1 >= argc)
            return fail(err, a, " needs a value");
        const char* v = argv[++i];
        char* end = nullptr;
        if (!std::strcmp(a, "--track")) {
            o->track = v;
        } else if (!std::strcmp(a, "--out")) {
            o->out = v;
        } else if (!std::strcmp(a, "--cache")) {
            o->cache = v;
        } else if (!std::strcmp(a, "--skill")) {
            for (int k = 0; k < 3; k++)
                if (!std::strcmp(v, skill_names[k]))
                    o->skill = k;
            if (o->skill < 0)
                return fail(err, "--skill wants novice, amateur or expert, not ", v);
        } else if (!std::strcmp(a, "--laps")) {
            long n = std::strtol(v, &end, 10);
            if (end == v || *end || n < 1 || n > 100)
                return fail(err, "--laps wants a whole number 1..100, not ", v);
            o->laps = int(n);
        } else {
            double s = std::strtod(v, &end);
            if (end == v || *end || !std::isfinite(s) || s < 0 || s > 36000)
                return fail(err, "--score-seconds wants 0..36000, not ", v);
            o->score_seconds = s;
        }
    }
    if (!o->track)
        return fail(err, "--track is required", "");
    if (o->skill < 0)
        return fail(err, "--skill is required", "");
    if (!data_name_is_safe(o->track))
        return fail(err, "not a track name: ", o->track);
    return 0;
}

// ---- files ----------------------------------------------------------------------

static bool read_file(const std::string& path, std::string* out)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char buf[65536];
    size_t got;
    out->clear();
    while ((got = fread(buf, 1, sizeof buf, f)) > 0)
        out->append(buf, got);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

static bool folder_exists(const char* dir)
{
    struct stat st;
    return stat(dir, &st) == 0 && S_ISDIR(st.st_mode);
}

// The file goes into a folder that exists: the --cache folder, or the
// track's folder inside the --out folder (made for it, as a data pack's
// layout).
static bool write_file(const std::string& path, const std::string& bytes)
{
    atomic_file* f = atomic_open(path.c_str());
    if (!f)
        return false;
    bool ok = atomic_note_write(f, fwrite(bytes.data(), 1, bytes.size(), f->file) == bytes.size());
    if (!ok) {
        atomic_abandon(f);
        return false;
    }
    return atomic_commit(f);
}

// The cache key: the loaded track's digest, the skill and every option
// that changes the lines, and learn_version.
static std::string cache_key(const learn_options& o)
{
    char text[256];
    snprintf(text, sizeof text, "vortrak-lines %d %s %d %d %.3f", learn_version, o.track, o.skill, o.laps,
             o.score_seconds);
    sha1_state s;
    sha1_begin(&s);
    sha1_add(&s, track_digest(), sha1_digest_size);
    sha1_add(&s, text, strlen(text));
    uint8_t d[sha1_digest_size];
    sha1_end(&s, d);
    char hex[sha1_hex_size];
    sha1_to_hex(d, hex);
    return std::string(hex) + "-" + line_names[o.skill];
}

// ---- the stages -------------------------------------------------------------------

static float ground_height(const void* ctx, float x, float z)
{
    return terrain_height(*static_cast<const height_field*>(ctx), x, z);
}

// Every segment of plan type 0 recommends a line (one with enough uses).
static int planned_segments(const line_store& taught)
{
    line_store st = taught;
    compute_plans(&st);
    int n = 0;
    for (int id : st.plans[0])
        n += id != 0;
    return n;
}

// Puts the carried store in place of what race setup loaded, and prepares
// it as race setup would.
static void install_store(const line_store& taught)
{
    line_store* st = robots_store();
    *st = taught;
    analyze_lines(st);
    stamp_lines(st, line_stamp_reset);
}

struct teach_result {
    std::vector<double> laps;   // s, every completed lap (the first includes the start)
    double best = 0;            // s, fastest lap after the first, of the first rounds (0: none)
    int crashes = 0;
    int rounds = 0;             // teaching races ridden
};

// Lines a segment holds (used slots).
static int segment_lines(const line_store& st, int segment)
{
    const line_slot* seg = line_segment(st, segment);
    int n = 0;
    for (int k = 0; seg && k < line_slots; k++)
        n += slot_used(seg[k]);
    return n;
}

// Segments holding fewer lines than they should: a first-lap segment
// (ridden once a race) wants one, a lap segment teach_min_lines.
static int thin_segments(const line_store& st)
{
    int n = 0;
    for (int s = 0; s < line_segments(st); s++)
        n += segment_lines(st, s) < (s < st.counted_first ? 1 : teach_min_lines);
    return n;
}

// One teaching race of `laps` laps on the store *taught (cleared first
// when round is 0), its laps taking the teacher's styles from
// `first_style` on, speeds scaled by `caution`.  `timed`: its best lap
// counts as the teacher's best and it runs to its end; otherwise it stops
// once no segment is thin.
static bool teach_round(const learn_options& o, world sim, const racing_line& plan, int round, int laps,
                        int first_style, bool timed, float caution, line_store* taught, teach_result* r)
{
    int lineup[max_slots] = {lineup_human};
    race_setup(lineup, false, false, 0, laps, o.skill);
    bike* b = race.bikes[0];
    if (!race.current_track || !b || !robots_store())
        return false;
    if (round == 0)
        clear_lines(robots_store());   // learn from nothing, whatever files lie about
    else
        *robots_store() = *taught;     // carried on as learned: no pruning between rounds
    line_teacher t;
    teacher_start(&t, &plan, o.skill);
    t.caution = caution;
    teacher_set_lap(&t, first_style);
    int32_t first = race.tick, limit = int32_t(teach_seconds_per_lap * (laps + 1) / tick_period);
    int seen = 0;
    while (!race.results_final && race.tick - first < limit) {
        if (lap_count(b) != seen) {
            seen = lap_count(b);
            r->laps.push_back(lap_time(b, -1));
            teacher_set_lap(&t, first_style + seen);
        }
        if (!timed && (race.tick - first) % teach_check_ticks == 0 && !thin_segments(*robots_store()))
            break;
        apply_controls(b, teacher_controls(&t, b, race.tick, race.race_start_tick));
        simulation_tick(sim);
    }
    if (lap_count(b) != seen)
        r->laps.push_back(lap_time(b, -1));
    int lap = 0, ticks = 0;
    if (timed && best_lap(b, &lap, &ticks) && (r->best == 0 || ticks * tick_period < r->best))
        r->best = ticks * tick_period;
    r->crashes += b->crash_count;
    r->rounds = round + 1;
    *taught = *robots_store();
    return true;
}

// Teaches o.laps laps in races of teach_race_laps (one race when o.laps
// is less than twice that), then, while some segment is thin (the teacher
// crashed there, or never got there in time), up to teach_extra_rounds
// more races of o.laps, each a little more cautious, carrying the store on.
static bool teach(const learn_options& o, world sim, const racing_line& plan, line_store* taught, teach_result* r)
{
    int races = std::max(1, o.laps / teach_race_laps), style = 0, round = 0;
    for (int k = 0; k < races; k++, round++) {
        int laps = k + 1 < races ? teach_race_laps : o.laps - teach_race_laps * (races - 1);
        if (!teach_round(o, sim, plan, round, laps, style, true, 1, taught, r))
            return false;
        style += laps;
    }
    float caution = teach_caution_step;
    for (int extra = 0; extra < teach_extra_rounds && thin_segments(*taught); extra++, round++) {
        if (!teach_round(o, sim, plan, round, o.laps, style, false, caution, taught, r))
            return false;
        style += o.laps;
        caution *= teach_caution_step;
    }
    return true;
}

struct score_result {
    int races = 0;
    double seconds = 0;         // race seconds ridden
    double lap_sum = 0;         // s, over every robot lap completed after the first
    int lap_count = 0;
    int crashes = 0;
};

static void score(const learn_options& o, world sim, line_store* taught, score_result* r)
{
    int lineup[max_slots] = {};
    for (int k = 0; k < score_robots; k++)
        lineup[k] = lineup_robot;
    int segments = line_segments(*taught);
    while (r->seconds < o.score_seconds && planned_segments(*taught) < segments) {
        race_setup(lineup, false, false, 0, score_laps, o.skill);
        if (!race.current_track || !robots_store())
            return;
        install_store(*taught);
        int32_t first = race.tick;
        int32_t limit = int32_t((o.score_seconds - r->seconds) / tick_period) + 1;
        while (!race.results_final && race.tick - first < limit)
            simulation_tick(sim);
        r->races++;
        r->seconds += (race.tick - first) * tick_period;
        for (int s = 0; s < max_slots; s++) {
            const bike* b = race.bikes[s];
            if (!b)
                continue;
            r->crashes += b->crash_count;
            for (int k = 1; k < lap_count(b); k++) {
                r->lap_sum += lap_time(b, k);
                r->lap_count++;
            }
        }
        *taught = *robots_store();
    }
}

int sim_learn_main(int argc, char** argv, FILE* out, FILE* err)
{
    if (sim_wants_help(argc, argv)) {
        fputs(learn_usage, out);
        return 0;
    }
    learn_options o;
    if (int status = parse(argc, argv, &o, err))
        return status;
    for (const char* dir : {o.out, o.cache})
        if (dir && !folder_exists(dir))
            return fail(err, "there is no folder ", (std::string(dir) + " (folders are not made for it)").c_str());
    char why[256];
    if (!sim_race_prepare(o.track, true, why, sizeof why))
        return fail(err, why, "");
    world sim = simulation_world(opts);
    race_set_tick(0);
    robots_install(false, 0);

    // Where the file goes.
    char target[path_max];
    bool named = o.out ? snprintf(target, sizeof target, "%s/%s/%s", o.out, o.track, line_names[o.skill]) <
                             int(sizeof target)
                       : home_path(target, sizeof target, (std::string(o.track) + "/" + line_names[o.skill]).c_str());
    if (!named) {
        sim_race_finish();
        return fail(err, "no place to write the lines of ", o.track);
    }
    make_parent_dirs(target);   // the track's folder, inside the --out folder or the home root

    // The track, for the plan and the cache key: a teaching race's setup loads it.
    line_store taught;
    teach_result tr;
    int lineup[max_slots] = {lineup_human};
    race_setup(lineup, false, false, 0, o.laps, o.skill);
    if (!race.current_track || !robots_store()) {
        sim_race_finish();
        return fail(err, "no timed laps to learn on ", o.track);
    }
    std::string cached = o.cache ? std::string(o.cache) + "/" + cache_key(o) : std::string();
    std::string bytes;
    if (o.cache && read_file(cached, &bytes)) {
        sim_race_finish();
        if (!write_file(target, bytes))
            return fail(err, "can't write ", target);
        fprintf(out, "%s %s: from the cache (%s)\nwrote %s\n", o.track, skill_names[o.skill], cached.c_str(), target);
        return 0;
    }

    std::vector<plan_station> course = plan_course_from_track(track.gates, &track.ground, plan_spacing, plan_edge_room);
    std::vector<plan_obstacle> obstacles;
    for (int i = 0; i < track.statues.count; i++)
        plan_statue_obstacles(track.statues.items[i], plan_reach_height, ground_height, &track.ground, &obstacles);
    plan_avoid(&course, obstacles, plan_clearance);
    racing_line plan = plan_racing_line(course, plan_limits{}, ground_height, &track.ground);
    if (plan.points.empty()) {
        sim_race_finish();
        return fail(err, "can't plan a line round ", o.track);
    }
    fprintf(out, "plan: %zu points, %.0f ft, %.3f s at the planned speeds\n", plan.points.size(), plan.length + 0.0,
            plan.lap_time + 0.0);
    if (!teach(o, sim, plan, &taught, &tr)) {
        sim_race_finish();
        return fail(err, "can't set up a teaching race on ", o.track);
    }
    for (size_t k = 0; k < tr.laps.size(); k++)
        fprintf(out, "teacher lap %zu time=%.3f\n", k + 1, tr.laps[k]);
    int used = 0;
    for (const line_slot& l : taught.slots)
        used += slot_used(l);
    fprintf(out, "teacher best=%.3f crashes=%d lines=%d segments=%d rounds=%d thin=%d\n", tr.best, tr.crashes,
            used, line_segments(taught), tr.rounds, thin_segments(taught));

    score_result sr;
    score(o, sim, &taught, &sr);
    int planned = planned_segments(taught);
    fprintf(out, "scoring: races=%d race_seconds=%.3f robot_laps=%d robot_mean_lap=%.3f crashes=%d\n", sr.races,
            sr.seconds, sr.lap_count, sr.lap_count ? sr.lap_sum / sr.lap_count : 0.0, sr.crashes);
    fprintf(out, "planned segments with %d uses: %d of %d%s\n", line_plan_uses, planned, line_segments(taught),
            planned < line_segments(taught) ? " (the race-time budget ran out first)" : "");
    sim_race_finish();

    if (!save_lines_to(taught, target))
        return fail(err, "can't write ", target);
    if (o.cache && (!read_file(target, &bytes) || !write_file(cached, bytes)))
        fprintf(err, "vortrak-sim learn: can't keep %s in the cache\n", target);
    fprintf(out, "wrote %s\n", target);
    return 0;
}
