// snapshot.cpp -- fuzz target "snapshot": the bike state record decoder.
//
// The input is cut into 39-byte records (a version 4 reading of each as
// well); every record is decoded, neighbours are blended at a fraction
// taken from the input, and the records go through a history ring and
// are looked up at ticks around the ones stored.  Whatever the bytes, a
// decoded record is finite with unit quaternions, or refused.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "demo/snapshot.h"
#include "fuzz_support.h"

static void check(const snapshot_fields& f)
{
    double n = 0, r = 0;
    for (int i = 0; i < 4; i++) {
        n += f.frame_quat[i] * f.frame_quat[i];
        r += f.rider_quat[i] * f.rider_quat[i];
    }
    if (!(std::fabs(n - 1) < 1e-6) || (f.rider_offset_given && !(std::fabs(r - 1) < 1e-6)))
        fuzz_fail("a decoded quaternion is not of unit length");
    if (!std::isfinite(f.frame_position.x + f.frame_position.y + f.frame_position.z + f.rpm))
        fuzz_fail("a decoded value is not finite");
}

FUZZ_TARGET(snapshot)
{
    static snapshot_history ring;
    history_clear(&ring);
    snapshot_range range = {1024.0f, -20.0f};
    const uint8_t* prev = nullptr;
    float t = size > 0 ? data[0] / 255.0f : 0.5f;
    int32_t tick = 0;
    for (size_t at = 1; at + snapshot_v5_size <= size; at += snapshot_v5_size) {
        const uint8_t* rec = data + at;
        snapshot_fields f;
        for (int version : {4, 5})
            if (snapshot_decode(rec, version, range, 0.9f, 0.4f, &f))
                check(f);
        if (prev) {
            uint8_t blend[snapshot_v5_size];
            interpolate_snapshot(prev, rec, t, blend);
            if (snapshot_decode(blend, 5, range, 0.9f, 0.4f, &f))
                check(f);
        }
        tick += 1 + rec[0] % 7;
        history_store(&ring, rec[1] == 0xff ? -1 : tick, rec);
        uint8_t out[snapshot_v5_size];
        history_snapshot(ring, tick - rec[2] % 9, nullptr, range, out);
        prev = rec;
    }
    return 0;
}
