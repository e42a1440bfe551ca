// engine_sound.cpp -- templates, built-in tables, the pipe, synthesis and
// the voice's rate, volume and pan (see engine_sound.h).
//
// Synthesis of one sample, at ring position w:
//   1. out = the 16 pipe taps (the ring delayed) + the four grains; clamp
//      to -16..16 and store at ring[w];
//   2. advance the firing phase; past one period a firing happens: it
//      picks four cells around (firing speed, load) and starts one slice of
//      each, sized so that one firing period plays exactly one slice;
//   3. w advances.
// The bytes go to the looping voice just ahead of its play position.
#include "sound/engine_sound.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/text.h"
#include "data/stream.h"
#include "platform/log.h"
#include "platform/sound.h"

constexpr float four_stroke_pipe_length = 5.0f;     // ft
constexpr float four_stroke_pipe_spread = 0.9182072f;
constexpr float four_stroke_pipe_reflection = -0.85f;
constexpr float two_stroke_pipe_length = 1.75f;
constexpr float two_stroke_pipe_spread = 0.3f;
constexpr float two_stroke_pipe_reflection = -0.75f;
constexpr float default_min_rpm = 1000.0f;
constexpr int builtin_samples = 1024;               // samples of a built-in cell
constexpr float builtin_quiet = 0.25f;              // column 0 of a built-in table, of column 1
constexpr float start_firing_rate = 10.0f;          // firings per second of a new synthesiser
constexpr float start_rpm = 1000.0f;
constexpr float min_listener_distance_sq = 1.0f / 1024.0f;   // ft^2: closer means no direction
constexpr float distance_falloff = 48.0f;           // ft: gain 1 / (1 + (r - 1) / 48)
constexpr double phase_one = 16777216.0;            // a whole firing period
constexpr float pi = 3.14159265358979f;

// ---------------------------------------------------------------------------
// Built-in tables

static float builtin_wave(bool four_stroke, int i)
{
    float x = static_cast<float>(i) / static_cast<float>(builtin_samples - 1);
    if (four_stroke) {
        float w = 0.5f * (std::fabs(std::sin(3 * pi * x + 0.5246f)) - 0.5f);
        if (x < 0.25f)
            w += std::sin(16 * pi * x) * (1 - 4 * x);
        return w;
    }
    return x < 0.25f ? std::sin(8 * pi * x) * (1 - 4 * x) : 0.0f;
}

struct builtin_table {
    float samples[2][builtin_samples];   // column 0, column 1
    sound_cell cells[2];
    sound_table table;
};

static void build_builtin(builtin_table* b, bool four_stroke)
{
    for (int i = 0; i < builtin_samples; i++) {
        b->samples[1][i] = builtin_wave(four_stroke, i);
        b->samples[0][i] = builtin_quiet * b->samples[1][i];
    }
    for (int c = 0; c < 2; c++)
        b->cells[c] = sound_cell{b->samples[c], builtin_samples, 1, nullptr, 0, 0.0f, static_cast<float>(c)};
    b->table = sound_table{four_stroke ? "default_four_stroke" : "default_two_stroke", 1, 2, b->cells};
}

const sound_table* sound_builtin_table(bool four_stroke)
{
    static builtin_table tables[2];
    static bool built = false;
    if (!built) {
        build_builtin(&tables[0], false);
        build_builtin(&tables[1], true);
        built = true;
    }
    return &tables[four_stroke ? 1 : 0].table;
}

// ---------------------------------------------------------------------------
// Templates and the pipe

void engine_sound_pipe(engine_sound_params* p, float a, float b, float c, int f, int l)
{
    f = f < 0 ? 0 : (f > sound_tap_count - 1 ? sound_tap_count - 1 : f);
    int e = l < f ? f : (l > sound_tap_count - 1 ? sound_tap_count - 1 : l);
    double m = a < b ? a : b;
    int n = e - f;
    for (int i = f; i <= e; i++) {
        double x = i - f;
        double length = n == 0 ? a : a - (x + x * x / (double(n) * n)) * m / (n + 1);
        double delay = std::floor(2.0 * sound_synth_rate * length / sound_speed);
        // A delay outside the ring would read the sample being written or
        // wrap round: keep it within 1 .. ring - 1.
        if (!(delay >= 1))
            delay = 1;
        if (delay > sound_ring_size - 1)
            delay = sound_ring_size - 1;
        p->tap_gain[i] = n == 0 ? c : c / static_cast<float>(n + 1);
        p->tap_offset[i] = sound_ring_size - static_cast<int32_t>(delay);
    }
}

engine_sound_params engine_sound_template(const char* engine_class)
{
    engine_sound_params p = {};
    const char* cls = engine_class ? engine_class : "";
    bool four_stroke = text_ends_with(cls, "f");
    bool fifty = !std::strcmp(cls, "50");
    p.table = sound_builtin_table(four_stroke);
    p.firings_per_rev = four_stroke ? 0.5f : 1.0f;
    p.low_torque = four_stroke ? -2.5f : -3.5f;
    p.high_torque = four_stroke ? 2.5f : (fifty ? 1.5f : 3.5f);
    p.min_rpm = default_min_rpm;
    if (four_stroke)
        engine_sound_pipe(&p, four_stroke_pipe_length, four_stroke_pipe_spread, four_stroke_pipe_reflection, 0, 15);
    else
        engine_sound_pipe(&p, two_stroke_pipe_length, two_stroke_pipe_spread, two_stroke_pipe_reflection, 0, 15);
    p.bias[0] = 0;
    p.scale[0] = 1;
    p.bias_count = p.scale_count = 1;
    return p;
}

// ---------------------------------------------------------------------------
// Loading a bike's sound

int engine_sound_braap_names(const char* engine_class, const char* graphics_name, char names[][512], int max)
{
    int count = 0;
    char stem[512];
    if (graphics_name && *graphics_name && text_replace_extension(graphics_name, "", stem, sizeof stem)) {
        for (;;) {
            if (count < max && text_copy(names[count], 512, stem) && text_append(names[count], 512, ".braap"))
                count++;
            char* dash = std::strrchr(stem, '-');
            if (!dash)
                break;
            *dash = 0;
        }
    }
    static const char* const classes[] = {"50", "125", "250", "250f", "450f"};
    for (const char* c : classes)
        if (engine_class && !std::strcmp(engine_class, c) && count < max) {
            snprintf(names[count], 512, "@default%s.braap", c);
            count++;
        }
    return count;
}

void engine_sound_load(engine_sound* s, const char* engine_class, const char* graphics_name)
{
    // 1. Template, counters, grains.
    s->p = engine_sound_template(engine_class);
    std::memset(s->ring, 0, sizeof s->ring);
    s->firing_rate = start_firing_rate;
    s->level = 1;
    s->last_rpm = start_rpm;
    s->write_pos = sound_start_write;
    s->phase = 0;
    s->firing_count = 0;
    for (sound_grain& g : s->grain)
        g = sound_grain{s->p.table->cells[0].samples, s->p.table->cells[0].count, 0, 0, 0};
    s->voice = nullptr;

    // 2, 3. The ".braap" file, when one opens.
    char names[64][512];
    int count = engine_sound_braap_names(engine_class, graphics_name, names, 64);
    for (int i = 0; i < count; i++) {
        file_stream* f = stream_open(names[i], "r");
        if (!f)
            continue;
        log_printf("Engine sound from '%s'\n", names[i]);
        engine_sound_read_braap(&s->p, f, names[i]);
        stream_close(f);
        break;
    }
    // 4. Lists are never empty.
    if (s->p.bias_count < 1) {
        s->p.bias[0] = 0;
        s->p.bias_count = 1;
    }
    if (s->p.scale_count < 1) {
        s->p.scale[0] = 1;
        s->p.scale_count = 1;
    }
    for (sound_grain& g : s->grain)
        g = sound_grain{s->p.table->cells[0].samples, s->p.table->cells[0].count, 0, 0, 0};

    // The voice holds the ring sample for sample: it is created at the
    // output rate of the mixer (which keeps samples at its own rate), so
    // its play positions are ring positions whatever that rate is.
    static uint8_t silence[sound_ring_size];
    std::memset(silence, 128, sizeof silence);
    sound_voice* v = sound_create(sound_ring_size, silence, sound_synth_rate);
    int stored_rate = sound_voice_output_rate(v);
    if (v && stored_rate != sound_synth_rate) {
        sound_free(v);
        v = sound_create(sound_ring_size, silence, stored_rate);
    }
    if (v) {
        sound_set_rate(v, sound_synth_rate);
        sound_set_loop(v, true);
        sound_set_volume(v, 0);
        sound_play(v);
    }
    s->voice = v;
}

void engine_sound_release(engine_sound* s)
{
    sound_free(s->voice);
    s->voice = nullptr;
}

// ---------------------------------------------------------------------------
// Synthesis

// The row (or column) pair around value and the fraction between them.
struct key_pair {
    int lo, hi;
    float fraction;
};

static key_pair find_keys(const sound_table* t, bool rows, float value)
{
    int n = rows ? t->rows : t->columns;
    auto key = [&](int i) { return rows ? t->cells[i * t->columns].row_key : t->cells[i].column_key; };
    int hi = 0;
    while (hi < n && !(key(hi) > value))
        hi++;
    int lo = hi - 1;
    if (hi > n - 1) hi = n - 1;
    if (lo < 0) lo = 0;
    float fraction = 1;
    float span = key(hi) - key(lo);
    // Equal (or falling) keys would divide by zero: the upper one plays.
    if (lo != hi && span > 0) {
        fraction = (value - key(lo)) / span;
        fraction = fraction < 0 ? 0 : (fraction > 1 ? 1 : fraction);
    }
    return {lo, hi, fraction};
}

static void start_grain(sound_grain* g, const sound_cell& c, float gain, uint32_t slice, float firing_rate)
{
    if (c.remap && c.remap_count > 0)
        slice = static_cast<uint32_t>(c.remap[slice % static_cast<uint32_t>(c.remap_count)]);
    double length = static_cast<double>(c.count) / c.periods;
    double start = std::floor(length * (slice % static_cast<uint32_t>(c.periods)));
    g->samples = c.samples;
    g->count = c.count;
    g->gain = gain;
    g->position = static_cast<uint32_t>(start * 1024.0);
    g->step = static_cast<uint32_t>(length * firing_rate / sound_synth_rate * 1024.0);
}

static void fire(engine_sound* s, float rpm, float load)
{
    const engine_sound_params& p = s->p;
    uint32_t n = s->firing_count;
    float d = (rpm + p.bias[n % static_cast<uint32_t>(p.bias_count)]) * p.scale[n % static_cast<uint32_t>(p.scale_count)];
    if (!(d >= p.min_rpm))   // also a NaN
        d = p.min_rpm;
    const sound_table* t = p.table;
    key_pair r = find_keys(t, true, d);
    key_pair c = find_keys(t, false, load);
    s->firing_count = n + 1;
    float rate = d * p.firings_per_rev / 60.0f;
    if (!(rate >= sound_min_firing_rate))
        rate = sound_min_firing_rate;
    if (rate > sound_max_firing_rate)
        rate = sound_max_firing_rate;
    s->firing_rate = rate;
    float u = r.fraction, v = c.fraction;
    const sound_cell* cells = t->cells;
    int cols = t->columns;
    start_grain(&s->grain[0], cells[r.lo * cols + c.lo], (1 - u) * (1 - v), n + 1, rate);
    start_grain(&s->grain[1], cells[r.hi * cols + c.lo], u * (1 - v), n + 1, rate);
    start_grain(&s->grain[2], cells[r.lo * cols + c.hi], (1 - u) * v, n + 1, rate);
    start_grain(&s->grain[3], cells[r.hi * cols + c.hi], u * v, n + 1, rate);
}

void engine_sound_synthesise(engine_sound* s, int k, float rpm, float torque, uint8_t* out)
{
    if (k <= 0)
        return;
    if (k > sound_max_update)
        k = sound_max_update;
    const engine_sound_params& p = s->p;
    if (!std::isfinite(rpm))
        rpm = 0;
    float span = p.high_torque - p.low_torque;
    float load = span != 0 ? (torque - p.low_torque) / span : 0;
    if (!(load >= 0)) load = 0;   // also a NaN
    if (load > 1) load = 1;

    uint32_t w = s->write_pos % sound_ring_size;
    for (int i = 0; i < k; i++) {
        // 1. Pipe taps and grains.
        float sum = 0;
        for (int t = 0; t < sound_tap_count; t++)
            sum += p.tap_gain[t] * s->ring[(w + static_cast<uint32_t>(p.tap_offset[t])) % sound_ring_size];
        for (sound_grain& g : s->grain) {
            uint32_t index = g.position >> 10;
            // A slice that runs past its recording holds the last sample.
            if (index >= static_cast<uint32_t>(g.count))
                index = static_cast<uint32_t>(g.count - 1);
            sum += g.gain * g.samples[index];
            g.position += g.step;
            if (g.position < g.step)   // wrapped: stay at the end
                g.position = 0xffffffffu;
        }
        if (!(sum >= -16)) sum = sum > 0 ? 16 : -16;   // NaN ends as -16, never in the ring
        if (sum > 16) sum = 16;
        s->ring[w] = sum;
        // 2. The firing phase.
        uint32_t step = static_cast<uint32_t>(std::lround(double(s->firing_rate) / sound_synth_rate * phase_one));
        s->phase += step;
        if (s->phase > 16777215u) {
            float d = s->last_rpm + (rpm - s->last_rpm) * static_cast<float>(i) / static_cast<float>(k);
            fire(s, d, load);
            s->phase -= 16777216u;
        }
        // 3.
        w = (w + 1) % sound_ring_size;
    }
    uint32_t start = (w + sound_ring_size - static_cast<uint32_t>(k)) % sound_ring_size;
    for (int i = 0; i < k; i++) {
        float v = std::round(s->ring[(start + static_cast<uint32_t>(i)) % sound_ring_size] * 127.0f + 127.0f);
        out[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
    s->write_pos = w;
    s->last_rpm = rpm;
}

voice_setting engine_sound_voice_setting(const engine_sound& s, const sound_source& src, const sound_listener& l,
                                         float volume)
{
    vec3 d = vec3_sub(l.position, src.position);
    float r2 = vec3_dot(d, d);
    float r = std::sqrt(r2);
    bool directed = r2 >= min_listener_distance_sq;
    vec3 n = directed ? vec3_scale(d, 1.0f / r) : vec3{0, 0, 0};
    float ratio = 1;
    if (directed) {
        float num = 1 - vec3_dot(l.velocity, n) / sound_speed;
        float den = 1 - vec3_dot(src.velocity, n) / sound_speed;
        ratio = den * 8 >= num ? num / den : 0.125f;
    }
    double rate = double(ratio) * sound_synth_rate;
    if (!(rate >= 100)) rate = std::isnan(rate) ? sound_synth_rate : 100;
    if (rate > 1000000) rate = 1000000;

    // A position that is not a number is not heard.
    float gain = std::isfinite(r) ? 1.0f / std::fmax(1.0f, 1.0f + (r - 1.0f) / distance_falloff) : 0.0f;
    double vol = double(gain) * volume * s.level * 32767.0;
    if (!(vol >= 0)) vol = 0;
    if (vol > 32767) vol = 32767;

    double pan = directed ? -double(vec3_dot(n, l.right)) * 32767.0 : 0;
    if (!(pan >= -32767)) pan = std::isnan(pan) ? 0 : -32767;
    if (pan > 32767) pan = 32767;
    return {static_cast<int>(rate), static_cast<int>(vol), static_cast<int>(pan)};
}

void engine_sound_update(engine_sound* s, float rpm, float torque, const sound_source& src, const sound_listener& l,
                         float volume)
{
    // 1. Samples due: keep sound_ahead samples written ahead of the play position.
    uint32_t p = static_cast<uint32_t>(sound_position(s->voice)) % sound_ring_size;
    int k = static_cast<int>((p + 2u * sound_ring_size + sound_ahead - s->write_pos) % sound_ring_size);
    if (k > sound_max_update)
        k = sound_max_update;
    if (k > 0) {
        // 2 .. 4.
        uint8_t bytes[sound_max_update];
        engine_sound_synthesise(s, k, rpm, torque, bytes);
        sound_write(s->voice, k, bytes, static_cast<int>((s->write_pos + sound_ring_size - k) % sound_ring_size));
    }
    // 5.
    voice_setting v = engine_sound_voice_setting(*s, src, l, volume);
    sound_set_rate(s->voice, v.rate);
    sound_set_volume(s->voice, v.volume);
    sound_set_pan(s->voice, v.pan);
}
