// gl.h -- the GL headers, the driver's capabilities and extension entry points.
//
// Owns: the GL information strings kept for the log and the graphics menu,
// the capability flags every drawing module asks before choosing a path,
// and the entry points of the five optional extensions (multitexture,
// framebuffer objects, shader objects, vertex and fragment shaders), looked
// up by name through the window back end's GL procedure lookup.
// Needs: a current compatibility-profile GL context (probe_gl is called
// right after the window opens).  Without one nothing here is called, all
// flags stay false and every entry point stays null.
// Promises: a flag is set only when its extension is present as a whole
// word of the extension string and, for the extension's functions, every
// entry point the drawing code uses was found.
//
// Global: `gldrv`, written only by probe_gl and gl_reset (and the shader
// decision of render_startup for caps.shaders_on and caps.terrain_shader).
// It describes the program's one GL context, whose own state is global as
// well, and every drawing function asks it.
#pragma once

#define GL_GLEXT_PROTOTYPES 0
#include <GL/gl.h>
#include <GL/glext.h>

constexpr int gl_info_text_max = 65536;  // bytes kept of the extension string (drivers list ~15 KB)

// What the driver says about itself ("NULL" for a string it does not give).
struct gl_info {
    char vendor[256];
    char renderer[256];
    char version[256];
    char extensions[gl_info_text_max];
    int major, minor;        // from the version string's "%d.%d", 0 when unparsed
    int texture_units;       // GL_MAX_TEXTURE_UNITS_ARB, 1 without multitexture
};

struct gl_caps {
    bool has_generate_mipmap;   // GL_SGIS_generate_mipmap
    bool has_fbo;               // GL_EXT_framebuffer_object, entry points found
    bool has_multitexture;      // GL_ARB_multitexture, entry points found
    bool has_fragment_shader;   // GL_ARB_fragment_shader (with shader objects)
    bool has_vertex_shader;     // GL_ARB_vertex_shader (with shader objects)
    bool has_compression;       // GL_ARB_texture_compression: compressed uploads possible
    bool has_clamp_to_edge;     // GL 1.2 or GL_EXT/SGIS_texture_edge_clamp
    int texture_units;          // as in gl_info
    bool can_multitexture4;     // has_multitexture and texture_units > 3
    bool shaders_on;            // use_shader on, can_multitexture4, all programs built
    bool terrain_shader;        // shaders_on and a shader ground-texture method chosen
    bool probed;                // probe_gl has run on a live context
};

// Extension entry points; null until probe_gl finds them.
struct gl_entry_points {
    // GL_ARB_multitexture
    PFNGLACTIVETEXTUREARBPROC ActiveTextureARB;
    PFNGLCLIENTACTIVETEXTUREARBPROC ClientActiveTextureARB;
    PFNGLMULTITEXCOORD2FARBPROC MultiTexCoord2fARB;
    PFNGLMULTITEXCOORD2FVARBPROC MultiTexCoord2fvARB;
    PFNGLMULTITEXCOORD3FARBPROC MultiTexCoord3fARB;
    PFNGLMULTITEXCOORD3FVARBPROC MultiTexCoord3fvARB;
    PFNGLMULTITEXCOORD4FARBPROC MultiTexCoord4fARB;
    PFNGLMULTITEXCOORD4FVARBPROC MultiTexCoord4fvARB;
    // GL_EXT_framebuffer_object
    PFNGLISRENDERBUFFEREXTPROC IsRenderbufferEXT;
    PFNGLBINDRENDERBUFFEREXTPROC BindRenderbufferEXT;
    PFNGLDELETERENDERBUFFERSEXTPROC DeleteRenderbuffersEXT;
    PFNGLGENRENDERBUFFERSEXTPROC GenRenderbuffersEXT;
    PFNGLRENDERBUFFERSTORAGEEXTPROC RenderbufferStorageEXT;
    PFNGLGETRENDERBUFFERPARAMETERIVEXTPROC GetRenderbufferParameterivEXT;
    PFNGLISFRAMEBUFFEREXTPROC IsFramebufferEXT;
    PFNGLBINDFRAMEBUFFEREXTPROC BindFramebufferEXT;
    PFNGLDELETEFRAMEBUFFERSEXTPROC DeleteFramebuffersEXT;
    PFNGLGENFRAMEBUFFERSEXTPROC GenFramebuffersEXT;
    PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC CheckFramebufferStatusEXT;
    PFNGLFRAMEBUFFERTEXTURE1DEXTPROC FramebufferTexture1DEXT;
    PFNGLFRAMEBUFFERTEXTURE2DEXTPROC FramebufferTexture2DEXT;
    PFNGLFRAMEBUFFERTEXTURE3DEXTPROC FramebufferTexture3DEXT;
    PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC FramebufferRenderbufferEXT;
    PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVEXTPROC GetFramebufferAttachmentParameterivEXT;
    PFNGLGENERATEMIPMAPEXTPROC GenerateMipmapEXT;
    // GL_ARB_shader_objects
    PFNGLDELETEOBJECTARBPROC DeleteObjectARB;
    PFNGLGETHANDLEARBPROC GetHandleARB;
    PFNGLDETACHOBJECTARBPROC DetachObjectARB;
    PFNGLCREATESHADEROBJECTARBPROC CreateShaderObjectARB;
    PFNGLSHADERSOURCEARBPROC ShaderSourceARB;
    PFNGLCOMPILESHADERARBPROC CompileShaderARB;
    PFNGLCREATEPROGRAMOBJECTARBPROC CreateProgramObjectARB;
    PFNGLATTACHOBJECTARBPROC AttachObjectARB;
    PFNGLLINKPROGRAMARBPROC LinkProgramARB;
    PFNGLUSEPROGRAMOBJECTARBPROC UseProgramObjectARB;
    PFNGLVALIDATEPROGRAMARBPROC ValidateProgramARB;
    PFNGLUNIFORM1FARBPROC Uniform1fARB;
    PFNGLUNIFORM2FARBPROC Uniform2fARB;
    PFNGLUNIFORM3FARBPROC Uniform3fARB;
    PFNGLUNIFORM4FARBPROC Uniform4fARB;
    PFNGLUNIFORM1IARBPROC Uniform1iARB;
    PFNGLUNIFORM2IARBPROC Uniform2iARB;
    PFNGLUNIFORM3IARBPROC Uniform3iARB;
    PFNGLUNIFORM4IARBPROC Uniform4iARB;
    PFNGLUNIFORM1FVARBPROC Uniform1fvARB;
    PFNGLUNIFORM2FVARBPROC Uniform2fvARB;
    PFNGLUNIFORM3FVARBPROC Uniform3fvARB;
    PFNGLUNIFORM4FVARBPROC Uniform4fvARB;
    PFNGLUNIFORM1IVARBPROC Uniform1ivARB;
    PFNGLUNIFORM2IVARBPROC Uniform2ivARB;
    PFNGLUNIFORM3IVARBPROC Uniform3ivARB;
    PFNGLUNIFORM4IVARBPROC Uniform4ivARB;
    PFNGLUNIFORMMATRIX2FVARBPROC UniformMatrix2fvARB;
    PFNGLUNIFORMMATRIX3FVARBPROC UniformMatrix3fvARB;
    PFNGLUNIFORMMATRIX4FVARBPROC UniformMatrix4fvARB;
    PFNGLGETOBJECTPARAMETERFVARBPROC GetObjectParameterfvARB;
    PFNGLGETOBJECTPARAMETERIVARBPROC GetObjectParameterivARB;
    PFNGLGETINFOLOGARBPROC GetInfoLogARB;
    PFNGLGETATTACHEDOBJECTSARBPROC GetAttachedObjectsARB;
    PFNGLGETUNIFORMLOCATIONARBPROC GetUniformLocationARB;
    PFNGLGETACTIVEUNIFORMARBPROC GetActiveUniformARB;
    PFNGLGETUNIFORMFVARBPROC GetUniformfvARB;
    PFNGLGETUNIFORMIVARBPROC GetUniformivARB;
    PFNGLGETSHADERSOURCEARBPROC GetShaderSourceARB;
    // GL_ARB_vertex_shader (vertex attributes)
    PFNGLVERTEXATTRIB1FARBPROC VertexAttrib1fARB;
    PFNGLVERTEXATTRIB2FARBPROC VertexAttrib2fARB;
    PFNGLVERTEXATTRIB3FARBPROC VertexAttrib3fARB;
    PFNGLVERTEXATTRIB4FARBPROC VertexAttrib4fARB;
    PFNGLVERTEXATTRIB4FVARBPROC VertexAttrib4fvARB;
    PFNGLVERTEXATTRIBPOINTERARBPROC VertexAttribPointerARB;
    PFNGLENABLEVERTEXATTRIBARRAYARBPROC EnableVertexAttribArrayARB;
    PFNGLDISABLEVERTEXATTRIBARRAYARBPROC DisableVertexAttribArrayARB;
    PFNGLBINDATTRIBLOCATIONARBPROC BindAttribLocationARB;
    PFNGLGETACTIVEATTRIBARBPROC GetActiveAttribARB;
    PFNGLGETATTRIBLOCATIONARBPROC GetAttribLocationARB;
    PFNGLGETVERTEXATTRIBDVARBPROC GetVertexAttribdvARB;
    PFNGLGETVERTEXATTRIBFVARBPROC GetVertexAttribfvARB;
    PFNGLGETVERTEXATTRIBIVARBPROC GetVertexAttribivARB;
    PFNGLGETVERTEXATTRIBPOINTERVARBPROC GetVertexAttribPointervARB;
    // GL_ARB_texture_compression (compressed level sizes)
    PFNGLGETCOMPRESSEDTEXIMAGEARBPROC GetCompressedTexImageARB;
};

// What the program's GL context is and can do.
struct gl_driver {
    gl_info info;            // the driver's strings and version
    gl_caps caps;            // the capability flags
    gl_entry_points ext;     // the extension entry points
};

extern gl_driver gldrv;

// The window back end's procedure lookup (null when it has none).
typedef void* (*gl_proc_lookup)(const char* name);

// True when name occurs in the space-separated list as a whole word; a
// match that is only the beginning of a longer name is skipped and later
// occurrences tried.
bool gl_extension_listed(const char* extensions, const char* name);

// Fills gldrv.info and gldrv.caps (shaders_on and terrain_shader stay
// false) and resolves the entry points through lookup.  Logs "%d texture units\n".
// The caller logs the four strings.  Needs a current context.
void probe_gl(gl_proc_lookup lookup);
// The same from given strings, no context needed (tests; the GL strings'
// stand-ins).  texture_units is what the driver would report.
void probe_gl_from(const char* vendor, const char* renderer, const char* version,
                   const char* extensions, int texture_units, gl_proc_lookup lookup);
// Back to the state before any probe: flags false, entry points null.
void gl_reset();
