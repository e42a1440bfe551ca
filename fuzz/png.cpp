// png.cpp -- fuzz target "png": the PNG readers.
//
// The input is read as a picture with its text chunks, then again as one
// 16-bit grey channel; the results must match the sizes they announce.
#include <cstdlib>

#include "data/image.h"
#include "fuzz_support.h"

FUZZ_TARGET(png)
{
    fuzz_put("p.png", data, size);
    image img{};
    char* text = nullptr;
    if (png_read("@p.png", &img, &text)) {
        fuzz_check_image(img);
        if (!text)
            fuzz_fail("no text returned");
    }
    image_free(&img);
    free(text);
    if (png_read_grey16("@p.png", &img))
        fuzz_check_image(img);
    image_free(&img);
    return 0;
}
