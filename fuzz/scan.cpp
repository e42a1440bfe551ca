// scan.cpp -- fuzz target "scan": the formatted scanner on any input.
//
// The first byte picks a format from the table (the formats the game's
// readers use and one of every conversion and size); the rest is the
// stream.  Every conversion stores into its own 2 KiB slot, more than any
// bounded or unbounded field needs.  The comment skipper, the integer
// reader and the line reader then run on what is left.
#include <cstring>

#include "data/stream.h"
#include "fuzz_support.h"

static const char* const scan_formats[] = {
    "%d", "%15s", " %80s ", "%d %f %f %f ", "%f [ %f %f %f ] [ %f %f %f ] ",
    " [ %f %f %f ] %f %1023s %1023s %1023s ", " [ %f %f ] %f %f %f %1023s ", "%d %1023s", " #%*[^\n]",
    "JM%d", "%lf %f %f %f %f %d %f %f %f %f",
    "%i %o %x %X", "%hhd %hd %ld %lld %qd", "%hhu%hi%lx%llo", "%Lf %lf %5f", "%s %c %3c", "%[a-z0-9] %[^\n]",
    "%[]x-] %[^]] %n %%", "%*d %*s %*[^,],%d", "%3d%2s%4[0-9]", "%zd %y", "%[", "%2147483647d%s",
};
static constexpr int scan_format_count = int(sizeof scan_formats / sizeof scan_formats[0]);
static constexpr int scan_slots = 12;
static constexpr size_t scan_slot_size = 2048;

FUZZ_TARGET(scan)
{
    if (size < 1)
        return 0;
    const char* format = scan_formats[data[0] % scan_format_count];
    fuzz_put("scan.txt", data + 1, size - 1);
    file_stream* s = stream_open("@scan.txt", "rb");
    if (!s)
        return 0;
    alignas(16) static uint8_t slots[scan_slots][scan_slot_size];
    stream_scanf(s, format, slots[0], slots[1], slots[2], slots[3], slots[4], slots[5], slots[6], slots[7],
                 slots[8], slots[9], slots[10], slots[11]);
    stream_skip_comments(s);
    stream_read_int(s);
    char line[64];
    while (stream_read_line(s, line, sizeof line))
        if (!memchr(line, 0, sizeof line))
            fuzz_fail("line not terminated");
    stream_close(s);
    return 0;
}
