// sky.cpp -- the five-faced sky box and the sky texture lookups.
#include "render/sky.h"

#include <cmath>

#include "render/camera.h"
#include "render/gl.h"
#include "render/shaders.h"
#include "terrain/track.h"

constexpr float sqrt3 = 1.7320508f;
constexpr float min_box_size = 1.0f;   // ft: never inside a (clamped) near plane of at most 0.875

struct sky_cache {
    const char* names[sky_face_count + 1];   // interned names the ids belong to (faces, then env)
    texture_id ids[sky_face_count + 1];
    int generation;                          // texture generation of the lookups
    bool probed;                             // looked up with a live context
};
static sky_cache cache;

static void refresh()
{
    const track_lighting& l = track.lighting;
    const char* wanted[sky_face_count + 1];
    for (int f = 0; f < sky_face_count; f++)
        wanted[f] = track.name ? l.sky[f] : nullptr;
    wanted[sky_face_count] = track.name ? l.sky_env : nullptr;
    bool same = cache.generation == texture_generation() && cache.probed == gldrv.caps.probed;
    for (int f = 0; same && f <= sky_face_count; f++)
        same = cache.names[f] == wanted[f];
    if (same)
        return;
    for (int f = 0; f <= sky_face_count; f++) {
        cache.names[f] = wanted[f];
        cache.ids[f] = wanted[f] ? texture(wanted[f]) : 0;
    }
    cache.generation = texture_generation();
    cache.probed = gldrv.caps.probed;
}

texture_id sky_env_texture()
{
    refresh();
    return cache.ids[sky_face_count];
}

float sky_box_size(float far_plane)
{
    float fit = far_plane * sky_far_margin / sqrt3;
    if (!(fit < sky_box_half_size))   // also NaN
        return sky_box_half_size;
    return fit > min_box_size ? fit : min_box_size;
}

// Direction of face coordinate (a right, b down), -1 .. 1, seen from inside.
static vec3 face_point(int face, float a, float b)
{
    switch (face) {
    case sky_north: return {a, -b, -1};
    case sky_east: return {1, -b, a};
    case sky_south: return {-a, -b, 1};
    case sky_west: return {-1, -b, -a};
    default: return {a, 1, -b};   // up: its bottom row meets the north face's top
    }
}

// A face down to face coordinate bottom (1 = its lower edge; 0 = the
// horizon on a side face, below which the haze is drawn instead).
static void draw_face(int face, float h, float bottom)
{
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, bottom}, {-1, bottom}};
    const float span = 1.0f - 2.0f * sky_face_inset;
    glBegin(GL_QUADS);
    for (const auto& c : corners) {
        vec3 p = vec3_scale(face_point(face, c[0], c[1]), h);
        glTexCoord2f(sky_face_inset + (c[0] + 1) * 0.5f * span, sky_face_inset + (c[1] + 1) * 0.5f * span);
        glVertex3f(p.x, p.y, p.z);
    }
    glEnd();
}

// The haze: the lower halves of the four sides and the floor in the fog
// colour, then a band above the horizon fading from it into the sky.
static void draw_haze(float h, vec3 colour)
{
    static const float sides[4][2][2] = {   // the horizon's ends on each side, (x, z) of the unit box
        {{-1, -1}, {1, -1}}, {{1, -1}, {1, 1}}, {{1, 1}, {-1, 1}}, {{-1, 1}, {-1, -1}}};
    glDisable(GL_TEXTURE_2D);
    glColor4f(colour.x, colour.y, colour.z, 1);
    glBegin(GL_QUADS);
    for (const auto& s : sides) {
        glVertex3f(s[0][0] * h, -h, s[0][1] * h);
        glVertex3f(s[1][0] * h, -h, s[1][1] * h);
        glVertex3f(s[1][0] * h, 0, s[1][1] * h);
        glVertex3f(s[0][0] * h, 0, s[0][1] * h);
    }
    glVertex3f(-h, -h, -h);
    glVertex3f(h, -h, -h);
    glVertex3f(h, -h, h);
    glVertex3f(-h, -h, h);
    glEnd();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    float top = h * sky_haze_height;
    glBegin(GL_QUADS);
    for (const auto& s : sides) {
        glColor4f(colour.x, colour.y, colour.z, 1);
        glVertex3f(s[0][0] * h, 0, s[0][1] * h);
        glVertex3f(s[1][0] * h, 0, s[1][1] * h);
        glColor4f(colour.x, colour.y, colour.z, 0);
        glVertex3f(s[1][0] * h, top, s[1][1] * h);
        glVertex3f(s[0][0] * h, top, s[0][1] * h);
    }
    glEnd();
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
}

void draw_sky(const camera_view& v)
{
    refresh();
    load_view_rotation(v);
    use_program(program_fixed);
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1, 1, 1, 1);
    float h = sky_box_size(v.far_plane);
    bool haze = track.name != nullptr;
    for (int f = 0; f < sky_face_count; f++) {
        bind_texture(cache.ids[f]);
        draw_face(f, h, haze && f != sky_up ? 0.0f : 1.0f);
    }
    if (haze)
        draw_haze(h, track_lighting_now().fog_color);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_CULL_FACE);
    glDepthMask(GL_TRUE);
}
