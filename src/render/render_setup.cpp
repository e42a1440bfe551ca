// render_setup.cpp -- the renderer's start-up and the loaders it lends out.
#include "render/render_setup.h"

#include "bike/catalogue_assets.h"
#include "platform/log.h"
#include "platform/window.h"
#include "render/font.h"
#include "render/gl.h"
#include "render/model.h"
#include "render/render_options.h"
#include "render/shaders.h"
#include "render/texture.h"
#include "terrain/tiles.h"
#include "terrain/track_assets.h"

// The ground-texture choices "Software", "Hardware/Copy", "Hardware/Direct",
// "Shaders/Copy", "Shaders/Direct": the last two ask for the shader path.
constexpr int first_shader_ground_choice = 3;

// The clear colour of every frame: a pale sky blue.
constexpr float clear_red = 0.196078f, clear_green = 0.6f, clear_blue = 0.8f;

hud_textures hud_images = {};

// Prints the strings that probe_gl stored in gldrv.info, so it is only meaningful after probe_gl
// has run; render_startup keeps that order.
static void log_gl_strings()
{
    log_printf("GL_VENDOR: %s\n", gldrv.info.vendor);
    log_printf("GL_RENDERER: %s\n", gldrv.info.renderer);
    log_printf("GL_VERSION: %s\n", gldrv.info.version);
    log_printf("GL_EXTENSIONS: %s\n", gldrv.info.extensions);
}

// Shaders stay off unless the setting asks for them, the driver reports four texture units and
// build_programs succeeds; the ground shader also needs choice 3 or 4, so "Shaders/Copy" with a
// failed build leaves both flags false.
static void settle_capabilities()
{
    gldrv.caps.shaders_on = false;
    if (ropts.use_shader && gldrv.caps.can_multitexture4)
        gldrv.caps.shaders_on = build_programs();
    gldrv.caps.terrain_shader = gldrv.caps.shaders_on && ropts.render_texture >= first_shader_ground_choice;
}

// Byte alignment for reads and uploads lets rows of any width, such as an RGB row of odd width,
// pass without padding; the clear paints the first frame in the sky colour before anything is
// drawn.
static void initial_gl_state(bool fugly)
{
    glClearColor(clear_red, clear_green, clear_blue, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_CULL_FACE);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The shaders fog every pixel by the fixed-function fog state, whose
    // density starts at 1: no fog until a track asks for some.
    glFogf(GL_FOG_DENSITY, 0.0f);
    if (fugly)
        glShadeModel(GL_FLAT);
}

bool render_context_available() { return gl_proc_address("glGetString") != nullptr; }

// The probe comes first because the log lines and the shader decision both read what it fills in
// gldrv; fonts and HUD images load only after the initial GL state is set.
void render_startup(const render_startup_params& p)
{
    probe_gl(gl_proc_address);
    log_gl_strings();
    settle_capabilities();
    initial_gl_state(p.fugly);
    fonts_load();
    hud_images.tach = texture("!@tach.png");
    hud_images.shifter = texture("!@shifter.png");
    hud_images.pitboard = texture("!@pitboard.png");
    hud_images.title = texture("!@title.png");
}

void render_shutdown()
{
    fonts_free();
    models_shutdown();
    textures_shutdown();
    delete_programs();
}

bool render_shaders_on() { return gldrv.caps.shaders_on; }

bool render_terrain_shader() { return gldrv.caps.terrain_shader; }

int render_ground_method(int choice)
{
    // 1 software, 2 copy, 3 framebuffer (terrain_render_init's methods)
    static const int methods[] = {1, 2, 3, 2, 3};
    // Example: choice 4 maps to 3 (framebuffer), which becomes 1 without has_fbo; choice 3 maps to
    // 2 (copy); -1 or 7 falls to 1.
    int method = choice >= 0 && choice < 5 ? methods[choice] : 1;
    return method == 3 && !gldrv.caps.has_fbo ? 1 : method;
}

// ------------------------------------------------------------ asset tables

static uint32_t track_texture(const char* name) { return texture(name); }
static model* track_model(const char* name) { return model_load(name); }
static const model* bike_model_load(const char* name) { return model_load(name); }
static texture_id bike_texture(const char* name) { return texture(name); }

static texture_id bike_number_plate(const char* number, const uint8_t background[3],
                                    const uint8_t foreground[3])
{
    return make_number_texture(number, background, foreground);
}

// When the image is missing, out is left untouched and false is returned.
static bool ground_image(const char* name, tile_image* out)
{
    int w = 0, h = 0;
    const uint8_t* pixels = texture_image(name, &w, &h);
    if (!pixels)
        return false;
    *out = tile_image{pixels, w, h};
    return true;
}

static unsigned long memory_used() { return static_cast<unsigned long>(texture_memory()); }

// The tables are static, so the addresses handed to the install calls stay valid for the whole
// run.
static const terrain_texture_ops render_ground_textures = {track_texture, ground_image, memory_used};

static const bike_asset_ops render_bike_assets = {
    bike_model_load,
    bike_texture,
    texture_info,
    bike_number_plate,
};

void render_track_asset_ops(track_asset_ops* ops)
{
    ops->texture_load = track_texture;
    ops->model_load = track_model;
}

void render_install_texture_ops()
{
    bike_asset_ops_install(&render_bike_assets);
    terrain_texture_ops_install(&render_ground_textures);
}
