// bikes.cpp -- the bike art: every stem's part models, the wheels, and the
// paint and wheel textures.
//
// Owns the staged files (all below ctx.stage_dir + "/zzzz/", so the shared
// archive packs them): for each asset stem of the catalogue the six models
// its first record names ("<stem>_frame.jm", "_fork_upper.jm",
// "_fork_lower.jm", "_swingarm.jm", "_side_plates.jm", "_front_plate.jm")
// and the shared "front_wheel.jm" and "rear_wheel.jm", each stored as its
// gzip-compressed ".gz" variant; "wheels.png" with its
// "-alt1" and "-alt2" variants; every paint texture the catalogue names,
// plus the "-alt1" and "-alt2" paints of every model the robot roster
// rides (named by the model's menu paint prefix), each with a ".info" side
// file holding its number plate colours.  Needs the catalogue, the bike
// menu and the roster, and the builders of bike_*.cpp.  Promises: the same
// bytes on every run; a roster skin this module would not write is an
// error, so the roster and the art cannot drift apart.
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <zlib.h>

#include "bike/catalogue.h"
#include "bike_art.h"
#include "datagen.h"
#include "race/roster.h"

constexpr int paint_variants = 2;   // "-alt1" and "-alt2"
constexpr int gzip_level = 6;       // zlib level of the compressed models

// A data name without its leading '@'.
static std::string file_of(const char* name)
{
    std::string s = name ? name : "";
    if (!s.empty() && s[0] == '@')
        s.erase(0, 1);
    return s;
}

// The gzip file of some bytes: a fixed header (no name, no time stamp,
// "unknown" system), raw deflate, CRC-32 and length, so equal input gives
// equal output everywhere.
static bool gzip_bytes(const std::string& in, std::string* out)
{
    z_stream z{};
    if (deflateInit2(&z, gzip_level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    static const unsigned char header[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 2, 255};
    out->assign(reinterpret_cast<const char*>(header), sizeof header);
    std::string body(deflateBound(&z, static_cast<uLong>(in.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(body.data());
    z.avail_out = static_cast<uInt>(body.size());
    int rc = deflate(&z, Z_FINISH);
    body.resize(body.size() - z.avail_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END)
        return false;
    *out += body;
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(in.data()), static_cast<uInt>(in.size()));
    uint32_t tail[2] = {static_cast<uint32_t>(crc), static_cast<uint32_t>(in.size())};
    for (uint32_t v : tail)
        for (int i = 0; i < 4; i++)
            *out += static_cast<char>((v >> (8 * i)) & 0xff);
    return true;
}

// Models are stored gzip-compressed ("<name>.gz"): the data layer opens
// "@<name>" from that member, and the text of 28 stems' models shrinks to a
// fifth.
static bool write_model(const std::string& dir, const std::string& name, const jm_model& model)
{
    std::string why;
    if (!jm_validate(model, &why)) {
        fprintf(stderr, "datagen: model %s: %s\n", name.c_str(), why.c_str());
        return false;
    }
    std::string packed;
    if (!gzip_bytes(jm_serialise(model), &packed)) {
        fprintf(stderr, "datagen: can't compress %s\n", name.c_str());
        return false;
    }
    return datagen_write(dir, name + ".gz", packed);
}

static bool write_png(const std::string& dir, const std::string& name, const canvas& c)
{
    std::string bytes = canvas_png(c, false);
    if (bytes.empty()) {
        fprintf(stderr, "datagen: can't encode %s\n", name.c_str());
        return false;
    }
    return datagen_write(dir, name, bytes);
}

// "wheels.png" + "-alt1" gives "wheels-alt1.png".
static std::string variant_name(const std::string& png, int variant)
{
    std::string stem = png.size() > 4 ? png.substr(0, png.size() - 4) : png;
    return stem + "-alt" + std::to_string(variant) + ".png";
}

struct paint_job {
    size_t stem;    // index into the stem list
    int variant;    // 0 stock, 1 and 2 the alternatives
    bool special;   // stock paint not named after the stem
};

static const char* menu_prefix(const char* model_name)
{
    for (const bike_menu_entry& e : bike_menu)
        if (!strcmp(e.name, model_name))
            return e.paint_prefix;
    return nullptr;
}

static bool write_stem_models(const std::string& dir, const bike_stem& s)
{
    const bike_model& m = *s.model;
    return write_model(dir, file_of(m.frame_model), bike_frame_model(s)) &&
           write_model(dir, file_of(m.fork_upper_model), bike_fork_upper_model(s)) &&
           write_model(dir, file_of(m.fork_lower_model), bike_fork_lower_model(s)) &&
           write_model(dir, file_of(m.swingarm_model), bike_swingarm_model(s)) &&
           write_model(dir, file_of(m.side_plates_model), bike_side_plates_model(s)) &&
           write_model(dir, file_of(m.front_plate_model), bike_front_plate_model(s));
}

// Every paint to write, by file name: the catalogue's own, then the
// alternatives of the roster's models.  False when a roster skin is left out.
static bool plan_paints(const std::vector<bike_stem>& stems, std::map<std::string, paint_job>* jobs)
{
    auto stem_index = [&](const bike_model& m) {
        std::string name = bike_stem_name(m);
        for (size_t i = 0; i < stems.size(); i++)
            if (stems[i].stem == name)
                return i;
        return stems.size();
    };
    for (const bike_model& m : bike_models) {
        std::string paint = file_of(m.paint_texture);
        jobs->emplace(paint, paint_job{stem_index(m), 0, paint != bike_stem_name(m) + ".png"});
    }
    std::set<std::string> wheels = {file_of(bike_models[0].wheel_texture)};
    for (int v = 1; v <= paint_variants; v++)
        wheels.insert(variant_name(file_of(bike_models[0].wheel_texture), v));
    for (const robot_rider& r : robot_roster) {
        const bike_model* m = find_bike_model(bike_alias(r.bike));
        const char* prefix = m ? menu_prefix(m->name) : nullptr;
        if (!m || !prefix) {
            fprintf(stderr, "datagen: robot %s rides unknown bike %s\n", r.number, r.bike);
            return false;
        }
        for (int v = 1; v <= paint_variants; v++)
            jobs->emplace(std::string(prefix) + "alt" + std::to_string(v) + ".png", paint_job{stem_index(*m), v, false});
        if (r.bike_skin && !jobs->count(file_of(r.bike_skin))) {
            fprintf(stderr, "datagen: robot %s wears paint %s that nothing writes\n", r.number, r.bike_skin);
            return false;
        }
        if (r.wheel_skin && !wheels.count(file_of(r.wheel_skin))) {
            fprintf(stderr, "datagen: robot %s wears wheels %s that nothing writes\n", r.number, r.wheel_skin);
            return false;
        }
    }
    return true;
}

bool datagen_bikes(const datagen_context& ctx)
{
    std::string dir = ctx.stage_dir + "/zzzz";
    std::vector<bike_stem> stems;   // catalogue order, each from its first record
    std::set<std::string> seen;
    for (const bike_model& m : bike_models)
        if (seen.insert(bike_stem_name(m)).second)
            stems.push_back(bike_stem_make(m));
    for (const bike_stem& s : stems)
        if (!write_stem_models(dir, s))
            return false;
    const bike_model& first = bike_models[0];
    if (!write_model(dir, file_of(first.front_wheel_model), bike_wheel_model(first.front_wheel, false)) ||
        !write_model(dir, file_of(first.rear_wheel_model), bike_wheel_model(first.rear_wheel, true)))
        return false;
    std::string wheels = file_of(first.wheel_texture);
    for (int v = 0; v <= paint_variants; v++)
        if (!write_png(dir, v ? variant_name(wheels, v) : wheels, bike_wheel_canvas(v)))
            return false;
    std::map<std::string, paint_job> jobs;
    if (!plan_paints(stems, &jobs))
        return false;
    for (const auto& [name, job] : jobs) {
        const bike_stem& s = stems[job.stem];
        paint_scheme scheme = bike_scheme(s.make, job.variant, job.special);
        if (!write_png(dir, name, bike_paint_canvas(s, scheme)) ||
            !datagen_write(dir, name + ".info", bike_paint_info(scheme)))
            return false;
    }
    return true;
}
