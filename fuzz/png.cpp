// png.cpp -- fuzz target "png": the PNG readers.
//
// The input is read as a picture with its text chunks, then again as one
// 16-bit grey channel; the results must match the sizes they announce.
#include <cstdlib>

#include "data/image.h"
#include "fuzz_support.h"

static void check(const image& img)
{
    if (img.width < 1 || img.height < 1 || img.width > image_max_side || img.height > image_max_side ||
        !img.pixels)
        fuzz_fail("decoded image size out of range");
    // Touch the last byte: a short buffer shows under the address checker.
    size_t bytes = size_t(img.width) * size_t(img.height) * size_t(image_pixel_size(img.format));
    volatile uint8_t last = img.pixels[bytes - 1];
    (void)last;
}

FUZZ_TARGET(png)
{
    fuzz_put("p.png", data, size);
    image img{};
    char* text = nullptr;
    if (png_read("@p.png", &img, &text)) {
        check(img);
        if (!text)
            fuzz_fail("no text returned");
    }
    image_free(&img);
    free(text);
    if (png_read_grey16("@p.png", &img))
        check(img);
    image_free(&img);
    return 0;
}
