// archive.cpp -- fuzz target "archive": the ".saf" header reader.
//
// The input is a whole archive file; every member the reader accepts must
// lie inside it and carry a name.
#include <cstdio>

#include "data/archive.h"
#include "fuzz_support.h"

FUZZ_TARGET(archive)
{
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f)
        return 0;
    archive_header h{};
    char why[256];
    if (archive_read_header(f, int64_t(size), &h, why, sizeof why)) {
        for (int i = 0; i < h.count; i++) {
            const archive_member& m = h.members[i];
            if (!m.name || m.offset < h.length || m.size < 0 || int64_t(m.offset) + m.size > int64_t(size))
                fuzz_fail("an accepted member lies outside the archive");
            archive_name_is_valid(m.name);
        }
    }
    archive_header_free(&h);
    fclose(f);
    return 0;
}
