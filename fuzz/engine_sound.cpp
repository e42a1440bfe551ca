// engine_sound.cpp -- fuzz target "engine_sound": the ".braap" reader and
// the "SOUNDTABLE" reader with its sample files.
//
// Input: a bundle (fuzz_support.h) whose first part is a bike's ".braap"
// file; parts "soundtable", "a.raw" and "b.raw" are written beside it.
// Whatever loads must keep the promises of sound/engine_sound.h: a table
// in range (sizes, period counts, remap entries, cells long enough for
// their periods, finite keys), lists of 1 to 100 entries, taps inside the
// ring; and synthesis from it stays finite under every engine state.
#include <cmath>

#include "fuzz_support.h"
#include "sound/engine_sound.h"

static void check_table(const sound_table* t)
{
    if (!t || t->rows < 1 || t->columns < 1 || t->rows > sound_table_max_rows || t->columns > sound_table_max_columns)
        fuzz_fail("table size out of range");
    for (int i = 0; i < t->rows * t->columns; i++) {
        const sound_cell& c = t->cells[i];
        if (!c.samples || c.periods < 1 || c.count < c.periods || !std::isfinite(c.row_key) ||
            !std::isfinite(c.column_key) || (c.remap_count > 0) != (c.remap != nullptr))
            fuzz_fail("cell out of range");
        for (int k = 0; k < c.remap_count; k++)
            if (c.remap[k] < 0 || c.remap[k] >= c.periods)
                fuzz_fail("remap entry out of range");
    }
}

FUZZ_TARGET(engine_sound)
{
    fuzz_root_setup();
    std::vector<fuzz_part> parts = fuzz_split(data, size, {"soundtable", "a.raw", "b.raw"});
    for (const char* name : {"soundtable", "a.raw", "b.raw"})
        fuzz_remove(std::string("es/") + name);
    for (const fuzz_part& p : parts)
        fuzz_put("es/" + (p.name.empty() ? std::string("bike.braap") : p.name), p.bytes);
    sound_files_reset();
    auto* s = new engine_sound;
    engine_sound_load(s, "250f", "@es/bike.png");
    check_table(s->p.table);
    if (s->p.bias_count < 1 || s->p.bias_count > sound_variation_max || s->p.scale_count < 1 ||
        s->p.scale_count > sound_variation_max)
        fuzz_fail("variation list length out of range");
    for (int i = 0; i < sound_tap_count; i++)
        if (s->p.tap_offset[i] < 1 || s->p.tap_offset[i] >= sound_ring_size || !std::isfinite(s->p.tap_gain[i]))
            fuzz_fail("pipe tap out of range");
    uint8_t bytes[1500];
    const float states[][2] = {{0, 0}, {3000, 1}, {12000, 40}, {1e9f, -1e9f}, {NAN, NAN}};
    for (const auto& st : states)
        engine_sound_synthesise(s, static_cast<int>(sizeof bytes), st[0], st[1], bytes);
    for (float v : s->ring)
        if (!(v >= -16 && v <= 16))
            fuzz_fail("ring value not finite or out of range");
    engine_sound_release(s);
    delete s;
    sound_files_reset();
    return 0;
}
