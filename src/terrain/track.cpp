// track.cpp -- loading and releasing a track, and its objects.
//
// Owns `track` and the asset operations in force.  Needs the data streams,
// SHA-1, the log, the height field (`terrain`, filled by
// load_height_field), the timing gates and the decals.  Promises: the
// files are read in one fixed order, each optional file ending at its
// first malformed line with what was read kept; a load fails when the
// height field fails or when a track file is there but cut short or
// corrupt (a damaged ".gz"), and then nothing of the track is left; every
// index read from a file is checked before use; every name read from a
// file is a data name (a plain one lies in the track's folder) and never
// leaves the data roots; the digest covers the terrain and tile files,
// "timing_gates", "statues" and each distinct statue shape file once, in
// that order.
#include "terrain/track.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/intern.h"
#include "base/text.h"
#include "base/xmalloc.h"
#include "data/paths.h"
#include "data/stream.h"
#include "platform/log.h"
#include "terrain/decals.h"
#include "terrain/height_field.h"
#include "terrain/timing_gates.h"

constexpr int name_size = 1024;                 // "%1023s" names
constexpr int line_size = 4096;                 // one line of "lighting" or "cameras"
constexpr int digest_chunk = 8192;              // bytes read per digest step
constexpr float near_plane_min = 1.0f / 1024;   // 2^-10
// Upper bound finish_lighting puts on near_plane; far_plane is then raised to at least near_plane.
constexpr float near_plane_max = 0.875f;
constexpr float far_plane_max = 1048576.0f;
constexpr float default_camera_fov = 90.0f;
// object_orientation tilts objects with angles above -two_pi to the ground slope; angles at or
// below it stay upright.
constexpr double two_pi = 6.28318530717958647692;
// Used when load_track gets no options; tiles.h names method 1 as the software ground method.
constexpr int default_ground_method = 1;

// The one loaded track; free_track_parts resets it to this zero state apart from shader_rendering
// and the -1 fields.
track_state track = {};

// ------------------------------------------------------------ asset ops

static uint32_t no_texture(const char*) { return 0; }
static model* no_model(const char*) { return nullptr; }
static collision_shape* no_shape(const char*, float*) { return nullptr; }
static void no_shape_free(collision_shape*) {}
static void no_announce(const char*) {}

// Every load gives 0 or null and announce does nothing, so a track loads with no renderer
// installed.
static const track_asset_ops headless_assets = {no_texture, no_model, no_shape, no_shape_free,
                                                no_announce};
static track_asset_ops assets = headless_assets;

void track_assets_install(const track_asset_ops* ops)
{
    // Starts from the headless set and takes each member the caller supplies, so a null member
    // keeps the headless one.
    assets = headless_assets;
    if (!ops)
        return;
    if (ops->texture_load)
        assets.texture_load = ops->texture_load;
    if (ops->model_load)
        assets.model_load = ops->model_load;
    if (ops->shape_load)
        assets.shape_load = ops->shape_load;
    if (ops->shape_free)
        assets.shape_free = ops->shape_free;
    if (ops->announce)
        assets.announce = ops->announce;
}

const track_asset_ops& track_assets() { return assets; }

// ------------------------------------------------------------ arrays

template <typename T>
static void array_init(track_array<T>* a)
{
    // Each array starts at track_array_initial items; free_track_parts frees them all.
    a->items = static_cast<T*>(xmalloc(sizeof(T) * track_array_initial));
    a->count = 0;
    a->capacity = track_array_initial;
}

template <typename T>
static int array_push(track_array<T>* a, const T& value)
{
    if (a->count == a->capacity) {
        // Guards the doubling below against int overflow before the new capacity is computed.
        if (a->capacity > INT_MAX / 2)
            out_of_memory();
        // A zero-initialised array (capacity 0, as in digest_statue_shapes) starts at
        // track_array_initial and then doubles.
        a->capacity = a->capacity ? a->capacity * 2 : track_array_initial;
        a->items = static_cast<T*>(xrealloc(a->items, sizeof(T) * a->capacity));
    }
    a->items[a->count] = value;
    // The returned index is the new item's position; callers keep it as a billboard or statue
    // handle.
    return a->count++;
}

template <typename T>
static void array_free(track_array<T>* a)
{
    // Resetting to the empty state lets the array be pushed to again or freed once more.
    free(a->items);
    *a = {};
}

// ------------------------------------------------------------ small helpers

static bool finite3(float a, float b, float c)
{
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}

// "@" + track + "/" + file; false when it does not fit.
static bool track_file(char* out, const char* track_name, const char* file)
{
    // A name whose full path would be truncated gives false instead of a cut-short path.
    return snprintf(out, path_max, "@%s/%s", track_name, file) < static_cast<int>(path_max);
}

static bool data_file_exists(const char* name)
{
    file_stream* s = stream_open(name, "rb");
    if (!s)
        return false;
    stream_close(s);
    return true;
}

// Adds the complete contents of a file; a missing file adds nothing.
static void digest_file(sha1_state* sha, const char* name)
{
    file_stream* s = stream_open(name, "rb");
    if (!s)
        return;
    // The static buffer is reused by every call; with a missing file nothing is added, so an
    // absent file and an empty one leave the same digest.
    static uint8_t chunk[digest_chunk];
    int n;
    while ((n = stream_read(s, chunk, sizeof chunk)) > 0)
        sha1_add(sha, chunk, static_cast<size_t>(n));
    stream_close(s);
}

static void digest_track_file(sha1_state* sha, const char* track_name, const char* file)
{
    char path[path_max];
    // A path that does not fit adds nothing to the digest.
    if (track_file(path, track_name, file))
        digest_file(sha, path);
}


// ------------------------------------------------------------ damaged files

// Set while a load meets a track file that is there but cut short or
// corrupt (a damaged ".gz"); the load then fails instead of going on with
// part of the file.
static bool load_damaged;

// Opens an optional track file; null when it is absent, or (after a log
// line, marking the load damaged) when it is there but cannot be opened.
static file_stream* open_track_file(const char* path)
{
    file_stream* s = stream_open(path, "rb");
    // Only a file that exists yet cannot be opened marks the load damaged; a missing optional file
    // is simply skipped.
    if (!s && stream_exists(path)) {
        log_printf("Can't read '%.900s': the file is damaged\n", path);
        load_damaged = true;
    }
    return s;
}

// Closes a track file; marks the load damaged when its data was cut short
// or corrupt.
static void close_track_file(file_stream* s, const char* path)
{
    // Tested before closing, so a file that ran out or was corrupt partway still fails the load
    // after what was read from it has been used.
    if (stream_failed(s)) {
        log_printf("'%.900s' is truncated or corrupt\n", path);
        load_damaged = true;
    }
    stream_close(s);
}

// A name read from a track file as a data name (a plain name lies in the
// track's folder), in place; "null" stays.  False (after a log line) when
// it would leave the data folders.
static bool track_object_name(char* name, size_t size, const char* path)
{
    // "null" stays as it is; statue_name later turns it into no name.
    if (strcmp(name, "null") == 0)
        return true;
    char resolved[path_max];
    // A resolved name too long for the caller's buffer is refused as well, so the copy below
    // always fits.
    if (!data_name_resolve(resolved, sizeof resolved, name, path) || strlen(resolved) >= size) {
        log_printf("Refused name '%.400s' in '%.400s': outside the data folders\n", name, path);
        return false;
    }
    memcpy(name, resolved, strlen(resolved) + 1);
    return true;
}

static void trim_end(char* text)
{
    size_t n = strlen(text);
    // Removes the line ending and trailing blanks so the last argument has no newline.
    while (n > 0 && isspace(static_cast<unsigned char>(text[n - 1])))
        text[--n] = 0;
}

static char* skip_space_tab(char* p)
{
    while (*p == ' ' || *p == '\t')
        p++;
    return p;
}

// Ground height under a point; 0 while no field is loaded (an object
// added outside a load).
static float ground_at(float x, float z)
{
    // Ground height, taken from terrain_height once the height field is loaded.
    return track.ground.heights ? terrain_height(track.ground, x, z) : 0.0f;
}

// True when ground height + y at (x, z) is finite; else logs the file.
static bool finite_above_ground(float x, float y, float z, const char* path)
{
    // The sum is tested so a finite y on a huge or non-finite ground height is refused too; y =
    // 3e38 over ground 1e38 overflows to infinity and fails.
    if (std::isfinite(ground_at(x, z) + y))
        return true;
    log_printf("Height %g above the ground at (%g, %g) is out of range in '%.900s'\n", double(y), double(x),
               double(z), path);
    return false;
}

static unsigned long texture_memory() { return terrain_textures().memory_used(); }

// ------------------------------------------------------------ billboards

bool billboard_colour(const char* name, uint8_t rgb[3], const char** rest)
{
    // Expects "#rrggbb#" then the texture name. Example: "#ff8000#leaf.png" gives rgb 255, 128, 0
    // and rest "leaf.png"; "#ff8000#" gives an empty rest, so the billboard gets no texture.
    if (strlen(name) < 8 || name[0] != '#' || name[7] != '#')
        return false;
    unsigned value = 0;
    for (int i = 1; i <= 6; i++) {
        if (!isxdigit(static_cast<unsigned char>(name[i])))
            return false;
        int c = tolower(static_cast<unsigned char>(name[i]));
        // Hex digit value: '0'..'9' give 0..9, lower-cased 'a'..'f' give 10..15.
        value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    rgb[0] = static_cast<uint8_t>(value >> 16);
    rgb[1] = static_cast<uint8_t>(value >> 8);
    rgb[2] = static_cast<uint8_t>(value);
    *rest = name + 8;
    return true;
}

static int push_billboard(vec3 position, float height, float size, float aspect, const char* name)
{
    billboard b{};
    b.position = position;
    b.height = height;
    b.size = size;
    b.aspect = aspect;
    // Starts white and opaque; read_billboards tints it afterwards.
    b.r = b.g = b.b = b.a = 255;
    // A null or empty name leaves the billboard without texture, as for the roost particles.
    if (name && *name) {
        b.texture_name = intern_string(name);
        b.texture = assets.texture_load(name);
    }
    int index = array_push(&track.billboards, b);
    // Each billboard adds two entries to the draw list: its own index followed by 0.
    array_push(&track.billboard_draw_list, index);
    array_push(&track.billboard_draw_list, 0);
    return index;
}

int add_billboard(float x, float y_above_ground, float z, float size, float aspect,
                  const char* texture_name)
{
    // The stored position is on the ground plus the offset, while height keeps the offset alone.
    vec3 p = {x, ground_at(x, z) + y_above_ground, z};
    return push_billboard(p, y_above_ground, size, aspect, texture_name);
}

static void read_billboards(const char* path)
{
    file_stream* s = open_track_file(path);
    if (!s)
        return;
    float x, y, z, size, aspect;
    char name[name_size], texture[name_size];
    // Stops at the first record that does not match; the ones before it stay.
    while (stream_scanf(s, " [ %f %f %f ] %f %f %1023s ", &x, &y, &z, &size, &aspect, name) == 6) {
        if (!finite3(x, y, z) || !std::isfinite(size) || !std::isfinite(aspect) ||
            !finite_above_ground(x, y, z, path))
            break;
        uint8_t rgb[3];
        const char* bare = name;
        bool tinted = billboard_colour(name, rgb, &bare);
        // The name without its colour prefix is copied out, so texture holds what remains after
        // "#rrggbb#".
        memmove(texture, bare, strlen(bare) + 1);
        // An empty name is not resolved and gives an untextured billboard.
        if (*texture && !track_object_name(texture, sizeof texture, path))
            break;
        int index = add_billboard(x, y, z, size, aspect, texture);
        // Applied after add_billboard because push_billboard starts every billboard white.
        if (tinted) {
            billboard& b = track.billboards.items[index];
            b.r = rgb[0];
            b.g = rgb[1];
            b.b = rgb[2];
        }
    }
    close_track_file(s, path);
}

// ------------------------------------------------------------ statues

mat3 object_orientation(float x, float z, float angle)
{
    // Angles at or above statue_facing_angle give the identity.
    if (angle >= statue_facing_angle)
        return mat3_identity();
    float c = std::cos(angle), s = std::sin(angle);
    vec3 up = {0, 1, 0};
    // Above -two_pi the up axis follows the ground: 1 ft forward differences give (-dh/dx, 1,
    // -dh/dz). Example: ground rising 0.5 per ft in x gives (-0.5, 1, 0), normalised.
    if (angle > -two_pi) {
        float h = ground_at(x, z);
        vec3 slope = {-(ground_at(x + 1, z) - h), 1,
                      -(ground_at(x, z + 1) - h)};
        up = vec3_normalize_or(slope, up);
    }
    // Right axis from the turn, back axis across it, right again square to up.
    vec3 right0 = {c, 0, -s};
    // Example at angle 0 on flat ground: right0 (1, 0, 0) crossed with up (0, 1, 0) gives back (0,
    // 0, 1), and up crossed with back gives right (1, 0, 0).
    vec3 back = vec3_normalize_or(vec3_cross(right0, up), {s, 0, c});
    vec3 right = vec3_cross(up, back);
    mat3 m;
    // Column 0 of the matrix is right, column 1 up, column 2 back.
    for (int r = 0; r < 3; r++) {
        const float* axis_r[3] = {&right.x, &up.x, &back.x};
        for (int col = 0; col < 3; col++)
            m.m[r][col] = axis_r[col][r];
    }
    return m;
}

// Splits name into stem and extension at the last '.' after the last '/'.
static size_t stem_length(const char* name)
{
    const char* slash = strrchr(name, '/');
    const char* dot = strrchr(name, '.');
    // A dot that comes before the last '/' belongs to a folder, so the whole name is the stem:
    // "tex.png" gives 3, "a.b/tex" gives 7.
    return (dot && (!slash || dot > slash)) ? static_cast<size_t>(dot - name) : strlen(name);
}

static uint32_t try_map(const char* stem, size_t stem_len, const char* kind, const char* keep)
{
    // Tried in this order; the first file that exists and loads wins.
    static const char* const suffixes[] = {".seq", ".png", ".ppm"};
    char candidate[path_max];
    for (const char* suffix : suffixes) {
        // The candidate is stem + kind + keep + suffix: "@wall-repeat.png" with "_norm" tries
        // "@wall_norm-repeat.seq", then ".png", then ".ppm".
        if (snprintf(candidate, sizeof candidate, "%.*s%s%s%s", static_cast<int>(stem_len), stem,
                     kind, keep, suffix) >= static_cast<int>(sizeof candidate))
            continue;
        // Only existing files are handed to texture_load, and an id of 0 moves on to the next
        // suffix.
        if (data_file_exists(candidate)) {
            uint32_t id = assets.texture_load(candidate);
            if (id)
                return id;
        }
    }
    return 0;
}

// A normal ("_norm") or specular ("_spec") map for a statue: beside the
// texture (keeping a "-repeat" before the suffix), then beside the model.
static uint32_t find_map(const char* texture_name, const char* model_name, const char* kind)
{
    static const char repeat[] = "-repeat";
    constexpr size_t repeat_len = sizeof repeat - 1;
    if (texture_name) {
        size_t n = stem_length(texture_name);
        const char* keep = "";
        if (n >= repeat_len && memcmp(texture_name + n - repeat_len, repeat, repeat_len) == 0) {
            n -= repeat_len;
            keep = repeat;
        }
        // The texture's stem is tried first; the model's stem is the fallback.
        if (uint32_t id = try_map(texture_name, n, kind, keep))
            return id;
    }
    return try_map(model_name, stem_length(model_name), kind, "");
}

// 2^angle for a statue that turns to face the viewer, else 0; infinite
// for angles of 128 and more, which the readers refuse.
static float facing_distance(float angle)
{
    // Example: angle 10 gives 1024; any angle below statue_facing_angle gives 0.
    return angle >= statue_facing_angle ? std::pow(2.0f, angle) : 0.0f;
}

// Statues whose shape file is missing while "statues" is read (count -1:
// not reading, each is reported on its own).
struct missing_shape_tally {
    int count;
    const char* first;   // interned name of the first missing file
};
// Starts at -1 so add_statue calls outside read_statues log each missing shape at once.
static missing_shape_tally missing_shapes = {-1, nullptr};

static const char* statue_name(const char* name)
{
    // Null, empty and "null" names all become no name.
    return (name && *name && strcmp(name, "null") != 0) ? intern_string(name) : nullptr;
}

int add_statue(float x, float y_above_ground, float z, float angle, const char* model_name,
               const char* texture_name, const char* shape_name)
{
    statue st{};
    st.model_name = statue_name(model_name);
    st.texture_name = statue_name(texture_name);
    st.shape_name = statue_name(shape_name);
    // The texture and its maps are loaded only for a model that loaded; the maps only with shader
    // rendering.
    if (st.model_name)
        st.shown = assets.model_load(st.model_name);
    if (st.shown && st.texture_name) {
        st.texture = assets.texture_load(st.texture_name);
        if (track.shader_rendering) {
            st.normal_map = find_map(st.texture_name, st.model_name, "_norm");
            st.specular_map = find_map(st.texture_name, st.model_name, "_spec");
        }
    }
    if (st.shape_name) {
        // The loader fills shape_radius; fill_statue_buckets uses it to choose the buckets.
        st.shape = assets.shape_load(st.shape_name, &st.shape_radius);
        // Without a shape loader every shape is "missing": warn only about
        // files that are really absent.  While "statues" is read, the
        // warning is one line for the whole file.
        if (!st.shape && !data_file_exists(st.shape_name)) {
            // Outside read_statues each missing shape is logged at once; inside, the first name is
            // kept and the rest only counted.
            if (missing_shapes.count < 0)
                log_printf("Warning: missing shape file %.900s\n", st.shape_name);
            else if (missing_shapes.count++ == 0)
                missing_shapes.first = st.shape_name;
        }
    }
    st.position = {x, ground_at(x, z) + y_above_ground, z};
    st.height = y_above_ground;
    st.angle = angle;
    st.orientation = object_orientation(x, z, angle);
    // An angle of 128 or more gives infinity here; read_statues refuses such angles before
    // calling.
    st.facing_distance = facing_distance(angle);
    // Returns the statue's index, which starting gates keep as their statue.
    return array_push(&track.statues, st);
}

static void read_statues(const char* path)
{
    file_stream* s = open_track_file(path);
    if (!s)
        return;
    float x, y, z, angle;
    char names[3][name_size];
    // Arms the tally for this file; it goes back to -1 after the summary line.
    missing_shapes = {0, nullptr};
    // All seven fields are needed; the first record that does not match ends the file.
    while (stream_scanf(s, " [ %f %f %f ] %f %1023s %1023s %1023s ", &x, &y, &z, &angle, names[0],
                        names[1], names[2]) == 7) {
        if (!finite3(x, y, z) || !std::isfinite(angle) || !finite_above_ground(x, y, z, path))
            break;
        if (!std::isfinite(facing_distance(angle))) {
            log_printf("Bad statue angle %g in '%.900s'\n", double(angle), path);
            break;
        }
        bool named = true;
        // Stops resolving after the first refused name, and that refusal ends the file.
        for (auto& n : names)
            named = named && track_object_name(n, sizeof n, path);
        if (!named)
            break;
        add_statue(x, y, z, angle, names[0], names[1], names[2]);
    }
    close_track_file(s, path);
    // One summary line for the whole file, naming the first missing shape.
    if (missing_shapes.count)
        log_printf("Warning: %d statues in '%.400s' have no shape file (the first missing is %.400s)\n",
                   missing_shapes.count, path, missing_shapes.first);
    missing_shapes = {-1, nullptr};
}

static int bucket_of(float v, float world_size)
{
    // The middle three quarters of the world (0.125 to 0.875 of world_size) spread over all
    // buckets: halfway across gives floor(statue_bucket_side / 2).
    float f = std::floor((v / world_size - 0.125f) * (4.0f / 3.0f) * statue_bucket_side);
    // Written as a negation so NaN also lands in bucket 0; values past the last bucket are clamped
    // to it.
    if (!(f >= 0))
        return 0;
    return f > statue_bucket_side - 1 ? statue_bucket_side - 1 : static_cast<int>(f);
}

void statue_bucket_range(float x, float z, float radius, float world_size, int* col0, int* col1,
                         int* row0, int* row1)
{
    // A world size that is zero, negative or NaN spans the whole grid.
    if (!(world_size > 0)) {
        *col0 = *row0 = 0;
        *col1 = *row1 = statue_bucket_side - 1;
        return;
    }
    *col0 = bucket_of(x - radius, world_size);
    *col1 = bucket_of(x + radius, world_size);
    *row0 = bucket_of(z - radius, world_size);
    *row1 = bucket_of(z + radius, world_size);
}

static void fill_statue_buckets()
{
    // Only counts are reset, so each bucket keeps its storage across loads.
    for (auto& row : track.statue_buckets)
        for (auto& bucket : row)
            bucket.count = 0;
    for (int i = 0; i < track.statues.count; i++) {
        const statue& st = track.statues.items[i];
        // Statues without a shape are never put in any bucket.
        if (!st.shape)
            continue;
        int c0, c1, r0, r1;
        statue_bucket_range(st.position.x, st.position.z, st.shape_radius, track.ground.world_size, &c0,
                            &c1, &r0, &r1);
        // A statue goes into every bucket its shape radius reaches, so one statue can sit in
        // several buckets.
        for (int r = r0; r <= r1; r++)
            for (int c = c0; c <= c1; c++)
                array_push(&track.statue_buckets[r][c], i);
    }
}

// Each distinct shape file once, in statue order.
static void digest_statue_shapes(sha1_state* sha)
{
    // Zero-initialised, so the first array_push allocates; each name is compared with every
    // earlier one.
    track_array<const char*> seen = {};
    for (int i = 0; i < track.statues.count; i++) {
        const char* name = track.statues.items[i].shape_name;
        if (!name)
            continue;
        bool known = false;
        for (int j = 0; j < seen.count && !known; j++)
            known = strcmp(seen.items[j], name) == 0;
        if (known)
            continue;
        array_push(&seen, name);
        digest_file(sha, name);
    }
    array_free(&seen);
}

// ------------------------------------------------------------ flaggers

static bool read_names(file_stream* s, char (*names)[name_size], int count, const char* path)
{
    // Each name is resolved as it is read; the first missing or refused name fails the group.
    for (int i = 0; i < count; i++)
        if (stream_scanf(s, " %1023s ", names[i]) != 1 || !track_object_name(names[i], name_size, path))
            return false;
    return true;
}

static int clamp_checkpoint(int k)
{
    // -1 means no checkpoint. Example with four checkpoints: 9 becomes 3 and -5 becomes -1; with
    // none, every value becomes -1.
    if (k < -1)
        return -1;
    return k > track.gates.checkpoint_count - 1 ? track.gates.checkpoint_count - 1 : k;
}

// Reads the starter flagger, then the lap flagger, then any number of caution flaggers; a bad
// starter or lap record ends the file with what was read before it.
static void read_flaggers(const char* path)
{
    file_stream* s = open_track_file(path);
    if (!s)
        return;
    char names[starter_texture_count][name_size];
    float ax, ay, az, bx, by, bz, size, aspect, duration;
    if (stream_scanf(s, " [ %f %f %f ] [ %f %f %f ] %f %f %f ", &ax, &ay, &az, &bx, &by, &bz, &size,
                     &aspect, &duration) != 9 ||
        !finite3(ax, ay, az) || !finite3(bx, by, bz) || !finite3(size, aspect, duration) ||
        !read_names(s, names, starter_texture_count, path)) {
        close_track_file(s, path);
        return;
    }
    starter_flagger& st = track.starter;
    st.a = {ax, ay, az};
    st.b = {bx, by, bz};
    st.duration = duration;
    st.billboard = add_billboard(ax, ay, az, size, aspect, names[0]);
    // Slot 0 reuses the texture add_billboard already loaded for the billboard.
    st.textures[0] = track.billboards.items[st.billboard].texture;
    for (int i = 1; i < starter_texture_count; i++)
        st.textures[i] = assets.texture_load(names[i]);

    float x, y, z;
    if (stream_scanf(s, " [ %f %f %f ] %f %f ", &x, &y, &z, &size, &aspect) != 5 ||
        !finite3(x, y, z) || !std::isfinite(size) || !std::isfinite(aspect) ||
        !read_names(s, names, lap_texture_count, path)) {
        close_track_file(s, path);
        return;
    }
    lap_flagger& lap = track.lap;
    lap.billboard = add_billboard(x, y, z, size, aspect, names[0]);
    lap.textures[0] = track.billboards.items[lap.billboard].texture;
    for (int i = 1; i < lap_texture_count; i++)
        lap.textures[i] = assets.texture_load(names[i]);

    int k[caution_checkpoint_count];
    // The loop ends at the first caution record that does not match, is non-finite or has a bad
    // name.
    while (stream_scanf(s, " [ %f %f %f ] %f %f %d %d %d %d", &x, &y, &z, &size, &aspect, &k[0],
                        &k[1], &k[2], &k[3]) == 9 &&
           finite3(x, y, z) && std::isfinite(size) && std::isfinite(aspect) &&
           read_names(s, names, 2, path)) {
        caution_flagger f{};
        f.billboard = add_billboard(x, y, z, size, aspect, names[0]);
        f.idle_texture = track.billboards.items[f.billboard].texture;
        f.waving_texture = assets.texture_load(names[1]);
        for (int i = 0; i < caution_checkpoint_count; i++)
            f.checkpoints[i] = clamp_checkpoint(k[i]);
        array_push(&track.caution_flaggers, f);
    }
    close_track_file(s, path);
}

static void set_billboard_texture(int index, uint32_t texture)
{
    // Out-of-range indices, among them -1 for an absent flagger, are ignored.
    if (index >= 0 && index < track.billboards.count)
        track.billboards.items[index].texture = texture;
}

void starter_flagger_update(float race_time, float start_time)
{
    const starter_flagger& st = track.starter;
    // Does nothing until the flaggers file supplied a starter.
    if (st.billboard < 0 || st.billboard >= track.billboards.count)
        return;
    float t = race_time, s = start_time;
    // A walk of no length is over at once.
    float f = st.duration > 0 ? (t - (s + 1)) / st.duration : (t >= s + 1 ? 1.0f : 0.0f);
    // The walk starts 1 s after start_time. Example: start 10, duration 4, t = 12 gives f = (12 -
    // 11) / 4 = 0.25; from t = 15 it stays at 1.
    f = f < 0 ? 0 : (f > 1 ? 1 : f);
    vec3 p = vec3_add(st.a, vec3_scale(vec3_sub(st.b, st.a), f));
    // The stored y of a and b is a height above the ground, added at the point reached.
    p.y += ground_at(p.x, p.z);
    billboard& b = track.billboards.items[st.billboard];
    b.position = p;
    // Example with start 10 and duration 4: t = 10.05 picks 0, 10.2 picks 1, 10.5 picks 2, 12
    // picks 3 and 16 picks 4.
    int texture = t < s + 0.1f ? 0 : t < s + 0.4f ? 1 : t < s + 1 ? 2 : t < s + 1 + st.duration ? 3 : 4;
    b.texture = st.textures[texture];
}

void lap_flagger_update(int leader_laps, int race_laps, int halfway_lap)
{
    const lap_flagger& lap = track.lap;
    int k = leader_laps;
    // Example with 10 laps and halfway lap 5: a leader on 10 or more picks 3, on 9 picks 2, on 5
    // picks 1, otherwise 0; if the halfway lap is the last but one, 2 wins.
    int texture = k >= race_laps ? 3 : k + 1 == race_laps ? 2 : k == halfway_lap ? 1 : 0;
    set_billboard_texture(lap.billboard, lap.textures[texture]);
}

void caution_flaggers_update(const int* down_entries, int down_count)
{
    // Every mark is cleared first, so a checkpoint waves only while a down rider's entry names it.
    for (int i = 0; i < track.gates.checkpoint_count; i++)
        track.gates.checkpoints[i].caution = 0;
    for (int i = 0; i < down_count; i++) {
        // Entries that give -1 (no timed laps) mark nothing.
        int k = timing_checkpoint_of(down_entries[i]);
        if (k >= 0 && k < track.gates.checkpoint_count)
            track.gates.checkpoints[k].caution = 1;
    }
    for (int i = 0; i < track.caution_flaggers.count; i++) {
        const caution_flagger& f = track.caution_flaggers.items[i];
        bool waving = false;
        // A flagger waves when any of its checkpoints is marked.
        for (int k : f.checkpoints)
            if (k >= 0 && k < track.gates.checkpoint_count && track.gates.checkpoints[k].caution)
                waving = true;
        set_billboard_texture(f.billboard, waving ? f.waving_texture : f.idle_texture);
    }
}

void track_objects_reset()
{
    if (track.starter.billboard >= 0)
        set_billboard_texture(track.starter.billboard, track.starter.textures[0]);
    if (track.lap.billboard >= 0)
        set_billboard_texture(track.lap.billboard, track.lap.textures[0]);
    // With no down riders every caution flagger shows its idle texture.
    caution_flaggers_update(nullptr, 0);
    for (int i = 0; i < track.statues.count; i++)
        track.statues.items[i].last_touched = 0;
}

// ------------------------------------------------------------ lighting

void track_lighting_defaults(track_lighting* out)
{
    *out = {};
    // Not yet unit length; finish_lighting normalises it.
    out->sun_vector = {1, 1, 1};
    out->sun_color = {1, 1, 1};
    out->ambient = {0.5f, 0.5f, 0.5f};
    out->global_ambient = {0.2f, 0.2f, 0.2f};
    out->near_plane = 0.25f;
    out->far_plane = 5000.0f;
    out->fog_color = {1, 1, 1};
}

const track_lighting& track_lighting_now()
{
    static track_lighting defaults;
    static bool have_defaults;
    // Until a load sets track.name, the static defaults are returned; they have not passed through
    // finish_lighting, so the sky names are unset.
    if (track.name)
        return track.lighting;
    if (!have_defaults) {
        track_lighting_defaults(&defaults);
        have_defaults = true;
    }
    return defaults;
}

static bool scan_vec3(const char* arg, vec3* out)
{
    float x, y, z;
    // Needs "[x y z]" with three finite numbers; otherwise the output is left alone.
    if (sscanf(arg, " [ %f %f %f ] ", &x, &y, &z) != 3 || !finite3(x, y, z))
        return false;
    *out = {x, y, z};
    return true;
}

static bool scan_float(const char* arg, float* out)
{
    float v;
    if (sscanf(arg, "%f", &v) != 1 || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

struct lighting_reader {
    track_lighting* out;
    track_array<lens_flare>* flares;
    // Collects flare elements until a flare_point or flare_vector line commits them.
    lens_flare pending;          // elements gathered for the next flare
    const char* path;            // the file, for names beside it and messages
};

// A texture name of the lighting file as an interned data name; null when
// it would leave the data folders (the value is then bad).
static const char* lighting_name(const lighting_reader* r, const char* arg)
{
    char resolved[path_max];
    // An empty argument or a refused name gives null, which the callers treat as a bad value.
    if (!*arg || !data_name_resolve(resolved, sizeof resolved, arg, r->path))
        return nullptr;
    return intern_string(resolved);
}

static bool add_flare_element(lighting_reader* r, const char* arg)
{
    flare_element e{};
    char name[name_size];
    if (sscanf(arg, " [ %f %f ] [ %f %f %f ] %f %1023s", &e.place[0], &e.place[1], &e.r, &e.g,
               &e.b, &e.size, name) != 7 ||
        !finite3(e.place[0], e.place[1], e.size) || !finite3(e.r, e.g, e.b))
        return false;
    const char* texture = lighting_name(r, name);
    if (!texture)
        return false;
    // Elements past flare_max_elements are accepted but dropped without loading their texture.
    if (r->pending.element_count < flare_max_elements) {
        e.texture = assets.texture_load(texture);
        r->pending.elements[r->pending.element_count++] = e;
    }
    return true;
}

static bool commit_flare(lighting_reader* r, const char* arg, bool is_direction)
{
    vec3 v;
    if (!scan_vec3(arg, &v))
        return false;
    r->pending.position = v;
    r->pending.is_direction = is_direction;
    // The pending flare is reset even when no flare array is given.
    if (r->flares)
        array_push(r->flares, r->pending);
    r->pending = lens_flare{};
    return true;
}

// One keyword and its argument; false when the keyword is unknown.
static bool lighting_line(lighting_reader* r, const char* key, const char* arg, bool* bad_value)
{
    static const char* const sky_keys[sky_face_count] = {"sky_n", "sky_e", "sky_s", "sky_w", "sky_u"};
    track_lighting* L = r->out;
    bool ok = true;
    // Each known keyword sets ok from its own parse; only an unknown keyword returns false.
    if (strcmp(key, "sun_vector") == 0)
        ok = scan_vec3(arg, &L->sun_vector);
    else if (strcmp(key, "sun_color") == 0)
        ok = scan_vec3(arg, &L->sun_color);
    else if (strcmp(key, "ambient") == 0)
        ok = scan_vec3(arg, &L->ambient);
    else if (strcmp(key, "global_ambient") == 0)
        ok = scan_vec3(arg, &L->global_ambient);
    else if (strcmp(key, "sky_env") == 0) {
        const char* name = lighting_name(r, arg);
        ok = name != nullptr;
        if (ok)
            L->sky_env = name;
    }
    else if (strcmp(key, "flare_element") == 0)
        ok = add_flare_element(r, arg);
    else if (strcmp(key, "flare_point") == 0)
        ok = commit_flare(r, arg, false);
    else if (strcmp(key, "flare_vector") == 0)
        ok = commit_flare(r, arg, true);
    else if (strcmp(key, "fog") == 0) {
        float cr, cg, cb, density;
        ok = sscanf(arg, " [ %f %f %f ] %f ", &cr, &cg, &cb, &density) == 4 && finite3(cr, cg, cb) &&
             std::isfinite(density);
        if (ok) {
            L->fog_color = {cr, cg, cb};
            L->fog_density = density;
        }
    } else if (strcmp(key, "dynamic_lighting") == 0) {
        char* end;
        long v = strtol(arg, &end, 10);
        // Any leading integer is accepted and values above 0 turn it on; "abc" is a bad value.
        ok = end != arg;
        if (ok)
            L->dynamic_lighting = v > 0;
    } else if (strcmp(key, "near_plane") == 0)
        ok = scan_float(arg, &L->near_plane);
    else if (strcmp(key, "far_plane") == 0)
        ok = scan_float(arg, &L->far_plane);
    else {
        // Keys not matched above are tried as the five sky faces.
        int face = 0;
        while (face < sky_face_count && strcmp(key, sky_keys[face]) != 0)
            face++;
        if (face == sky_face_count)
            return false;
        const char* name = lighting_name(r, arg);
        ok = name != nullptr;
        if (ok)
            L->sky[face] = name;
    }
    *bad_value = !ok;
    return true;
}

static void finish_lighting(track_lighting* L)
{
    static const char* const sky_defaults[sky_face_count] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm",
                                                             "@sky-w.ppm", "@sky-u.ppm"};
    const float third = 0.57735026919f;   // 1/sqrt(3): the default light direction
    // A zero or unnormalisable vector falls back to the default direction.
    L->sun_vector = vec3_normalize_or(L->sun_vector, {third, third, third});
    // near_plane is clamped before far_plane is compared with it. Example: near 2 becomes 0.875,
    // then a far of 0.5 is raised to 0.875.
    if (L->near_plane < near_plane_min)
        L->near_plane = near_plane_min;
    if (L->near_plane > near_plane_max)
        L->near_plane = near_plane_max;
    if (L->far_plane < L->near_plane)
        L->far_plane = L->near_plane;
    if (L->far_plane > far_plane_max)
        L->far_plane = far_plane_max;
    for (int i = 0; i < sky_face_count; i++)
        if (!L->sky[i])
            L->sky[i] = intern_string(sky_defaults[i]);
    if (!L->sky_env)
        L->sky_env = intern_string("@sky-env.ppm");
}

// Returns whether the file was found; out always ends with defaults filled in and values clamped,
// even without the file.
bool read_track_lighting(const char* path, track_lighting* out, track_array<lens_flare>* flares)
{
    track_lighting_defaults(out);
    file_stream* s = open_track_file(path);
    bool found = s != nullptr;
    if (s) {
        lighting_reader r = {out, flares, {}, path};
        char line[line_size];
        while (stream_read_line(s, line, sizeof line)) {
            // Example: "fog [0.5 0.5 0.5] 0.01" splits into key "fog" and argument "[0.5 0.5 0.5]
            // 0.01".
            trim_end(line);
            char* key = skip_space_tab(line);
            if (*key == 0)
                continue;   // blank line
            char* arg = key;
            while (*arg && *arg != ' ' && *arg != '\t')
                arg++;
            if (*arg)
                *arg++ = 0;
            arg = skip_space_tab(arg);
            bool bad_value = false;
            // An unknown keyword ends the file; a bad value is only logged and reading goes on.
            if (!lighting_line(&r, key, arg, &bad_value)) {
                log_printf("Error reading lighting: Unknown identifier '%.950s'\n", key);
                break;
            }
            if (bad_value)
                log_printf("Error reading lighting: Bad value for '%.900s' ignored\n", key);
        }
        close_track_file(s, path);
    }
    finish_lighting(out);
    return found;
}

// ------------------------------------------------------------ cameras

// Maps each listed gate 0..255 to the camera the next "addcamera" makes;
// the list ends at the first value that is not such a number.
static void read_gate_list(const char* p)
{
    for (;;) {
        char* end;
        // Each gate maps to the camera index the next addcamera will get. Example: "gate 3 7" read
        // while two cameras exist maps gates 3 and 7 to camera 2.
        long g = strtol(p, &end, 10);
        if (end == p || g < 0 || g >= track_gate_count)
            return;
        track.gate_cameras[g] = track.cameras.count;
        p = end;
    }
}

static void read_cameras(const char* path)
{
    file_stream* s = open_track_file(path);
    if (!s)
        return;
    // fov and autofovsize apply only to the next addcamera and go back to their defaults after it.
    float fov = default_camera_fov, autofov = 0;
    char line[line_size];
    while (stream_read_line(s, line, sizeof line)) {
        char* p = skip_space_tab(line);
        float x, y, z, v;
        if (*p == '\n' || *p == '\r' || *p == 0)
            continue;
        if (sscanf(p, "addcamera %f %f %f", &x, &y, &z) == 3 && finite3(x, y, z) &&
            finite_above_ground(x, y, z, path)) {
            track_camera c{};
            // The y read is a height above the ground, like the billboards and statues.
            c.position = {x, ground_at(x, z) + y, z};
            c.fov = fov;
            c.autofovsize = autofov;
            array_push(&track.cameras, c);
            fov = default_camera_fov;
            autofov = 0;
        } else if (sscanf(p, "fov %f", &v) == 1 && std::isfinite(v)) {
            fov = std::fabs(v);
        } else if (sscanf(p, "autofovsize %f", &v) == 1 && std::isfinite(v)) {
            autofov = std::fabs(v);
        } else if (strncmp(p, "gate", 4) == 0 && isspace(static_cast<unsigned char>(p[4]))) {
            read_gate_list(p + 4);
        } else {
            trim_end(p);
            log_printf("Error reading cameras: Bad line '%.900s'\n", p);
            break;
        }
    }
    close_track_file(s, path);
    if (terrain_verbosity >= 1)
        log_printf("%d cameras found\n", track.cameras.count);
}

int gate_camera(int gate)
{
    // -1 until a load succeeds and for gates no "gate" line named.
    if (!track.name || gate < 0 || gate >= track_gate_count)
        return -1;
    return track.gate_cameras[gate];
}

const uint8_t* track_digest() { return track.digest; }

// ------------------------------------------------------------ load / release

static void create_collections()
{
    array_init(&track.billboards);
    array_init(&track.billboard_draw_list);
    array_init(&track.statues);
    array_init(&track.caution_flaggers);
    for (auto& row : track.statue_buckets)
        for (auto& bucket : row)
            array_init(&bucket);
    array_init(&track.cameras);
    array_init(&track.flares);
    // -1 marks a gate without camera until read_cameras maps it.
    for (int& c : track.gate_cameras)
        c = -1;
    track.starter = {};
    // -1 until read_flaggers places the flagger, so the updates skip it.
    track.starter.billboard = -1;
    track.lap = {};
    track.lap.billboard = -1;
    track.roost_first = -1;
    track.map_texture = 0;
}

// Frees the collections in the unloading order; the log lines are the caller's.
static void free_track_parts()
{
    // The gate set and line store go first, and the shapes are freed through the statue list
    // before that list is freed.
    free_timing_gates();   // with the line store
    for (auto& row : track.statue_buckets)
        for (auto& bucket : row)
            array_free(&bucket);
    for (int i = 0; i < track.statues.count; i++)
        if (track.statues.items[i].shape)
            assets.shape_free(track.statues.items[i].shape);
    array_free(&track.flares);
    array_free(&track.statues);
    array_free(&track.billboards);
    array_free(&track.billboard_draw_list);
    array_free(&track.caution_flaggers);
    array_free(&track.cameras);
    free_height_field(&track.ground);
    bool shader = track.shader_rendering;
    // Resetting the whole state clears track.name; shader_rendering survives and the -1 fields are
    // restored.
    track = {};
    track.shader_rendering = shader;
    track.starter.billboard = track.lap.billboard = track.roost_first = -1;
    for (int& c : track.gate_cameras)
        c = -1;
}

static bool track_has_parts()
{
    // Any of these means an earlier load, finished or not, left something to free.
    return track.name || track.billboards.items || track.statues.items || track.ground.heights;
}

void release_track()
{
    log_printf("Deallocating track\n");
    free_track_parts();
    log_printf("Finished deallocating track\n");
}

static const char* display_name(const char* name, const track_load_options& o)
{
    // The caller's own pointer is returned when a known name matches; otherwise the name is
    // interned.
    for (int i = 0; o.known_names && i < o.known_count; i++)
        if (o.known_names[i] && strcmp(o.known_names[i], name) == 0)
            return o.known_names[i];
    return intern_string(name);
}

static void log_texture_memory(const char* after)
{
    if (terrain_verbosity >= 1)
        log_printf("%lu bytes texture memory used after %s creation\n", texture_memory(), after);
}

bool load_track(const char* name, const track_load_options* options)
{
    track_load_options o = {nullptr, 0, default_ground_method, false};
    if (options)
        o = *options;
    if (track_has_parts())
        release_track();
    char dir[path_max], path[path_max];
    // "timing_gates" is the longest file name joined below, so once it fits every later track_file
    // call fits too, and their results go unchecked.
    if (!name || !data_name_is_safe(name) || !track_file(path, name, "timing_gates") ||
        snprintf(dir, sizeof dir, "@%s", name) >= static_cast<int>(sizeof dir)) {
        log_printf("Bad track name '%.900s'\n", name ? name : "");
        return false;
    }

    // The fixed order matters: the digest and the log follow it.
    const char* shown = display_name(name, o);
    // The digest takes the terrain and tile files first, then timing_gates, statues and the statue
    // shapes; lighting, flaggers, billboards and cameras are read but not digested.
    sha1_state sha;
    sha1_begin(&sha);
    track.shader_rendering = o.shader_rendering;
    create_collections();
    // Cleared per load; any damaged optional file sets it and the load fails at the end.
    load_damaged = false;
    assets.announce("Loading track...");
    // The files that shape the ground go into the digest first.
    for (const char* file : {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo"})
        digest_track_file(&sha, name, file);
    if (terrain_verbosity >= 1)
        log_printf("Loading '%s'\n", dir);
    track_file(path, name, "lighting");
    // A missing lighting file leaves the finished defaults.
    read_track_lighting(path, &track.lighting, &track.flares);
    // The one step that can fail.
    decals_install();
    // A failed height field frees everything made so far, and the load ends there.
    if (!load_height_field(&track.ground, dir, o.ground_method)) {
        free_track_parts();
        return false;
    }
    if (terrain_verbosity >= 1)
        log_printf("%lu bytes texture memory used after hf creation\n", texture_memory());
    track_file(path, name, "timing_gates");
    digest_file(&sha, path);
    // A damaged timing_gates marks the load damaged but the other files are still read, so the log
    // reports them all.
    if (!read_timing_gates(path))
        load_damaged = true;
    // Roost particles: invisible billboards at the origin.
    for (int i = 0; i < roost_particle_count; i++) {
        // The roost billboards are pushed one after another, so they take consecutive indices
        // starting at roost_first.
        int b = push_billboard({0, 0, 0}, 0, 1, 1, nullptr);
        if (i == 0)
            track.roost_first = b;
    }
    track_file(path, name, "flaggers");
    read_flaggers(path);
    log_texture_memory("flagger");
    track_file(path, name, "billboards");
    read_billboards(path);
    log_texture_memory("billboard");
    track_file(path, name, "statues");
    // Digested before it is read.
    digest_file(&sha, path);
    read_statues(path);
    log_texture_memory("statue");
    track_file(path, name, "map.png");
    track.map_texture = assets.texture_load(path);
    // Built after every statue is added, with the height field's world_size in place.
    fill_statue_buckets();
    // (The editor's extra information would load here: no editor in this build.)
    digest_statue_shapes(&sha);
    uint8_t digest[sha1_digest_size];
    // The digest is finished before the cameras, which never enter it.
    sha1_end(&sha, digest);
    track_file(path, name, "cameras");
    read_cameras(path);
    // A damaged file anywhere frees the whole track, so a failed load leaves nothing.
    if (load_damaged) {
        log_printf("Track '%.900s' has damaged files\n", name);
        free_track_parts();
        return false;
    }
    memcpy(track.digest, digest, sizeof digest);
    // Set only on success; track_lighting_now and gate_camera use the track's data once it is set.
    track.name = shown;
    return true;
}
