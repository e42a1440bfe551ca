// config.cpp -- fuzz target "config": the configuration and setup readers.
//
// The input is read as a configuration file, then as a bike setup file
// ("@setups/NAME").  Whatever the bytes, every number setting stays finite
// and inside its range, every text stays terminated within its capacity,
// and the settings read back from what they write are the same settings.
#include <cmath>
#include <cstring>
#include <string>

#include "bike/setup.h"
#include "data/stream.h"
#include "fuzz_support.h"
#include "ui/config.h"
#include "ui/settings.h"

static void check_ranges(const game_settings& s, const bike_setup& b)
{
    for (int k = 0; k < config_setting_count; k++)
        for (int i = 0; i < config_settings[k].count; i++) {
            const config_setting& c = config_settings[k];
            // Element i of setting k sits at its offset plus i strides from the start of the
            // settings, so with offset 40, stride 4 and i = 2 the value is read at byte 48.
            const char* at = reinterpret_cast<const char*>(&s) + c.offset + size_t(i) * c.stride;
            if (c.kind == config_number) {
                float v;
                memcpy(&v, at, sizeof v);
                // The finiteness test must come first: a NaN fails both range comparisons and
                // would otherwise pass.
                if (!std::isfinite(v) || v < c.minimum || v > c.maximum)
                    fuzz_fail("a number setting left its range");
            } else if (c.kind == config_integer) {
                int v;
                memcpy(&v, at, sizeof v);
                if (v < c.minimum || v > c.maximum)
                    fuzz_fail("an integer setting left its range");
            } else if (c.kind == config_text && strlen(at) > size_t(c.capacity)) {
                fuzz_fail("a text setting overran its capacity");
            } else if (c.kind == config_choice) {
                int v;
                memcpy(&v, at, sizeof v);
                // A choice is an index into the setting's items, so it must lie in 0 to item_count
                // - 1.
                if (v < 0 || v >= c.item_count)
                    fuzz_fail("a choice setting left its items");
            }
        }
    // Setup numbers are only required to be finite here, not inside a range.
    for (int i = 0; i < setup_number_item_count; i++)
        if (!std::isfinite(b.*setup_number_items[i].value))
            fuzz_fail("a setup number is not finite");
    // An axis binding maps between low and high, so its two ends must be finite and different.
    for (const binding_value& v : s.bindings)
        if (v.axis && !(v.low != v.high && std::isfinite(v.low) && std::isfinite(v.high)))
            fuzz_fail("an axis binding has no usable range");
}

// Writes the settings to path, reads the file back character by character until stream_getc
// reports the end, and removes it; the text is empty if the file won't open.
static std::string written(const std::string& path, const game_settings& s, const bike_setup& b)
{
    if (!config_write_to(path.c_str(), s, b))
        fuzz_fail("the settings could not be written");
    file_stream* in = stream_open(path.c_str(), "r");
    std::string text;
    for (int c; in && (c = stream_getc(in)) >= 0;)
        text.push_back(char(c));
    if (in)
        stream_close(in);
    remove(path.c_str());
    return text;
}

FUZZ_TARGET(config)
{
    const std::string& root = fuzz_root_setup();
    fuzz_put("setups/in", data, size);
    game_settings s;
    bike_setup b;
    config_defaults(&s, &b);
    std::string in = root + "setups/in";
    file_stream* f = stream_open(in.c_str(), "r");
    if (!f)
        fuzz_fail("the input could not be opened");
    // Reading starts from the defaults, so settings the input never mentions keep their default
    // values.
    config_read_stream(f, "input", &s, &b, config_from_file, nullptr, nullptr);
    stream_close(f);
    check_ranges(s, b);

    // The written text is read into fresh defaults and written again; the two texts must match,
    // which proves the writer's output is a fixed point of read and write.
    std::string first = written(root + "out1", s, b);
    game_settings again;
    bike_setup again_setup;
    config_defaults(&again, &again_setup);
    std::string out1 = root + "out1";
    // The file written above was removed, so its text is stored again for reading.
    fuzz_put("out1", first);
    f = stream_open(out1.c_str(), "r");
    config_read_stream(f, "written", &again, &again_setup, config_from_file, nullptr, nullptr);
    stream_close(f);
    remove(out1.c_str());
    if (written(root + "out2", again, again_setup) != first)
        fuzz_fail("the written settings do not read back the same");

    bike_setup setup;
    setup_defaults(&setup);
    // The same input bytes are then read as a bike setup and its numbers checked.
    readsetup("in", &setup);
    check_ranges(s, setup);
    return 0;
}
