// shaders.cpp -- building the program table and switching programs.
//
// The programs are compiled once after the context exists, in slot order;
// the first compile or link failure deletes everything built so far, so
// the table is either complete or empty and the drawing code needs only
// gldrv.caps.shaders_on to choose its path.  Uniform locations are looked up
// on first use and cached per slot.
#include "render/shaders.h"

#include <cstring>
#include <initializer_list>

#include "platform/log.h"
#include "render/gl.h"
#include "render/shader_sources.h"

// Uniforms the drawing code sets at run time, cached per slot.
enum cached_uniform {
    uniform_nbones,
    uniform_bone_c,
    uniform_bone_t,
    uniform_bone_r,
    uniform_envmat,
    // Kept last so its value sizes both uniform_names and program_record::uniforms; a new uniform
    // goes above it, with its name at the same position in uniform_names.
    uniform_count,
};

// Indexed by cached_uniform, so the order here must match the enum: uniform_location passes
// uniform_names[u] to GL and stores the result under the same u.
static const char* const uniform_names[uniform_count] = {"nbones", "bone_c", "bone_t", "bone_r",
                                                        "envmat"};

struct program_record {
    GLhandleARB program;        // program object, 0 = none
    GLhandleARB vertex;         // vertex shader object
    GLhandleARB fragment;       // fragment shader object
    // The sentinel is -2 because GetUniformLocationARB returns -1 for a name the program lacks;
    // caching that -1 means an absent uniform is looked up only once.
    GLint uniforms[uniform_count];   // cached locations; -2 = not yet looked up
};

static program_record programs[program_slots];
// Mirrors the program bound in GL; use_program compares against it to skip binds, so any direct
// UseProgramObjectARB call must leave GL matching this value.
static int current_slot;        // 0 = the fixed pipeline
static int switches;            // program changes since the last reset

constexpr GLint uniform_unknown = -2;

static void log_info(GLhandleARB object, const char* what, const char* name)
{
    GLint length = 0;
    gldrv.ext.GetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    // A length of 0 or 1 is at most the terminating null, so nothing is printed.
    if (length <= 1)
        return;
    static char text[8192];
    GLsizei got = 0;
    gldrv.ext.GetInfoLogARB(object, sizeof text, &got, text);
    // The terminator goes at got, or at the last byte when the log filled the 8192-byte buffer, so
    // a longer log is cut rather than overrun.
    text[got < GLsizei(sizeof text) ? got : GLsizei(sizeof text) - 1] = '\0';
    if (text[0])
        log_printf("%s for %s:\n%s\n", what, name, text);
}

// Each handle is checked, so a record left half built by build_one can be passed here. Shaders are
// detached before the program is deleted, and the record ends zeroed.
static void delete_record(program_record* p)
{
    if (p->program) {
        if (p->vertex)
            gldrv.ext.DetachObjectARB(p->program, p->vertex);
        if (p->fragment)
            gldrv.ext.DetachObjectARB(p->program, p->fragment);
        gldrv.ext.DeleteObjectARB(p->program);
    }
    if (p->vertex)
        gldrv.ext.DeleteObjectARB(p->vertex);
    if (p->fragment)
        gldrv.ext.DeleteObjectARB(p->fragment);
    *p = program_record{};
}

// Returns a compiled shader, or 0 after deleting a shader that failed, so the caller's record
// holds only live handles. The log is printed before the status check, so warnings after a good
// compile appear as well as errors.
static GLhandleARB compile(GLenum kind, const char* source, const char* status, const char* name)
{
    GLhandleARB shader = gldrv.ext.CreateShaderObjectARB(kind);
    if (!shader)
        return 0;
    const GLcharARB* text = source;
    gldrv.ext.ShaderSourceARB(shader, 1, &text, nullptr);
    gldrv.ext.CompileShaderARB(shader);
    log_info(shader, status, name);
    GLint ok = 0;
    gldrv.ext.GetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &ok);
    if (!ok) {
        gldrv.ext.DeleteObjectARB(shader);
        return 0;
    }
    return shader;
}

// Each handle is stored in p as soon as it exists; on a false return the partial handles stay in p
// for delete_programs to release. The cache is reset first because delete_record leaves the
// locations at 0.
static bool build_one(program_record* p, const shader_source& src)
{
    for (GLint& u : p->uniforms)
        u = uniform_unknown;
    p->vertex = compile(GL_VERTEX_SHADER_ARB, src.vertex, "vertex shader status", src.name);
    if (!p->vertex)
        return false;
    p->fragment = compile(GL_FRAGMENT_SHADER_ARB, src.fragment, "fragment shader status", src.name);
    if (!p->fragment)
        return false;
    p->program = gldrv.ext.CreateProgramObjectARB();
    if (!p->program)
        return false;
    gldrv.ext.AttachObjectARB(p->program, p->vertex);
    gldrv.ext.AttachObjectARB(p->program, p->fragment);
    gldrv.ext.LinkProgramARB(p->program);
    log_info(p->program, "link status", src.name);
    GLint ok = 0;
    gldrv.ext.GetObjectParameterivARB(p->program, GL_OBJECT_LINK_STATUS_ARB, &ok);
    return ok != 0;
}

// Binds a sampler uniform to a texture unit in one program.
static void bind_sampler(int slot, const char* name, int unit)
{
    GLint where = gldrv.ext.GetUniformLocationARB(programs[slot].program, name);
    // Uniform1iARB sets a uniform of the program in use, so the program is bound only when it has
    // the sampler; a slot without that name is skipped.
    if (where >= 0) {
        gldrv.ext.UseProgramObjectARB(programs[slot].program);
        gldrv.ext.Uniform1iARB(where, unit);
    }
}

static void bind_samplers()
{
    for (int slot = 1; slot < program_slots; slot++)
        bind_sampler(slot, "tex", 0);
    for (int slot : {3, 4, 5, 7})
        bind_sampler(slot, "nmap", 1);
    for (int slot : {5, 7})
        bind_sampler(slot, "smap", 2);
    bind_sampler(6, "base", 1);
    // Leaves GL on the fixed pipeline to match the current_slot = 0 that build_programs sets next;
    // otherwise use_program(0) would be skipped as redundant.
    gldrv.ext.UseProgramObjectARB(0);
}

bool build_programs()
{
    // Returning here leaves any earlier table untouched.
    if (!gldrv.caps.has_vertex_shader || !gldrv.caps.has_fragment_shader)
        return false;
    delete_programs();
    for (int slot = 1; slot < program_slots; slot++) {
        // shader_sources starts at index 0, so slot s takes entry s - 1.
        if (!build_one(&programs[slot], shader_sources[slot - 1])) {
            // A failure at any slot also deletes the slots already built in this call, so the
            // table is complete or empty.
            delete_programs();
            return false;
        }
    }
    bind_samplers();
    current_slot = 0;
    return true;
}

void use_program(int slot)
{
    // With current_slot 2, use_program(2) makes no GL call and adds nothing to switches;
    // use_program(8) is ignored.
    if (slot < 0 || slot >= program_slots || slot == current_slot)
        return;
    if (slot != 0 && !programs[slot].program)
        return;   // never built: stay on what is bound
    // The pointer check lets slot 0 be chosen even when the extension functions were never loaded;
    // current_slot still changes.
    if (gldrv.ext.UseProgramObjectARB)
        gldrv.ext.UseProgramObjectARB(slot ? programs[slot].program : 0);
    current_slot = slot;
    switches++;
}

int current_program() { return current_slot; }

unsigned program_handle(int slot)
{
    return slot >= 1 && slot < program_slots ? unsigned(programs[slot].program) : 0u;
}

int program_switches() { return switches; }
void program_switches_reset() { switches = 0; }

// The caller must pass a built slot 1..7, since nothing here checks the range. The first call per
// slot and uniform asks GL and stores the answer, -1 included.
static GLint uniform_location(int slot, cached_uniform u)
{
    program_record& p = programs[slot];
    if (p.uniforms[u] == uniform_unknown)
        p.uniforms[u] = gldrv.ext.GetUniformLocationARB(p.program, uniform_names[u]);
    return p.uniforms[u];
}

void set_env_matrix(const float rotation[9])
{
    for (int slot : {program_env, program_norm_env}) {
        if (!programs[slot].program)
            continue;
        // Uniforms are set on the bound program, so each slot is bound first; each bind counts as
        // a switch.
        use_program(slot);
        GLint where = uniform_location(slot, uniform_envmat);
        if (where >= 0)   // the camera rotation's transpose: row-major data read as columns
            gldrv.ext.UniformMatrix3fvARB(where, 1, GL_FALSE, rotation);
    }
    // Ends on slot 0 even when neither program exists, so a caller must bind its own program again
    // afterwards.
    use_program(0);
}

bool set_bones(int count, const vec3* centres, const vec3* translations, const float* rotations)
{
    // Uses whatever slot is bound, so the caller selects the program before calling.
    int slot = current_slot;
    if (slot < 1 || slot >= program_slots || !programs[slot].program)
        return true;
    // The check comes before any upload, so a refused draw leaves the previous nbones in the
    // program; it also keeps count within the 30-float buffers below.
    if (count < 0 || count > shader_max_bones)
        return false;
    GLint n = uniform_location(slot, uniform_nbones);
    if (n >= 0)
        gldrv.ext.Uniform1iARB(n, count);
    if (count == 0)
        return true;
    // Uniform3fvARB takes a flat float array, so the vec3 values are packed into triples; for
    // example, count 2 fills c[0..5].
    float c[shader_max_bones * 3], t[shader_max_bones * 3];
    for (int i = 0; i < count; i++) {
        c[i * 3] = centres[i].x, c[i * 3 + 1] = centres[i].y, c[i * 3 + 2] = centres[i].z;
        t[i * 3] = translations[i].x, t[i * 3 + 1] = translations[i].y, t[i * 3 + 2] = translations[i].z;
    }
    GLint where = uniform_location(slot, uniform_bone_c);
    if (where >= 0)
        gldrv.ext.Uniform3fvARB(where, count, c);
    where = uniform_location(slot, uniform_bone_t);
    if (where >= 0)
        gldrv.ext.Uniform3fvARB(where, count, t);
    where = uniform_location(slot, uniform_bone_r);
    if (where >= 0)   // rows given: ask GL to transpose into its column order
        gldrv.ext.UniformMatrix3fvARB(where, count, GL_TRUE, rotations);
    return true;
}

void delete_programs()
{
    // Both checks let this run before the extension functions are loaded or when nothing is bound.
    if (gldrv.ext.UseProgramObjectARB && current_slot != 0)
        gldrv.ext.UseProgramObjectARB(0);
    current_slot = 0;
    if (gldrv.ext.DeleteObjectARB)
        for (program_record& p : programs)
            delete_record(&p);
    // Zeroes the records even when DeleteObjectARB was not loaded, so the table reads as empty
    // either way.
    for (program_record& p : programs)
        p = program_record{};
}
