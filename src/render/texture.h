// texture.h -- the texture manager: names in, GL texture ids out.
//
// Owns: the table of loaded textures (one record per name, the same id
// for the same name while it stays loaded), the decoded images kept for
// the software ground method, the animated textures, the aliases of
// "LINK" files, and the counters of texture memory, load generation and
// texture binds.  Every image the game shows is uploaded through
// upload_texture, with its whole mip chain prepared on the CPU
// (mipmap.h).
// Needs: the data layer for names (a leading "@" is a data name; ".gz" and
// ".scram" variants read alike), data/image.h for PNG and PPM, the
// formats of texture_formats.h, ropts (render_options.h) and gldrv.caps
// (gl.h).  GL calls need a current context on which probe_gl has run;
// without one upload_texture makes nothing and texture() returns 0, so a
// headless run loads no textures and logs nothing about them.
// Promises: a failed load returns 0 (draws untextured); deleting one
// texture never changes the ids of the others; records of generation 0
// (loaded before the first track) are never purged.  Main thread only.
//
// Name rules: a leading '!' keeps every mip level (no dropping); the
// first load of a name decides.  "-hrepeat." in the name repeats along s,
// "-vrepeat." along t, "-repeat." along both; otherwise both clamp.  The
// first token of the file picks the format: "K7"/"K6" predictive raw,
// "P3"/"P6" PPM, "ANIM1" animation, "LINK" alias, anything else PNG.  A
// PNG's information text (its text chunks, then the side file
// name + ".info") may hold "[compress]", "[mip_max_alpha]" and
// "[mip_custom]"; ropts.texture_compress 0 clears the compress request and
// 2 sets it for every texture.
#pragma once

#include <cstdint>

typedef unsigned int texture_id;   // GL texture name, 0 = none (as in bike/catalogue_assets.h)

struct font_sheet;

constexpr int number_plate_size = 128;   // sides of a number plate texture

enum texture_flag {
    texture_flag_repeat_s = 1,    // repeat horizontally (else clamp)
    texture_flag_repeat_t = 2,    // repeat vertically (else clamp)
    texture_flag_no_mipmaps = 4,  // upload the base level only, filter linearly
    texture_flag_compress = 8,    // a compressed internal format, when the driver has one
};

texture_id texture(const char* name);
// The decoded image of a name for the software ground method: 3 channels,
// power-of-two sides (resampled like textures), the full mip chain.
// Cached by name and owned by the manager until a purge removes it; null
// when it cannot be loaded.  Needs no GL.
const uint8_t* texture_image(const char* name, int* width, int* height);
const char* texture_name(texture_id id);   // the stored name, or null
const char* texture_info(texture_id id);   // the information text, or null when it has none

void start_animation(texture_id id, int tick);   // unpauses from this tick
void stop_animation(texture_id id);              // pauses
void update_animations(int tick);                // once per frame, before drawing

// Deletes every texture, image and animation whose generation is neither
// 0 nor the current one.
void purge_textures();
int  texture_generation();
void texture_generation_advance();   // race setup, before each reload

// The single upload path: pixels hold the full mip chain of a w x h image
// with power-of-two sides (only the base level with texture_flag_no_mipmaps).
// The bytes uploaded count as texture memory until delete_texture.
// 0 without a GL context.
texture_id upload_texture(const uint8_t* pixels, int w, int h, int channels, int flags);
// Deletes a texture this module uploaded (and its table record, if any).
void delete_texture(texture_id id);

// The wrap flags a name asks for.
int texture_wrap_flags(const char* name);

// The 128 x 128 RGBA number plate: the text drawn with the font into the
// alpha, each texel colour a + (b - a) * alpha / 255, the mip chain made,
// and on every level the one-texel border set to (255, 255, 255, 0) so a
// clamped plate never bleeds.  The text is centred, 96 px high or smaller
// so that it keeps 8 px from the sides; escape sequences are skipped.  A
// null font gives a plain plate.  Returns the xmalloc'd chain.
uint8_t* number_plate_pixels(const font_sheet* font, const char* text, const uint8_t a[3], const uint8_t b[3]);
// The same with the game font, uploaded without compression.
texture_id make_number_texture(const char* text, const uint8_t a[3], const uint8_t b[3]);

// Any PNG as 16-bit grey (data/image.h's rules); *samples is the caller's
// (free()).
bool read_png_gray16(const char* name, uint16_t** samples, int* w, int* h);
// A 16-bit grey PNG from host-order samples, row 0 first.
bool write_png_gray16(const char* name, const uint16_t* samples, int w, int h);
// An 8-bit RGB PNG from rows given bottom first (as the frame buffer is
// read back), stored upright.
bool write_png_rgb(const char* name, const uint8_t* pixels, int w, int h);

// Bytes of texture memory in use.
int64_t texture_memory();
// Binds a texture to GL_TEXTURE_2D, counting the bind.
void bind_texture(texture_id id);
int  texture_binds();
void texture_binds_reset();

// Deletes every texture and forgets every table and counter (tests; the
// end of the program).
void textures_shutdown();
