// stream.cpp -- fuzz target "stream": plain, gzip and ".scram" sources.
//
// The first byte picks the variant the rest is stored as ("s", "s.gz",
// "s.scram" or "s.gz.scram", each under its own folder so no other
// variant competes); "@DIR/s" is opened, which falls back to that variant,
// and read to its end through peeks, single bytes, blocks and lines.
#include <cstring>

#include "data/stream.h"
#include "fuzz_support.h"

static const char* const stream_variants[] = {"plain/s", "gz/s.gz", "scram/s.scram", "both/s.gz.scram"};
static const char* const stream_names[] = {"@plain/s", "@gz/s", "@scram/s", "@both/s"};

FUZZ_TARGET(stream)
{
    if (size < 1)
        return 0;
    int v = data[0] & 3;
    fuzz_put(stream_variants[v], data + 1, size - 1);
    file_stream* s = stream_open(stream_names[v], "rb");
    if (!s)
        return 0;
    // Mixed reads, so the pushback and the block paths all meet the ends.
    char block[3000], line[100];
    int total = 0;
    for (int round = 0;; round++) {
        int got;
        switch (round % 4) {
        case 0: got = stream_peekc(s) >= 0 ? 1 : 0; if (got) stream_getc(s); break;
        case 1: got = stream_read(s, block, 1 + round * 97 % int(sizeof block)); break;
        case 2: got = stream_read_line(s, line, sizeof line) ? 1 : 0; break;
        default: got = stream_gets(s, line, sizeof line) ? 1 : 0; break;
        }
        if (got < 0)
            fuzz_fail("negative read count");
        total += got;
        if (got == 0 && stream_getc(s) < 0 && stream_peekc(s) < 0)
            break;
        if (total > (64 << 20))
            break;   // a bomb would only cost time
    }
    stream_failed(s);
    stream_close(s);
    return 0;
}
