// demo_file.cpp -- fuzz target "demo_file": a demo's header and frames.
//
// The input is stored as "demos/f.vkdemo" and read as playback reads it:
// the text header (every count and name checked), the frame count from the
// bytes left, a seek to the last whole frame, and every record of the
// first frames decoded.
#include <cstdint>
#include <cstdlib>

#include "data/stream.h"
#include "demo/demo_file.h"
#include "demo/snapshot.h"
#include "fuzz_support.h"

constexpr int fuzz_max_records = 4096;

FUZZ_TARGET(demo_file)
{
    fuzz_put("demos/f.vkdemo", data, size);
    file_stream* s = stream_open("@demos/f.vkdemo", "rb");
    if (!s)
        return 0;
    demo_header* h = static_cast<demo_header*>(calloc(1, sizeof(demo_header)));
    char why[160];
    if (demo_read_header(s, h, why, sizeof why)) {
        if (h->bike_count < 0 || h->bike_count > demo_max_bikes || snapshot_size(h->version) != h->record_size)
            fuzz_fail("a header passed with a bad count or record size");
        int64_t frames = demo_frame_count(*h, h->frames_start + stream_size_bound(s));
        if (frames < 0 || (frames > 0 && demo_frame_offset(*h, frames) > h->frames_start + stream_size_bound(s)))
            fuzz_fail("frames counted past the end of the file");
        snapshot_range range = {1024.0f, -20.0f};
        uint8_t record[snapshot_max_size];
        for (int i = 0; i < fuzz_max_records && stream_read(s, record, h->record_size) == h->record_size; i++) {
            snapshot_fields f;
            snapshot_decode(record, h->version, range, 0.9f, 0.4f, &f);
        }
        if (frames > 0 && demo_frame_offset(*h, frames - 1) <= INT32_MAX)
            stream_seek(s, static_cast<int32_t>(demo_frame_offset(*h, frames - 1)));
    }
    free(h);
    stream_close(s);
    return 0;
}
