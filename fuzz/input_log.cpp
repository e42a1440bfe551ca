// input_log.cpp -- fuzz target "input_log": the ".vkinputs" reader.
//
// The first byte picks how the rest is stored: 0 as the log's text, which
// the target gzips as the recorder does (so the search works on the lines);
// anything else as the file's bytes themselves (the gzip layer).  The file
// is read as "demo verify" reads it, held to the input lines of a demo of
// fuzz_frames ticks.  Whatever the bytes, a log that is read holds at most
// that many lines, in tick order, every slot, control value and setup
// number in its range; a refused one says why and holds nothing.
#include <cmath>
#include <cstring>
#include <string>

#include <zlib.h>

#include "bike/ride.h"
#include "demo/input_log.h"
#include "fuzz_support.h"

constexpr int64_t fuzz_frames = 4096;   // ticks of the demo the log belongs to

static std::string gzipped(const uint8_t* data, size_t size)
{
    std::string out(compressBound(uLong(size)) + 32, '\0');
    z_stream z = {};
    if (deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        fuzz_fail("no deflater");
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(size);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        fuzz_fail("the input could not be compressed");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

FUZZ_TARGET(input_log)
{
    if (size == 0)
        return 0;
    const std::string& root = fuzz_root_setup();
    if (data[0] == 0)
        fuzz_put("f.vkinputs", gzipped(data + 1, size - 1));
    else
        fuzz_put("f.vkinputs", data + 1, size - 1);
    std::string path = root + "f.vkinputs";
    int64_t bound = input_log_entry_bound(fuzz_frames, 3);
    input_log log;
    char why[256] = "";
    if (!input_log_read(path.c_str(), bound, &log, why, sizeof why)) {
        if (!why[0] || log.entries || log.count)
            fuzz_fail("a refused log gave no reason or kept its lines");
        return 0;
    }
    if (log.count < 0 || log.count > bound)
        fuzz_fail("more input lines than the demo can hold");
    for (int i = 0; i < log.count; i++) {
        const input_log_entry& e = log.entries[i];
        if (e.slot < 0 || e.slot >= input_log_slots || (i > 0 && e.tick < log.entries[i - 1].tick))
            fuzz_fail("an input line with a bad slot or out of tick order");
        if (ride_controls_out_of_range(e.controls))
            fuzz_fail("a control value out of its range");
    }
    const bike_setup& s = log.setup.setup;
    for (int i = 0; i < setup_number_item_count; i++) {
        double v = s.*setup_number_items[i].value;
        if (!std::isfinite(v) || v < setup_number_items[i].minimum || v > setup_number_items[i].maximum)
            fuzz_fail("a setup number out of its range");
    }
    for (int i = 0; i < setup_choice_item_count; i++) {
        int v = s.*setup_choice_items[i].value;
        if (v < 0 || v >= setup_choice_items[i].item_count)
            fuzz_fail("a setup choice out of its items");
    }
    if (!log.setup.track[0] || std::strlen(log.setup.track) >= sizeof log.setup.track)
        fuzz_fail("a log read without a track");
    input_log_free(&log);
    return 0;
}
