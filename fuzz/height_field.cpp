// height_field.cpp -- fuzz target "height_field": the ground of a track.
//
// A bundle: the first part is "terrain.hf" (header, then raw samples or
// none, when the heights come from "terrain.png"); parts "terrain.png",
// "shading.ppm", "shadingx2.ppm", "shadows.pgm", "tileinfo",
// "texturelist", "tilemap" and "decals" may follow.  Files not in the
// bundle are absent.  The field is loaded with the software ground method
// and the decal hooks, sampled, and freed.
//
// Budget: headers of more than hf_fuzz_max_levels levels are passed over
// before loading.  They are valid (up to 8193 x 8193 samples, about 1 GB
// with every layer) but one such load takes seconds, which would starve
// the search; the reader does the same work for them as for small ones.
#include <cmath>
#include <cstdlib>

#include "fuzz_support.h"
#include "terrain/decals.h"
#include "terrain/height_field.h"

static constexpr int hf_fuzz_max_levels = 9;   // 1025 x 1025 samples

static const std::vector<std::string> hf_parts = {"terrain.png", "shading.ppm", "shadingx2.ppm", "shadows.pgm",
                                                  "tileinfo", "texturelist", "tilemap", "decals"};

// The level count the header starts with, as the scanner's "%d" reads it.
static long header_levels(std::string_view hf)
{
    std::string head(hf.substr(0, 32));
    return strtol(head.c_str(), nullptr, 10);
}

FUZZ_TARGET(height_field)
{
    static bool ready = false;
    if (!ready) {
        decals_install();
        ready = true;
    }
    std::vector<fuzz_part> parts = fuzz_split(data, size, hf_parts);
    if (header_levels(parts[0].bytes) > hf_fuzz_max_levels)
        return -1;   // not worth keeping in the corpus
    for (const std::string& name : hf_parts)
        fuzz_remove("h/" + name);
    for (const fuzz_part& p : parts)
        fuzz_put("h/" + (p.name.empty() ? std::string("terrain.hf") : p.name), p.bytes);

    height_field hf{};
    if (load_height_field(&hf, "@h", 1)) {
        float w = hf.world_size;
        for (float t : {-1.0f, 0.0f, 0.37f, 0.5f, 1.0f, 2.0f}) {
            float y = terrain_height(hf, w * t, w * (1 - t));
            vec3 n = terrain_normal(hf, w * t, w * t);
            if (!std::isfinite(y) || !std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z))
                fuzz_fail("ground height or normal not finite");
            int k = tile_at(hf, w * t, w * (1 - t));
            if (k < 0 || k >= hf.tile_count)
                fuzz_fail("tile number past the tile table");
        }
    }
    free_height_field(&hf);
    return 0;
}
