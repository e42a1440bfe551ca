// flares.cpp -- lens flare projection, occlusion by read-back, drawing.
#include "render/flares.h"

#include <cmath>

#include "base/xmalloc.h"
#include "render/camera.h"
#include "render/gl.h"
#include "render/render_options.h"
#include "render/shaders.h"
#include "render/texture.h"
#include "terrain/track.h"

// One frame's verdicts, grown to the most flares a track has had.
struct flare_scratch {
    // Both arrays hold room entries each, indexed like track.flares.items, and are kept from frame
    // to frame.
    flare_screen* shown;
    bool* visible;
    int room;
};
static flare_scratch scratch;

// Grows both arrays to exactly n when n exceeds room; it never shrinks them, so a later track with
// fewer flares reuses the same memory.
static void scratch_reserve(int n)
{
    if (n <= scratch.room)
        return;
    scratch.shown = static_cast<flare_screen*>(xrealloc(scratch.shown, size_t(n) * sizeof(flare_screen)));
    scratch.visible = static_cast<bool*>(xrealloc(scratch.visible, size_t(n) * sizeof(bool)));
    scratch.room = n;
}

static float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Maps a projected coordinate in [-half_extent, half_extent] to a pixel index. For half_extent 1
// and 640 pixels, 0 gives floor(0.5 * 640) = 320, and +1 gives 640, which is clamped to 639.
static int pixel_of(float projected, float half_extent, int pixels)
{
    float at = std::floor((projected / half_extent + 1.0f) * 0.5f * float(pixels));
    if (!(at >= 0))   // also NaN
        return 0;
    return at >= float(pixels - 1) ? pixels - 1 : int(at);
}

bool flare_project(vec3 c, float half_width, float half_height, int width, int height, flare_screen* out)
{
    *out = flare_screen{};
    // The camera looks along -z, so only a negative z is in front of the eye; the negated tests
    // also reject NaN extents.
    if (width <= 0 || height <= 0 || !(half_width > 0) || !(half_height > 0) || !(c.z < 0))
        return false;
    out->depth = -c.z;
    out->sx = c.x / out->depth;
    out->sy = c.y / out->depth;
    if (!(std::fabs(out->sx) <= half_width && std::fabs(out->sy) <= half_height))
        return false;
    out->on_screen = true;
    out->px = pixel_of(out->sx, half_width, width);
    out->py = pixel_of(out->sy, half_height, height);
    out->intensity = flare_intensity(out->sx, out->sy, half_width, half_height);
    return true;
}

// Inverts the perspective depth mapping: d = 0 gives distance n (0), and d = 1 gives f (1). With n
// = 1, f = 3 and d = 0.5, the distance is -3 / (2 * 0.5 - 3) = 1.5, which gives 0.25.
float flare_linear_depth(float d, float n, float f)
{
    if (!(f > n))
        return 1.0f;   // no depth range: nothing can be in front
    float distance = n * -f / ((f - n) * d - f);
    return (distance - n) / (f - n);
}

bool flare_depth_clear(bool is_direction, float linear_depth, float flare_depth)
{
    if (is_direction)
        return linear_depth >= flare_direction_min_depth;
    // A point flare needs scene depth beyond its own distance, scaled. A flare at 1000.25 ft needs
    // a linear depth of at least 0.20001.
    return linear_depth >= clamp01((flare_depth - flare_point_depth_offset) * flare_point_depth_scale);
}

float flare_intensity(float sx, float sy, float half_width, float half_height)
{
    // With W = 1 and H = 0.75 the margin is 0.75 / 32 ≈ 0.0234, so sx = 0.99 gives fx ≈ 0.43.
    float margin = flare_edge_margin * std::fmin(half_width, half_height);
    if (!(margin > 0))
        return 0;
    float fx = clamp01((half_width - std::fabs(sx)) / margin);
    float fy = clamp01((half_height - std::fabs(sy)) / margin);
    return std::fmin(fx, fy);
}

// The flare's source in camera space.
static vec3 camera_space(const lens_flare& fl, const camera_view& v)
{
    // A direction flare's position is already a direction, so the eye position is not subtracted.
    vec3 d = fl.is_direction ? fl.position : vec3_sub(fl.position, v.position);
    const mat3& r = v.rotation;
    // Dotting with the rotation's columns multiplies by its transpose, which takes world
    // coordinates into camera coordinates.
    return {vec3_dot(mat3_column(r, 0), d), vec3_dot(mat3_column(r, 1), d), vec3_dot(mat3_column(r, 2), d)};
}

static bool seen(const lens_flare& fl, const flare_screen& s, float n, float f)
{
    unsigned char rgba[4] = {};
    // The colour is tested first, so the depth is read only for a bright pixel.
    glReadPixels(s.px, s.py, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    if (!(rgba[0] > flare_white_level && rgba[1] > flare_white_level && rgba[2] > flare_white_level))
        return false;
    float d = 1.0f;
    glReadPixels(s.px, s.py, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
    return flare_depth_clear(fl.is_direction, flare_linear_depth(d, n, f), s.depth);
}

static void draw_elements(const lens_flare& fl, const flare_screen& s)
{
    int count = fl.element_count < 0 ? 0 : (fl.element_count > flare_max_elements ? flare_max_elements : fl.element_count);
    for (int j = 0; j < count; j++) {
        const flare_element& e = fl.elements[j];
        // place[1] moves the element along the line from the screen centre through (sx, sy), and
        // place[0] moves it along the perpendicular (sy, -sx).
        float cx = e.place[0] * s.sy + e.place[1] * s.sx;
        float cy = e.place[0] * -s.sx + e.place[1] * s.sy;
        float h = e.size;
        bind_texture(e.texture);
        glColor4f(s.intensity * e.r, s.intensity * e.g, s.intensity * e.b, 1.0f);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 1);
        // With the modelview matrix identity, z = -1 puts the quad at distance 1, the same units
        // as sx and sy; h is half its side.
        glVertex3f(cx - h, cy - h, -1);
        glTexCoord2f(1, 1);
        glVertex3f(cx + h, cy - h, -1);
        glTexCoord2f(1, 0);
        glVertex3f(cx + h, cy + h, -1);
        glTexCoord2f(0, 0);
        glVertex3f(cx - h, cy + h, -1);
        glEnd();
    }
}

void draw_lens_flares(const camera_view& v)
{
    if (!ropts.lens_flare || !track.name || track.flares.count <= 0)
        return;
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    int width = viewport[2], height = viewport[3];
    // The planes the depth buffer was written with (far mended past near).
    float n = 0, f = 0;
    camera_clip_planes(&n, &f);
    camera_projection p;
    // The size is clamped to 1 only so the call succeeds; only the clip planes it settles on are
    // used.
    if (!projection_compute(width > 0 ? width : 1, height > 0 ? height : 1, v.fov, n, f, &p))
        return;
    int count = track.flares.count;
    scratch_reserve(count);
    flare_screen* shown = scratch.shown;
    bool* visible = scratch.visible;
    for (int i = 0; i < count; i++) {
        const lens_flare& fl = track.flares.items[i];
        visible[i] = false;
        if (flare_project(camera_space(fl, v), cameras.view_half_width, cameras.view_half_height, width, height, &shown[i])) {
            // Adds the viewport origin so the pixel is in window coordinates for glReadPixels.
            shown[i].px += viewport[0];
            shown[i].py += viewport[1];
            visible[i] = seen(fl, shown[i], p.near_plane, p.far_plane);
        }
    }
    use_program(program_fixed);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    // Additive blending with alpha 1, so the intensity in the colour dims each element.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    for (int i = 0; i < count; i++)
        if (visible[i])
            draw_elements(track.flares.items[i], shown[i]);
    // Lighting and texturing are left as set here; only the blend function, depth mask, culling
    // and colour are restored.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glColor4f(1, 1, 1, 1);
}
