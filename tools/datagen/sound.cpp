// sound.cpp -- the engine sound recordings of the data pack: one ".braap"
// per bike class ("default450f.braap", ...) and one sound table per class
// ("sounds/CLASS/soundtable") whose cells are raw 16-bit recordings made
// by a small physical model of a single-cylinder engine.
//
// One recording (a cell at engine speed R and load L) is a few firing
// periods of:
//   1. a combustion pressure pulse per firing, its height rising with the
//      load and varying a little from firing to firing, its rise and decay
//      the class's (a four-stroke adds the weaker exhaust-valve pulse of
//      its second revolution);
//   2. the pulse driven through two resonators: the exhaust pipe (its
//      quarter-wave note) and the cylinder and silencer body, then a DC
//      blocker (the ear hears the pressure's changes);
//   3. intake roar (low-passed noise in the first part of each period,
//      growing with the load) and mechanical noise (high-passed noise
//      growing with the engine speed);
//   4. a soft limit x / (1 + |x|), then one scale for the whole class so
//      the level still grows with the load.
// The model runs a few periods before it records, so the resonators are
// in their steady state.  Only + - * / and floor are used (the sine is a
// series of our own) and noise comes from base/rng: the bytes are the
// same with every compiler and C library.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/rng.h"
#include "datagen.h"

constexpr int rate = 44100;                 // samples per second of the recordings
constexpr int periods = 4;                  // firing slices per recording
constexpr int warmup_periods = 3;           // run before recording
constexpr double full_scale = 0.5;          // the class's loudest sample, of full scale
constexpr double dc_pole = 0.998;           // DC blocker: about 14 Hz
constexpr double limit_drive = 1.5;         // the loudest raw sample into the soft limit
constexpr double two_pi = 6.283185307179586;

struct class_sound {
    const char* cls;            // bike class
    double firings_per_rev;     // 0.5 four-stroke, 1 two-stroke
    std::vector<double> rows;   // engine speeds, rpm
    double rise;                // s, the pulse's rise
    double decay;               // s, its decay time constant
    double pipe_hz, pipe_decay; // exhaust pipe resonance and its decay time, s
    double body_hz, body_decay; // body resonance
    double pipe_mix, body_mix;  // their shares of the output
    double intake, mech;        // noise levels at full load / 10000 rpm
    uint32_t seed;
    const char* braap;          // the ".braap" statements after the table
};

// The built-in figures of the classes: a big four-stroke's deep, slow
// thump; a small four-stroke's quicker bark; two-strokes' sharp pulses
// through a ringing expansion chamber, the 125 higher than the 250.
static const class_sound classes[] = {
    {"450f", 0.5, {1500, 2500, 3500, 4500, 5500, 6500, 7500, 8500, 9500, 10500, 11500, 12500}, 0.0006, 0.0060, 140, 0.020, 520, 0.006, 1.0,
     0.5, 0.05, 0.02, 4501,
     "pipe 4.6 0.9 -0.45 0 15\nminrpm 1200\nlowtorque -6\nhightorque 36\n"
     "bias -30 20 -10 45 -25 5 35 -40\nscale 1 0.996 1.003 0.999 1.002 0.998\n"},
    {"250f", 0.5, {2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 11000, 12000, 13000, 14000}, 0.0004, 0.0042, 210, 0.016, 780, 0.005, 1.0, 0.45,
     0.05, 0.025, 2502,
     "pipe 3.8 0.8 -0.4 0 15\nminrpm 1500\nlowtorque -4\nhightorque 21\n"
     "bias -25 30 -15 20 -35 25\nscale 1 1.003 0.997 1.002\n"},
    {"250", 1.0, {1500, 2500, 3500, 4500, 5500, 6500, 7500, 8500, 9500, 10500}, 0.00025, 0.0022, 310, 0.030, 1400, 0.004, 1.3, 0.35,
     0.06, 0.03, 2503,
     "pipe 1.9 0.35 -0.55 0 15\nminrpm 1200\nlowtorque -4\nhightorque 32\n"
     "bias -20 15 -5 25 -15\nscale 1 0.998 1.002\n"},
    {"125", 1.0, {2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 11000, 12000, 13000, 14000}, 0.0002, 0.0016, 470, 0.026, 2100, 0.003, 1.3, 0.35,
     0.06, 0.035, 1254,
     "pipe 1.5 0.3 -0.55 0 15\nminrpm 1500\nlowtorque -3\nhightorque 18\n"
     "bias -25 20 -10 30 -15\nscale 1 1.002 0.998\n"},
    {"50", 1.0, {2000, 3500, 5000, 6500, 8000, 9500, 11000, 12500, 14000}, 0.00015, 0.0012, 690, 0.018, 2900, 0.002, 1.2, 0.4, 0.07,
     0.04, 5005,
     "pipe 1.0 0.2 -0.5 0 15\nminrpm 1800\nlowtorque -1\nhightorque 5\n"
     "bias -30 20 -10 25\nscale 1 1.003 0.997\n"},
};
static const double loads[] = {0.0, 0.5, 1.0};

// sin(x) by a Taylor series after reduction to -pi..pi.
static double series_sin(double x)
{
    x -= two_pi * std::floor(x / two_pi + 0.5);
    double term = x, sum = x, x2 = x * x;
    for (int k = 1; k < 12; k++) {
        term *= -x2 / ((2.0 * k) * (2.0 * k + 1));
        sum += term;
    }
    return sum;
}
static double series_cos(double x) { return series_sin(x + two_pi / 4); }

// A two-pole resonator at hz whose ringing falls to 1/e in decay seconds.
struct resonator {
    double b1, b2, y1, y2;
    resonator(double hz, double decay)
    {
        double r = 1.0 - 1.0 / (decay * rate);   // first-order approximation of exp(-1 / (decay rate))
        b1 = 2 * r * series_cos(two_pi * hz / rate);
        b2 = -r * r;
        y1 = y2 = 0;
    }
    double step(double x)
    {
        double y = x + b1 * y1 + b2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

static double noise() { return static_cast<double>(rng_next() >> 8) / 8388608.0 - 1.0; }   // -1..1

// One recording: periods firing slices at rpm and load.  drive scales the
// signal before the soft limit; 0 leaves both out (the first pass, which
// finds the class's raw peak).
static std::vector<double> record(const class_sound& c, double rpm, double load, double drive)
{
    int n = static_cast<int>(std::floor(rate * 60.0 / (rpm * c.firings_per_rev) + 0.5));
    resonator pipe(c.pipe_hz, c.pipe_decay), body(c.body_hz, c.body_decay);
    double rise = c.rise * rate, decay_step = 1.0 - 1.0 / (c.decay * rate);
    double intake_state = 0, mech_last = 0, dc_in = 0, dc_out = 0;
    std::vector<double> out;
    out.reserve(static_cast<size_t>(n) * periods);
    for (int f = 0; f < warmup_periods + periods; f++) {
        double height = (0.3 + 0.7 * load) * (1.0 + 0.03 * noise());
        double tail = height;
        double valve = 0.15 * height;   // four-stroke: the exhaust valve's pulse one revolution later
        double valve_tail = valve;
        for (int j = 0; j < n; j++) {
            // 1. pressure pulse
            double x;
            if (j < rise) {
                x = height * j / rise;
            } else {
                tail *= decay_step;
                x = tail;
            }
            if (c.firings_per_rev < 1 && j >= n / 2) {
                int k = j - n / 2;
                if (k < rise) {
                    x += valve * k / rise;
                } else {
                    valve_tail *= decay_step;
                    x += valve_tail;
                }
            }
            // 2. pipe and body
            double v = c.pipe_mix * pipe.step(x) * (two_pi * c.pipe_hz / rate) +
                       c.body_mix * body.step(x) * (two_pi * c.body_hz / rate);
            // the air carries no steady pressure: a DC blocker
            double blocked = v - dc_in + dc_pole * dc_out;
            dc_in = v;
            dc_out = blocked;
            v = blocked;
            // 3. intake roar early in the period, mechanical noise always
            // (drawn in both passes, so both see the same pulse heights)
            double w = noise();
            intake_state += 0.08 * (w - intake_state);
            double m = noise();
            double hiss = c.mech * (rpm / 10000.0) * (m - mech_last);
            mech_last = m;
            if (j < n / 3)
                hiss += c.intake * load * intake_state * 4;
            // 4. soft limit
            if (drive > 0) {
                v = v * drive + hiss;
                v = v / (1 + std::fabs(v));
            }
            if (f >= warmup_periods)
                out.push_back(v);
        }
    }
    return out;
}

static std::string raw_bytes(const std::vector<double>& v, double scale)
{
    std::string bytes;
    bytes.reserve(v.size() * 2);
    for (double x : v) {
        double s = std::floor(x * scale * 32767.0 + 0.5);
        s = s < -32768 ? -32768 : (s > 32767 ? 32767 : s);
        auto i = static_cast<uint16_t>(static_cast<int16_t>(s));
        bytes.push_back(static_cast<char>(i & 0xff));
        bytes.push_back(static_cast<char>(i >> 8));
    }
    return bytes;
}

static bool write_class(const datagen_context& ctx, const class_sound& c)
{
    std::string dir = ctx.out_dir + "/sounds/" + c.cls;
    // Pass 1: the raw peak sets the drive into the soft limit; pass 2
    // records with it, from the same noise.
    double raw_peak = 0;
    rng_seed(c.seed);
    for (double rpm : c.rows)
        for (double load : loads)
            for (double x : record(c, rpm, load, 0))
                raw_peak = std::fmax(raw_peak, std::fabs(x));
    double drive = raw_peak > 0 ? limit_drive / raw_peak : 1;
    std::vector<std::vector<double>> cells;
    double peak = 0;
    rng_seed(c.seed);
    for (double rpm : c.rows)
        for (double load : loads) {
            cells.push_back(record(c, rpm, load, drive));
            for (double x : cells.back())
                peak = std::fmax(peak, std::fabs(x));
        }
    double scale = peak > 0 ? full_scale / peak : 1;
    char line[256];
    std::string table = "SOUNDTABLE " + std::to_string(c.rows.size()) + " 3\n";
    for (double rpm : c.rows) {
        snprintf(line, sizeof line, "%d ", static_cast<int>(rpm));
        table += line;
    }
    table += "\n0 0.5 1\n";
    size_t cell = 0;
    for (size_t r = 0; r < c.rows.size(); r++)
        for (int l = 0; l < 3; l++, cell++) {
            snprintf(line, sizeof line, "r%dl%d.raw", static_cast<int>(r), l);
            if (!datagen_write(dir, line, raw_bytes(cells[cell], scale)))
                return false;
            table += "-1 " + std::to_string(periods) + " " + line + "\n";
        }
    if (!datagen_write(dir, "soundtable", table))
        return false;
    std::string braap = std::string("# Engine sound of the \"") + c.cls + "\" class\nsoundtable @sounds/" + c.cls +
                        "/soundtable\n" + c.braap;
    return datagen_write(ctx.out_dir, std::string("default") + c.cls + ".braap", braap);
}

bool datagen_sounds(const datagen_context& ctx)
{
    for (const class_sound& c : classes)
        if (!write_class(ctx, c))
            return false;
    return true;
}
