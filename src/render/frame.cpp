// frame.cpp -- viewport, blank frame, finish and read-back of the frame.
#include "render/frame.h"

#include <cstdlib>

#include "base/xmalloc.h"
#include "render/gl.h"
#include "render/texture.h"

// Errors left by earlier drawing are taken off the queue before the read,
// so the read is judged by its own; a lost context answers errors forever.
constexpr int frame_stale_error_max = 32;

void frame_viewport(int width, int height) { glViewport(0, 0, width, height); }

void frame_clear() { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }

void frame_finish() { glFinish(); }

bool frame_read_rgb(int width, int height, uint8_t* rows)
{
    if (width <= 0 || height <= 0 || !rows)
        return false;
    for (int i = 0; i < frame_stale_error_max && glGetError() != GL_NO_ERROR; i++) {
    }
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rows);
    bool ok = glGetError() == GL_NO_ERROR;
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    return ok;
}

bool frame_save_png(const char* name, int width, int height)
{
    if (width <= 0 || height <= 0)
        return false;
    auto* rows = static_cast<uint8_t*>(xmalloc(size_t(width) * size_t(height) * 3));
    bool ok = frame_read_rgb(width, height, rows) && write_png_rgb(name, rows, width, height);
    free(rows);
    return ok;
}
