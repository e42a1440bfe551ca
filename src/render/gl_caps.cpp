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
// Defined here only when the GL headers lack it, so probe_gl can still ask for the texture unit
// count.
#define GL_MAX_TEXTURE_UNITS_ARB 0x84E2
#endif

// Zero-initialised: before any probe every flag is false, every count zero and every entry point
// null.
gl_driver gldrv = {};

bool gl_extension_listed(const char* extensions, const char* name)
{
    // A null list, a null name or an empty name matches nothing.
    if (!extensions || !name || !*name)
        return false;
    size_t n = strlen(name);
    // Each retry starts one byte past the last hit. For "GL_ARB_multitexture_x
    // GL_ARB_multitexture" and the name "GL_ARB_multitexture", the first hit is followed by '_'
    // and is skipped; the second is preceded by a space and ends at '\0', so it matches.
    for (const char* p = strstr(extensions, name); p; p = strstr(p + 1, name)) {
        // The p == extensions test comes first, so p[-1] is never read before the start of the
        // string.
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
    // Without a lookup every entry point is null and counted as missing, so every extension
    // needing entry points stays off.
    void* p = lookup ? lookup(name) : nullptr;
    *out = reinterpret_cast<fn>(p);
    if (!p)
        (*missing)++;
}

// Builds the GL name from the field name ("ActiveTextureARB" becomes "glActiveTextureARB"). It
// relies on locals named lookup and missing in the calling function.
#define RESOLVE(field) resolve(lookup, &gldrv.ext.field, "gl" #field, &missing)

static bool resolve_multitexture(gl_proc_lookup lookup)
{
    int missing = 0;
    // Every name is looked up even after a miss, so pointers that were found stay set even when
    // the group as a whole fails.
    RESOLVE(ActiveTextureARB);
    RESOLVE(ClientActiveTextureARB);
    RESOLVE(MultiTexCoord2fARB);
    RESOLVE(MultiTexCoord2fvARB);
    RESOLVE(MultiTexCoord3fARB);
    RESOLVE(MultiTexCoord3fvARB);
    RESOLVE(MultiTexCoord4fARB);
    RESOLVE(MultiTexCoord4fvARB);
    // True only when all eight were found; one miss turns multitexture off.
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
    // A string the driver does not give is kept as "NULL".
    text_copy(out, size, value ? value : "NULL");
}

void gl_reset()
{
    // Also clears probed and empties the strings.
    gldrv = gl_driver{};
}

void probe_gl_from(const char* vendor, const char* renderer, const char* version,
                   const char* extensions, int texture_units, gl_proc_lookup lookup)
{
    // Resetting first means a second probe keeps nothing from the previous one.
    gl_reset();
    keep_string(gldrv.info.vendor, sizeof gldrv.info.vendor, vendor);
    keep_string(gldrv.info.renderer, sizeof gldrv.info.renderer, renderer);
    keep_string(gldrv.info.version, sizeof gldrv.info.version, version);
    keep_string(gldrv.info.extensions, sizeof gldrv.info.extensions, extensions);
    // "2.1 Mesa" gives 2 and 1. A string that does not start with "%d.%d" gives 0.0, so edge
    // clamping then rests on the extensions alone. Both are reset because sscanf may have stored
    // major before failing.
    if (sscanf(gldrv.info.version, "%d.%d", &gldrv.info.major, &gldrv.info.minor) != 2)
        gldrv.info.major = gldrv.info.minor = 0;

    const char* ext = gldrv.info.extensions;
    gldrv.caps.has_generate_mipmap = gl_extension_listed(ext, "GL_SGIS_generate_mipmap");
    // && short-circuits, so the entry points are looked up only when the extension is listed.
    gldrv.caps.has_multitexture =
        gl_extension_listed(ext, "GL_ARB_multitexture") && resolve_multitexture(lookup);
    gldrv.caps.has_fbo = gl_extension_listed(ext, "GL_EXT_framebuffer_object") && resolve_fbo(lookup);
    bool objects = gl_extension_listed(ext, "GL_ARB_shader_objects") && resolve_shader_objects(lookup);
    // Looked up whether or not any extension is listed; only the vertex shader flag depends on the
    // result.
    bool attributes = resolve_vertex_attributes(lookup);
    // The fragment shader needs the shader-object entry points but none of the vertex attribute
    // ones.
    gldrv.caps.has_fragment_shader = objects && gl_extension_listed(ext, "GL_ARB_fragment_shader");
    gldrv.caps.has_vertex_shader =
        objects && attributes && gl_extension_listed(ext, "GL_ARB_vertex_shader");
    gldrv.caps.has_compression = gl_extension_listed(ext, "GL_ARB_texture_compression");
    // The flag does not wait for glGetCompressedTexImageARB. Its miss count is thrown away, so
    // that pointer may stay null while the flag is true.
    if (gldrv.caps.has_compression) {
        int missing = 0;
        resolve(lookup, &gldrv.ext.GetCompressedTexImageARB, "glGetCompressedTexImageARB", &missing);
    }
    // Version 1.2 or later has edge clamping. For example, 1.1 with neither extension gives false.
    gldrv.caps.has_clamp_to_edge = (gldrv.info.major > 1 || (gldrv.info.major == 1 && gldrv.info.minor >= 2)) ||
                               gl_extension_listed(ext, "GL_EXT_texture_edge_clamp") ||
                               gl_extension_listed(ext, "GL_SGIS_texture_edge_clamp");
    // The reported count is used only with multitexture, and a non-positive count becomes 1. A
    // report of 4 gives can_multitexture4; a report of 3 does not.
    gldrv.info.texture_units = gldrv.caps.has_multitexture ? (texture_units > 0 ? texture_units : 1) : 1;
    gldrv.caps.texture_units = gldrv.info.texture_units;
    gldrv.caps.can_multitexture4 = gldrv.caps.has_multitexture && gldrv.caps.texture_units > 3;
    log_printf("%d texture units\n", gldrv.caps.texture_units);
}

void probe_gl(gl_proc_lookup lookup)
{
    const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // The unit count is queried only when multitexture is listed; otherwise 1 is passed on.
    GLint units = 1;
    if (gl_extension_listed(extensions, "GL_ARB_multitexture"))
        glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
    probe_gl_from(vendor, renderer, version, extensions, units, lookup);
    // Set after probe_gl_from, whose reset clears it, so only a probe of a live context leaves it
    // true.
    gldrv.caps.probed = true;
}
