// demo_file.cpp -- fuzz target "demo_file": a demo's header and frames.
//
// The input is stored as "demos/f.vkdemo" and read as playback reads it:
// the text header (every count, figure and name checked), the frame count
// from the bytes left, a seek to the last whole frame, and every record of
// the first frames decoded.  The same bytes stored gzip-compressed
// ("demos/g.vkdemo.gz") must count the same frames: a compressed demo
// reports its true length.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <zlib.h>

#include "data/stream.h"
#include "demo/demo_file.h"
#include "demo/snapshot.h"
#include "fuzz_support.h"

constexpr int fuzz_max_records = 4096;

// Header checks and the frame count of one stored copy; -1 when the
// header is refused.
static int64_t read_demo(const char* name, bool seek)
{
    file_stream* s = stream_open(name, "rb");
    if (!s)
        return -2;
    demo_header* h = static_cast<demo_header*>(calloc(1, sizeof(demo_header)));
    char why[160];
    int64_t frames = -1;
    if (demo_read_header(s, h, why, sizeof why)) {
        if (h->bike_count < 0 || h->bike_count > demo_max_bikes || snapshot_size(h->version) != h->record_size)
            fuzz_fail("a header passed with a bad count or record size");
        if (h->start_tick < 0 || h->start_tick > demo_max_ticks || h->duration_ticks < 0 ||
            h->duration_ticks > demo_max_ticks || h->laps < 0 || h->laps > demo_max_laps)
            fuzz_fail("a header passed with a figure out of its range");
        int64_t left = stream_bytes_left(s);
        if (left > stream_size_bound(s))
            fuzz_fail("more bytes left than the stream's bound");
        frames = demo_frame_count(*h, h->frames_start + left);
        if (frames < 0 || (frames > 0 && demo_frame_offset(*h, frames) > h->frames_start + left))
            fuzz_fail("frames counted past the end of the file");
        snapshot_range range = {1024.0f, -20.0f};
        uint8_t record[snapshot_max_size];
        int64_t read = 0;
        for (int i = 0; i < fuzz_max_records && stream_read(s, record, h->record_size) == h->record_size; i++) {
            snapshot_fields f;
            snapshot_decode(record, h->version, range, 0.9f, 0.4f, &f);
            read += h->record_size;
        }
        if (read < fuzz_max_records * int64_t(h->record_size) && h->record_size > 0 &&
            read / h->record_size != left / h->record_size)
            fuzz_fail("the records read are not the records counted");
        if (seek && frames > 0 && demo_frame_offset(*h, frames - 1) <= INT32_MAX)
            stream_seek(s, static_cast<int32_t>(demo_frame_offset(*h, frames - 1)));
    }
    free(h);
    stream_close(s);
    return frames;
}

FUZZ_TARGET(demo_file)
{
    fuzz_put("demos/f.vkdemo", data, size);
    int64_t plain = read_demo("@demos/f.vkdemo", true);
    uLongf packed_size = compressBound(uLong(size)) + 32;
    std::string packed(packed_size, '\0');
    z_stream z = {};
    if (deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        fuzz_fail("no deflater");
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(size);
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = uInt(packed.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        fuzz_fail("the input could not be compressed");
    packed.resize(z.total_out);
    deflateEnd(&z);
    fuzz_put("demos/g.vkdemo.gz", packed);
    // The header's one-frame check takes the compressed size's bound, so a
    // demo refused plain for that may pass compressed, with no frames.
    int64_t compressed = read_demo("@demos/g.vkdemo", false);
    if (compressed != plain && !(plain == -1 && compressed <= 0))
        fuzz_fail("a compressed demo counts other frames than the same demo plain");
    return 0;
}
