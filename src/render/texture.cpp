// texture.cpp -- the texture manager's tables, loading, upload, animation
// and purging; the only file of the manager that calls GL.
//
// Tables are growable arrays of plain records, searched linearly (exact
// name first, then A-Z folded).  Every GL texture this module makes is
// entered in the upload ledger with the bytes it added, so texture memory
// stays exact whichever way a texture is deleted.  Loading decodes the
// file once (texture_formats.h, data/image.h), prepares the whole mip
// chain on the CPU (mipmap.h) and uploads the chosen levels in one go.
#include "render/texture.h"

#include <cstdio>
#include <cstring>

#include "base/intern.h"
#include "base/text.h"
#include "base/xmalloc.h"
#include "data/image.h"
#include "data/stream.h"
#include "platform/log.h"
#include "render/font.h"
#include "render/gl.h"
#include "render/mipmap.h"
#include "render/render_options.h"
#include "render/texture_formats.h"

constexpr int first_token_max = 15;             // characters of the format token
constexpr int link_depth_max = 8;               // nested "LINK" files followed by texture_image
constexpr size_t info_side_max = 65536;         // bytes read from a ".info" side file
constexpr size_t texture_name_max = 1100;       // bytes of a name with a suffix added
constexpr int gl_error_drain_max = 16;          // stale GL errors cleared before a probe
constexpr float plate_line_height = 96.0f;      // pixels of the number text, at most
constexpr float plate_margin = 8.0f;            // pixels kept free at the plate's sides
static const char link_placeholder[] = "@colors/white.png";   // alias target while a LINK loads


struct texture_record {
    texture_id id;        // GL texture name
    int generation;       // the load generation that last used it (0: never purged)
    int64_t bytes;        // texture memory its upload added
    char* info;           // information text (xmalloc'd), or null
    const char* name;     // interned, as requested after alias resolution, without '!'
};

struct image_record {
    const char* name;     // interned, as requested
    uint8_t* pixels;      // 3-channel mip chain (xmalloc'd)
    int width, height;    // level 0
    int generation;       // as for textures
};

struct animation_record {
    texture_id id;        // the texture the frames go to
    seq_animation seq;    // frames and images (owned)
    int current;          // image index shown now
    int start_tick;       // tick of frame 0
    bool paused;          // not advanced by update_animations
    int first_level;      // mip levels dropped at upload
};

struct alias_record {
    const char* alias;    // interned name of the "LINK" file
    const char* target;   // interned name of the texture it stands for
};

struct upload_record {
    texture_id id;        // GL texture name
    int64_t bytes;        // texture memory it added
};

struct texture_tables {
    texture_record* textures;                  // loaded textures, in load order
    int texture_count, texture_capacity;
    image_record* images;                      // decoded images for the software ground
    int image_count, image_capacity;
    animation_record* animations;              // one per animated texture
    int animation_count, animation_capacity;
    alias_record* aliases;                     // from "LINK" files; never purged
    int alias_count, alias_capacity;
    upload_record* uploads;                    // every live GL texture made here (the ledger)
    int upload_count, upload_capacity;
    int generation;       // current load generation
    int64_t memory;       // bytes of all uploads still alive
    int binds;            // bind_texture calls since the last reset
};

static texture_tables tables;

// Appends to a growable array of plain records.
template <class T>
static T* push(T*& items, int& count, int& capacity, const T& item)
{
    if (count == capacity) {
        capacity = capacity ? capacity * 2 : 16;
        items = static_cast<T*>(xrealloc(items, sizeof(T) * size_t(capacity)));
    }
    items[count] = item;
    return &items[count++];
}

static void touch(int* generation)
{
    if (*generation != 0)   // records from before the first track stay unpurgeable
        *generation = tables.generation;
}

static bool has_tag(const char* info, const char* tag) { return info && strstr(info, tag); }

// ---------------------------------------------------------------- GL upload

static void drain_gl_errors()
{
    for (int i = 0; i < gl_error_drain_max && glGetError() != GL_NO_ERROR; i++) {
    }
}

// One wrap axis; false when clamping could not use clamp-to-edge.
static bool set_wrap(GLenum axis, bool repeat)
{
    if (repeat) {
        glTexParameteri(GL_TEXTURE_2D, axis, GL_REPEAT);
        return true;
    }
    glTexParameteri(GL_TEXTURE_2D, axis, GL_CLAMP);
    if (!gldrv.caps.has_clamp_to_edge)
        return false;
    drain_gl_errors();
    glTexParameteri(GL_TEXTURE_2D, axis, GL_CLAMP_TO_EDGE);
    if (glGetError() == GL_NO_ERROR)
        return true;
    glTexParameteri(GL_TEXTURE_2D, axis, GL_CLAMP);
    return false;
}

static int64_t level_bytes(int level, int lw, int lh, int channels, bool compressed)
{
    if (compressed) {
        GLint is_compressed = 0, size = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_ARB, &is_compressed);
        if (is_compressed) {
            glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE_ARB, &size);
            if (size > 0)
                return size;
        }
    }
    return int64_t(lw) * lh * channels;
}

texture_id upload_texture(const uint8_t* pixels, int w, int h, int channels, int flags)
{
    if (!gldrv.caps.probed || !pixels || w < 1 || h < 1 || w > image_max_side || h > image_max_side ||
        (channels != 3 && channels != 4))
        return 0;
    GLuint id = 0;
    glGenTextures(1, &id);
    if (!id)
        return 0;
    glBindTexture(GL_TEXTURE_2D, id);
    bool compressed = (flags & texture_flag_compress) && gldrv.caps.has_compression;
    GLint internal = channels == 4 ? (compressed ? GL_COMPRESSED_RGBA_ARB : GL_RGBA)
                                   : (compressed ? GL_COMPRESSED_RGB_ARB : GL_RGB);
    GLenum format = channels == 4 ? GL_RGBA : GL_RGB;

    bool edge_s = set_wrap(GL_TEXTURE_WRAP_S, flags & texture_flag_repeat_s);
    bool edge_t = set_wrap(GL_TEXTURE_WRAP_T, flags & texture_flag_repeat_t);
    bool nearest = !edge_s || !edge_t;   // plain clamp: filter without blending the border in
    bool mipmapped = !(flags & texture_flag_no_mipmaps);
    GLint min_filter = mipmapped ? (nearest ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_NEAREST)
                                 : (nearest ? GL_NEAREST : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    float border[4];
    mip_border_colour(pixels, w, h, channels, border);
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);

    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    int levels = mipmapped ? mip_level_count(w, h) : 1;
    int64_t bytes = 0;
    const uint8_t* level = pixels;
    for (int i = 0; i < levels; i++) {
        int lw, lh;
        mip_level_size(w, h, i, &lw, &lh);
        glTexImage2D(GL_TEXTURE_2D, i, internal, lw, lh, 0, format, GL_UNSIGNED_BYTE, level);
        bytes += level_bytes(i, lw, lh, channels, compressed);
        level += size_t(lw) * size_t(lh) * size_t(channels);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    push(tables.uploads, tables.upload_count, tables.upload_capacity, upload_record{id, bytes});
    tables.memory += bytes;
    return id;
}

// Writes the levels of an animation image into its texture.
static void upload_frame(const animation_record& a, const seq_image& im)
{
    GLint bound = 0, alignment = 4;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glBindTexture(GL_TEXTURE_2D, a.id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLenum format = im.channels == 4 ? GL_RGBA : GL_RGB;
    int levels = mip_level_count(im.width, im.height);
    for (int i = a.first_level; i < levels; i++) {
        int lw, lh;
        mip_level_size(im.width, im.height, i, &lw, &lh);
        glTexSubImage2D(GL_TEXTURE_2D, i - a.first_level, 0, 0, lw, lh, format, GL_UNSIGNED_BYTE,
                        im.pixels + mip_level_offset(im.width, im.height, im.channels, i));
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
}

// Deletes the GL texture and its ledger entry.
static void release_gl(texture_id id)
{
    for (int i = 0; i < tables.upload_count; i++) {
        if (tables.uploads[i].id != id)
            continue;
        tables.memory -= tables.uploads[i].bytes;
        tables.uploads[i] = tables.uploads[--tables.upload_count];
        if (gldrv.caps.probed) {
            GLuint name = id;
            glDeleteTextures(1, &name);
        }
        return;
    }
}

static int64_t uploaded_bytes(texture_id id)
{
    for (int i = 0; i < tables.upload_count; i++)
        if (tables.uploads[i].id == id)
            return tables.uploads[i].bytes;
    return 0;
}

// Uploads a prepared chain, skipping its largest levels by the drop rule.
static texture_id make_texture(const uint8_t* chain, int w, int h, int channels, int drop, int flags, int* first_level)
{
    int skip = mip_levels_to_drop(w, h, drop);
    int lw, lh;
    mip_level_size(w, h, skip, &lw, &lh);
    *first_level = skip;
    return upload_texture(chain + mip_level_offset(w, h, channels, skip), lw, lh, channels, flags);
}

// ---------------------------------------------------------------- decoding

enum file_kind { file_still, file_animation, file_link };

struct decoded_file {
    file_kind kind;
    image img;                          // file_still
    char* info;                         // file_still: information text, or null
    seq_animation anim;                 // file_animation
    char link[link_target_max + 1];     // file_link: the target name
};

static void decoded_free(decoded_file* d)
{
    image_free(&d->img);
    free(d->info);
    seq_free(&d->anim);
    d->info = nullptr;
}

// The information text followed by the side file name + ".info"; null
// when both are empty.
static char* add_side_info(const char* name, char* info)
{
    char side[texture_name_max];
    file_stream* s = nullptr;
    if (text_copy(side, sizeof side, name) && text_append(side, sizeof side, ".info"))
        s = stream_open(side, "rb");
    size_t used = info ? strlen(info) : 0;
    if (s) {
        char block[4096];
        for (int got; used < info_side_max && (got = stream_read(s, block, sizeof block)) > 0;) {
            info = static_cast<char*>(xrealloc(info, used + size_t(got) + 1));
            memcpy(info + used, block, size_t(got));
            used += size_t(got);
            info[used] = 0;
        }
        stream_close(s);
    }
    if (info && (used == 0 || strlen(info) == 0)) {
        free(info);
        return nullptr;
    }
    return info;
}

// Opens a name and decodes it by its first token.
static bool decode_file(const char* name, decoded_file* d)
{
    memset(d, 0, sizeof *d);
    file_stream* s = stream_open(name, "rb");
    if (!s) {
        if (ropts.texture_verbosity >= 1)
            log_printf("Can't open texture \"%.900s\"\n", name);
        return false;
    }
    char token[first_token_max + 1] = "";
    stream_scanf(s, "%15s", token);
    bool ok;
    d->kind = file_still;
    if (strcmp(token, "K7") == 0 || strcmp(token, "K6") == 0) {
        ok = kraw_decode(s, name, token[1] == '7' ? 4 : 3, &d->img);
    } else if (strcmp(token, "ANIM1") == 0) {
        d->kind = file_animation;
        ok = seq_parse(s, name, &d->anim);
    } else if (strcmp(token, "LINK") == 0) {
        d->kind = file_link;
        ok = link_target(s, name, d->link, sizeof d->link);
    } else {
        // The PPM and PNG readers open the name themselves.
        stream_close(s);
        s = nullptr;
        if (strcmp(token, "P3") == 0 || strcmp(token, "P6") == 0)
            ok = ppm_read(name, &d->img);
        else
            ok = png_read(name, &d->img, &d->info);
    }
    if (s)
        stream_close(s);
    if (ok && d->kind == file_still)
        d->info = add_side_info(name, d->info);
    if (!ok)
        decoded_free(d);
    return ok;
}

// The mip chain of a still image: custom levels when the information
// text asks for them, resampled to power-of-two sides when needed.
static uint8_t* still_chain(const char* name, const uint8_t* pixels, int w, int h, int channels, const char* info,
                            int* out_w, int* out_h)
{
    bool max_alpha = has_tag(info, "[mip_max_alpha]");
    uint8_t* chain = nullptr;
    int base_h = h;
    if (has_tag(info, "[mip_custom]")) {
        chain = mip_custom_extract(pixels, w, h, channels, &base_h);
        if (!chain) {
            log_printf("Warning: Invalid height for custom MIP map in '%.950s'\n", name);
            base_h = h;
        }
    }
    if (!is_power_of_two(w) || !is_power_of_two(base_h)) {
        log_printf("Warning: Non power of 2 texture '%.950s'\n", name);
        free(chain);
        int pw = next_power_of_two(w), ph = next_power_of_two(base_h);
        uint8_t* base = resample_nearest(pixels, w, base_h, channels, pw, ph);   // the base is the top rows
        chain = mip_chain_build(base, pw, ph, channels, max_alpha);
        free(base);
        *out_w = pw;
        *out_h = ph;
        return chain;
    }
    if (!chain)
        chain = mip_chain_build(pixels, w, base_h, channels, max_alpha);
    *out_w = w;
    *out_h = base_h;
    return chain;
}

// ---------------------------------------------------------------- lookup

static const char* resolve_alias(const char* name)
{
    for (int i = 0; i < tables.alias_count; i++)
        if (strcmp(tables.aliases[i].alias, name) == 0)
            return tables.aliases[i].target;
    return name;
}

static void set_alias(const char* alias, const char* target)
{
    const char* a = intern_string(alias);
    const char* t = intern_string(target);
    for (int i = 0; i < tables.alias_count; i++)
        if (tables.aliases[i].alias == a) {
            tables.aliases[i].target = t;
            return;
        }
    push(tables.aliases, tables.alias_count, tables.alias_capacity, alias_record{a, t});
}

static texture_record* find_texture(const char* name)
{
    for (int i = 0; i < tables.texture_count; i++)
        if (strcmp(tables.textures[i].name, name) == 0)
            return &tables.textures[i];
    for (int i = 0; i < tables.texture_count; i++)
        if (text_compare_folded(tables.textures[i].name, name) == 0) {
            log_printf("Warning: case mismatch on '%.900s'\n", name);
            return &tables.textures[i];
        }
    return nullptr;
}

static texture_record* record_of(texture_id id)
{
    for (int i = 0; id && i < tables.texture_count; i++)
        if (tables.textures[i].id == id)
            return &tables.textures[i];
    return nullptr;
}

static animation_record* animation_of(texture_id id)
{
    for (int i = 0; id && i < tables.animation_count; i++)
        if (tables.animations[i].id == id)
            return &tables.animations[i];
    return nullptr;
}

static void add_record(const char* name, texture_id id, char* info)
{
    texture_record r{id, tables.generation, uploaded_bytes(id), info, intern_string(name)};
    push(tables.textures, tables.texture_count, tables.texture_capacity, r);
}

// ---------------------------------------------------------------- texture()

static int compress_flag(const char* info)
{
    bool compress = has_tag(info, "[compress]");
    if (ropts.texture_compress == 0)
        compress = false;
    else if (ropts.texture_compress >= 2)
        compress = true;
    return compress ? texture_flag_compress : 0;
}

static texture_id load_still(const char* name, decoded_file* d, bool keep_levels)
{
    int channels = image_pixel_size(d->img.format);
    if (channels != 3 && channels != 4)
        return 0;
    int w, h;
    uint8_t* chain = still_chain(name, d->img.pixels, d->img.width, d->img.height, channels, d->info, &w, &h);
    int flags = texture_wrap_flags(name) | compress_flag(d->info);
    int first_level;
    texture_id id = make_texture(chain, w, h, channels, keep_levels ? 0 : ropts.texture_drop_levels, flags, &first_level);
    free(chain);
    if (id) {
        add_record(name, id, d->info);
        d->info = nullptr;   // the record owns it now
    }
    return id;
}

// Animated textures are never compressed: their frames are rewritten
// with sub-image uploads.
static texture_id load_animation(const char* name, decoded_file* d, bool keep_levels)
{
    seq_animation& a = d->anim;
    if (a.resampled)
        log_printf("Warning: Non power of 2 texture '%.950s'\n", name);
    const seq_image& first = a.images[a.frames[0]];
    animation_record rec{};
    texture_id id = make_texture(first.pixels, first.width, first.height, first.channels,
                                 keep_levels ? 0 : ropts.texture_drop_levels, texture_wrap_flags(name), &rec.first_level);
    if (!id)
        return 0;
    add_record(name, id, nullptr);
    rec.id = id;
    rec.seq = a;
    rec.current = a.frames[0];
    rec.paused = true;
    push(tables.animations, tables.animation_count, tables.animation_capacity, rec);
    a = seq_animation{};   // the animation record owns it now
    return id;
}

// A "LINK" file: the alias points at a placeholder while the target loads,
// so a loop of links ends at the placeholder instead of recursing.
static texture_id load_link(const char* name, const char* target, bool keep_levels)
{
    set_alias(name, link_placeholder);
    char request[link_target_max + 2];
    snprintf(request, sizeof request, "%s%s", keep_levels ? "!" : "", target);
    texture_id id = texture(request);
    texture_record* found = record_of(id);
    set_alias(name, found ? found->name : target);
    return id;
}

texture_id texture(const char* requested)
{
    if (!requested || !*requested)
        return 0;
    bool keep_levels = requested[0] == '!';
    const char* name = resolve_alias(keep_levels ? requested + 1 : requested);
    if (texture_record* r = find_texture(name)) {
        touch(&r->generation);
        return r->id;
    }
    if (!gldrv.caps.probed)
        return 0;   // nothing could be uploaded: don't decode (or log) in vain
    decoded_file d;
    if (!decode_file(name, &d))
        return 0;
    texture_id id = 0;
    switch (d.kind) {
    case file_still: id = load_still(name, &d, keep_levels); break;
    case file_animation: id = load_animation(name, &d, keep_levels); break;
    case file_link: id = load_link(name, d.link, keep_levels); break;
    }
    decoded_free(&d);
    return id;
}

// ---------------------------------------------------------------- texture_image()

static uint8_t* strip_alpha(const uint8_t* pixels, int w, int h)
{
    size_t count = size_t(w) * size_t(h);
    uint8_t* out = static_cast<uint8_t*>(xmalloc(count * 3));
    for (size_t i = 0; i < count; i++)
        memcpy(out + i * 3, pixels + i * 4, 3);
    return out;
}

// The 3-channel chain of a name, following links.
static uint8_t* load_rgb_chain(const char* name, int depth, int* w, int* h)
{
    decoded_file d;
    if (!decode_file(name, &d))
        return nullptr;
    uint8_t* chain = nullptr;
    const uint8_t* base = nullptr;
    int bw = 0, bh = 0, channels = 3;
    if (d.kind == file_still) {
        base = d.img.pixels;
        bw = d.img.width;
        bh = d.img.height;
        channels = image_pixel_size(d.img.format);
    } else if (d.kind == file_animation) {
        const seq_image& im = d.anim.images[d.anim.frames[0]];
        base = im.pixels;   // level 0 leads the chain
        bw = im.width;
        bh = im.height;
        channels = im.channels;
    } else if (depth < link_depth_max) {
        chain = load_rgb_chain(d.link, depth + 1, w, h);
    }
    if (base) {
        uint8_t* rgb = channels == 4 ? strip_alpha(base, bw, bh) : nullptr;
        chain = still_chain(name, rgb ? rgb : base, bw, bh, 3, d.info, w, h);
        free(rgb);
    }
    decoded_free(&d);
    return chain;
}

const uint8_t* texture_image(const char* requested, int* width, int* height)
{
    *width = *height = 0;
    if (!requested || !*requested)
        return nullptr;
    const char* name = requested[0] == '!' ? requested + 1 : requested;
    for (int i = 0; i < tables.image_count; i++) {
        image_record& r = tables.images[i];
        if (strcmp(r.name, name) == 0) {
            touch(&r.generation);
            *width = r.width;
            *height = r.height;
            return r.pixels;
        }
    }
    int w = 0, h = 0;
    uint8_t* chain = load_rgb_chain(name, 0, &w, &h);
    if (!chain)
        return nullptr;
    image_record r{intern_string(name), chain, w, h, tables.generation};
    push(tables.images, tables.image_count, tables.image_capacity, r);
    *width = w;
    *height = h;
    return chain;
}

// ---------------------------------------------------------------- queries, animation

const char* texture_name(texture_id id)
{
    texture_record* r = record_of(id);
    return r ? r->name : nullptr;
}

const char* texture_info(texture_id id)
{
    texture_record* r = record_of(id);
    return r ? r->info : nullptr;
}

int texture_wrap_flags(const char* name)
{
    if (strstr(name, "-repeat."))
        return texture_flag_repeat_s | texture_flag_repeat_t;
    int flags = 0;
    if (strstr(name, "-hrepeat."))
        flags |= texture_flag_repeat_s;
    if (strstr(name, "-vrepeat."))
        flags |= texture_flag_repeat_t;
    return flags;
}

void start_animation(texture_id id, int tick)
{
    if (animation_record* a = animation_of(id)) {
        a->paused = false;
        a->start_tick = tick;
    }
}

void stop_animation(texture_id id)
{
    if (animation_record* a = animation_of(id))
        a->paused = true;
}

void update_animations(int tick)
{
    for (int i = 0; i < tables.animation_count; i++) {
        animation_record& a = tables.animations[i];
        if (a.paused)
            continue;
        int image = a.seq.frames[seq_frame_at(a.seq, int64_t(tick) - a.start_tick)];
        if (image == a.current)
            continue;
        if (gldrv.caps.probed)
            upload_frame(a, a.seq.images[image]);
        a.current = image;
    }
}

// ---------------------------------------------------------------- purging, deleting

int texture_generation() { return tables.generation; }

void texture_generation_advance() { tables.generation++; }

static bool purgeable(int generation) { return generation != 0 && generation != tables.generation; }

void purge_textures()
{
    int kept = 0;
    for (int i = 0; i < tables.texture_count; i++) {
        texture_record& r = tables.textures[i];
        if (!purgeable(r.generation)) {
            tables.textures[kept++] = r;
            continue;
        }
        if (ropts.texture_verbosity >= 1)
            log_printf("deleting tid %d (%.900s)\n", int(r.id), r.name);
        release_gl(r.id);
        free(r.info);
    }
    tables.texture_count = kept;

    kept = 0;
    for (int i = 0; i < tables.image_count; i++) {
        image_record& r = tables.images[i];
        if (!purgeable(r.generation)) {
            tables.images[kept++] = r;
            continue;
        }
        if (ropts.texture_verbosity >= 1)
            log_printf("deleting image %.900s\n", r.name);
        free(r.pixels);
    }
    tables.image_count = kept;

    kept = 0;
    for (int i = 0; i < tables.animation_count; i++) {
        animation_record& a = tables.animations[i];
        if (record_of(a.id)) {
            tables.animations[kept++] = a;
            continue;
        }
        if (ropts.texture_verbosity >= 1)
            log_printf("deleting anim %d for tid %d\n", i, int(a.id));
        seq_free(&a.seq);
    }
    tables.animation_count = kept;
}

void delete_texture(texture_id id)
{
    if (!id)
        return;
    release_gl(id);
    int kept = 0;
    for (int i = 0; i < tables.texture_count; i++) {
        if (tables.textures[i].id == id)
            free(tables.textures[i].info);
        else
            tables.textures[kept++] = tables.textures[i];
    }
    tables.texture_count = kept;
    kept = 0;
    for (int i = 0; i < tables.animation_count; i++) {
        if (tables.animations[i].id == id)
            seq_free(&tables.animations[i].seq);
        else
            tables.animations[kept++] = tables.animations[i];
    }
    tables.animation_count = kept;
}

void textures_shutdown()
{
    while (tables.upload_count > 0)
        release_gl(tables.uploads[0].id);
    for (int i = 0; i < tables.texture_count; i++)
        free(tables.textures[i].info);
    for (int i = 0; i < tables.image_count; i++)
        free(tables.images[i].pixels);
    for (int i = 0; i < tables.animation_count; i++)
        seq_free(&tables.animations[i].seq);
    free(tables.textures);
    free(tables.images);
    free(tables.animations);
    free(tables.aliases);
    free(tables.uploads);
    tables = texture_tables{};
}

// ---------------------------------------------------------------- counters

int64_t texture_memory() { return tables.memory; }

void bind_texture(texture_id id)
{
    glBindTexture(GL_TEXTURE_2D, id);
    tables.binds++;
}

int texture_binds() { return tables.binds; }

void texture_binds_reset() { tables.binds = 0; }

// ---------------------------------------------------------------- number plates

static void set_plate_border(uint8_t* level, int side)
{
    static const uint8_t clear[4] = {255, 255, 255, 0};
    for (int i = 0; i < side; i++) {
        memcpy(level + size_t(i) * 4, clear, 4);                                   // first row
        memcpy(level + (size_t(side - 1) * size_t(side) + size_t(i)) * 4, clear, 4);   // last row
        memcpy(level + size_t(i) * size_t(side) * 4, clear, 4);                    // first column
        memcpy(level + (size_t(i) * size_t(side) + size_t(side - 1)) * 4, clear, 4);   // last column
    }
}

uint8_t* number_plate_pixels(const font_sheet* font, const char* text, const uint8_t a[3], const uint8_t b[3])
{
    const int side = number_plate_size;
    uint8_t* alpha = static_cast<uint8_t*>(xcalloc(size_t(side) * size_t(side), 1));
    if (font && text) {
        float line = plate_line_height;
        float width = font_text_width(font, text) * line;
        float room = float(side) - 2.0f * plate_margin;
        if (width > room) {
            line *= room / width;
            width = room;
        }
        font_render_alpha(font, text, alpha, side, side, (float(side) - width) * 0.5f, (float(side) - line) * 0.5f, line);
    }
    uint8_t* base = static_cast<uint8_t*>(xmalloc(size_t(side) * size_t(side) * 4));
    for (size_t i = 0; i < size_t(side) * size_t(side); i++) {
        for (int c = 0; c < 3; c++)
            base[i * 4 + size_t(c)] = uint8_t(a[c] + (int(b[c]) - int(a[c])) * alpha[i] / 255);
        base[i * 4 + 3] = alpha[i];
    }
    free(alpha);
    uint8_t* chain = mip_chain_build(base, side, side, 4, false);
    free(base);
    for (int level = 0; level < mip_level_count(side, side); level++) {
        int lw, lh;
        mip_level_size(side, side, level, &lw, &lh);
        set_plate_border(chain + mip_level_offset(side, side, 4, level), lw);
    }
    return chain;
}

// Plates are kept in the table under a name of their text and colours, so
// a plate asked for again is shared and one no race uses is purged.
texture_id make_number_texture(const char* text, const uint8_t a[3], const uint8_t b[3])
{
    char name[128];
    snprintf(name, sizeof name, "#number %.64s %02x%02x%02x %02x%02x%02x", text ? text : "", a[0], a[1], a[2], b[0],
             b[1], b[2]);
    for (int i = 0; i < tables.texture_count; i++)
        if (strcmp(tables.textures[i].name, name) == 0) {
            touch(&tables.textures[i].generation);
            return tables.textures[i].id;
        }
    if (!gldrv.caps.probed)
        return 0;
    uint8_t* chain = number_plate_pixels(game_font(font_text), text, a, b);
    texture_id id = upload_texture(chain, number_plate_size, number_plate_size, 4, 0);
    free(chain);
    if (id)
        add_record(name, id, nullptr);
    return id;
}

// ---------------------------------------------------------------- PNG helpers

bool read_png_gray16(const char* name, uint16_t** samples, int* w, int* h)
{
    *samples = nullptr;
    *w = *h = 0;
    image img{};
    if (!png_read_grey16(name, &img))
        return false;
    *samples = reinterpret_cast<uint16_t*>(img.pixels);
    *w = img.width;
    *h = img.height;
    return true;
}

bool write_png_gray16(const char* name, const uint16_t* samples, int w, int h)
{
    image img{w, h, image_grey16, reinterpret_cast<uint8_t*>(const_cast<uint16_t*>(samples))};
    return png_write(name, img);
}

bool write_png_rgb(const char* name, const uint8_t* pixels, int w, int h)
{
    if (!pixels || w < 1 || h < 1 || w > image_max_side || h > image_max_side)
        return false;
    image img{};
    image_alloc(&img, w, h, image_rgb8);
    size_t row = size_t(w) * 3;
    for (int y = 0; y < h; y++)   // the first row given is the bottom one
        memcpy(img.pixels + size_t(y) * row, pixels + size_t(h - 1 - y) * row, row);
    bool ok = png_write(name, img);
    image_free(&img);
    return ok;
}
