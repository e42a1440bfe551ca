// gl_caps.cpp -- what the driver can do, and the extension entry points.
//
// probe_gl reads the GL strings once after the context exists, decides the
// capability flags from whole-word matches in the extension string and
// looks up every entry point of the five optional extensions by name.  An
// extension whose entry points the drawing code relies on is counted only
// when they were all found, so a half-working driver falls back to the
// fixed-function paths instead of calling through a null pointer.
#include "render/gl.h"

#include <cstdio>
#include <cstring>

#include "base/text.h"
#include "platform/log.h"

#ifndef GL_MAX_TEXTURE_UNITS_ARB
#define GL_MAX_TEXTURE_UNITS_ARB 0x84E2
#endif

gl_info glinfo = {};
gl_caps glcaps = {};
gl_entry_points gle = {};

bool gl_extension_listed(const char* extensions, const char* name)
{
    if (!extensions || !name || !*name)
        return false;
    size_t n = strlen(name);
    for (const char* p = strstr(extensions, name); p; p = strstr(p + 1, name)) {
        bool starts = p == extensions || p[-1] == ' ';
        bool ends = p[n] == '\0' || p[n] == ' ';
        if (starts && ends)
            return true;
    }
    return false;
}

// Looks one entry point up; counts a miss in *missing.
template <typename fn>
static void resolve(gl_proc_lookup lookup, fn* out, const char* name, int* missing)
{
    void* p = lookup ? lookup(name) : nullptr;
    *out = reinterpret_cast<fn>(p);
    if (!p)
        (*missing)++;
}

#define RESOLVE(field) resolve(lookup, &gle.field, "gl" #field, &missing)

static bool resolve_multitexture(gl_proc_lookup lookup)
{
    int missing = 0;
    RESOLVE(ActiveTextureARB);
    RESOLVE(ClientActiveTextureARB);
    RESOLVE(MultiTexCoord2fARB);
    RESOLVE(MultiTexCoord2fvARB);
    RESOLVE(MultiTexCoord3fARB);
    RESOLVE(MultiTexCoord3fvARB);
    RESOLVE(MultiTexCoord4fARB);
    RESOLVE(MultiTexCoord4fvARB);
    return missing == 0;
}

static bool resolve_fbo(gl_proc_lookup lookup)
{
    int missing = 0;
    RESOLVE(IsRenderbufferEXT);
    RESOLVE(BindRenderbufferEXT);
    RESOLVE(DeleteRenderbuffersEXT);
    RESOLVE(GenRenderbuffersEXT);
    RESOLVE(RenderbufferStorageEXT);
    RESOLVE(GetRenderbufferParameterivEXT);
    RESOLVE(IsFramebufferEXT);
    RESOLVE(BindFramebufferEXT);
    RESOLVE(DeleteFramebuffersEXT);
    RESOLVE(GenFramebuffersEXT);
    RESOLVE(CheckFramebufferStatusEXT);
    RESOLVE(FramebufferTexture1DEXT);
    RESOLVE(FramebufferTexture2DEXT);
    RESOLVE(FramebufferTexture3DEXT);
    RESOLVE(FramebufferRenderbufferEXT);
    RESOLVE(GetFramebufferAttachmentParameterivEXT);
    RESOLVE(GenerateMipmapEXT);
    return missing == 0;
}

static bool resolve_shader_objects(gl_proc_lookup lookup)
{
    int missing = 0;
    RESOLVE(DeleteObjectARB);
    RESOLVE(GetHandleARB);
    RESOLVE(DetachObjectARB);
    RESOLVE(CreateShaderObjectARB);
    RESOLVE(ShaderSourceARB);
    RESOLVE(CompileShaderARB);
    RESOLVE(CreateProgramObjectARB);
    RESOLVE(AttachObjectARB);
    RESOLVE(LinkProgramARB);
    RESOLVE(UseProgramObjectARB);
    RESOLVE(ValidateProgramARB);
    RESOLVE(Uniform1fARB);
    RESOLVE(Uniform2fARB);
    RESOLVE(Uniform3fARB);
    RESOLVE(Uniform4fARB);
    RESOLVE(Uniform1iARB);
    RESOLVE(Uniform2iARB);
    RESOLVE(Uniform3iARB);
    RESOLVE(Uniform4iARB);
    RESOLVE(Uniform1fvARB);
    RESOLVE(Uniform2fvARB);
    RESOLVE(Uniform3fvARB);
    RESOLVE(Uniform4fvARB);
    RESOLVE(Uniform1ivARB);
    RESOLVE(Uniform2ivARB);
    RESOLVE(Uniform3ivARB);
    RESOLVE(Uniform4ivARB);
    RESOLVE(UniformMatrix2fvARB);
    RESOLVE(UniformMatrix3fvARB);
    RESOLVE(UniformMatrix4fvARB);
    RESOLVE(GetObjectParameterfvARB);
    RESOLVE(GetObjectParameterivARB);
    RESOLVE(GetInfoLogARB);
    RESOLVE(GetAttachedObjectsARB);
    RESOLVE(GetUniformLocationARB);
    RESOLVE(GetActiveUniformARB);
    RESOLVE(GetUniformfvARB);
    RESOLVE(GetUniformivARB);
    RESOLVE(GetShaderSourceARB);
    return missing == 0;
}

static bool resolve_vertex_attributes(gl_proc_lookup lookup)
{
    int missing = 0;
    RESOLVE(VertexAttrib1fARB);
    RESOLVE(VertexAttrib2fARB);
    RESOLVE(VertexAttrib3fARB);
    RESOLVE(VertexAttrib4fARB);
    RESOLVE(VertexAttrib4fvARB);
    RESOLVE(VertexAttribPointerARB);
    RESOLVE(EnableVertexAttribArrayARB);
    RESOLVE(DisableVertexAttribArrayARB);
    RESOLVE(BindAttribLocationARB);
    RESOLVE(GetActiveAttribARB);
    RESOLVE(GetAttribLocationARB);
    RESOLVE(GetVertexAttribdvARB);
    RESOLVE(GetVertexAttribfvARB);
    RESOLVE(GetVertexAttribivARB);
    RESOLVE(GetVertexAttribPointervARB);
    return missing == 0;
}

#undef RESOLVE

static void keep_string(char* out, size_t size, const char* value)
{
    text_copy(out, size, value ? value : "NULL");
}

void gl_reset()
{
    glinfo = gl_info{};
    glcaps = gl_caps{};
    gle = gl_entry_points{};
}

void probe_gl_from(const char* vendor, const char* renderer, const char* version,
                   const char* extensions, int texture_units, gl_proc_lookup lookup)
{
    gl_reset();
    keep_string(glinfo.vendor, sizeof glinfo.vendor, vendor);
    keep_string(glinfo.renderer, sizeof glinfo.renderer, renderer);
    keep_string(glinfo.version, sizeof glinfo.version, version);
    keep_string(glinfo.extensions, sizeof glinfo.extensions, extensions);
    if (sscanf(glinfo.version, "%d.%d", &glinfo.major, &glinfo.minor) != 2)
        glinfo.major = glinfo.minor = 0;

    const char* ext = glinfo.extensions;
    glcaps.has_generate_mipmap = gl_extension_listed(ext, "GL_SGIS_generate_mipmap");
    glcaps.has_multitexture =
        gl_extension_listed(ext, "GL_ARB_multitexture") && resolve_multitexture(lookup);
    glcaps.has_fbo = gl_extension_listed(ext, "GL_EXT_framebuffer_object") && resolve_fbo(lookup);
    bool objects = gl_extension_listed(ext, "GL_ARB_shader_objects") && resolve_shader_objects(lookup);
    bool attributes = resolve_vertex_attributes(lookup);
    glcaps.has_fragment_shader = objects && gl_extension_listed(ext, "GL_ARB_fragment_shader");
    glcaps.has_vertex_shader =
        objects && attributes && gl_extension_listed(ext, "GL_ARB_vertex_shader");
    glcaps.has_compression = gl_extension_listed(ext, "GL_ARB_texture_compression");
    if (glcaps.has_compression) {
        int missing = 0;
        resolve(lookup, &gle.GetCompressedTexImageARB, "glGetCompressedTexImageARB", &missing);
    }
    glcaps.has_clamp_to_edge = (glinfo.major > 1 || (glinfo.major == 1 && glinfo.minor >= 2)) ||
                               gl_extension_listed(ext, "GL_EXT_texture_edge_clamp") ||
                               gl_extension_listed(ext, "GL_SGIS_texture_edge_clamp");
    glinfo.texture_units = glcaps.has_multitexture ? (texture_units > 0 ? texture_units : 1) : 1;
    glcaps.texture_units = glinfo.texture_units;
    glcaps.can_multitexture4 = glcaps.has_multitexture && glcaps.texture_units > 3;
    log_printf("%d texture units\n", glcaps.texture_units);
}

void probe_gl(gl_proc_lookup lookup)
{
    const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    GLint units = 1;
    if (gl_extension_listed(extensions, "GL_ARB_multitexture"))
        glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
    probe_gl_from(vendor, renderer, version, extensions, units, lookup);
    glcaps.probed = true;
}
