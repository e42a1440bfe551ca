// text_test.cpp -- text layout: colour escapes, pen movement, stripped
// bytes and batching, over a small font sheet (no GL).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/font.h"
#include "ui/text.h"

namespace {

// A two-glyph sheet: "A" 3 x 4 pixels (advance 0.75), "B" 2 x 4 (0.5).
struct ab_font {
    font_sheet f;
    ab_font()
    {
        const char* rows[] = {"MMMMMMM", "AAAMBBM", "AAAMBBM", "AAAMBBM", "AAAMBBM", "MMMMMMM"};
        std::vector<uint8_t> px(7 * 6 * 4);
        for (int y = 0; y < 6; y++)
            for (int x = 0; x < 7; x++) {
                uint8_t* p = &px[size_t(y * 7 + x) * 4];
                bool m = rows[y][x] == 'M';
                p[0] = 255, p[1] = m ? 0 : 255, p[2] = 255, p[3] = 255;
            }
        EXPECT_TRUE(font_sheet_parse(px.data(), 7, 6, 4, "AB", &f));
    }
    ~ab_font() { font_sheet_free(&f); }
};

std::vector<text_quad> layout(const font_sheet* f, const char* s, text_colour c, bool shadow = false)
{
    text_cursor cur = text_cursor_start(s, 0, 0, c, shadow);
    std::vector<text_quad> out(1024);
    int n = text_layout(f, &cur, out.data(), int(out.size()));
    out.resize(size_t(n));
    EXPECT_EQ(*cur.p, 0);
    return out;
}

bool same(text_colour a, text_colour b)
{
    return std::abs(a.r - b.r) < 1e-6f && std::abs(a.g - b.g) < 1e-6f && std::abs(a.b - b.b) < 1e-6f &&
           std::abs(a.a - b.a) < 1e-6f;
}

TEST(text_escapes, colour_of_the_glyph_after_each_sequence)
{
    const text_colour caller = {0.5f, 0.5f, 0.5f, 0.8f};
    struct {
        const char* seq;
        bool shadow;
        text_colour want;
    } cases[] = {
        {"\x1b[31m", false, {0.75f, 0, 0, 0.8f}},          // red, dim
        {"\x1b[1;31m", false, {1, 0, 0, 0.8f}},             // bright red
        {"\x1b[31;1m", false, {1, 0, 0, 0.8f}},             // order does not matter
        {"\x1b[1;30m", false, {0, 0, 0, 0.8f}},             // bright black stays black
        {"\x1b[1m", false, {0.75f, 0.75f, 0.75f, 0.8f}},    // caller + 0.25
        {"\x1b[1;22m", false, caller},                      // brightening ended
        {"\x1b[36;0m", false, caller},                      // 0 restores
        {"\x1b[36;m", false, caller},                       // so does an empty number
        {"\x1b[36m\x1b[m", false, caller},
        {"\x1b[42m", false, caller},                        // background colours only in shadow mode
        {"\x1b[42m", true, {0, 0.75f, 0, 0.8f}},
        {"\x1b[1;31m", true, caller},                       // shadows ignore foreground colours
        {"\x1b[33H", false, caller},                        // not a colour sequence: skipped
        {"\x1b[99;5m", false, caller},                      // unknown numbers change nothing
        {"\x1b", false, caller},                            // a lone ESC is dropped
    };
    ab_font af;
    for (auto& c : cases) {
        std::string s = std::string(c.seq) + "A";
        std::vector<text_quad> q = layout(&af.f, s.c_str(), caller, c.shadow);
        ASSERT_EQ(q.size(), 1u) << c.seq + 1;
        EXPECT_TRUE(same(q[0].colour, c.want))
            << c.seq + 1 << ": " << q[0].colour.r << " " << q[0].colour.g << " " << q[0].colour.b;
        EXPECT_FLOAT_EQ(q[0].x0, 0.0f) << c.seq + 1;   // escapes take no room
    }
}

TEST(text_escapes, only_the_first_64_numbers_are_read)
{
    std::string s = "\x1b[";
    for (int i = 0; i < 64; i++)
        s += "0;";
    s += "31m";   // the 65th number
    text_pen_colour pen = text_pen_start(text_white, false);
    const char* end = text_escape_apply(s.c_str(), &pen);
    EXPECT_EQ(*end, 0);
    EXPECT_EQ(pen.palette, -1);
    std::string t = "\x1b[";
    for (int i = 0; i < 63; i++)
        t += "0;";
    t += "31m";   // the 64th
    text_escape_apply(t.c_str(), &pen);
    EXPECT_EQ(pen.palette, 1);
}

TEST(text_layout, bright_red_a_then_b_in_the_callers_colour)
{
    ab_font af;
    const text_colour caller = {0.2f, 0.4f, 0.6f, 1};
    std::vector<text_quad> q = layout(&af.f, "\x1b[1;31mA\x1b[0mB", caller);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_TRUE(same(q[0].colour, {1, 0, 0, 1}));
    EXPECT_TRUE(same(q[1].colour, caller));
    EXPECT_FLOAT_EQ(q[1].x0, 0.75f);
    EXPECT_FLOAT_EQ(q[1].x1, 1.25f);
    EXPECT_FLOAT_EQ(q[1].y1 - q[1].y0, 1.0f);
    // The texture rectangle of B, top row first.
    const font_glyph* b = font_glyph_for(&af.f, 'B');
    EXPECT_FLOAT_EQ(q[1].s0, b->s0);
    EXPECT_FLOAT_EQ(q[1].t0, b->t0);
    EXPECT_FLOAT_EQ(q[1].t1, b->t1);
}

TEST(text_layout, pen_moves_and_stripped_bytes)
{
    ab_font af;
    float sp = af.f.space_width;
    struct {
        const char* text;
        float last_x0, last_y0;   // where the last glyph lands
        size_t quads;
    } cases[] = {
        {"A B", 0.75f + sp, 0, 2},
        {"AB\nB", 0, -1, 3},                       // next line, back to the start
        {"AA\rB", 0, 0, 3},                        // line start, same line
        {"A\tB", 8 * sp, 0, 2},                    // next tab stop
        {"A\x01\x07\x7f" "B", 0.75f, 0, 2},        // control bytes take no room
        {"A~B", 0.75f + 2.0f / 3.0f, 0, 2},        // no glyph: 2/3
        {"A\xe9" "B", 0.75f + 2.0f / 3.0f, 0, 2},
        {"A\x1b[31", 0, 0, 1},                     // a sequence cut off by the end
    };
    for (auto& c : cases) {
        std::vector<text_quad> q = layout(&af.f, c.text, text_white);
        ASSERT_EQ(q.size(), c.quads) << c.text;
        EXPECT_FLOAT_EQ(q.back().x0, c.last_x0) << c.text;
        EXPECT_FLOAT_EQ(q.back().y0, c.last_y0) << c.text;
    }
    EXPECT_FLOAT_EQ(text_width("A\x01\x02" "B", &af.f), 1.25f);
}

TEST(text_layout, long_texts_come_in_batches_that_resume)
{
    ab_font af;
    std::string s(600, 'A');
    s.replace(300, 5, "\x1b[32m");   // green from the 301st glyph on
    text_cursor cur = text_cursor_start(s.c_str(), 0, 0, text_white, false);
    text_quad q[text_batch_quads];
    int total = 0, batches = 0;
    float last_x = -1;
    for (int n; (n = text_layout(&af.f, &cur, q, text_batch_quads)) > 0;) {
        batches++;
        EXPECT_GT(q[0].x0, last_x);
        last_x = q[n - 1].x0;
        total += n;
        if (n < text_batch_quads)
            break;
    }
    EXPECT_EQ(total, 595);
    EXPECT_EQ(batches, 3);
    EXPECT_FLOAT_EQ(last_x, 594 * 0.75f);
    EXPECT_TRUE(same(q[(595 - 1) % text_batch_quads].colour, {0, 0.75f, 0, 1}));
}

TEST(text_layout, a_missing_font_draws_nothing_but_advances)
{
    std::vector<text_quad> q = layout(nullptr, "AB", text_white);
    EXPECT_TRUE(q.empty());
}

}  // namespace
