// rider.cpp -- the rider's files in the shared archive.
//
// Owns the staged files (below ctx.stage_dir + "/zzzz/", packed into
// "zzzz.saf"): "rider_body.jm" (the skinned rider, 9 bones), its
// first-person cut "rider_body_fp.jm", the helmet "rider_head.jm" (rigid,
// head frame), the back plate "rider_plate.jm" (skinned to the torso,
// mapped with the whole 128 x 128 number texture), the riding-gear skins
// "rider_body.png" and "rider_body-alt1.png" .. "-alt3.png" (512 x 512)
// and the helmet skins "rider_head.png" and "rider_head-alt1.png" ..
// "-alt3.png" (256 x 256).  The builders live in rider_body.cpp,
// rider_head.cpp and rider_skins.cpp (frames and bones: rider.h).
#include <cstdio>
#include <string>

#include "datagen.h"
#include "rider.h"

static bool write_model(const std::string& dir, const char* name, const jm_model& model)
{
    std::string why;
    if (!jm_validate(model, &why)) {
        fprintf(stderr, "datagen: model %s: %s\n", name, why.c_str());
        return false;
    }
    return datagen_write(dir, name, jm_serialise(model));
}

static bool write_skin(const std::string& dir, const char* stem, int scheme, const canvas& c)
{
    std::string name = stem;
    if (scheme > 0)
        name += "-alt" + std::to_string(scheme);
    name += ".png";
    std::string bytes = canvas_png(c, false);
    if (bytes.empty()) {
        fprintf(stderr, "datagen: can't encode %s\n", name.c_str());
        return false;
    }
    return datagen_write(dir, name, bytes);
}

bool datagen_rider(const datagen_context& ctx)
{
    std::string dir = ctx.stage_dir + "/zzzz";
    if (!write_model(dir, "rider_body.jm", rider_body_model(false)) ||
        !write_model(dir, "rider_body_fp.jm", rider_body_model(true)) ||
        !write_model(dir, "rider_head.jm", rider_head_model()) || !write_model(dir, "rider_plate.jm", rider_plate_model()))
        return false;
    for (int i = 0; i < rider_scheme_count; i++)
        if (!write_skin(dir, "rider_body", i, rider_body_skin(i)) || !write_skin(dir, "rider_head", i, rider_head_skin(i)))
            return false;
    return true;
}
