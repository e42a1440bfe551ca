// screenshot.cpp -- the screenshot command: numbering, the wait for the
// end of a frame, the read-back and the PNG.
#include "render/screenshot.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "data/file_index.h"
#include "data/image.h"
#include "platform/log.h"
#include "platform/window.h"
#include "render/frame.h"

constexpr char screenshot_prefix[] = "screenshot";
constexpr int screenshot_number_max = 999999999;   // larger numbers in names are ignored

static int next_number = 0;                        // 0: not worked out yet
static void (*pending_print)(const char*) = nullptr;   // of the request waiting for frame_end

int screenshot_first_number(const char* const* names)
{
    int highest = 0;
    size_t prefix = sizeof screenshot_prefix - 1;
    for (int i = 0; names && names[i]; i++) {
        const char* p = names[i];
        if (strncmp(p, screenshot_prefix, prefix) != 0)
            continue;
        p += prefix;
        if (*p < '0' || *p > '9')
            continue;
        long long n = 0;
        for (; *p >= '0' && *p <= '9' && n <= screenshot_number_max; p++)
            n = n * 10 + (*p - '0');
        if (n <= screenshot_number_max && n > highest)
            highest = static_cast<int>(n);
    }
    return highest + 1;
}

void screenshot_reset()
{
    next_number = 0;
    pending_print = nullptr;
    frame_end_hook_set(nullptr);
}

// Saves the back buffer of width x height pixels under the next number.
static bool capture(int width, int height, void (*print)(const char*))
{
    if (next_number == 0)
        next_number = screenshot_first_number(file_name_list());
    int number = next_number < INT_MAX ? next_number++ : next_number;
    if (width <= 0 || height <= 0 || width > image_max_side || height > image_max_side) {
        log_printf("Can't take a screenshot of a %dx%d frame\n", width, height);
        return false;
    }
    char file[64], data_name[80], message[96];
    snprintf(file, sizeof file, "screenshot%03d.png", number);
    snprintf(data_name, sizeof data_name, "@%s", file);
    if (!frame_save_png(data_name, width, height)) {
        log_printf("Can't save \"%s\"\n", file);
        return false;
    }
    snprintf(message, sizeof message, "Saved \"%s\"", file);
    if (print)
        print(message);
    else
        log_printf("%s\n", message);
    return true;
}

// The frame-end hook of a request made between frames: runs once.
static void capture_at_frame_end(int width, int height)
{
    frame_end_hook_set(nullptr);
    void (*print)(const char*) = pending_print;
    pending_print = nullptr;
    capture(width, height, print);
}

bool screenshot_take(void (*print)(const char* text))
{
    frame_desc f{};
    switch (window_frame_state(&f)) {
    case frame_drawing:
        return capture(f.width, f.height, print);
    case frame_between:
        pending_print = print;
        frame_end_hook_set(capture_at_frame_end);
        return true;
    case frame_no_window:
        break;
    }
    log_printf("Can't take a screenshot without a window\n");
    return false;
}
