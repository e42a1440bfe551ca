// model_test.cpp -- ".jm" parsing, weights, tangents, the model cache and
// its detail variants, CPU skinning, the POV export, drawing.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/text.h"
#include "data/file_index.h"
#include "data/paths.h"
#include "data/stream.h"
#include "gl_fixture.h"
#include "data_roots.h"
#include "log_capture.h"
#include "render/gl.h"
#include "render/model.h"
#include "render/render_options.h"
#include "render/shaders.h"
#include "render/texture.h"

// A mesh block of a "JM1" file: one triangle, shininess sh.
static std::string triangle_mesh(const char* sh = "32")
{
    // Header: shininess, four material numbers, 3 vertices, 1 triangle. Each vertex line holds
    // position, normal (0, 0, 1) and texture s t; the last line is one index triple.
    return std::string(sh) + " 0.5 1 1 1 3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 2\n";
}

// A version 0 fan of n triangles (n + 2 vertices).
static std::string fan(int n)
{
    // A version 0 file begins with its "V T" counts. Vertex i sits at (i, i*i % 7, 0) with normal
    // +z, and triangle i is (0, i + 1, i + 2).
    std::string text = std::to_string(n + 2) + " " + std::to_string(n) + "\n";
    for (int i = 0; i < n + 2; i++)
        text += std::to_string(i) + " " + std::to_string(i * i % 7) + " 0 0 0 1 0 0\n";
    for (int i = 0; i < n; i++)
        text += "0 " + std::to_string(i + 1) + " " + std::to_string(i + 2) + "\n";
    return text;
}

// The fixture writes each test model to file and captures the log, which lets tests check warning
// text.
struct model_test : log_capture {
    scratch_data_roots roots;
    const std::string& data = roots.game;
    std::string file = dir / "m.jm";

    // The model cache is emptied and render options reset before each test, so no model loaded by
    // an earlier test is returned; verbosity 0 keeps load messages out of the log.
    void SetUp() override
    {
        log_capture::SetUp();
        write_file(data + "/readme.txt", "scratch data root\n");
        roots.reset();
        models_shutdown();
        render_options_defaults(&ropts);
        ropts.model_verbosity = 0;
        open();
    }
    void TearDown() override
    {
        models_shutdown();
        render_options_defaults(&ropts);
        log_capture::TearDown();
    }
    // warnings may be null, as the missing-file check below passes.
    bool parse(const std::string& text, model* out, int* warnings = nullptr)
    {
        write_file(file, text);
        return model_parse_file(file.c_str(), out, warnings);
    }
};

TEST_F(model_test, versions_and_materials)
{
    model m;
    // Without a "JM" line the file is version 0, and the one mesh takes default material values.
    ASSERT_TRUE(parse(fan(1), &m));   // bare "V T": one white mesh, shininess 32
    ASSERT_EQ(m.mesh_count, 1);
    EXPECT_EQ(m.meshes[0].shininess, 32.0f);
    EXPECT_EQ(m.meshes[0].colour[0], 1.0f);
    EXPECT_EQ(m.meshes[0].colour[3], 1.0f);
    EXPECT_EQ(m.meshes[0].bone_count, 0);
    model_free_arrays(&m);

    // Negative shininess marks environment meshes: two of them set has_env, and their 0.5 lands in
    // colour[3].
    ASSERT_TRUE(parse("JM1\n" + triangle_mesh("-1") + triangle_mesh("-2") + triangle_mesh("16"), &m));
    ASSERT_EQ(m.mesh_count, 3);
    EXPECT_TRUE(m.has_env);
    EXPECT_EQ(m.meshes[0].colour[3], 0.5f);   // negative shininess: strength is the fourth component
    EXPECT_EQ(m.meshes[2].colour[3], 1.0f);
    // Texture t is flipped on load: vertex 2's file t of 1 becomes 0, vertex 0's t of 0 becomes 1.
    EXPECT_EQ(m.meshes[2].texcoords[5], 0.0f);   // file t = 1 stored as 1 - t
    EXPECT_EQ(m.meshes[2].texcoords[1], 1.0f);
    model_free_arrays(&m);

    // JM2 adds a "bone count, name" line, and each vertex line carries one weight per bone after
    // its eight numbers.
    ASSERT_TRUE(parse("JM2\n1 skel\n32 1 1 1 1 3 1\n0 0 0 0 0 1 0 0 1\n1 0 0 0 0 1 1 0 1\n"
                      "0 1 0 0 0 1 0 1 1\n0 1 2\n", &m));
    ASSERT_EQ(m.mesh_count, 1);
    EXPECT_EQ(m.meshes[0].bone_count, 1);
    EXPECT_FALSE(m.has_env);
    model_free_arrays(&m);

    // Unknown versions, text that is no header, an empty file and bone counts of 65 or -1 all fail
    // the whole file with exactly one warning and no meshes.
    for (const char* bad : {"JM3\n", "JM0\n", "JMx\n", "hello\n", "", "JM2\n65 skel\n", "JM2\n-1 skel\n"}) {
        int warnings = 0;
        EXPECT_FALSE(parse(std::string(bad) + triangle_mesh(), &m, &warnings)) << bad;
        EXPECT_EQ(m.mesh_count, 0);
        EXPECT_EQ(warnings, 1) << bad;
    }
    // A missing file fails; the null warnings pointer is allowed.
    EXPECT_FALSE(model_parse_file((dir / "none.jm").c_str(), &m, nullptr));
}

// Each mesh that breaks a rule ends the list; the meshes before it stay
// and a good mesh after it is not read.
TEST_F(model_test, bad_meshes_end_the_list)
{
    // head is shininess 32 and four material numbers; each row appends its own counts.
    const std::string head = "32 1 1 1 1 ";
    const std::string verts = "0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n";
    struct row {
        const char* what;
        std::string mesh;
        // true for truncation rows, which can only occur at the end of the file, so no good mesh
        // is appended after them.
        bool at_end;   // only meaningful as the file's last bytes
    } rows[] = {
        {"vertices cut short", head + "3 1\n0 0 0 0 0 1 0 0\n", true},
        {"triangles cut short", head + "3 1\n" + verts + "0 1", true},
        {"index equal to V", head + "3 1\n" + verts + "0 1 3\n", false},
        {"negative index", head + "3 1\n" + verts + "0 -1 2\n", false},
        {"no vertices", head + "0 1\n0 0 0\n", false},
        {"too many vertices", head + "2097152 1\n" + verts, false},
        {"no triangles", head + "3 0\n" + verts, false},
        {"negative triangles", head + "3 -5\n" + verts, false},
        {"too many triangles", head + "3 2000000\n" + verts + "0 1 2\n", false},
        {"overflowing number", head + "3 1\n0 0 1e40 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 2\n", false},
        {"overflowing header", "1e40 1 1 1 1 3 1\n" + verts + "0 1 2\n", false},
        {"malformed header", "32 1 1 x 1 3 1\n" + verts + "0 1 2\n", false},
    };
    for (const row& r : rows) {
        model m;
        int warnings = 0;
        // A good mesh comes first, so a passing parse proves that only the bad mesh and anything
        // after it are dropped, with one warning.
        std::string jm = "JM1\n" + triangle_mesh() + r.mesh + (r.at_end ? "" : triangle_mesh());
        ASSERT_TRUE(parse(jm, &m, &warnings)) << r.what;
        EXPECT_EQ(m.mesh_count, 1) << r.what;
        EXPECT_EQ(warnings, 1) << r.what;
        model_free_arrays(&m);
    }
    model m;
    // In version 0 the counts are the file's header, so bad counts fail the file, while a body cut
    // short still parses with zero meshes and logs a warning.
    EXPECT_FALSE(parse("0 1\n", &m));            // version 0: its counts are the file's header
    EXPECT_FALSE(parse("3 2000000\n", &m));
    EXPECT_TRUE(parse("3 1\n0 0 0\n", &m));     // header fine, body cut short: no meshes
    EXPECT_EQ(m.mesh_count, 0);
    EXPECT_NE(text().find("Warning: mesh 0 is cut short in '" + file + "'"), std::string::npos);
}

// Vertex 2's all-zero weights come back as 0.25 on bone 0 in every slot.
TEST_F(model_test, four_largest_weights_kept_and_renormalised)
{
    // Six bones.  Vertex 0: 0.1 .. 0.6 in order; vertex 1: four weights and
    // then a smaller one that must not displace any; vertex 2: all zero.
    std::string jm = "JM2\n6 rider\n32 1 1 1 1 3 1\n"
                       "0 0 0 0 0 1 0 0 0.1 0.2 0.3 0.4 0.5 0.6\n"
                       "1 0 0 0 0 1 1 0 0.4 0.3 0.2 0.1 0.05 0\n"
                       "0 1 0 0 0 1 0 1 0 0 0 0 0 0\n"
                       "0 1 2\n";
    model m;
    int warnings = 0;
    ASSERT_TRUE(parse(jm, &m, &warnings));
    ASSERT_EQ(m.mesh_count, 1);
    const mesh& me = m.meshes[0];
    // Vertex 0's first four weights fill the slots in order. 0.5 then replaces the smallest, 0.1
    // in slot 0, and 0.6 replaces 0.2 in slot 1, leaving a sum of 1.8 to divide by.
    const float s0 = 0.5f + 0.6f + 0.3f + 0.4f;
    const float want_w0[4] = {0.5f / s0, 0.6f / s0, 0.3f / s0, 0.4f / s0};
    const float want_b0[4] = {4, 5, 2, 3};   // 0.5 and 0.6 took the places of 0.1 and 0.2
    // Vertex 1's 0.05 is smaller than every kept weight; the kept ones already sum to 1, so they
    // stay unchanged.
    const float want_w1[4] = {0.4f, 0.3f, 0.2f, 0.1f};
    for (int k = 0; k < 4; k++) {
        EXPECT_NEAR(me.weights[k], want_w0[k], 1e-6f) << k;
        EXPECT_EQ(me.bones[k], want_b0[k]) << k;
        EXPECT_NEAR(me.weights[4 + k], want_w1[k], 1e-6f) << k;
        EXPECT_EQ(me.bones[4 + k], float(k)) << k;
        EXPECT_EQ(me.weights[8 + k], 0.25f);
        EXPECT_EQ(me.bones[8 + k], 0.0f);
    }
    EXPECT_EQ(warnings, 1);   // two crowded vertices, one warning for the mesh
    model_free_arrays(&m);
    std::string log = text();
    // A second "more than 4" after the first warning would mean one warning per vertex, not one
    // per mesh.
    size_t first = log.find("Warning: vertex with more than 4 bone influences in '" + file + "'");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("more than 4", first + 32), std::string::npos);
}

// The tangent follows the texture s direction in model space, which is +x in the first quad and +y
// in the second.
TEST_F(model_test, tangents_follow_the_texture)
{
    // A quad in the xy plane: s along +x in the first, along +y in the
    // second, one texture point for every vertex in the third (no direction).
    auto quad = [](const char* uv0, const char* uv1, const char* uv2, const char* uv3) {
        return std::string("32 1 1 1 1 4 2\n") + "0 0 0 0 0 1 " + uv0 + "\n1 0 0 0 0 1 " + uv1 + "\n1 1 0 0 0 1 " + uv2 +
               "\n0 1 0 0 0 1 " + uv3 + "\n0 1 2\n0 2 3\n";
    };
    model m;
    ASSERT_TRUE(parse("JM1\n" + quad("0 0", "1 0", "1 1", "0 1") + quad("0 0", "0 1", "1 1", "1 0") +
                          quad("0.5 0.5", "0.5 0.5", "0.5 0.5", "0.5 0.5"),
                      &m));
    ASSERT_EQ(m.mesh_count, 3);
    for (int i = 0; i < 4; i++) {
        const float* t0 = m.meshes[0].tangents + 3 * i;
        const float* t1 = m.meshes[1].tangents + 3 * i;
        const float* t2 = m.meshes[2].tangents + 3 * i;
        EXPECT_NEAR(t0[0], 1.0f, 1e-6f);
        EXPECT_NEAR(t0[1], 0.0f, 1e-6f);
        EXPECT_NEAR(t1[0], 0.0f, 1e-6f);
        EXPECT_NEAR(t1[1], 1.0f, 1e-6f);
        // A degenerate mapping still yields a unit tangent lying in the xy plane, at right angles
        // to the +z normal.
        EXPECT_NEAR(t2[0] * t2[0] + t2[1] * t2[1] + t2[2] * t2[2], 1.0f, 1e-5f);   // unit,
        EXPECT_NEAR(t2[2], 0.0f, 1e-6f);                                        // across the normal
    }
    model_free_arrays(&m);
}

// Each bone moves a vertex by rotation * (position - centre) + translation. Vertex 1 at (2, 0, 0):
// minus centre (1, 0, 0) gives (1, 0, 0), the quarter turn gives (0, 1, 0), plus (1, 2, 0) gives
// (1, 3, 0).
TEST_F(model_test, cpu_skinning_two_bones)
{
    // Vertex 0 on bone 0, vertex 1 on bone 1, vertex 2 half and half.
    std::string text = "JM2\n2 arm\n32 1 1 1 1 3 1\n"
                       "0 0 0 0 0 1 0 0 1 0\n"
                       "2 0 0 1 0 0 1 0 0 1\n"
                       "1 1 0 0 1 0 0 1 0.5 0.5\n"
                       "0 1 2\n";
    model m;
    ASSERT_TRUE(parse(text, &m));
    mesh& me = m.meshes[0];
    model_bones b{};
    b.count = 2;
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float quarter_z[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};   // 90 degrees about z: x -> y
    memcpy(b.rotation[0], identity, sizeof identity);
    memcpy(b.rotation[1], quarter_z, sizeof quarter_z);
    b.translation[0] = {0, 0, 5};
    b.centre[1] = {1, 0, 0};
    b.translation[1] = {1, 2, 0};
    model_skin_mesh(&me, &b);
    // Vertex 2 at (1, 1, 0) goes to (1, 1, 5) under bone 0 and to (0, 2, 0) under bone 1; half of
    // each gives (0.5, 1.5, 2.5). The blended normal (-0.5, 0.5, 0) is not renormalised.
    const float want_pos[9] = {0, 0, 5, 1, 3, 0, 0.5f, 1.5f, 2.5f};
    const float want_nrm[9] = {0, 0, 1, 0, 1, 0, -0.5f, 0.5f, 0};
    for (int i = 0; i < 9; i++) {
        EXPECT_NEAR(me.positions[i], want_pos[i], 1e-6f) << i;
        EXPECT_NEAR(me.normals[i], want_nrm[i], 1e-6f) << i;
    }
    EXPECT_EQ(me.rest_positions[3], 2.0f);   // the rest pose is kept
    b.translation[0] = {0, 0, 0};
    // A result of 0 rather than 5 shows the second skin started from the rest positions, not the
    // last skinned ones.
    model_skin_mesh(&me, &b);   // skinning again starts from the rest pose
    EXPECT_NEAR(me.positions[2], 0.0f, 1e-6f);
    model_free_arrays(&m);
}

// The uv vectors are the stored, flipped coordinates: file t values 0, 0, 1 are written as 1, 1,
// 0.
TEST_F(model_test, pov_export_text)
{
    model m;
    ASSERT_TRUE(parse("3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1.5 0 0 0 1 0 1\n0 1 2\n", &m));
    std::string out = dir / "mesh.pov";
    file_stream* s = stream_open(out.c_str(), "w");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(export_mesh_pov(&m.meshes[0], s));
    stream_close(s);
    EXPECT_EQ(read_file(out), "mesh2 {\n"
                              "\tvertex_vectors {\n\t\t3\n"
                              "\t\t<0.000000,0.000000,0.000000>,\n"
                              "\t\t<1.000000,0.000000,0.000000>,\n"
                              "\t\t<0.000000,1.500000,0.000000>\n"
                              "\t}\n"
                              "\tnormal_vectors {\n\t\t3\n"
                              "\t\t<0.000000,0.000000,1.000000>,\n"
                              "\t\t<0.000000,0.000000,1.000000>,\n"
                              "\t\t<0.000000,0.000000,1.000000>\n"
                              "\t}\n"
                              "\tuv_vectors {\n\t\t3\n"
                              "\t\t<0.000000,1.000000>,\n"
                              "\t\t<1.000000,1.000000>,\n"
                              "\t\t<0.000000,0.000000>\n"
                              "\t}\n"
                              "\tface_indices {\n\t\t1\n"
                              "\t\t<0,1,2>\n"
                              "\t}\n"
                              "}\n");
    model_free_arrays(&m);
}

// The ASSERT returns only from this helper, so a failed open does not stop the calling test.
static void write_gzip(const std::string& path, const std::string& bytes)
{
    gzFile f = gzopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    gzwrite(f, bytes.data(), unsigned(bytes.size()));
    gzclose(f);
}

// Only car_lod<number>.jm files in the same folder, optionally gzipped, become variants. Their
// lod_switch is 8 for suffix 3 and 32 for suffix 5, and the unreadable lod4 file leaves no link in
// the chain.
TEST_F(model_test, lod_variants_from_the_file_index)
{
    write_file(data + "/car.jm", fan(3));
    write_file(data + "/car_lod3.jm", fan(2));
    write_gzip(data + "/car_lod5.jm.gz", fan(1));
    write_file(data + "/car_lod4.jm", "not a model\n");   // fails: no variant
    write_file(data + "/car_lod6.png", fan(1));           // another extension
    write_file(data + "/car_lod.jm", fan(1));             // no number
    write_file(data + "/cart_lod1.jm", fan(1));           // another model
    write_file(data + "/sub/car_lod2.jm", fan(1));        // another folder
    file_index_reset();

    const model* m = model_load("@car.jm");
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->next_lod, nullptr);
    ASSERT_NE(m->next_lod->next_lod, nullptr);
    EXPECT_EQ(m->next_lod->next_lod->next_lod, nullptr);
    EXPECT_EQ(m->lod_switch, 0.0f);
    EXPECT_EQ(m->next_lod->lod_switch, 8.0f);
    EXPECT_EQ(m->next_lod->next_lod->lod_switch, 32.0f);
    EXPECT_EQ(m->next_lod->next_lod->meshes[0].triangle_count, 1);

    // Switches at (8 - bias) / scale and (32 - bias) / scale.
    ropts.lod_scale = 2.0f;
    ropts.lod_bias = 1.0f;
    struct row {
        float distance;
        int triangles;
    } rows[] = {{0.0f, 3}, {3.49f, 3}, {3.5f, 2}, {15.49f, 2}, {15.5f, 1}, {1e6f, 1}};
    for (const row& r : rows)
        EXPECT_EQ(model_choose_lod(m, r.distance)->meshes[0].triangle_count, r.triangles) << r.distance;
    ropts.lod_bias = 8.0f;   // v - bias <= 0: the first variant at any distance
    EXPECT_EQ(model_choose_lod(m, 0.0f)->meshes[0].triangle_count, 2);
    EXPECT_EQ(model_choose_lod(nullptr, 1.0f), nullptr);
}

// A model records the texture generation of its last load or hit, and purging deletes only those
// older than the current one, except models loaded at generation 0.
TEST_F(model_test, cache_case_generations_and_purge)
{
    write_file(data + "/car.jm", fan(1));
    write_file(data + "/a.jm", fan(1));
    write_file(data + "/b.jm", fan(1));
    file_index_reset();
    ropts.model_verbosity = 1;

    textures_shutdown();
    ASSERT_EQ(texture_generation(), 0);
    model* car = model_load("@car.jm");   // generation 0: never purged
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(model_load("@car.jm"), car);
    EXPECT_EQ(model_load("@CAR.jm"), car);
    EXPECT_EQ(model_load("@missing.jm"), nullptr);
    EXPECT_EQ(model_load(""), nullptr);

    texture_generation_advance();
    model* a = model_load("@a.jm");
    ASSERT_NE(model_load("@b.jm"), nullptr);
    EXPECT_EQ(a->generation, texture_generation());
    texture_generation_advance();
    // This hit moves a to generation 2; b stays at 1 and is the one purged.
    EXPECT_EQ(model_load("@A.jm"), a);   // a case-insensitive hit counts as use
    EXPECT_EQ(a->generation, texture_generation());
    purge_models();
    EXPECT_EQ(model_load("@a.jm"), a);
    EXPECT_EQ(model_load("@car.jm"), car);

    std::string log = text();
    EXPECT_NE(log.find("] Warning: case mismatch on '@CAR.jm'"), std::string::npos);
    EXPECT_NE(log.find("] deleting model @b.jm\n"), std::string::npos);
    EXPECT_EQ(log.find("deleting model @a.jm"), std::string::npos);
    EXPECT_EQ(log.find("deleting model @car.jm"), std::string::npos);
}

// Every model the data generator wrote reads without a single warning.
TEST_F(model_test, generated_pack_models_read_cleanly)
{
    // VK_HOME points at the generated game data, and the roots and file index are rebuilt to list
    // it.
    set_env("VK_HOME", VK_GAME_DIR);
    data_roots_reset();
    file_index_reset();
    int checked = 0;
    for (const char* const* list = file_name_list(); *list; list++) {
        std::string name = std::string("@") + *list;
        // A ".jm.gz" name is trimmed to ".jm" before parsing, the same way car_lod5.jm.gz was
        // found as a variant.
        if (text_ends_with_folded(name.c_str(), ".jm.gz"))
            name.resize(name.size() - 3);
        else if (!text_ends_with_folded(name.c_str(), ".jm"))
            continue;
        model m;
        int warnings = 0;
        ASSERT_TRUE(model_parse_file(name.c_str(), &m, &warnings)) << name;
        EXPECT_EQ(warnings, 0) << name;
        EXPECT_GT(m.mesh_count, 0) << name;
        model_free_arrays(&m);
        checked++;
    }
    EXPECT_GT(checked, 0);
}

// ---------------------------------------------------------------- drawing

// An orthographic 64 x 64 view of [-1, 1]^2, cleared black, drawing white.
struct model_draw_test : model_test {
    void SetUp() override
    {
        model_test::SetUp();
        if (!render_test_context())
            GTEST_SKIP() << "no GL context";
        // With identity matrices, model x and y in [-1, 1] map straight onto the 64 pixels: x =
        // -0.75 lands near pixel 8, and 0 near pixel 32.
        glViewport(0, 0, 64, 64);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_CULL_FACE);
        glColor4f(1, 1, 1, 1);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        model_stats_reset();
    }
    void TearDown() override
    {
        // A test that switched shaders on has them switched off and deleted here, so later tests
        // start with fixed-function drawing.
        if (gldrv.caps.shaders_on) {
            use_program(0);
            delete_programs();
            gldrv.caps.shaders_on = false;
        }
        model_test::TearDown();
    }
    // glFinish lets the drawing complete before one pixel is read from the bottom-left-origin
    // framebuffer.
    static int red_at(int x, int y)
    {
        glFinish();
        unsigned char px[4] = {};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        return px[0];
    }
};

// A square of side 0.3 around (cx, cy), facing +z.  bones > 0: every
// vertex on bone 0 (GL's default texture coordinate (0, 0, 0, 1) would
// read as bone 1, so a draw that lost the weights shows the rest pose).
static std::string square(float cx, float cy, int bones = 0, const char* shininess = "32")
{
    // The bone line is only written for JM2, and each vertex puts weight 1 on bone 0 and 0 on the
    // rest.
    std::string text = bones ? "JM2\n" + std::to_string(bones) + " s\n" : "JM1\n";
    text += std::string(shininess) + " 1 1 1 1 4 2\n";
    const float corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& c : corner) {
        char line[128];
        snprintf(line, sizeof line, "%f %f 0 0 0 1 %g %g", cx + 0.15f * c[0], cy + 0.15f * c[1], (c[0] + 1) / 2,
                 (c[1] + 1) / 2);
        text += line;
        for (int b = 0; b < bones; b++)
            text += b == 0 ? " 1" : " 0";
        text += "\n";
    }
    return text + "0 1 2\n0 2 3\n";
}

TEST_F(model_draw_test, rigid_model_reaches_the_framebuffer)
{
    write_file(data + "/list.jm", square(0, 0));
    write_file(data + "/plain.jm", square(0, 0));
    file_index_reset();
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const model* listed = model_load("@list.jm");
    ASSERT_NE(listed, nullptr);
    // The first model is loaded with default options and gets a display list; its two triangles
    // and four vertices are counted in rstats.
    EXPECT_NE(listed->meshes[0].display_list, 0u);
    draw_model(listed, {0, 0, 0}, identity, {0, 0, 5}, nullptr);
    EXPECT_GT(red_at(32, 32), 200);
    EXPECT_EQ(red_at(4, 4), 0);
    EXPECT_EQ(rstats.models.triangles, 2);
    EXPECT_EQ(rstats.models.vertices, 4);

    // Immediate mode, moved by the position and turned a quarter about z.
    ropts.no_vertex_arrays = true;
    glClear(GL_COLOR_BUFFER_BIT);
    const model* plain = model_load("@plain.jm");
    const float quarter_z[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    // The quarter turn leaves the square centred at the origin; the move to x = 0.5 puts it at
    // pixel (0.5 + 1) / 2 * 64 = 48.
    draw_model(plain, {0.5f, 0, 0}, quarter_z, {0, 0, 5}, nullptr);
    EXPECT_GT(red_at(48, 32), 200);
    EXPECT_EQ(red_at(32, 32), 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(model_draw_test, lit_pass_stops_at_the_first_env_mesh)
{
    // Mesh order is plain, environment, environment, plain; only one triangle is counted, so the
    // plain mesh after the environment meshes is not drawn.
    std::string text = "JM1\n" + triangle_mesh() + triangle_mesh("-1") + triangle_mesh("-2") + triangle_mesh();
    write_file(data + "/shiny.jm", text);
    file_index_reset();
    const model* m = model_load("@shiny.jm");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->mesh_count, 4);
    draw_model(m, {0, 0, 0}, nullptr, {0, 0, 5}, nullptr);
    EXPECT_EQ(rstats.models.triangles, 1);
    draw_model_env(m, {0, 0, 0}, nullptr, {0, 0, 5}, nullptr);   // CPU coordinates
    EXPECT_EQ(rstats.models.triangles, 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Bones move a square from the left edge to the middle: on the CPU without
// shaders, by the shaders with two bones, and on the CPU again with more
// bones than the shaders take.
TEST_F(model_draw_test, skinned_draws_move_the_mesh)
{
    // Bone 0 carries every vertex, and its 0.75 shift moves the square from x = -0.75 (pixel 8) to
    // the centre (pixel 32).
    auto bones_for = [](int count) {
        model_bones b{};
        b.count = count;
        for (int i = 0; i < count; i++) {
            b.rotation[i][0] = b.rotation[i][4] = b.rotation[i][8] = 1.0f;
        }
        b.translation[0] = {0.75f, 0, 0};
        return b;
    };
    write_file(data + "/two.jm", square(-0.75f, 0, 2));
    write_file(data + "/twelve.jm", square(-0.75f, 0, 12));
    file_index_reset();
    const model* two = model_load("@two.jm");
    const model* twelve = model_load("@twelve.jm");
    ASSERT_TRUE(two && twelve);
    model_bones b2 = bones_for(2), b12 = bones_for(12);

    draw_model(two, {0, 0, 0}, nullptr, {0, 0, 5}, &b2);
    EXPECT_GT(red_at(32, 32), 200);
    EXPECT_EQ(red_at(8, 32), 0);
    glClear(GL_COLOR_BUFFER_BIT);
    // A bone count that differs from the mesh's leaves the square at rest, near pixel 8.
    model_bones b3 = bones_for(3);   // not the mesh's bone count: drawn at rest
    draw_model(two, {0, 0, 0}, nullptr, {0, 0, 5}, &b3);
    EXPECT_EQ(red_at(32, 32), 0);
    EXPECT_GT(red_at(8, 32), 200);

    if (!gldrv.caps.can_multitexture4 || !build_programs())
        GTEST_SKIP() << "no shaders";
    gldrv.caps.shaders_on = true;
    models_shutdown();   // reload so the lists carry the shader attributes
    two = model_load("@two.jm");
    twelve = model_load("@twelve.jm");
    ASSERT_NE(two->meshes[0].display_list, 0u);
    // A white texture, zero fog and full ambient light let the lit program produce a bright pixel,
    // hence the lower threshold of 100.
    GLuint white = 0;
    const unsigned char texel[4] = {255, 255, 255, 255};
    glGenTextures(1, &white);
    glBindTexture(GL_TEXTURE_2D, white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    glFogf(GL_FOG_DENSITY, 0.0f);
    const GLfloat bright[4] = {1, 1, 1, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, bright);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, bright);
    use_program(program_lit);
    // Two bones exercise the shader path, and twelve exceed what set_bones accepted above; both
    // must move the square to the centre.
    for (const auto& [m, b] : {std::pair{two, &b2}, std::pair{twelve, &b12}}) {
        glClear(GL_COLOR_BUFFER_BIT);
        draw_model(m, {0, 0, 0}, nullptr, {0, 0, 5}, b);
        EXPECT_GT(red_at(32, 32), 100) << b->count;
        EXPECT_EQ(red_at(8, 32), 0) << b->count;
    }
    use_program(0);
    glDeleteTextures(1, &white);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
