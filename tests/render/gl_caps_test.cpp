// gl_caps_test.cpp -- extension discovery, capability flags, the ground
// method a choice gets, the program table.
#include <gtest/gtest.h>

#include <cstring>

#include "gl_fixture.h"
#include "render/gl.h"
#include "render/render_setup.h"
#include "render/shaders.h"

// Each row pairs an extension list with a name and the expected answer; the matches show that the
// name counts only as a whole space-separated word. A longer name with the same start ("_plus") or
// one extra leading character does not match, a trailing space still does, and an empty list
// matches nothing.
TEST(gl_extensions, whole_words_only)
{
    struct row {
        const char* list;
        const char* name;
        bool listed;
    } rows[] = {
        {"GL_ARB_multitexture", "GL_ARB_multitexture", true},
        {"GL_A GL_ARB_multitexture GL_B", "GL_ARB_multitexture", true},
        {"GL_ARB_multitexture_plus", "GL_ARB_multitexture", false},
        {"GL_ARB_multitexture_plus GL_ARB_multitexture", "GL_ARB_multitexture", true},
        {"XGL_ARB_multitexture", "GL_ARB_multitexture", false},
        {"GL_ARB_multitexture ", "GL_ARB_multitexture", true},
        {"", "GL_ARB_multitexture", false},
    };
    for (const row& r : rows)
        EXPECT_EQ(gl_extension_listed(r.list, r.name), r.listed) << r.list;
    EXPECT_FALSE(gl_extension_listed(nullptr, "GL_X"));
}

// Every name resolves to a harmless non-null pointer, so only the strings decide.
static void* any_proc(const char*) { return reinterpret_cast<void*>(&any_proc); }

TEST(gl_caps, flags_follow_extensions_and_units)
{
    const char* all = "GL_ARB_multitexture GL_EXT_framebuffer_object GL_ARB_shader_objects "
                      "GL_ARB_vertex_shader GL_ARB_fragment_shader GL_SGIS_generate_mipmap";
    // The arguments are vendor, renderer and version strings, the extension list, the number of
    // texture units and the entry-point resolver; "2.1 Mesa" gives major 2 and minor 1.
    probe_gl_from("v", "r", "2.1 Mesa", all, 4, any_proc);
    EXPECT_TRUE(gldrv.caps.has_multitexture && gldrv.caps.has_fbo && gldrv.caps.has_generate_mipmap);
    EXPECT_TRUE(gldrv.caps.has_vertex_shader && gldrv.caps.has_fragment_shader);
    EXPECT_TRUE(gldrv.caps.can_multitexture4);
    EXPECT_EQ(gldrv.info.major, 2);
    EXPECT_EQ(gldrv.info.minor, 1);

    // Every extension is still listed, so only the unit count of 3 turns can_multitexture4 off.
    probe_gl_from("v", "r", "2.1", all, 3, any_proc);   // three units: no shaders
    EXPECT_FALSE(gldrv.caps.can_multitexture4);

    // A near-miss name leaves multitexture off, and the unit count then reads 1 although 8 are
    // offered; null strings are reported as "NULL".
    probe_gl_from(nullptr, nullptr, nullptr, "GL_ARB_multitexture_x", 8, any_proc);
    EXPECT_FALSE(gldrv.caps.has_multitexture);
    EXPECT_EQ(gldrv.caps.texture_units, 1);
    EXPECT_STREQ(gldrv.info.vendor, "NULL");

    // Without a resolver none of the extension flags is set, even with the full list.
    probe_gl_from("v", "r", "2.1", all, 4, nullptr);   // no entry points: nothing usable
    EXPECT_FALSE(gldrv.caps.has_multitexture || gldrv.caps.has_fbo || gldrv.caps.has_vertex_shader);
    // gldrv is global state, so the faked probe is cleared before other tests run.
    gl_reset();
}

// "Software", "Hardware/Copy", "Hardware/Direct", "Shaders/Copy",
// "Shaders/Direct": framebuffer objects fall back to the software method.
TEST(gl_caps, ground_method_of_each_choice_with_and_without_framebuffers)
{
    // with_fbo and without_fbo are the expected ground methods, e.g. choice 2 gives 3 with
    // framebuffer objects and 1 without.
    struct row {
        int choice;
        int with_fbo, without_fbo;
    } rows[] = {
        {0, 1, 1}, {1, 2, 2}, {2, 3, 1}, {3, 2, 2}, {4, 3, 1},
        {-1, 1, 1}, {5, 1, 1},   // out of range: software
    };
    for (const row& r : rows) {
        // Each row probes twice; the framebuffer flag comes only from the extension list, and the
        // empty list takes it away.
        probe_gl_from("v", "r", "2.1", "GL_EXT_framebuffer_object", 1, any_proc);
        ASSERT_TRUE(gldrv.caps.has_fbo);
        EXPECT_EQ(render_ground_method(r.choice), r.with_fbo) << r.choice;
        probe_gl_from("v", "r", "2.1", "", 1, any_proc);
        EXPECT_EQ(render_ground_method(r.choice), r.without_fbo) << r.choice;
    }
    gl_reset();
}

TEST(gl_programs, build_switch_and_bones)
{
    if (!render_test_context())
        GTEST_SKIP() << "no GL context";
    ASSERT_TRUE(gldrv.caps.can_multitexture4);
    ASSERT_TRUE(build_programs());
    // Slot 0 is fixed function and reports handle 0, like the out-of-range slot 8.
    for (int slot = 1; slot < program_slots; slot++)
        EXPECT_NE(program_handle(slot), 0u) << slot;
    EXPECT_EQ(program_handle(0), 0u);
    EXPECT_EQ(program_handle(8), 0u);

    // Program 0 is bound before the counter is reset, so the count starts from a known binding.
    use_program(0);
    program_switches_reset();
    use_program(8);
    use_program(0);
    EXPECT_EQ(program_switches(), 0);   // out of range and redundant: no switch
    use_program(program_lit);
    use_program(program_lit);
    EXPECT_EQ(program_switches(), 1);

    // Eleven bones with identity rotations: entries 0, 4 and 8 of each 9-float matrix form the
    // diagonal.
    vec3 c[11] = {}, t[11] = {};
    float r[11 * 9] = {};
    for (int i = 0; i < 11; i++)
        r[i * 9] = r[i * 9 + 4] = r[i * 9 + 8] = 1.0f;
    t[1] = {1.0f, 2.0f, 3.0f};
    // The count is read back from the lit program's "nbones" uniform.
    EXPECT_TRUE(set_bones(2, c, t, r));
    GLint where = gldrv.ext.GetUniformLocationARB(program_handle(program_lit), "nbones");
    GLint n = -1;
    gldrv.ext.GetUniformivARB(program_handle(program_lit), where, &n);
    EXPECT_EQ(n, 2);
    // Eleven is refused, and the following count of 0 is still accepted and stored.
    EXPECT_FALSE(set_bones(11, c, t, r));   // more than the shaders take
    EXPECT_TRUE(set_bones(0, c, t, r));
    gldrv.ext.GetUniformivARB(program_handle(program_lit), where, &n);
    EXPECT_EQ(n, 0);

    use_program(0);
    // With no program bound, set_bones reports success and leaves no GL error.
    EXPECT_TRUE(set_bones(2, c, t, r));   // fixed function: nothing to set
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    delete_programs();
    EXPECT_EQ(program_handle(program_lit), 0u);
}
