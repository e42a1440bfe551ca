// pnm.cpp -- fuzz target "pnm": the PPM and PGM readers, binary and ASCII.
//
// The same input is read as PPM and as PGM, by name and from an open
// stream (the height field's way).
#include "data/image.h"
#include "data/stream.h"
#include "fuzz_support.h"

FUZZ_TARGET(pnm)
{
    fuzz_put("p.pnm", data, size);
    image img{};
    if (ppm_read("@p.pnm", &img))
        fuzz_check_image(img);
    image_free(&img);
    if (file_stream* s = stream_open("@p.pnm", "rb")) {
        if (pgm_read_stream(s, "p.pnm", &img))
            fuzz_check_image(img);
        image_free(&img);
        stream_close(s);
    }
    return 0;
}
