// catalogue.cpp -- the compiled-in bike models and their lookup.
//
// Owns: bike_models, bike_menu, bike_rider_bind_pose, find/select of a
// model, the legacy names and the digest of the generic collision shapes.
// Needs: log_printf, file streams (the digest only).  Promises: the whole
// table is built at compile time (constant initialisation), so lookups work
// from any static initialiser and nothing ever changes a record.
//
// Layout of the tables below: values shared by all 45 models, then one
// family record per engine class (masses, springs, damping, engine and
// clutch, shift points, rider mass), one gearing record per gearbox, one
// open-throttle torque table per model, and the catalogue itself, one line
// per model naming its family, gearing, torque table and asset stem.
#include "bike/catalogue.h"

#include <cstring>

#include "base/sha1.h"
#include "data/stream.h"
#include "platform/log.h"

// ------------------------------------------------------------ shared values

static constexpr wheel_spec stock_front_wheel = {
    {0.0f, 1.09f, 1.11f},   // axle, ft
    0.8333333f,             // ring radius, ft
    0.33333334f,            // section radius, ft
    0.40625f,               // tyre mass, slug
    0.5f,                   // hub radius, ft
    0.15625f,               // hub mass, slug
};
// Fields are positional, in the order the front wheel's labels give: axle, ring radius, section
// radius, tyre mass, hub radius, hub mass. The rear axle sits at z 6.0 against the front's 1.11,
// so the axles are 4.89 ft apart along z. The rear ring is smaller (0.75 ft against 0.833) and its
// tyre and hub are heavier.
static constexpr wheel_spec stock_rear_wheel = {
    {0.0f, 1.04f, 6.0f}, 0.75f, 0.33333334f, 0.46875f, 0.5f, 0.3125f,
};
// make_model copies each stock_ value below into every model unchanged, and no family, gearing or
// catalogue line overrides any of them, so editing one moves all models at once.
static constexpr vec3 stock_frame_position = {0.0f, 1.98f, 3.6f};         // ft
static constexpr vec3 stock_frame_size = {0.8333333f, 1.6666666f, 1.6666666f};   // ft
// All positions here are in the same model frame as the wheel axles, with x across the bike, y up
// and z growing towards the rear axle.
static constexpr vec3 stock_steering_head = {0.0f, 2.9f, 2.16f};          // ft
static constexpr vec3 stock_swingarm_position = {0.0f, 1.34f, 4.99f};     // ft
static constexpr vec3 stock_swingarm_pivot = {0.0f, 1.58f, 4.17f};        // ft
static constexpr vec3 stock_fork_lower = {0.0f, 1.77f, 1.59f};            // ft
static constexpr float stock_fork_spacing = 0.8333333f;                   // ft
static constexpr float stock_fork_length = 3.0f;                          // ft
static constexpr float stock_fork_travel = 1.0f;                          // ft
static constexpr float stock_fork_preload_min = 0.0f;                     // ft
static constexpr float stock_fork_preload_max = 0.083333336f;             // ft (1 in)
// The bound for 0 % oil is the larger gap. The gap shrinks from 0.4167 ft to 0.25 ft as the oil
// level rises, so _min and _max follow the oil level, not the size of the value.
static constexpr float stock_fork_air_min = 0.41666666f;                  // ft at 0 % oil level
static constexpr float stock_fork_air_max = 0.25f;                        // ft at 100 % oil level
// Unlike the fork springs and rebound, both compression bases are the same for every family and go
// straight into fork_compression_base and shock_compression_base.
static constexpr float stock_fork_compression = 60.0f;                    // lbf per ft/s
static constexpr float stock_shock_preload_min = 0.0f;                    // ft
static constexpr float stock_shock_preload_max = 0.0275f;                 // ft
static constexpr float stock_shock_compression = 800.0f;                  // lbf per ft/s
static constexpr float stock_swingarm_travel = 0.55f;                     // rad
// make_model puts this one value into both linkage_ratio_extended and linkage_ratio_compressed, so
// the ratio is constant over the whole swingarm travel.
static constexpr float stock_linkage_ratio = 0.61538464f;                 // both ends of the travel
static constexpr vec3 stock_rider_position = {0.0f, 4.5f, 4.12f};         // ft
// Not a unit vector: its y and z parts are both 1/12, giving a length of about 0.118, and it has
// no x part.
static constexpr vec3 stock_rider_travel_axis = {0.0f, 0.083333336f, 0.083333336f};
// The range is asymmetric, running 0.667 ft one way and 0.5 ft the other, a span of 1.167.
static constexpr float stock_rider_travel_min = -0.6666667f;              // ft
static constexpr float stock_rider_travel_max = 0.5f;                     // ft
// The array size is fixed by rider_limb_count. If that count grows, aggregate initialisation fills
// the extra entries with zero rather than failing, so add the matching lengths here too. The same
// holds for stock_rider_points.
static constexpr float stock_limb_lengths[rider_limb_count] = {0.9f, 1.15f, 1.328f, 1.701f};   // ft

// Head (rider mass), shoulders and hips (rider mass), grips (fork upper),
// footpegs (frame); left (negative x) before right.
static constexpr vec3 stock_rider_points[rider_point_count] = {
    {0.0f, 0.808383f, -0.94336945f},
    {-0.556f, 0.5803751f, -0.65451413f}, {0.556f, 0.5803751f, -0.65451413f},
    {-0.269f, -0.57088673f, 0.67060673f}, {0.269f, -0.57088673f, 0.67060673f},
    {-1.097f, 1.145f, 0.753f}, {1.097f, 1.145f, 0.753f},
    {-0.6f, -0.557f, 0.584f}, {0.6f, -0.557f, 0.584f},
};

// Unlike the stock_ arrays, models do not copy this one. make_model stores a pointer to it, so all
// models share the same nine points and a change here reaches every model.
constexpr vec3 bike_rider_bind_pose[rider_point_count] = {
    {-1.456f, 0.875f, 0.01f}, {1.456f, 0.875f, 0.01f},
    {-0.556f, 0.875f, 0.01f}, {0.556f, 0.875f, 0.01f},
    {-0.269f, -2.208f, 0.01f}, {0.269f, -2.208f, 0.01f},
    {-0.269f, -0.88f, 0.01f}, {0.269f, -0.88f, 0.01f},
    {0.0f, -0.88f, 0.01f},
};

// ------------------------------------------------------------ engine tables
//
// Torque in ft lbf at 0, 500 ... 24500 rpm.  Closed-throttle tables: one
// per engine kind.  Open-throttle tables: one per model.  Each starts flat
// at 5 ft lbf (1 for the 50 cc minis) up to 2000 rpm, rises to its peak,
// falls, reaches exactly 0 at one grid point near the redline and is
// negative above it (the engine brakes past its rev limit).
//
// The crf450(2013) and crf250(2013) tables are the reference curves the
// handling was tuned on and stay as written.  The others carry the shape
// of published rear-wheel dyno curves for their class and model year (the
// rpm of peak torque and peak power, where the curve falls away) written
// on the reference curves' scale, about 0.89 of the published figures;
// make_model puts each on the published rear-wheel scale (the drive line
// has no losses of its own, so table torque is what reaches the wheel):
// the rising and falling part above the flat start is multiplied by one
// factor per model, the reciprocal of that 0.89, held inside its class's
// published peak-power band.  Peak power (rear wheel) by class:
//   450 four-strokes: 53-58 hp at 8500-9500 rpm, 34-36 ft lbf at
//     7000-7500 rpm, broad and flat through the middle; fuel-injected 2013
//     engines a little stronger than the 2011 ones.
//   350 four-strokes: 46-50 hp near 10000 rpm, about 26 ft lbf, revving higher.
//   250 four-strokes: 2013 engines 41-45 hp at 11000-12000 rpm, about
//     21 ft lbf at 9000-10000 rpm; 2007-2009 engines 36-39 hp, 18-19 ft lbf
//     at about 10000 rpm, a little less each year back.
//   250 two-strokes: 45-50 hp near 8000-8500 rpm, 29-31 ft lbf at
//     7500-8000 rpm: weak low down, rising steeply into the pipe's band
//     and falling off hard above.
//   125 two-strokes: 31-37 hp, 16.4-17.2 ft lbf near 11000 rpm, peakier still.
//   50 cc minis: 5-9 hp, 3.8-4 ft lbf near 9000 rpm.
static constexpr float open_torque_crf450_2013[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 8.0f, 11.0f, 14.1f, 22.2f, 22.5f,   // 0-4500 rpm
    25.8f, 29.3f, 30.2f, 30.7f, 31.0f, 30.9f, 30.1f, 29.3f, 27.2f, 25.6f,   // 5000-9500 rpm
    24.2f, 21.9f, 18.8f, 14.4f, 0.0f, -10.0f, -11.0f, -12.0f, -13.0f, -14.0f,   // 10000-14500 rpm
    -15.0f, -16.0f, -17.0f, -18.0f, -19.0f, -20.0f, -21.0f, -22.0f, -23.0f, -24.0f,   // 15000-19500 rpm
    -25.0f, -26.0f, -27.0f, -28.0f, -29.0f, -30.0f, -31.0f, -32.0f, -33.0f, -34.0f,   // 20000-24500 rpm
};

// A reference curve, listed with as_written in the catalogue, so make_model keeps it exactly.
// Torque peaks at 18.65 ft lbf at 9000 rpm, with a small dip at 5500 rpm (11.46 after 11.76). It
// reaches 0 at 14000 rpm, above the family redline of 13250.
static constexpr float open_torque_crf250_2013[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 6.4f, 7.9f, 9.4f, 10.8f, 11.5f,   // 0-4500 rpm
    11.76f, 11.46f, 12.55f, 13.84f, 16.46f, 18.35f, 18.61f, 18.58f, 18.65f, 18.35f,   // 5000-9500 rpm
    18.15f, 17.22f, 16.39f, 15.14f, 14.51f, 13.88f, 12.95f, 12.0f, 0.0f, -13.5f,   // 10000-14500 rpm
    -14.0f, -14.5f, -15.0f, -15.5f, -16.0f, -16.5f, -17.0f, -17.5f, -18.0f, -18.5f,   // 15000-19500 rpm
    -19.0f, -19.5f, -20.0f, -20.5f, -21.0f, -21.5f, -22.0f, -22.5f, -23.0f, -23.5f,   // 20000-24500 rpm
};

// Peak table power is 29.9 × 9000 / 5252 ≈ 51.24 hp at 9000 rpm. 51.24 / 0.89 ≈ 57.6 lies inside
// 53-58, so the factor is the plain 1/0.89 ≈ 1.124, and the 32.0 ft lbf peak becomes about 35.96.
static constexpr float open_torque_kx450f_2013[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 9.4f, 13.7f, 17.4f, 20.9f, 23.1f,   // 0-4500 rpm
    25.6f, 27.6f, 29.3f, 31.3f, 31.1f, 32.0f, 31.8f, 31.1f, 29.9f, 28.2f,   // 5000-9500 rpm
    25.9f, 23.0f, 19.6f, 15.6f, 0.0f, -10.0f, -11.0f, -12.0f, -13.0f, -14.0f,   // 10000-14500 rpm
    -15.0f, -16.0f, -17.0f, -18.0f, -19.0f, -20.0f, -21.0f, -22.0f, -23.0f, -24.0f,   // 15000-19500 rpm
    -25.0f, -26.0f, -27.0f, -28.0f, -29.0f, -30.0f, -31.0f, -32.0f, -33.0f, -34.0f,   // 20000-24500 rpm
};

// Peak table power is about 49.52 hp at 9000 rpm. 49.52 / 0.89 ≈ 55.6 is inside the 450 band, so
// the factor is 1/0.89.
static constexpr float open_torque_rmz450_2013[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 9.0f, 12.9f, 16.5f, 20.0f, 22.9f,   // 0-4500 rpm
    25.4f, 26.9f, 29.1f, 29.3f, 30.5f, 31.2f, 30.9f, 30.2f, 28.9f, 27.1f,   // 5000-9500 rpm
    24.8f, 22.0f, 18.6f, 14.8f, 0.0f, -10.0f, -11.0f, -12.0f, -13.0f, -14.0f,   // 10000-14500 rpm
    -15.0f, -16.0f, -17.0f, -18.0f, -19.0f, -20.0f, -21.0f, -22.0f, -23.0f, -24.0f,   // 15000-19500 rpm
    -25.0f, -26.0f, -27.0f, -28.0f, -29.0f, -30.0f, -31.0f, -32.0f, -33.0f, -34.0f,   // 20000-24500 rpm
};

// This curve reaches 0 one grid point earlier than the other 450s, at 11500 rpm, below the family
// redline of 12000, so its negative tail runs from -10 at 12000 down to -35. Peak power is about
// 48.39 hp at 8500 rpm, which scales to 54.4, inside the band.
static constexpr float open_torque_yz450f_2013[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 10.4f, 14.9f, 19.9f, 22.7f, 25.6f,   // 0-4500 rpm
    28.4f, 30.6f, 31.3f, 32.2f, 32.4f, 32.1f, 31.2f, 29.9f, 28.1f, 25.8f,   // 5000-9500 rpm
    23.0f, 19.8f, 16.2f, 0.0f, -10.0f, -11.0f, -12.0f, -13.0f, -14.0f, -15.0f,   // 10000-14500 rpm
    -16.0f, -17.0f, -18.0f, -19.0f, -20.0f, -21.0f, -22.0f, -23.0f, -24.0f, -25.0f,   // 15000-19500 rpm
    -26.0f, -27.0f, -28.0f, -29.0f, -30.0f, -31.0f, -32.0f, -33.0f, -34.0f, -35.0f,   // 20000-24500 rpm
};

// This is where the upper clamp applies. Peak power is 28.7 × 9500 / 5252 ≈ 51.91 hp, and 51.91 /
// 0.89 ≈ 58.3 is above 58, so the target becomes 58 and the factor 58 / 51.91 ≈ 1.117. The curve
// crosses 0 at 12500 rpm, past the family redline.
static constexpr float open_torque_450sxf_2013[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 9.0f, 12.9f, 16.3f, 19.4f, 22.2f,   // 0-4500 rpm
    24.5f, 26.2f, 28.6f, 30.5f, 31.4f, 31.6f, 31.5f, 31.0f, 30.0f, 28.7f,   // 5000-9500 rpm
    26.8f, 24.5f, 21.6f, 18.2f, 14.2f, 0.0f, -10.0f, -11.0f, -12.0f, -13.0f,   // 10000-14500 rpm
    -14.0f, -15.0f, -16.0f, -17.0f, -18.0f, -19.0f, -20.0f, -21.0f, -22.0f, -23.0f,   // 15000-19500 rpm
    -24.0f, -25.0f, -26.0f, -27.0f, -28.0f, -29.0f, -30.0f, -31.0f, -32.0f, -33.0f,   // 20000-24500 rpm
};

// Used with family_350, which keeps the 450's 12000 rpm redline although this curve reaches 0 at
// 12500. Peak power is about 44.17 hp at 10000 rpm, which scales to 49.6, inside 46-50.
static constexpr float open_torque_350sxf_2013[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 7.4f, 9.6f, 11.8f, 13.8f, 15.7f,   // 0-4500 rpm
    17.3f, 18.5f, 19.7f, 21.0f, 21.3f, 22.2f, 23.1f, 23.0f, 23.3f, 23.6f,   // 5000-9500 rpm
    23.2f, 22.0f, 19.9f, 17.1f, 13.4f, 0.0f, -10.0f, -11.0f, -12.0f, -13.0f,   // 10000-14500 rpm
    -14.0f, -15.0f, -16.0f, -17.0f, -18.0f, -19.0f, -20.0f, -21.0f, -22.0f, -23.0f,   // 15000-19500 rpm
    -24.0f, -25.0f, -26.0f, -27.0f, -28.0f, -29.0f, -30.0f, -31.0f, -32.0f, -33.0f,   // 20000-24500 rpm
};

// This is where the lower clamp applies. Peak power is 27.0 × 9000 / 5252 ≈ 46.27 hp, and 46.27 /
// 0.89 ≈ 52.0 is below 53, so the target is raised to 53 and the factor becomes 53 / 46.27 ≈
// 1.146, more than the plain 1/0.89.
static constexpr float open_torque_crf450_2011[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 9.1f, 13.1f, 17.1f, 20.4f, 23.4f,   // 0-4500 rpm
    25.8f, 26.8f, 28.8f, 30.0f, 30.2f, 30.0f, 29.4f, 28.4f, 27.0f, 25.2f,   // 5000-9500 rpm
    23.0f, 20.4f, 17.4f, 14.0f, 0.0f, -10.0f, -11.0f, -12.0f, -13.0f, -14.0f,   // 10000-14500 rpm
    -15.0f, -16.0f, -17.0f, -18.0f, -19.0f, -20.0f, -21.0f, -22.0f, -23.0f, -24.0f,   // 15000-19500 rpm
    -25.0f, -26.0f, -27.0f, -28.0f, -29.0f, -30.0f, -31.0f, -32.0f, -33.0f, -34.0f,   // 20000-24500 rpm
};

// Peak power is about 49.70 hp at 9000 rpm, which scales to 55.8, inside the band, so the factor
// is 1/0.89.
static constexpr float open_torque_kx450f_2011[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 9.5f, 13.1f, 17.0f, 20.2f, 23.2f,   // 0-4500 rpm
    24.9f, 27.8f, 28.5f, 29.8f, 30.4f, 31.0f, 30.8f, 30.1f, 29.0f, 27.3f,   // 5000-9500 rpm
    25.0f, 22.3f, 18.9f, 15.0f, 0.0f, -10.0f, -11.0f, -12.0f, -13.0f, -14.0f,   // 10000-14500 rpm
    -15.0f, -16.0f, -17.0f, -18.0f, -19.0f, -20.0f, -21.0f, -22.0f, -23.0f, -24.0f,   // 15000-19500 rpm
    -25.0f, -26.0f, -27.0f, -28.0f, -29.0f, -30.0f, -31.0f, -32.0f, -33.0f, -34.0f,   // 20000-24500 rpm
};

// Peak power is about 48.15 hp at 9000 rpm, which scales to 54.1, inside the band.
static constexpr float open_torque_rmz450_2011[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 9.0f, 12.6f, 16.3f, 19.0f, 21.5f,   // 0-4500 rpm
    24.2f, 26.3f, 28.5f, 28.6f, 29.6f, 30.4f, 30.1f, 29.4f, 28.1f, 26.4f,   // 5000-9500 rpm
    24.1f, 21.4f, 18.1f, 14.4f, 0.0f, -10.0f, -11.0f, -12.0f, -13.0f, -14.0f,   // 10000-14500 rpm
    -15.0f, -16.0f, -17.0f, -18.0f, -19.0f, -20.0f, -21.0f, -22.0f, -23.0f, -24.0f,   // 15000-19500 rpm
    -25.0f, -26.0f, -27.0f, -28.0f, -29.0f, -30.0f, -31.0f, -32.0f, -33.0f, -34.0f,   // 20000-24500 rpm
};

// Like the 2013 yz450f, this curve reaches 0 at 11500 rpm. Peak power is about 46.93 hp at 8500
// rpm, and 46.93 / 0.89 ≈ 52.7 falls just under 53, so the clamp raises it and the factor is about
// 1.129.
static constexpr float open_torque_yz450f_2011[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 10.3f, 14.6f, 19.2f, 22.6f, 25.7f,   // 0-4500 rpm
    27.9f, 29.6f, 31.2f, 30.8f, 31.4f, 31.1f, 30.3f, 29.0f, 27.2f, 25.0f,   // 5000-9500 rpm
    22.4f, 19.3f, 15.8f, 0.0f, -10.0f, -11.0f, -12.0f, -13.0f, -14.0f, -15.0f,   // 10000-14500 rpm
    -16.0f, -17.0f, -18.0f, -19.0f, -20.0f, -21.0f, -22.0f, -23.0f, -24.0f, -25.0f,   // 15000-19500 rpm
    -26.0f, -27.0f, -28.0f, -29.0f, -30.0f, -31.0f, -32.0f, -33.0f, -34.0f, -35.0f,   // 20000-24500 rpm
};

// Unlike the 2013 model, this curve crosses 0 at 12000 rpm, matching the family redline. Peak
// power is about 49.52 hp at 9000 rpm, which scales to 55.6.
static constexpr float open_torque_450sxf_2011[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 8.7f, 12.4f, 15.7f, 18.8f, 21.5f,   // 0-4500 rpm
    24.2f, 26.4f, 27.8f, 29.5f, 30.3f, 30.8f, 30.6f, 30.0f, 28.9f, 27.1f,   // 5000-9500 rpm
    24.8f, 21.9f, 18.3f, 14.0f, 0.0f, -10.0f, -11.0f, -12.0f, -13.0f, -14.0f,   // 10000-14500 rpm
    -15.0f, -16.0f, -17.0f, -18.0f, -19.0f, -20.0f, -21.0f, -22.0f, -23.0f, -24.0f,   // 15000-19500 rpm
    -25.0f, -26.0f, -27.0f, -28.0f, -29.0f, -30.0f, -31.0f, -32.0f, -33.0f, -34.0f,   // 20000-24500 rpm
};

// Peak power is about 42.65 hp at 10000 rpm, which scales to 47.9, inside the 350 band.
static constexpr float open_torque_350sxf_2011[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 7.4f, 9.3f, 11.2f, 13.0f, 15.2f,   // 0-4500 rpm
    16.4f, 17.5f, 18.7f, 19.5f, 21.1f, 21.3f, 21.8f, 22.7f, 22.3f, 22.8f,   // 5000-9500 rpm
    22.4f, 21.2f, 19.2f, 16.4f, 12.8f, 0.0f, -10.0f, -11.0f, -12.0f, -13.0f,   // 10000-14500 rpm
    -14.0f, -15.0f, -16.0f, -17.0f, -18.0f, -19.0f, -20.0f, -21.0f, -22.0f, -23.0f,   // 15000-19500 rpm
    -24.0f, -25.0f, -26.0f, -27.0f, -28.0f, -29.0f, -30.0f, -31.0f, -32.0f, -33.0f,   // 20000-24500 rpm
};

// Peak power is about 42.89 hp at 8500 rpm, which scales to 48.2, inside 45-50. This curve reaches
// 0 at 11000 rpm, one point past the two-stroke family's 10500 redline. Like the other
// two-strokes, its tail then falls 0.75 ft lbf per point.
static constexpr float open_torque_250sx_2012[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.9f, 7.0f, 8.3f, 9.2f, 10.7f,   // 0-4500 rpm
    12.2f, 13.7f, 15.6f, 17.4f, 20.5f, 24.1f, 27.6f, 26.5f, 24.3f, 21.4f,   // 5000-9500 rpm
    17.7f, 13.5f, 0.0f, -9.0f, -9.75f, -10.5f, -11.25f, -12.0f, -12.75f, -13.5f,   // 10000-14500 rpm
    -14.25f, -15.0f, -15.75f, -16.5f, -17.25f, -18.0f, -18.75f, -19.5f, -20.25f, -21.0f,   // 15000-19500 rpm
    -21.75f, -22.5f, -23.25f, -24.0f, -24.75f, -25.5f, -26.25f, -27.0f, -27.75f, -28.5f,   // 20000-24500 rpm
};

static constexpr float open_torque_cr250_2007[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 6.2f, 7.1f, 8.3f, 9.7f, 10.7f,   // 0-4500 rpm
    12.7f, 14.2f, 16.9f, 19.2f, 23.1f, 26.8f, 25.5f, 23.2f, 20.2f, 16.6f,   // 5000-9500 rpm
    12.6f, 0.0f, -9.0f, -9.75f, -10.5f, -11.25f, -12.0f, -12.75f, -13.5f, -14.25f,   // 10000-14500 rpm
    -15.0f, -15.75f, -16.5f, -17.25f, -18.0f, -18.75f, -19.5f, -20.25f, -21.0f, -21.75f,   // 15000-19500 rpm
    -22.5f, -23.25f, -24.0f, -24.75f, -25.5f, -26.25f, -27.0f, -27.75f, -28.5f, -29.25f,   // 20000-24500 rpm
};

// Peak power is about 41.43 hp at 8500 rpm, which scales to 46.6, inside the band.
static constexpr float open_torque_kx250_2006[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.9f, 6.9f, 8.2f, 9.1f, 10.6f,   // 0-4500 rpm
    11.9f, 13.2f, 15.1f, 16.9f, 19.7f, 23.0f, 27.0f, 25.6f, 22.6f, 18.7f,   // 5000-9500 rpm
    13.8f, 0.0f, -9.0f, -9.75f, -10.5f, -11.25f, -12.0f, -12.75f, -13.5f, -14.25f,   // 10000-14500 rpm
    -15.0f, -15.75f, -16.5f, -17.25f, -18.0f, -18.75f, -19.5f, -20.25f, -21.0f, -21.75f,   // 15000-19500 rpm
    -22.5f, -23.25f, -24.0f, -24.75f, -25.5f, -26.25f, -27.0f, -27.75f, -28.5f, -29.25f,   // 20000-24500 rpm
};

// Peak power is about 40.21 hp at 8000 rpm, which scales to 45.2, just inside the band's lower
// edge.
static constexpr float open_torque_rm250_2008[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 6.0f, 7.0f, 8.2f, 9.2f, 10.3f,   // 0-4500 rpm
    11.7f, 12.8f, 14.9f, 17.0f, 19.4f, 22.5f, 26.4f, 24.8f, 21.7f, 17.8f,   // 5000-9500 rpm
    13.2f, 0.0f, -9.0f, -9.75f, -10.5f, -11.25f, -12.0f, -12.75f, -13.5f, -14.25f,   // 10000-14500 rpm
    -15.0f, -15.75f, -16.5f, -17.25f, -18.0f, -18.75f, -19.5f, -20.25f, -21.0f, -21.75f,   // 15000-19500 rpm
    -22.5f, -23.25f, -24.0f, -24.75f, -25.5f, -26.25f, -27.0f, -27.75f, -28.5f, -29.25f,   // 20000-24500 rpm
};

// Peak power is about 39.60 hp at 8000 rpm, and 39.60 / 0.89 ≈ 44.5 is below 45, so the clamp
// raises the factor to about 1.136.
static constexpr float open_torque_yz250_2012[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 6.1f, 7.2f, 8.2f, 9.8f, 11.3f,   // 0-4500 rpm
    12.6f, 14.9f, 17.0f, 19.8f, 23.2f, 27.3f, 26.0f, 23.6f, 20.6f, 16.9f,   // 5000-9500 rpm
    12.8f, 0.0f, -9.0f, -9.75f, -10.5f, -11.25f, -12.0f, -12.75f, -13.5f, -14.25f,   // 10000-14500 rpm
    -15.0f, -15.75f, -16.5f, -17.25f, -18.0f, -18.75f, -19.5f, -20.25f, -21.0f, -21.75f,   // 15000-19500 rpm
    -22.5f, -23.25f, -24.0f, -24.75f, -25.5f, -26.25f, -27.0f, -27.75f, -28.5f, -29.25f,   // 20000-24500 rpm
};

// Peak power is about 38.54 hp at 11500 rpm, which scales to 43.3, inside 41-45.
static constexpr float open_torque_kx250f_2013[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 6.3f, 7.5f, 8.7f, 9.8f, 10.9f,   // 0-4500 rpm
    12.2f, 13.0f, 14.2f, 15.4f, 15.7f, 17.0f, 17.4f, 18.5f, 18.9f, 19.0f,   // 5000-9500 rpm
    18.9f, 18.7f, 18.2f, 17.6f, 16.7f, 15.5f, 14.1f, 12.4f, 0.0f, -13.5f,   // 10000-14500 rpm
    -14.0f, -14.5f, -15.0f, -15.5f, -16.0f, -16.5f, -17.0f, -17.5f, -18.0f, -18.5f,   // 15000-19500 rpm
    -19.0f, -19.5f, -20.0f, -20.5f, -21.0f, -21.5f, -22.0f, -22.5f, -23.0f, -23.5f,   // 20000-24500 rpm
};

// Peak power is about 36.86 hp at 11000 rpm, which scales to 41.4, inside 41-45. This curve
// reaches 0 at 13500 rpm, one point before the other 2013 250 four-strokes, apart from the yz250f.
static constexpr float open_torque_rmz250_2013[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 6.4f, 7.3f, 8.8f, 9.9f, 10.7f,   // 0-4500 rpm
    11.9f, 13.0f, 14.0f, 14.7f, 15.8f, 16.8f, 17.5f, 17.8f, 17.9f, 18.6f,   // 5000-9500 rpm
    18.5f, 18.2f, 17.6f, 16.7f, 15.6f, 14.3f, 12.6f, 0.0f, -13.5f, -14.0f,   // 10000-14500 rpm
    -14.5f, -15.0f, -15.5f, -16.0f, -16.5f, -17.0f, -17.5f, -18.0f, -18.5f, -19.0f,   // 15000-19500 rpm
    -19.5f, -20.0f, -20.5f, -21.0f, -21.5f, -22.0f, -22.5f, -23.0f, -23.5f, -24.0f,   // 20000-24500 rpm
};

// Peak power is about 35.19 hp at 11000 rpm, and 35.19 / 0.89 ≈ 39.5 is below 41, so the clamp
// sets the factor to 41 / 35.19 ≈ 1.165. This is the largest lift among the 2013 250 four-strokes.
static constexpr float open_torque_yz250f_2013[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 6.5f, 7.9f, 9.3f, 10.5f, 11.5f,   // 0-4500 rpm
    12.7f, 13.5f, 14.9f, 15.3f, 16.3f, 16.8f, 17.8f, 18.0f, 18.4f, 18.3f,   // 5000-9500 rpm
    18.0f, 17.5f, 16.8f, 16.0f, 14.9f, 13.7f, 12.2f, 0.0f, -13.5f, -14.0f,   // 10000-14500 rpm
    -14.5f, -15.0f, -15.5f, -16.0f, -16.5f, -17.0f, -17.5f, -18.0f, -18.5f, -19.0f,   // 15000-19500 rpm
    -19.5f, -20.0f, -20.5f, -21.0f, -21.5f, -22.0f, -22.5f, -23.0f, -23.5f, -24.0f,   // 20000-24500 rpm
};

// Peak power is about 38.39 hp at 12000 rpm, which scales to 43.1.
static constexpr float open_torque_250sxf_2013[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.9f, 7.1f, 8.1f, 9.3f, 10.2f,   // 0-4500 rpm
    10.9f, 11.7f, 12.6f, 14.0f, 14.6f, 15.3f, 15.9f, 16.7f, 17.0f, 18.2f,   // 5000-9500 rpm
    18.3f, 18.2f, 18.0f, 17.5f, 16.8f, 15.9f, 14.6f, 13.0f, 0.0f, -13.5f,   // 10000-14500 rpm
    -14.0f, -14.5f, -15.0f, -15.5f, -16.0f, -16.5f, -17.0f, -17.5f, -18.0f, -18.5f,   // 15000-19500 rpm
    -19.0f, -19.5f, -20.0f, -20.5f, -21.0f, -21.5f, -22.0f, -22.5f, -23.0f, -23.5f,   // 20000-24500 rpm
};

// Peak power is about 33.94 hp at 11500 rpm, which scales to 38.1, inside the 36-39 band of the
// older 250 four-strokes.
static constexpr float open_torque_crf250_2009[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 6.0f, 6.9f, 8.0f, 8.8f, 9.8f,   // 0-4500 rpm
    10.9f, 11.2f, 12.3f, 12.8f, 13.6f, 14.1f, 14.7f, 15.2f, 16.2f, 16.5f,   // 5000-9500 rpm
    16.6f, 16.5f, 16.1f, 15.5f, 14.6f, 13.3f, 11.8f, 0.0f, -13.5f, -14.0f,   // 10000-14500 rpm
    -14.5f, -15.0f, -15.5f, -16.0f, -16.5f, -17.0f, -17.5f, -18.0f, -18.5f, -19.0f,   // 15000-19500 rpm
    -19.5f, -20.0f, -20.5f, -21.0f, -21.5f, -22.0f, -22.5f, -23.0f, -23.5f, -24.0f,   // 20000-24500 rpm
};

static constexpr float open_torque_kx250f_2009[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.9f, 7.1f, 8.0f, 9.1f, 9.8f,   // 0-4500 rpm
    10.6f, 11.6f, 12.4f, 13.0f, 14.0f, 14.9f, 15.5f, 15.9f, 16.4f, 16.2f,   // 5000-9500 rpm
    16.9f, 16.8f, 16.5f, 15.8f, 14.9f, 13.6f, 12.0f, 0.0f, -13.5f, -14.0f,   // 10000-14500 rpm
    -14.5f, -15.0f, -15.5f, -16.0f, -16.5f, -17.0f, -17.5f, -18.0f, -18.5f, -19.0f,   // 15000-19500 rpm
    -19.5f, -20.0f, -20.5f, -21.0f, -21.5f, -22.0f, -22.5f, -23.0f, -23.5f, -24.0f,   // 20000-24500 rpm
};

static constexpr float open_torque_rmz250_2009[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.9f, 6.9f, 8.0f, 8.8f, 9.7f,   // 0-4500 rpm
    10.5f, 11.5f, 12.2f, 12.8f, 13.6f, 14.6f, 14.9f, 15.3f, 16.1f, 16.3f,   // 5000-9500 rpm
    16.7f, 16.6f, 16.2f, 15.6f, 14.7f, 13.4f, 11.9f, 0.0f, -13.5f, -14.0f,   // 10000-14500 rpm
    -14.5f, -15.0f, -15.5f, -16.0f, -16.5f, -17.0f, -17.5f, -18.0f, -18.5f, -19.0f,   // 15000-19500 rpm
    -19.5f, -20.0f, -20.5f, -21.0f, -21.5f, -22.0f, -22.5f, -23.0f, -23.5f, -24.0f,   // 20000-24500 rpm
};

static constexpr float open_torque_yz250f_2009[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 6.0f, 7.2f, 7.9f, 8.8f, 9.8f,   // 0-4500 rpm
    10.9f, 11.8f, 12.6f, 12.8f, 13.5f, 14.5f, 14.8f, 15.4f, 16.1f, 16.3f,   // 5000-9500 rpm
    16.4f, 16.3f, 15.9f, 15.2f, 14.3f, 13.1f, 11.6f, 0.0f, -13.5f, -14.0f,   // 10000-14500 rpm
    -14.5f, -15.0f, -15.5f, -16.0f, -16.5f, -17.0f, -17.5f, -18.0f, -18.5f, -19.0f,   // 15000-19500 rpm
    -19.5f, -20.0f, -20.5f, -21.0f, -21.5f, -22.0f, -22.5f, -23.0f, -23.5f, -24.0f,   // 20000-24500 rpm
};

// Peak power is about 35.41 hp at 12000 rpm, and 35.41 / 0.89 ≈ 39.8 is above 39, so the upper
// clamp gives a factor of 39 / 35.41 ≈ 1.101.
static constexpr float open_torque_250sxf_2009[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.8f, 6.5f, 7.6f, 8.3f, 9.2f,   // 0-4500 rpm
    10.1f, 10.5f, 11.5f, 12.1f, 12.9f, 13.4f, 14.0f, 14.8f, 15.3f, 15.7f,   // 5000-9500 rpm
    15.9f, 16.3f, 16.2f, 16.0f, 15.5f, 14.7f, 13.6f, 12.2f, 0.0f, -13.5f,   // 10000-14500 rpm
    -14.0f, -14.5f, -15.0f, -15.5f, -16.0f, -16.5f, -17.0f, -17.5f, -18.0f, -18.5f,   // 15000-19500 rpm
    -19.0f, -19.5f, -20.0f, -20.5f, -21.0f, -21.5f, -22.0f, -22.5f, -23.0f, -23.5f,   // 20000-24500 rpm
};

static constexpr float open_torque_crf250_2008[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.9f, 6.8f, 7.9f, 8.6f, 9.4f,   // 0-4500 rpm
    10.6f, 11.4f, 11.9f, 12.6f, 13.2f, 14.3f, 14.6f, 15.1f, 16.1f, 15.9f,   // 5000-9500 rpm
    16.4f, 16.3f, 15.9f, 15.3f, 14.4f, 13.1f, 11.6f, 0.0f, -13.5f, -14.0f,   // 10000-14500 rpm
    -14.5f, -15.0f, -15.5f, -16.0f, -16.5f, -17.0f, -17.5f, -18.0f, -18.5f, -19.0f,   // 15000-19500 rpm
    -19.5f, -20.0f, -20.5f, -21.0f, -21.5f, -22.0f, -22.5f, -23.0f, -23.5f, -24.0f,   // 20000-24500 rpm
};

static constexpr float open_torque_kx250f_2008[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.9f, 7.1f, 7.9f, 9.0f, 9.7f,   // 0-4500 rpm
    10.8f, 11.1f, 12.1f, 12.8f, 14.0f, 14.4f, 14.7f, 15.4f, 15.9f, 16.5f,   // 5000-9500 rpm
    16.6f, 16.5f, 16.2f, 15.6f, 14.6f, 13.4f, 11.8f, 0.0f, -13.5f, -14.0f,   // 10000-14500 rpm
    -14.5f, -15.0f, -15.5f, -16.0f, -16.5f, -17.0f, -17.5f, -18.0f, -18.5f, -19.0f,   // 15000-19500 rpm
    -19.5f, -20.0f, -20.5f, -21.0f, -21.5f, -22.0f, -22.5f, -23.0f, -23.5f, -24.0f,   // 20000-24500 rpm
};

static constexpr float open_torque_rmz250_2008[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.8f, 7.0f, 8.0f, 8.7f, 9.5f,   // 0-4500 rpm
    10.4f, 11.3f, 12.0f, 12.9f, 13.9f, 14.2f, 15.0f, 15.2f, 15.9f, 16.0f,   // 5000-9500 rpm
    16.5f, 16.4f, 16.0f, 15.4f, 14.5f, 13.2f, 11.7f, 0.0f, -13.5f, -14.0f,   // 10000-14500 rpm
    -14.5f, -15.0f, -15.5f, -16.0f, -16.5f, -17.0f, -17.5f, -18.0f, -18.5f, -19.0f,   // 15000-19500 rpm
    -19.5f, -20.0f, -20.5f, -21.0f, -21.5f, -22.0f, -22.5f, -23.0f, -23.5f, -24.0f,   // 20000-24500 rpm
};

static constexpr float open_torque_yz250f_2008[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 6.1f, 7.0f, 8.1f, 9.0f, 9.6f,   // 0-4500 rpm
    10.7f, 11.7f, 12.2f, 12.8f, 13.8f, 14.0f, 15.1f, 15.2f, 16.1f, 15.9f,   // 5000-9500 rpm
    16.3f, 16.2f, 15.8f, 15.1f, 14.2f, 13.0f, 11.5f, 0.0f, -13.5f, -14.0f,   // 10000-14500 rpm
    -14.5f, -15.0f, -15.5f, -16.0f, -16.5f, -17.0f, -17.5f, -18.0f, -18.5f, -19.0f,   // 15000-19500 rpm
    -19.5f, -20.0f, -20.5f, -21.0f, -21.5f, -22.0f, -22.5f, -23.0f, -23.5f, -24.0f,   // 20000-24500 rpm
};

// Peak power is about 29.19 hp at 10500 rpm, which scales to 32.8, inside 31-37. This curve
// reaches 0 at 13000 rpm, above family_125's 12750 redline.
static constexpr float open_torque_cr125[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.3f, 5.6f, 5.9f, 6.4f, 6.6f,   // 0-4500 rpm
    6.9f, 7.4f, 7.7f, 8.2f, 8.7f, 9.0f, 9.9f, 10.3f, 11.0f, 12.5f,   // 5000-9500 rpm
    13.3f, 14.6f, 13.8f, 12.3f, 10.4f, 8.2f, 0.0f, -7.0f, -7.5f, -8.0f,   // 10000-14500 rpm
    -8.5f, -9.0f, -9.5f, -10.0f, -10.5f, -11.0f, -11.5f, -12.0f, -12.5f, -13.0f,   // 15000-19500 rpm
    -13.5f, -14.0f, -14.5f, -15.0f, -15.5f, -16.0f, -16.5f, -17.0f, -17.5f, -18.0f,   // 20000-24500 rpm
};

static constexpr float open_torque_kx125[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.3f, 5.6f, 5.9f, 6.3f, 6.6f,   // 0-4500 rpm
    6.8f, 7.1f, 7.6f, 8.1f, 8.2f, 8.9f, 9.5f, 10.2f, 10.6f, 11.8f,   // 5000-9500 rpm
    12.4f, 13.7f, 14.9f, 13.7f, 11.5f, 8.6f, 0.0f, -7.0f, -7.5f, -8.0f,   // 10000-14500 rpm
    -8.5f, -9.0f, -9.5f, -10.0f, -10.5f, -11.0f, -11.5f, -12.0f, -12.5f, -13.0f,   // 15000-19500 rpm
    -13.5f, -14.0f, -14.5f, -15.0f, -15.5f, -16.0f, -16.5f, -17.0f, -17.5f, -18.0f,   // 20000-24500 rpm
};

// This curve reaches 0 at 14000 rpm, two points later than the other 125s, which pairs with the
// rm125's own family and its 13750 redline. Peak power is about 31.09 hp at 11500 rpm, which
// scales to 34.9.
static constexpr float open_torque_rm125[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.4f, 5.6f, 5.9f, 6.3f, 6.5f,   // 0-4500 rpm
    6.8f, 7.3f, 7.5f, 8.0f, 8.3f, 8.6f, 9.4f, 10.0f, 10.7f, 11.5f,   // 5000-9500 rpm
    12.3f, 13.2f, 14.7f, 14.2f, 13.1f, 11.7f, 9.9f, 7.8f, 0.0f, -7.0f,   // 10000-14500 rpm
    -7.5f, -8.0f, -8.5f, -9.0f, -9.5f, -10.0f, -10.5f, -11.0f, -11.5f, -12.0f,   // 15000-19500 rpm
    -12.5f, -13.0f, -13.5f, -14.0f, -14.5f, -15.0f, -15.5f, -16.0f, -16.5f, -17.0f,   // 20000-24500 rpm
};

static constexpr float open_torque_yz125[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.3f, 5.6f, 6.0f, 6.2f, 6.6f,   // 0-4500 rpm
    6.8f, 7.2f, 7.5f, 7.9f, 8.4f, 9.2f, 9.6f, 10.1f, 10.7f, 11.5f,   // 5000-9500 rpm
    12.8f, 14.0f, 15.1f, 13.9f, 11.7f, 8.8f, 0.0f, -7.0f, -7.5f, -8.0f,   // 10000-14500 rpm
    -8.5f, -9.0f, -9.5f, -10.0f, -10.5f, -11.0f, -11.5f, -12.0f, -12.5f, -13.0f,   // 15000-19500 rpm
    -13.5f, -14.0f, -14.5f, -15.0f, -15.5f, -16.0f, -16.5f, -17.0f, -17.5f, -18.0f,   // 20000-24500 rpm
};

static constexpr float open_torque_125sx[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.3f, 5.6f, 5.9f, 6.2f, 6.5f,   // 0-4500 rpm
    6.9f, 7.4f, 7.6f, 8.2f, 8.3f, 8.9f, 9.5f, 10.2f, 11.1f, 12.1f,   // 5000-9500 rpm
    12.8f, 13.9f, 15.3f, 14.1f, 11.9f, 9.0f, 0.0f, -7.0f, -7.5f, -8.0f,   // 10000-14500 rpm
    -8.5f, -9.0f, -9.5f, -10.0f, -10.5f, -11.0f, -11.5f, -12.0f, -12.5f, -13.0f,   // 15000-19500 rpm
    -13.5f, -14.0f, -14.5f, -15.0f, -15.5f, -16.0f, -16.5f, -17.0f, -17.5f, -18.0f,   // 20000-24500 rpm
};

static constexpr float open_torque_crf250_2007[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 6.1f, 7.0f, 7.7f, 8.7f, 9.7f,   // 0-4500 rpm
    10.4f, 11.1f, 11.8f, 12.9f, 13.5f, 14.0f, 14.6f, 14.9f, 15.3f, 16.1f,   // 5000-9500 rpm
    16.2f, 16.1f, 15.7f, 15.1f, 14.2f, 12.9f, 11.4f, 0.0f, -13.5f, -14.0f,   // 10000-14500 rpm
    -14.5f, -15.0f, -15.5f, -16.0f, -16.5f, -17.0f, -17.5f, -18.0f, -18.5f, -19.0f,   // 15000-19500 rpm
    -19.5f, -20.0f, -20.5f, -21.0f, -21.5f, -22.0f, -22.5f, -23.0f, -23.5f, -24.0f,   // 20000-24500 rpm
};

static constexpr float open_torque_kx250f_2007[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 6.0f, 6.8f, 7.8f, 8.5f, 9.5f,   // 0-4500 rpm
    10.2f, 11.2f, 12.0f, 12.8f, 13.3f, 14.3f, 14.3f, 15.0f, 15.8f, 16.2f,   // 5000-9500 rpm
    16.3f, 16.2f, 15.9f, 15.3f, 14.3f, 13.1f, 11.5f, 0.0f, -13.5f, -14.0f,   // 10000-14500 rpm
    -14.5f, -15.0f, -15.5f, -16.0f, -16.5f, -17.0f, -17.5f, -18.0f, -18.5f, -19.0f,   // 15000-19500 rpm
    -19.5f, -20.0f, -20.5f, -21.0f, -21.5f, -22.0f, -22.5f, -23.0f, -23.5f, -24.0f,   // 20000-24500 rpm
};

static constexpr float open_torque_rmz250_2007[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.9f, 6.7f, 7.7f, 8.5f, 9.4f,   // 0-4500 rpm
    10.3f, 10.9f, 11.9f, 12.4f, 13.6f, 13.9f, 14.4f, 14.9f, 15.4f, 15.9f,   // 5000-9500 rpm
    16.2f, 16.1f, 15.7f, 15.1f, 14.2f, 12.9f, 11.4f, 0.0f, -13.5f, -14.0f,   // 10000-14500 rpm
    -14.5f, -15.0f, -15.5f, -16.0f, -16.5f, -17.0f, -17.5f, -18.0f, -18.5f, -19.0f,   // 15000-19500 rpm
    -19.5f, -20.0f, -20.5f, -21.0f, -21.5f, -22.0f, -22.5f, -23.0f, -23.5f, -24.0f,   // 20000-24500 rpm
};

static constexpr float open_torque_yz250f_2007[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 6.1f, 6.9f, 8.1f, 8.8f, 10.0f,   // 0-4500 rpm
    10.6f, 11.4f, 12.3f, 12.9f, 13.7f, 14.3f, 14.5f, 15.4f, 15.7f, 16.0f,   // 5000-9500 rpm
    16.1f, 16.0f, 15.6f, 14.9f, 14.0f, 12.8f, 11.3f, 0.0f, -13.5f, -14.0f,   // 10000-14500 rpm
    -14.5f, -15.0f, -15.5f, -16.0f, -16.5f, -17.0f, -17.5f, -18.0f, -18.5f, -19.0f,   // 15000-19500 rpm
    -19.5f, -20.0f, -20.5f, -21.0f, -21.5f, -22.0f, -22.5f, -23.0f, -23.5f, -24.0f,   // 20000-24500 rpm
};

static constexpr float open_torque_yz250f_se_2006[torque_points] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 6.0f, 6.9f, 8.1f, 8.9f, 9.9f,   // 0-4500 rpm
    10.6f, 11.6f, 12.0f, 12.8f, 13.2f, 14.0f, 14.4f, 15.4f, 15.6f, 15.9f,   // 5000-9500 rpm
    16.0f, 15.9f, 15.5f, 14.8f, 13.9f, 12.7f, 11.2f, 0.0f, -13.5f, -14.0f,   // 10000-14500 rpm
    -14.5f, -15.0f, -15.5f, -16.0f, -16.5f, -17.0f, -17.5f, -18.0f, -18.5f, -19.0f,   // 15000-19500 rpm
    -19.5f, -20.0f, -20.5f, -21.0f, -21.5f, -22.0f, -22.5f, -23.0f, -23.5f, -24.0f,   // 20000-24500 rpm
};

// The 1.0 flat start is below flat_start_points, so make_model leaves it unscaled. Peak power is
// about 6.09 hp at 10000 rpm, which scales to 6.85, inside the 5-9 band of the minis.
static constexpr float open_torque_rs50cr[torque_points] = {
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.11f, 1.16f, 1.26f, 1.4f, 1.53f,   // 0-4500 rpm
    1.64f, 1.76f, 1.92f, 2.09f, 2.28f, 2.43f, 2.7f, 2.99f, 3.4f, 3.33f,   // 5000-9500 rpm
    3.2f, 3.01f, 2.79f, 2.52f, 2.23f, 1.9f, 0.0f, -2.0f, -2.25f, -2.5f,   // 10000-14500 rpm
    -2.75f, -3.0f, -3.25f, -3.5f, -3.75f, -4.0f, -4.25f, -4.5f, -4.75f, -5.0f,   // 15000-19500 rpm
    -5.25f, -5.5f, -5.75f, -6.0f, -6.25f, -6.5f, -6.75f, -7.0f, -7.25f, -7.5f,   // 20000-24500 rpm
};

static constexpr float open_torque_rs50kx[torque_points] = {
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.1f, 1.19f, 1.33f, 1.37f, 1.55f,   // 0-4500 rpm
    1.6f, 1.77f, 1.96f, 2.13f, 2.33f, 2.53f, 2.82f, 3.09f, 3.5f, 3.43f,   // 5000-9500 rpm
    3.3f, 3.11f, 2.89f, 2.62f, 2.33f, 2.0f, 0.0f, -2.0f, -2.25f, -2.5f,   // 10000-14500 rpm
    -2.75f, -3.0f, -3.25f, -3.5f, -3.75f, -4.0f, -4.25f, -4.5f, -4.75f, -5.0f,   // 15000-19500 rpm
    -5.25f, -5.5f, -5.75f, -6.0f, -6.25f, -6.5f, -6.75f, -7.0f, -7.25f, -7.5f,   // 20000-24500 rpm
};

// Like rm125, this curve reaches 0 at 14000 rpm, and it is paired with family_50_rm and its 13750
// redline.
static constexpr float open_torque_rs50rm[torque_points] = {
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.1f, 1.18f, 1.29f, 1.39f, 1.49f,   // 0-4500 rpm
    1.55f, 1.71f, 1.82f, 1.99f, 2.14f, 2.32f, 2.58f, 2.82f, 3.1f, 3.4f,   // 5000-9500 rpm
    3.34f, 3.23f, 3.07f, 2.87f, 2.65f, 2.39f, 2.11f, 1.8f, 0.0f, -2.0f,   // 10000-14500 rpm
    -2.25f, -2.5f, -2.75f, -3.0f, -3.25f, -3.5f, -3.75f, -4.0f, -4.25f, -4.5f,   // 15000-19500 rpm
    -4.75f, -5.0f, -5.25f, -5.5f, -5.75f, -6.0f, -6.25f, -6.5f, -6.75f, -7.0f,   // 20000-24500 rpm
};

static constexpr float open_torque_rs50yz[torque_points] = {
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.09f, 1.23f, 1.31f, 1.4f, 1.53f,   // 0-4500 rpm
    1.66f, 1.78f, 1.96f, 2.15f, 2.32f, 2.59f, 2.9f, 3.15f, 3.6f, 3.53f,   // 5000-9500 rpm
    3.38f, 3.19f, 2.95f, 2.67f, 2.35f, 2.0f, 0.0f, -2.0f, -2.25f, -2.5f,   // 10000-14500 rpm
    -2.75f, -3.0f, -3.25f, -3.5f, -3.75f, -4.0f, -4.25f, -4.5f, -4.75f, -5.0f,   // 15000-19500 rpm
    -5.25f, -5.5f, -5.75f, -6.0f, -6.25f, -6.5f, -6.75f, -7.0f, -7.25f, -7.5f,   // 20000-24500 rpm
};

// Shared by all four-stroke families through a pointer and copied into each model without scaling.
// Torque is 2 at 0 and 500 rpm, 1 at 1000, 0 at 1500, then 1 ft lbf more negative every 1000 rpm.
static constexpr float closed_torque_four_stroke[torque_points] = {
    2.0f, 2.0f, 1.0f, 0.0f, -1.0f, -1.0f, -2.0f, -2.0f, -3.0f, -3.0f,   // 0-4500 rpm
    -4.0f, -4.0f, -5.0f, -5.0f, -6.0f, -6.0f, -7.0f, -7.0f, -8.0f, -8.0f,   // 5000-9500 rpm
    -9.0f, -9.0f, -10.0f, -10.0f, -11.0f, -11.0f, -12.0f, -12.0f, -13.0f, -13.0f,   // 10000-14500 rpm
    -14.0f, -14.0f, -15.0f, -15.0f, -16.0f, -16.0f, -17.0f, -17.0f, -18.0f, -18.0f,   // 15000-19500 rpm
    -19.0f, -19.0f, -20.0f, -20.0f, -21.0f, -21.0f, -22.0f, -22.0f, -23.0f, -23.0f,   // 20000-24500 rpm
};

// The same as the four-stroke table up to 1500 rpm. From 2000 to 8000 rpm it brakes more gently,
// then steepens, and from 11000 rpm on it equals the four-stroke table entry for entry.
static constexpr float closed_torque_two_stroke[torque_points] = {
    2.0f, 2.0f, 1.0f, 0.0f, -1.0f, -1.2f, -1.4f, -1.6f, -1.8f, -2.0f,   // 0-4500 rpm
    -2.25f, -2.5f, -2.75f, -3.0f, -3.33f, -3.67f, -4.0f, -5.0f, -6.0f, -7.0f,   // 5000-9500 rpm
    -8.0f, -9.0f, -10.0f, -10.0f, -11.0f, -11.0f, -12.0f, -12.0f, -13.0f, -13.0f,   // 10000-14500 rpm
    -14.0f, -14.0f, -15.0f, -15.0f, -16.0f, -16.0f, -17.0f, -17.0f, -18.0f, -18.0f,   // 15000-19500 rpm
    -19.0f, -19.0f, -20.0f, -20.0f, -21.0f, -21.0f, -22.0f, -22.0f, -23.0f, -23.0f,   // 20000-24500 rpm
};

// The first four entries match the other closed tables. From 2000 rpm on, each entry is exactly
// half the two-stroke table's, for example -0.6 against -1.2 at 2500 rpm and -5 against -10 at
// 11000.
static constexpr float closed_torque_fifty[torque_points] = {
    2.0f, 2.0f, 1.0f, 0.0f, -0.5f, -0.6f, -0.7f, -0.8f, -0.9f, -1.0f,   // 0-4500 rpm
    -1.125f, -1.25f, -1.375f, -1.5f, -1.665f, -1.835f, -2.0f, -2.5f, -3.0f, -3.5f,   // 5000-9500 rpm
    -4.0f, -4.5f, -5.0f, -5.0f, -5.5f, -5.5f, -6.0f, -6.0f, -6.5f, -6.5f,   // 10000-14500 rpm
    -7.0f, -7.0f, -7.5f, -7.5f, -8.0f, -8.0f, -8.5f, -8.5f, -9.0f, -9.0f,   // 15000-19500 rpm
    -9.5f, -9.5f, -10.0f, -10.0f, -10.5f, -10.5f, -11.0f, -11.0f, -11.5f, -11.5f,   // 20000-24500 rpm
};

// ------------------------------------------------------------ families

// What the models of one engine family share besides the stock geometry.
struct bike_family {
    // Units on the fields are as labelled. make_model copies every field into the model of the
    // same name unchanged.
    float frame_mass;                 // slug
    float fork_mass;                  // slug, both legs
    float swingarm_side_mass;         // slug, each side
    // Each _min/_max pair gives the ends of a spring rate range. Both ends go into the model as
    // they are, and nothing here checks that min is below max.
    float fork_spring_min, fork_spring_max;     // lbf/ft
    float shock_spring_min, shock_spring_max;   // lbf/ft
    // Only rebound differs per family. Compression comes from the stock values, so these two are
    // the sole family-specific damping.
    float fork_rebound_base;          // lbf per ft/s
    float shock_rebound_base;         // lbf per ft/s
    // Only this field and redline_rpm are changed by the with_ helpers below, so a derived family
    // differs from its base in just that one value.
    float engine_inertia;             // slug ft^2
    float clutch_stiffness;           // ft lbf / rad
    float clutch_damping;             // ft lbf / (rad/s)
    // Three rpm values in the order shift down, shift up, redline. For family_450 they are 6000,
    // 10500 and 12000.
    float shift_down_rpm, shift_up_rpm, redline_rpm;
    float rider_mass;                 // slug
    // Must point at an array of at least torque_points entries, because make_model reads that many
    // through this pointer while building every model.
    const float* closed_throttle_torque;   // torque_points entries
};

// Initialisers are positional and follow the field order above. Here clutch stiffness is 7500,
// clutch damping 0.75, the shift points 6000 and 10500, the redline 12000 and the rider mass
// 5.46875, so inserting a field in the struct shifts every value in all families.
static constexpr bike_family family_450 = {
    4.735f, 0.703125f, 0.5025f, 376.3026f, 913.8778f, 2486.2852f, 5174.161f, 32.0f, 650.0f,
    0.008850098f, 7500.0f, 0.75f, 6000.0f, 10500.0f, 12000.0f, 5.46875f, closed_torque_four_stroke,
};
// Takes the family by value and returns the modified copy, so the base family stays as it is.
// Being constexpr, it runs during constant initialisation of the derived family.
static constexpr bike_family with_inertia(bike_family f, float inertia)
{
    f.engine_inertia = inertia;
    return f;
}
// Same pattern as with_inertia, for the redline only; every other value, including the
// closed-throttle table pointer, is inherited.
static constexpr bike_family with_redline(bike_family f, float redline)
{
    f.redline_rpm = redline;
    return f;
}
// The 350s share the 450 chassis with a lighter crank.
static constexpr bike_family family_350 = with_inertia(family_450, 0.0068359375f);
// Its 10500 redline equals the rpm where four of the five two-stroke 250 curves reach 0. Shift up
// is 9000, the lowest of the families.
static constexpr bike_family family_250_two_stroke = {
    4.365625f, 0.75375f, 0.589375f, 322.5451f, 860.1203f, 2083.1038f, 4770.9795f, 30.0f, 600.0f,
    0.0068359375f, 7500.0f, 0.75f, 6000.0f, 9000.0f, 10500.0f, 5.46875f, closed_torque_two_stroke,
};
// Shares its crank inertia with the 125 family, carries the lighter rider mass of 4.6875, and has
// the highest redline, 13250, with shifts at 8000 and 12500.
static constexpr bike_family family_250_four_stroke = {
    4.24f, 0.703125f, 0.504375f, 335.9845f, 873.5597f, 2217.4976f, 4905.3735f, 30.0f, 600.0f,
    0.0048828125f, 7500.0f, 0.75f, 8000.0f, 12500.0f, 13250.0f, 4.6875f, closed_torque_four_stroke,
};
// The fork springs are the same as the two-stroke 250's (322.5 to 860.1), while the shock springs
// are softer at 1814.3 to 4502.2. It uses the two-stroke closed-throttle table.
static constexpr bike_family family_125 = {
    3.65375f, 0.7396875f, 0.541875f, 322.5451f, 860.1203f, 1814.3163f, 4502.192f, 30.0f, 600.0f,
    0.0048828125f, 7500.0f, 0.75f, 9400.0f, 12000.0f, 12750.0f, 4.6875f, closed_torque_two_stroke,
};
// Differs from family_125 only in its 13750 redline and is used only by the rm125.
static constexpr bike_family family_125_rm = with_redline(family_125, 13750.0f);
// Differs from family_125 in frame mass, the lower fork spring bound, crank inertia, clutch
// stiffness and damping (1200 and 1.0 against 7500 and 0.75) and the halved closed-throttle table.
// The shock springs and shift points are the 125's.
static constexpr bike_family family_50 = {
    3.34125f, 0.7396875f, 0.541875f, 309.10574f, 846.6809f, 1814.3163f, 4502.192f, 30.0f, 600.0f,
    0.0011935764f, 1200.0f, 1.0f, 9400.0f, 12000.0f, 12750.0f, 4.6875f, closed_torque_fifty,
};
// Used only by the rs50rm, matching the later zero point of its torque table.
static constexpr bike_family family_50_rm = with_redline(family_50, 13750.0f);

// ------------------------------------------------------------ gearing

struct bike_gearing {
    // Teeth counts are stored as float, so dividing them gives a fractional ratio with no integer
    // truncation; for example 48/13 ≈ 3.69, not 3.
    float primary_ratio;
    float countershaft_teeth, rear_sprocket_teeth;
    // Slots run from first gear up. The listed ratios fall from each slot to the next, and an
    // absent gear can only sit at the end.
    float gear_ratios[gear_slots];    // -1: no such gear
};

// A negative value marks an empty slot. No real ratio here is negative, so it cannot be mistaken
// for a gear.
static constexpr float no_gear = -1.0f;

// Positional: primary ratio, countershaft teeth, rear sprocket teeth, then the gear ratios. rmz450
// uses the same five ratios but a different primary ratio (2.625) and rear sprocket (50).
static constexpr bike_gearing gearing_crf450 = {2.7391305f, 13, 48, {1.8f, 1.4705882f, 1.2352941f, 1.05f, 0.90909094f, no_gear}};
static constexpr bike_gearing gearing_kx450f = {2.7272727f, 13, 50, {1.75f, 1.4117647f, 1.1875f, 1.0f, 0.875f, no_gear}};
static constexpr bike_gearing gearing_rmz450 = {2.625f, 13, 50, {1.8f, 1.4705882f, 1.2352941f, 1.05f, 0.90909094f, no_gear}};
static constexpr bike_gearing gearing_yz450f = {2.652174f, 13, 48, {1.9285715f, 1.5333333f, 1.2777778f, 1.0909091f, 0.95238096f, no_gear}};
static constexpr bike_gearing gearing_450sxf_2013 = {2.375f, 14, 50, {2.0f, 1.6666666f, 1.4f, 1.1818181f, 1.0f, no_gear}};
static constexpr bike_gearing gearing_450sxf_2011 = {2.5517242f, 14, 52, {2.125f, 1.6315789f, 1.3f, 1.0869565f, 0.9230769f, no_gear}};
static constexpr bike_gearing gearing_350sxf = {3.0416667f, 14, 50, {2.0f, 1.625f, 1.3333334f, 1.1428572f, 0.95454544f, no_gear}};
static constexpr bike_gearing gearing_250sx = {2.7692308f, 13, 48, {2.0f, 1.6f, 1.3333334f, 1.1428572f, 0.95454544f, no_gear}};
static constexpr bike_gearing gearing_cr250 = {3.0f, 13, 49, {1.8f, 1.4705882f, 1.2105263f, 1.0f, 0.8695652f, no_gear}};
static constexpr bike_gearing gearing_kx250 = {3.0f, 13, 51, {1.8f, 1.4375f, 1.1764706f, 1.0f, 0.8695652f, no_gear}};
static constexpr bike_gearing gearing_rm250 = {3.0f, 13, 50, {1.8f, 1.4705882f, 1.2105263f, 1.0f, 0.8695652f, no_gear}};
static constexpr bike_gearing gearing_yz250 = {3.0f, 14, 50, {1.9285715f, 1.5333333f, 1.2777778f, 1.0909091f, 0.95238096f, no_gear}};
static constexpr bike_gearing gearing_crf250_2013 = {3.1666667f, 13, 49, {2.357143f, 1.882353f, 1.55f, 1.3333334f, 1.1363636f, no_gear}};
static constexpr bike_gearing gearing_kx250f_2013 = {3.35f, 13, 50, {2.142857f, 1.75f, 1.4444444f, 1.2352941f, 1.0454545f, no_gear}};
static constexpr bike_gearing gearing_rmz250_2013 = {3.3157895f, 13, 49, {2.1538463f, 1.7647059f, 1.4705882f, 1.2380953f, 1.0909091f, no_gear}};
static constexpr bike_gearing gearing_yz250f_2013 = {3.3529413f, 13, 50, {2.142857f, 1.75f, 1.4444444f, 1.2222222f, 1.0416666f, no_gear}};
// A six-speed box with every slot filled. The 2009 250sxf shares these six ratios but differs in
// primary ratio and rear sprocket.
static constexpr bike_gearing gearing_250sxf_2013 = {3.0416667f, 13, 50, {2.4615386f, 2.0f, 1.6470588f, 1.3684211f, 1.1904762f, 1.0909091f}};
static constexpr bike_gearing gearing_250sxf_2009 = {3.090909f, 13, 48, {2.4615386f, 2.0f, 1.6470588f, 1.3684211f, 1.1904762f, 1.0909091f}};
// The _old gearings are shared by the 2007, 2008 and 2009 four-strokes of each maker and, for
// yz250f, by the 2006 special edition as well.
static constexpr bike_gearing gearing_crf250_old = {3.1666667f, 13, 51, {2.142857f, 1.75f, 1.45f, 1.2272727f, 1.0416666f, no_gear}};
static constexpr bike_gearing gearing_kx250f_old = {3.35f, 13, 48, {2.142857f, 1.7857143f, 1.4444444f, 1.2f, 1.0526316f, no_gear}};
static constexpr bike_gearing gearing_rmz250_old = {3.2105262f, 13, 48, {2.1538463f, 1.7647059f, 1.4705882f, 1.2380953f, 1.0909091f, no_gear}};
static constexpr bike_gearing gearing_yz250f_old = {3.3529413f, 13, 48, {2.142857f, 1.75f, 1.45f, 1.2272727f, 1.0416666f, no_gear}};
static constexpr bike_gearing gearing_cr125 = {3.15f, 13, 52, {2.357143f, 1.8666667f, 1.5789474f, 1.2941177f, 1.1333333f, no_gear}};
// The kx125, rm125, yz125 and 125sx are six-speeds, while the cr125 leaves its sixth slot empty.
static constexpr bike_gearing gearing_kx125 = {3.2f, 13, 51, {2.3846154f, 1.8571428f, 1.5294118f, 1.2941177f, 1.125f, 1.0f}};
static constexpr bike_gearing gearing_rm125 = {3.368421f, 12, 50, {2.0714285f, 1.6875f, 1.4444444f, 1.2f, 1.0526316f, 0.95f}};
static constexpr bike_gearing gearing_yz125 = {3.368421f, 13, 48, {2.3846154f, 1.9333333f, 1.5882353f, 1.3529412f, 1.2f, 1.0952381f}};
static constexpr bike_gearing gearing_125sx = {3.0434783f, 13, 50, {2.4615386f, 2.0f, 1.6470588f, 1.4f, 1.2105263f, 1.0909091f}};
// All four minis use this one gearing, which has the tallest first gear listed here at 3.09.
static constexpr bike_gearing gearing_50 = {3.7142856f, 12, 55, {3.090909f, 2.0f, 1.5f, 1.2f, 1.0454545f, 0.95652175f}};

// ------------------------------------------------------------ assets

// The names that depend on a model's asset stem.
struct stem_assets {
    // Every field is a pointer to a string literal built by the macros below, so the record owns
    // nothing and the pointers remain valid for the whole program.
    const char* frame_model;
    const char* fork_upper_model;
    const char* fork_lower_model;
    const char* swingarm_model;
    const char* side_plates_model;
    const char* front_plate_model;
    const char* paint_texture;
};

// String literals are joined at compile time, so every name is a constant.
#define STEM_ASSETS_PAINT(stem, paint)                                              \
    stem_assets{"@" stem "_frame.jm", "@" stem "_fork_upper.jm", "@" stem "_fork_lower.jm", \
                "@" stem "_swingarm.jm", "@" stem "_side_plates.jm", "@" stem "_front_plate.jm", paint}
// For example STEM_ASSETS("kx450f") gives "@kx450f_frame.jm", "@kx450f_fork_upper.jm" and so on,
// with paint "@kx450f.png". The stem is joined by literal adjacency, so it must be a string
// literal; a variable will not compile.
#define STEM_ASSETS(stem) STEM_ASSETS_PAINT(stem, "@" stem ".png")

// Order matters twice. make_model picks each part's shape by index 0 to 6 in this order, and the
// digest below hashes the files in this order, so reordering changes both which shape a part gets
// and the digest value.
constexpr const char* generic_shape_names[generic_shape_count] = {
    "@generic_frame.shp", "@generic_fork_upper.shp", "@generic_fork_lower.shp",
    "@generic_swingarm.shp", "@front_wheel.shp", "@rear_wheel.shp", "@generic_rider.shp",
};

// ------------------------------------------------------------ records

// ------------------------------------------------------------ rear-wheel power

// A class's published peak rear-wheel power; {0, 0} keeps a table as written.
struct rear_wheel_power {
    // Bounds of the published peak rear-wheel power band, in hp. rear_wheel_factor clamps its
    // target into [low_hp, high_hp].
    float low_hp, high_hp;
};
// A high_hp of 0 takes rear_wheel_factor's early exit, giving factor 1 and leaving the table
// exactly as written.
static constexpr rear_wheel_power as_written = {0, 0};
static constexpr rear_wheel_power power_450 = {53, 58};
static constexpr rear_wheel_power power_350 = {46, 50};
static constexpr rear_wheel_power power_250f_2013 = {41, 45};
static constexpr rear_wheel_power power_250f_old = {36, 39};
static constexpr rear_wheel_power power_250 = {45, 50};
static constexpr rear_wheel_power power_125 = {31, 37};
static constexpr rear_wheel_power power_50 = {5, 9};

// A shape table's scaled-down peak divided by this gives the target power before clamping, so by
// itself it yields the factor 1/0.89 ≈ 1.124.
static constexpr float reference_scale = 0.89f;   // the shape tables' share of the published figures
// Five entries, at 0, 500, 1000, 1500 and 2000 rpm, are exempt from scaling. This keeps the 5 (or
// 1) ft lbf flat start identical across models.
static constexpr int flat_start_points = 5;       // entries of the flat start (0-2000 rpm), kept
// Power in hp is torque in ft lbf times rpm divided by 5252.
static constexpr float hp_per_rpm_ft_lbf = 1.0f / 5252.0f;

// The factor that takes a shape table to the published rear-wheel scale.
static constexpr float rear_wheel_factor(const float* shape, const rear_wheel_power& p)
{
    // Any band with a non-positive upper bound, as_written included, leaves the table unscaled.
    if (p.high_hp <= 0)
        return 1;
    float peak = 0;
    for (int i = 0; i < torque_points; i++) {
        // Power at each grid point: for example 29.9 ft lbf at index 18, which is 9000 rpm at the
        // tables' 500 rpm step, gives 29.9 × 9000 / 5252 ≈ 51.24 hp. Index 0 always gives 0 hp.
        float hp = shape[i] * float(i * torque_rpm_step) * hp_per_rpm_ft_lbf;
        // Because peak starts at 0, negative entries past the redline never count; only the
        // positive part of the curve sets the peak.
        peak = hp > peak ? hp : peak;
    }
    // Undo the reference scale to estimate the published figure: 51.24 / 0.89 ≈ 57.6 hp.
    float target = peak / reference_scale;
    // Clamp into the band. 46.27 hp gives 52.0, which is raised to 53, and 51.91 hp gives 58.3,
    // which is lowered to 58. Inside the band the factor is exactly 1/0.89.
    target = target < p.low_hp ? p.low_hp : (target > p.high_hp ? p.high_hp : target);
    // The factor turns the table's own peak into the target. For example 53 / 46.27 ≈ 1.146 lifts
    // the crf450(2011) peak to exactly 53 hp.
    return target / peak;
}

// Builds one complete model from the stock geometry plus a family, a gearing, an open-throttle
// table, a power band and asset names. Being constexpr, every call in bike_models is evaluated
// while the table is constant-initialised, so it must stay free of anything not allowed in a
// constant expression.
static constexpr bike_model make_model(const char* name, const char* engine_class, const bike_family& f,
                                       const bike_gearing& g, const float* open_torque,
                                       const rear_wheel_power& power, const stem_assets& a)
{
    // Value-initialised so that any bike_model field not assigned below starts as zero or null
    // rather than undefined.
    bike_model m{};
    m.name = name;
    m.engine_class = engine_class;
    m.front_wheel = stock_front_wheel;
    m.rear_wheel = stock_rear_wheel;
    m.frame_position = stock_frame_position;
    m.frame_mass = f.frame_mass;
    m.frame_size = stock_frame_size;
    m.steering_head_position = stock_steering_head;
    m.swingarm_position = stock_swingarm_position;
    m.swingarm_pivot = stock_swingarm_pivot;
    m.fork_lower_position = stock_fork_lower;
    m.fork_spacing = stock_fork_spacing;
    m.fork_length = stock_fork_length;
    m.fork_mass = f.fork_mass;
    m.fork_spring_min = f.fork_spring_min;
    m.fork_spring_max = f.fork_spring_max;
    m.fork_preload_min = stock_fork_preload_min;
    m.fork_preload_max = stock_fork_preload_max;
    m.fork_air_min = stock_fork_air_min;
    m.fork_air_max = stock_fork_air_max;
    m.fork_compression_base = stock_fork_compression;
    m.fork_rebound_base = f.fork_rebound_base;
    m.fork_travel = stock_fork_travel;
    m.swingarm_side_mass = f.swingarm_side_mass;
    m.shock_spring_min = f.shock_spring_min;
    m.shock_spring_max = f.shock_spring_max;
    m.shock_preload_min = stock_shock_preload_min;
    m.shock_preload_max = stock_shock_preload_max;
    m.shock_compression_base = stock_shock_compression;
    m.shock_rebound_base = f.shock_rebound_base;
    m.swingarm_travel = stock_swingarm_travel;
    m.linkage_ratio_extended = stock_linkage_ratio;
    m.linkage_ratio_compressed = stock_linkage_ratio;
    m.primary_ratio = g.primary_ratio;
    m.countershaft_teeth = g.countershaft_teeth;
    m.rear_sprocket_teeth = g.rear_sprocket_teeth;
    // Copies every slot, empty markers included, so a five-speed model keeps its no_gear in the
    // last slot.
    for (int i = 0; i < gear_slots; i++)
        m.gear_ratios[i] = g.gear_ratios[i];
    m.engine_inertia = f.engine_inertia;
    m.clutch_stiffness = f.clutch_stiffness;
    m.clutch_damping = f.clutch_damping;
    // Computed once per model from the raw table, before any entry is changed.
    float factor = rear_wheel_factor(open_torque, power);
    for (int i = 0; i < torque_points; i++) {
        m.closed_throttle_torque[i] = f.closed_throttle_torque[i];
        // Only entries past the flat start and above zero are scaled. Zero and negative entries
        // keep their written values, so the rpm where torque reaches 0 and the braking tail above
        // it are the same as in the source table. For example kx450f(2013) at 7500 rpm gives 32.0
        // × 1.124 ≈ 35.96.
        bool shaped = i >= flat_start_points && open_torque[i] > 0;
        m.open_throttle_torque[i] = shaped ? open_torque[i] * factor : open_torque[i];
    }
    m.shift_down_rpm = f.shift_down_rpm;
    m.shift_up_rpm = f.shift_up_rpm;
    m.redline_rpm = f.redline_rpm;
    m.rider_travel_axis = stock_rider_travel_axis;
    m.rider_position = stock_rider_position;
    m.rider_travel_min = stock_rider_travel_min;
    m.rider_travel_max = stock_rider_travel_max;
    m.rider_mass = f.rider_mass;
    m.frame_model = a.frame_model;
    // Indices follow generic_shape_names: 0 frame, 1 fork upper, 2 fork lower, 3 swingarm, 4 front
    // wheel, 5 rear wheel, 6 rider. Every model gets the same shapes whatever its stem.
    m.frame_shape = generic_shape_names[0];
    m.paint_texture = a.paint_texture;
    m.fork_upper_model = a.fork_upper_model;
    m.fork_upper_shape = generic_shape_names[1];
    m.fork_lower_model = a.fork_lower_model;
    m.fork_lower_shape = generic_shape_names[2];
    m.swingarm_model = a.swingarm_model;
    m.swingarm_shape = generic_shape_names[3];
    // Wheel, rider, helmet and gear assets are fixed literals, the same for every model. Only the
    // assets from stem_assets vary.
    m.front_wheel_model = "@front_wheel.jm";
    m.front_wheel_shape = generic_shape_names[4];
    m.rear_wheel_model = "@rear_wheel.jm";
    m.rear_wheel_shape = generic_shape_names[5];
    m.wheel_texture = "@wheels.png";
    m.helmet_model = "@rider_head.jm";
    m.helmet_texture = "@rider_head.png";
    m.rider_model = "@rider_body.jm";
    m.rider_model_first_person = "@rider_body_fp.jm";
    m.rider_shape = generic_shape_names[6];
    m.gear_texture = "@rider_body.png";
    m.side_plates_model = a.side_plates_model;
    m.front_plate_model = a.front_plate_model;
    m.rider_plate_model = "@rider_plate.jm";
    for (int i = 0; i < rider_point_count; i++)
        m.rider_points[i] = stock_rider_points[i];
    for (int i = 0; i < rider_limb_count; i++)
        m.rider_limb_lengths[i] = stock_limb_lengths[i];
    // Stores a pointer, not a copy, so every model refers to the one shared bind pose.
    m.rider_bind_pose = bike_rider_bind_pose;
    return m;
}

// Catalogue order.  The 50 cc minis reuse the 125 geometry; the 2007-2009
// four-strokes share one stem per maker.
constexpr bike_model bike_models[bike_model_count] = {
    make_model("crf450(2013)", "450f", family_450, gearing_crf450, open_torque_crf450_2013, as_written, STEM_ASSETS("crf450v2013")),
    make_model("kx450f(2013)", "450f", family_450, gearing_kx450f, open_torque_kx450f_2013, power_450, STEM_ASSETS("kx450f")),
    make_model("rmz450(2013)", "450f", family_450, gearing_rmz450, open_torque_rmz450_2013, power_450, STEM_ASSETS("rmz450")),
    make_model("yz450f(2013)", "450f", family_450, gearing_yz450f, open_torque_yz450f_2013, power_450, STEM_ASSETS("yz450f")),
    make_model("450sxf(2013)", "450f", family_450, gearing_450sxf_2013, open_torque_450sxf_2013, power_450, STEM_ASSETS("450sxfv2013")),
    make_model("350sxf(2013)", "250f", family_350, gearing_350sxf, open_torque_350sxf_2013, power_350, STEM_ASSETS("350sxfv2013")),
    make_model("crf450(2011)", "450f", family_450, gearing_crf450, open_torque_crf450_2011, power_450, STEM_ASSETS("crf450")),
    make_model("kx450f(2011)", "450f", family_450, gearing_kx450f, open_torque_kx450f_2011, power_450, STEM_ASSETS("kx450f")),
    make_model("rmz450(2011)", "450f", family_450, gearing_rmz450, open_torque_rmz450_2011, power_450, STEM_ASSETS("rmz450")),
    make_model("yz450f(2011)", "450f", family_450, gearing_yz450f, open_torque_yz450f_2011, power_450, STEM_ASSETS("yz450f")),
    make_model("450sxf(2011)", "450f", family_450, gearing_450sxf_2011, open_torque_450sxf_2011, power_450, STEM_ASSETS("450sxf")),
    make_model("350sxf(2011)", "450f", family_350, gearing_350sxf, open_torque_350sxf_2011, power_350, STEM_ASSETS("350sxf")),
    make_model("250sx(2012)", "250", family_250_two_stroke, gearing_250sx, open_torque_250sx_2012, power_250, STEM_ASSETS("250sx")),
    make_model("cr250(2007)", "250", family_250_two_stroke, gearing_cr250, open_torque_cr250_2007, power_250, STEM_ASSETS("cr250")),
    make_model("kx250(2006)", "250", family_250_two_stroke, gearing_kx250, open_torque_kx250_2006, power_250, STEM_ASSETS("kx250")),
    make_model("rm250(2008)", "250", family_250_two_stroke, gearing_rm250, open_torque_rm250_2008, power_250, STEM_ASSETS("rm250")),
    make_model("yz250(2012)", "250", family_250_two_stroke, gearing_yz250, open_torque_yz250_2012, power_250, STEM_ASSETS("yz250")),
    make_model("crf250(2013)", "250f", family_250_four_stroke, gearing_crf250_2013, open_torque_crf250_2013, as_written, STEM_ASSETS("crf250v2010")),
    make_model("kx250f(2013)", "250f", family_250_four_stroke, gearing_kx250f_2013, open_torque_kx250f_2013, power_250f_2013, STEM_ASSETS("kx250fv2013")),
    make_model("rmz250(2013)", "250f", family_250_four_stroke, gearing_rmz250_2013, open_torque_rmz250_2013, power_250f_2013, STEM_ASSETS("rmz250v2010")),
    make_model("yz250f(2013)", "250f", family_250_four_stroke, gearing_yz250f_2013, open_torque_yz250f_2013, power_250f_2013, STEM_ASSETS("yz250fv2010")),
    make_model("250sxf(2013)", "250f", family_250_four_stroke, gearing_250sxf_2013, open_torque_250sxf_2013, power_250f_2013, STEM_ASSETS("250sxfv2013")),
    make_model("crf250(2009)", "250f", family_250_four_stroke, gearing_crf250_old, open_torque_crf250_2009, power_250f_old, STEM_ASSETS("crf250")),
    make_model("kx250f(2009)", "250f", family_250_four_stroke, gearing_kx250f_old, open_torque_kx250f_2009, power_250f_old, STEM_ASSETS("kx250f")),
    make_model("rmz250(2009)", "250f", family_250_four_stroke, gearing_rmz250_old, open_torque_rmz250_2009, power_250f_old, STEM_ASSETS("rmz250")),
    make_model("yz250f(2009)", "250f", family_250_four_stroke, gearing_yz250f_old, open_torque_yz250f_2009, power_250f_old, STEM_ASSETS("yz250f")),
    make_model("250sxf(2009)", "250f", family_250_four_stroke, gearing_250sxf_2009, open_torque_250sxf_2009, power_250f_old, STEM_ASSETS("250sxf")),
    make_model("crf250(2008)", "250f", family_250_four_stroke, gearing_crf250_old, open_torque_crf250_2008, power_250f_old, STEM_ASSETS("crf250")),
    make_model("kx250f(2008)", "250f", family_250_four_stroke, gearing_kx250f_old, open_torque_kx250f_2008, power_250f_old, STEM_ASSETS("kx250f")),
    make_model("rmz250(2008)", "250f", family_250_four_stroke, gearing_rmz250_old, open_torque_rmz250_2008, power_250f_old, STEM_ASSETS("rmz250")),
    make_model("yz250f(2008)", "250f", family_250_four_stroke, gearing_yz250f_old, open_torque_yz250f_2008, power_250f_old, STEM_ASSETS("yz250f")),
    make_model("cr125", "125", family_125, gearing_cr125, open_torque_cr125, power_125, STEM_ASSETS("cr125")),
    make_model("kx125", "125", family_125, gearing_kx125, open_torque_kx125, power_125, STEM_ASSETS("kx125")),
    make_model("rm125", "125", family_125_rm, gearing_rm125, open_torque_rm125, power_125, STEM_ASSETS("rm125")),
    make_model("yz125", "125", family_125, gearing_yz125, open_torque_yz125, power_125, STEM_ASSETS("yz125")),
    make_model("125sx", "125", family_125, gearing_125sx, open_torque_125sx, power_125, STEM_ASSETS("125sx")),
    make_model("crf250(2007)", "250f", family_250_four_stroke, gearing_crf250_old, open_torque_crf250_2007, power_250f_old, STEM_ASSETS("crf250")),
    make_model("kx250f(2007)", "250f", family_250_four_stroke, gearing_kx250f_old, open_torque_kx250f_2007, power_250f_old, STEM_ASSETS("kx250f")),
    make_model("rmz250(2007)", "250f", family_250_four_stroke, gearing_rmz250_old, open_torque_rmz250_2007, power_250f_old, STEM_ASSETS("rmz250")),
    make_model("yz250f(2007)", "250f", family_250_four_stroke, gearing_yz250f_old, open_torque_yz250f_2007, power_250f_old, STEM_ASSETS("yz250f")),
    make_model("yz250f_se(2006)", "250f", family_250_four_stroke, gearing_yz250f_old, open_torque_yz250f_se_2006, power_250f_old,
               STEM_ASSETS_PAINT("yz250f", "@yz250f_se.png")),
    make_model("rs50cr", "50", family_50, gearing_50, open_torque_rs50cr, power_50, STEM_ASSETS("cr125")),
    make_model("rs50kx", "50", family_50, gearing_50, open_torque_rs50kx, power_50, STEM_ASSETS("kx125")),
    make_model("rs50rm", "50", family_50_rm, gearing_50, open_torque_rs50rm, power_50, STEM_ASSETS("rm125")),
    make_model("rs50yz", "50", family_50, gearing_50, open_torque_rs50yz, power_50, STEM_ASSETS("yz125")),
};

// The order is separate from bike_models (450sxf(2013) leads here, crf450(2013) there, and the
// 125s are reordered), so a position in one array is not a position in the other. The second
// string is a stem followed by "-": the minis point at their 125 stems, and several 2013 models at
// v2010 stems.
constexpr bike_menu_entry bike_menu[bike_model_count] = {
    {"450sxf(2013)", "450sxfv2013-"}, {"crf450(2013)", "crf450v2013-"}, {"kx450f(2013)", "kx450f-"},
    {"rmz450(2013)", "rmz450-"},      {"yz450f(2013)", "yz450f-"},      {"350sxf(2013)", "350sxfv2013-"},
    {"450sxf(2011)", "450sxf-"},      {"crf450(2011)", "crf450-"},      {"kx450f(2011)", "kx450f-"},
    {"rmz450(2011)", "rmz450-"},      {"yz450f(2011)", "yz450f-"},      {"350sxf(2011)", "350sxf-"},
    {"250sx(2012)", "250sx-"},        {"cr250(2007)", "cr250-"},        {"kx250(2006)", "kx250-"},
    {"rm250(2008)", "rm250-"},        {"yz250(2012)", "yz250-"},        {"250sxf(2013)", "250sxfv2013-"},
    {"crf250(2013)", "crf250v2010-"}, {"kx250f(2013)", "kx250fv2013-"}, {"rmz250(2013)", "rmz250v2010-"},
    {"yz250f(2013)", "yz250fv2010-"}, {"250sxf(2009)", "250sxf-"},      {"crf250(2009)", "crf250-"},
    {"kx250f(2009)", "kx250f-"},      {"rmz250(2009)", "rmz250-"},      {"yz250f(2009)", "yz250f-"},
    {"crf250(2008)", "crf250-"},      {"kx250f(2008)", "kx250f-"},      {"rmz250(2008)", "rmz250-"},
    {"yz250f(2008)", "yz250f-"},      {"crf250(2007)", "crf250-"},      {"kx250f(2007)", "kx250f-"},
    {"rmz250(2007)", "rmz250-"},      {"yz250f(2007)", "yz250f-"},      {"yz250f_se(2006)", "yz250f_se-"},
    {"125sx", "125sx-"},              {"cr125", "cr125-"},              {"kx125", "kx125-"},
    {"rm125", "rm125-"},              {"yz125", "yz125-"},              {"rs50cr", "cr125-"},
    {"rs50kx", "kx125-"},             {"rs50rm", "rm125-"},             {"rs50yz", "yz125-"},
};

// ------------------------------------------------------------ lookup

// Older files name the 2008 four-strokes without a year.
struct legacy_name {
    // Only exact, whole-string matches are translated; "crf250(2008)" itself is passed through
    // unchanged.
    const char* old_name;
    const char* name;
};
// Four entries, each mapping a bare name to its 2008 model. The mapped names must match
// bike_models names exactly, or select_bike_model falls back.
static const legacy_name legacy_names[] = {
    {"crf250", "crf250(2008)"},
    {"kx250f", "kx250f(2008)"},
    {"rmz250", "rmz250(2008)"},
    {"yz250f", "yz250f(2008)"},
};

// Linear scan with a case-sensitive, exact strcmp. The first model with that name wins. The result
// points into bike_models, which has static storage, so it stays valid for the program's lifetime.
const bike_model* find_bike_model(const char* name)
{
    // A null name is answered before strcmp, which must not be given null.
    if (!name)
        return nullptr;
    for (const bike_model& m : bike_models)
        if (strcmp(m.name, name) == 0)
            return &m;
    return nullptr;
}

// Returns either a literal from legacy_names or the caller's own pointer, so the result may alias
// the argument and must not be freed separately.
const char* translate_legacy_bike_name(const char* name)
{
    // Passes null back, which then makes find_bike_model return null in select_bike_model.
    if (!name)
        return name;
    for (const legacy_name& l : legacy_names)
        if (strcmp(l.old_name, name) == 0)
            return l.name;
    return name;
}

const bike_model* select_bike_model(const char* name)
{
    // Translation runs before lookup, so an old bare name such as "kx250f" resolves to
    // "kx250f(2008)" here.
    const char* wanted = translate_legacy_bike_name(name);
    if (const bike_model* m = find_bike_model(wanted))
        return m;
    // A null name is treated as empty, both for the pattern test and for the log message.
    const char* requested = wanted ? wanted : "";
    // The fallback class comes from the requested name: anything containing "125" looks for a 125,
    // everything else, the empty name included, looks for "250f". For example "rs50zz" contains
    // neither, so it falls to a 250f, not a 50.
    const char* pattern = strstr(requested, "125") ? "125" : "250f";
    // The first model stays chosen only if no model name contains the pattern. With the table as
    // it stands, "125" finds cr125 and "250f" finds kx250f(2013), because no earlier name,
    // crf250(2013) included, contains "250f".
    const bike_model* chosen = &bike_models[0];
    for (const bike_model& m : bike_models)
        if (strstr(m.name, pattern)) {
            chosen = &m;
            break;
        }
    // "%.20s" prints at most 20 characters of each name, which caps long or odd requests in the
    // log.
    log_printf("bike info for '%.20s' not found using '%.20s' instead\n", requested, chosen->name);
    return chosen;
}

// Matches by address, not by name, so only pointers into bike_models give an index. A copied
// bike_model, even an identical one, gives -1, as does null.
int bike_model_index(const bike_model* model)
{
    for (int i = 0; i < bike_model_count; i++)
        if (model == &bike_models[i])
            return i;
    return -1;
}

// ------------------------------------------------------------ shape digest

static constexpr int shape_read_piece = 1024;   // bytes per read, as the digest is defined

// SHA-1 over the seven files in order; false when one was met damaged.
static bool generic_shapes_digest_of(uint8_t digest[sha1_digest_size])
{
    // One hash runs across all seven files, so the result is the digest of their contents joined
    // in generic_shape_names order.
    sha1_state state;
    sha1_begin(&state);
    // Only a read failure clears this. A missing file leaves it true.
    bool sound = true;
    for (const char* name : generic_shape_names) {
        // A null stream is taken to mean the file is missing, not damaged.
        file_stream* s = stream_open(name, "rb");
        if (!s)
            continue;   // a missing shape simply contributes nothing
        // A 1024-byte buffer on the stack, reused for every read of every file.
        uint8_t piece[shape_read_piece];
        // Reads until stream_read returns 0 or less, hashing exactly the byte count it reports for
        // each piece.
        for (int got; (got = stream_read(s, piece, sizeof piece)) > 0;)
            sha1_add(&state, piece, static_cast<size_t>(got));
        // A damaged compressed copy ends early; its digest proves nothing.
        if (stream_failed(s))
            sound = false;
        // Each opened stream is closed before the next file is opened, whether or not it failed.
        stream_close(s);
    }
    // Finalised in every case, so the digest argument is always written, even when false is
    // returned.
    sha1_end(&state, digest);
    return sound;
}

// The hex text is written even when the result is false, so callers must check the return value
// before trusting the text.
bool generic_shapes_hex(char hex[sha1_hex_size])
{
    // sha1_digest_size bytes of raw digest, converted to text by sha1_to_hex.
    uint8_t digest[sha1_digest_size];
    bool sound = generic_shapes_digest_of(digest);
    sha1_to_hex(digest, hex);
    return sound;
}

bool generic_shape_check_digest(const char* hex_digest)
{
    uint8_t wanted[sha1_digest_size];
    // Rejects null before strlen, then requires exactly two hex characters per digest byte, then a
    // successful parse. A wrong length or a bad character returns false without opening any file.
    if (!hex_digest || strlen(hex_digest) != 2 * sha1_digest_size || !sha1_from_hex(hex_digest, wanted))
        return false;
    uint8_t digest[sha1_digest_size];
    // The && short-circuits: if any file failed to read, memcmp is skipped and the result is false
    // even if the bytes would match. A match on an incomplete set of files (some missing) can
    // still return true.
    return generic_shapes_digest_of(digest) && memcmp(digest, wanted, sizeof digest) == 0;
}
