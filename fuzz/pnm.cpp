// pnm.cpp -- fuzz target "pnm": the PPM and PGM readers, binary and ASCII.
//
// The same input is read as PPM and as PGM, by name and from an open
// stream (the height field's way).
#include "data/image.h"
#include "data/stream.h"
#include "fuzz_support.h"

static void check(const image& img)
{
    if (img.width < 1 || img.height < 1 || img.width > image_max_side || img.height > image_max_side ||
        !img.pixels)
        fuzz_fail("decoded image size out of range");
    size_t bytes = size_t(img.width) * size_t(img.height) * size_t(image_pixel_size(img.format));
    volatile uint8_t last = img.pixels[bytes - 1];
    (void)last;
}

FUZZ_TARGET(pnm)
{
    fuzz_put("p.pnm", data, size);
    image img{};
    if (ppm_read("@p.pnm", &img))
        check(img);
    image_free(&img);
    if (file_stream* s = stream_open("@p.pnm", "rb")) {
        if (pgm_read_stream(s, "p.pnm", &img))
            check(img);
        image_free(&img);
        stream_close(s);
    }
    return 0;
}
