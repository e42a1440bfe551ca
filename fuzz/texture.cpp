// texture.cpp -- fuzz target "texture": the texture manager's decoders,
// headless (no GL context, so nothing is uploaded).
//
// A bundle: the first part is "t.tex", read by its first token as "K6",
// "K7", "ANIM1", "LINK", PPM or PNG; parts "t.tex.info" (the side
// information text), "a.png", "b.tex" (targets of animation frames and
// aliases) may follow.  The software ground method's decoded chain is
// asked for, which runs every decoder, the information tags, alias
// following and the resampling of odd sizes; then the animation frame
// clock is checked on a parsed ".seq".
#include "data/stream.h"
#include "fuzz_support.h"
#include "render/texture.h"
#include "render/texture_formats.h"

static const std::vector<std::string> texture_parts = {"t.tex.info", "a.png", "b.tex"};

FUZZ_TARGET(texture)
{
    std::vector<fuzz_part> parts = fuzz_split(data, size, texture_parts);
    for (const std::string& name : texture_parts)
        fuzz_remove(name);
    for (const fuzz_part& p : parts)
        fuzz_put(p.name.empty() ? "t.tex" : p.name, p.bytes);
    int w = 0, h = 0;
    texture_image("@t.tex", &w, &h);
    textures_shutdown();

    if (file_stream* s = stream_open("@t.tex", "rb")) {
        char token[16] = "";
        stream_scanf(s, "%15s", token);
        seq_animation a{};
        if (token[0] == 'A' && seq_parse(s, "t.tex", &a)) {
            for (int64_t t : {int64_t(-1), int64_t(0), int64_t(7), int64_t(1) << 40}) {
                int f = seq_frame_at(a, t);
                if (f < 0 || f >= a.frame_count || a.frames[f] < 0 || a.frames[f] >= a.image_count)
                    fuzz_fail("animation frame out of range");
            }
        }
        seq_free(&a);
        stream_close(s);
    }
    return 0;
}
