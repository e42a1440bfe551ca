// file_index.cpp -- fuzz target "file_index": an archive in a data root.
//
// The input becomes "pack.saf" beside a loose file; the index is rebuilt,
// every name it lists is looked up and opened, and each member is read to
// its end through the stream layer (which also decodes ".gz" and ".scram"
// members).  The texture variant lists are built over the same index.
#include "data/file_index.h"
#include "data/stream.h"
#include "fuzz_support.h"

FUZZ_TARGET(file_index)
{
    static bool ready = false;
    if (!ready) {
        fuzz_put("loose.txt", "loose\n");
        ready = true;
    }
    fuzz_put("pack.saf", data, size);
    file_index_reset();
    file_index_build();
    char line[600];
    for (int i = 0; i < file_index_count(); i++)
        file_index_describe(i, line, sizeof line);
    for (const char* const* n = file_name_list(); n && *n; n++) {
        char name[600];
        if (snprintf(name, sizeof name, "@%s", *n) >= int(sizeof name))
            continue;
        if (file_index_find(*n) < 0)
            fuzz_fail("a listed name is not found again");
        file_stream* s = stream_open(name, "rb");
        if (!s)
            continue;
        char block[4096];
        while (stream_read(s, block, sizeof block) > 0) {
        }
        stream_close(s);
    }
    texture_variant_list list{};
    texture_variants("", &list);
    texture_variant_list_free(&list);
    file_index_reset();
    return 0;
}
