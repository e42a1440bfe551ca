// model_scene.cpp -- a few models under the default sun from a fixed camera.
#include "render/model_scene.h"

#include <cmath>

#include "render/frame.h"
#include "render/gl.h"
#include "render/model.h"
#include "render/shaders.h"

// The sun as the tracks' default lighting has it.
constexpr float scene_sun[4] = {0.57735f, 0.57735f, 0.57735f, 0.0f};   // towards the sun, world frame
constexpr float scene_white[4] = {1, 1, 1, 1};
constexpr float scene_ambient[4] = {0.5f, 0.5f, 0.5f, 1};
constexpr float scene_global_ambient[4] = {0.2f, 0.2f, 0.2f, 1};

// A null model, or a scene already holding model_scene_max parts, is ignored without a message.
void model_scene_add(model_scene* s, const model* m, vec3 at, texture_id tex)
{
    if (m && s->count < model_scene_max)
        s->parts[s->count++] = scene_part{m, at, tex};
}

static void load_camera(const scene_camera& c, int width, int height)
{
    // Half the frustum's height at the near plane. For example, fov 60 and near 1 give top 0.577;
    // at 800 x 600 that makes right 0.770.
    float top = c.near_plane * tanf(c.fov * 0.5f * float(M_PI) / 180.0f);
    float right = top * float(width) / float(height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-right, right, -top, top, c.near_plane, c.far_plane);
    glMatrixMode(GL_MODELVIEW);
    const float* r = c.rotation;
    // GL reads the array column by column, so filling the columns with the columns of c.rotation
    // leaves the upper 3 x 3 equal to c.rotation.
    float m[16] = {r[0], r[3], r[6], 0, r[1], r[4], r[7], 0, r[2], r[5], r[8], 0, 0, 0, 0, 1};
    for (int row = 0; row < 3; row++)
        m[12 + row] = -(r[row * 3] * c.eye.x + r[row * 3 + 1] * c.eye.y + r[row * 3 + 2] * c.eye.z);
    glLoadMatrixf(m);
}

static void set_light()
{
    glLightfv(GL_LIGHT0, GL_POSITION, scene_sun);   // after the camera: a world direction
    glLightfv(GL_LIGHT0, GL_DIFFUSE, scene_white);
    glLightfv(GL_LIGHT0, GL_SPECULAR, scene_white);
    glLightfv(GL_LIGHT0, GL_AMBIENT, scene_ambient);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, scene_global_ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, scene_white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, scene_white);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
}

// The camera is loaded before set_light, so the sun's direction is taken in the world frame. The
// lit pass runs first; the environment pass then adds its colour on top with GL_ONE, GL_ONE
// blending.
void draw_model_scene(const model_scene& s, const scene_camera& cam, int width, int height)
{
    static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    frame_viewport(width, height);
    frame_clear();
    load_camera(cam, width, height);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    set_light();
    if (gldrv.caps.shaders_on)
        use_program(program_lit);
    bool env = false;
    for (int k = 0; k < s.count; k++) {
        bind_texture(s.parts[k].tex);
        draw_model(s.parts[k].m, s.parts[k].at, identity, cam.eye, nullptr);
        // This records whether any part has environment-mapped meshes, so the second pass and its
        // state changes are skipped when none does.
        env = env || s.parts[k].m->has_env;
    }
    use_program(0);
    if (!env)
        return;
    glDisable(GL_LIGHTING);
    glBlendFunc(GL_ONE, GL_ONE);
    // LEQUAL lets the environment meshes pass the depth test at the depths the lit pass just
    // wrote; LESS is restored at the end.
    glDepthFunc(GL_LEQUAL);
    bind_texture(texture("@sky-env.ppm"));
    if (gldrv.caps.shaders_on) {
        set_env_matrix(cam.rotation);
        use_program(program_env);
    }
    for (int k = 0; k < s.count; k++)
        if (s.parts[k].m->has_env)
            draw_model_env(s.parts[k].m, s.parts[k].at, identity, cam.eye, nullptr);
    use_program(0);
    glDepthFunc(GL_LESS);
}
