// font_test.cpp -- font sheets: cells and row breaks in both sheet styles,
// marker replacement, metrics with escapes, the CPU rasteriser, loading
// the game fonts (missing ones and the generated data pack).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/file_index.h"
#include "data/image.h"
#include "data/paths.h"
#include "data_roots.h"
#include "log_capture.h"
#include "render/font.h"
#include "render/texture.h"

namespace {

const uint8_t marker[4] = {255, 0, 255, 255};

// An RGBA sheet drawn from rows of text: 'M' a marker, '.' transparent,
// a letter a cell pixel whose alpha is that of the letter's glyph plus
// its column (so copies can be traced).
struct sheet {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    explicit sheet(const std::vector<std::string>& rows)
    {
        h = int(rows.size());
        w = int(rows[0].size());
        px.resize(size_t(w) * h * 4);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                uint8_t* p = &px[(size_t(y) * w + x) * 4];
                char c = rows[y][x];
                if (c == 'M') {
                    memcpy(p, marker, 4);
                } else {
                    p[0] = p[1] = p[2] = 255;
                    p[3] = c == '.' ? 0 : uint8_t((c - 'A' + 1) * 20 + x);
                }
            }
    }
    const uint8_t* at(int x, int y) const { return &px[(size_t(y) * w + x) * 4]; }
};

// The data generator's grid: a marker line above and below every row of
// cells, a marker column after every cell.
const std::vector<std::string> grid_rows = {
    "MMMMMMMMMMMM",
    "AAAMBBMCCCMM",
    "AAAMBBMCCCMM",
    "AAAMBBMCCCMM",
    "AAAMBBMCCCMM",
    "MMMMMMMMMMMM",
    "DDMEEEEMMMMM",
    "DDMEEEEMMMMM",
    "DDMEEEEMMMMM",
    "DDMEEEEMMMMM",
    "MMMMMMMMMMMM",
};

TEST(font_sheet, grid_cells_are_read_row_by_row_in_character_order)
{
    sheet s(grid_rows);
    font_sheet f;
    ASSERT_TRUE(font_sheet_parse(s.px.data(), s.w, s.h, 4, "ABCDEF", &f));
    ASSERT_EQ(f.glyph_count, 5);   // F has no cell
    struct { char c; int x, y, w; } want[] = {{'A', 0, 1, 3}, {'B', 4, 1, 2}, {'C', 7, 1, 3}, {'D', 0, 6, 2}, {'E', 3, 6, 4}};
    for (auto& g : want) {
        const font_glyph* glyph = font_glyph_for(&f, g.c);
        ASSERT_NE(glyph, nullptr) << g.c;
        EXPECT_EQ(glyph->x, g.x) << g.c;
        EXPECT_EQ(glyph->y, g.y) << g.c;
        EXPECT_EQ(glyph->w, g.w) << g.c;
        EXPECT_EQ(glyph->h, 4) << g.c;
        EXPECT_FLOAT_EQ(glyph->advance, g.w / 4.0f) << g.c;
    }
    // Texture coordinates are in the sheet padded to 16 x 16.
    const font_glyph* e = font_glyph_for(&f, 'E');
    EXPECT_FLOAT_EQ(e->s0, 3 / 16.0f);
    EXPECT_FLOAT_EQ(e->s1, 7 / 16.0f);
    EXPECT_FLOAT_EQ(e->t0, 6 / 16.0f);
    EXPECT_FLOAT_EQ(e->t1, 10 / 16.0f);
    EXPECT_EQ(font_glyph_for(&f, 'F'), nullptr);
    EXPECT_EQ(font_glyph_for(&f, 'a'), nullptr);
    font_sheet_free(&f);
}

TEST(font_sheet, sheets_marked_along_the_top_row_read_alike)
{
    sheet s({
        "MAAMBBBMC",
        ".AA.BBB.C",
        ".AA.BBB.C",
        "MDDDMMMMM",
        ".DDD.....",
    });
    font_sheet f;
    ASSERT_TRUE(font_sheet_parse(s.px.data(), s.w, s.h, 4, "ABCD", &f));
    ASSERT_EQ(f.glyph_count, 4);
    const font_glyph* a = font_glyph_for(&f, 'A');
    const font_glyph* c = font_glyph_for(&f, 'C');
    const font_glyph* d = font_glyph_for(&f, 'D');
    EXPECT_EQ(a->x, 1);
    EXPECT_EQ(a->h, 3);
    EXPECT_EQ(c->x, 8);
    EXPECT_EQ(c->w, 1);   // a run may end at the sheet's edge
    EXPECT_EQ(d->y, 3);
    EXPECT_EQ(d->h, 2);
    EXPECT_FLOAT_EQ(d->advance, 1.5f);
    font_sheet_free(&f);
}

TEST(font_sheet, markers_are_painted_over_with_their_neighbours)
{
    sheet s(grid_rows);
    font_sheet f;
    ASSERT_TRUE(font_sheet_parse(s.px.data(), s.w, s.h, 4, "ABCDE", &f));
    for (int i = 0; i < f.width * f.height; i++)
        ASSERT_NE(memcmp(f.pixels + i * 4, marker, 4), 0) << i;
    auto at = [&](int x, int y) { return std::vector<uint8_t>(f.pixels + (y * f.width + x) * 4, f.pixels + (y * f.width + x) * 4 + 4); };
    auto orig = [&](int x, int y) { return std::vector<uint8_t>(s.at(x, y), s.at(x, y) + 4); };
    EXPECT_EQ(at(1, 0), orig(1, 1));   // the line above a cell takes the cell's top row
    EXPECT_EQ(at(3, 2), orig(2, 2));   // a marker column takes its left neighbour
    EXPECT_EQ(at(1, 2), orig(1, 2));   // cells are untouched
    // The marker block right of E fills from the nearest cell edge.
    EXPECT_EQ(at(11, 8), orig(6, 8));
    font_sheet_free(&f);

    std::vector<uint8_t> all(4 * 4 * 4);
    for (int i = 0; i < 16; i++)
        memcpy(&all[i * 4], marker, 4);
    EXPECT_FALSE(font_sheet_parse(all.data(), 4, 4, 4, "A", &f));   // no glyph at all
}

TEST(font_sheet, widths_skip_escapes_and_space_width_depends_on_the_font)
{
    sheet s(grid_rows);
    font_sheet f;
    ASSERT_TRUE(font_sheet_parse(s.px.data(), s.w, s.h, 4, "ABCDE", &f));
    float mean = (0.75f + 0.5f + 0.75f + 0.5f + 1.0f) / 5;
    EXPECT_FLOAT_EQ(f.space_width, mean / 2);
    EXPECT_FLOAT_EQ(font_text_width(&f, "\x1b[1;31mA\x1b[0mB"), 1.25f);
    EXPECT_FLOAT_EQ(font_text_width(&f, "A~"), 0.75f + 2.0f / 3.0f);   // no glyph: 2/3
    EXPECT_FLOAT_EQ(font_text_width(&f, "E\nAB\rE"), 1.25f);          // the longest line
    EXPECT_FLOAT_EQ(font_text_width(&f, "A\tB"), 8 * f.space_width + 0.5f);
    EXPECT_FLOAT_EQ(font_text_width(&f, "A B"), 1.25f + f.space_width);
    EXPECT_STREQ(font_skip_escape("\x1b[12;3HX"), "X");
    EXPECT_STREQ(font_skip_escape("\x1b[12"), "");   // cut off by the end
    EXPECT_STREQ(font_skip_escape("Y"), "Y");
    font_sheet_free(&f);

    ASSERT_TRUE(font_sheet_parse(s.px.data(), s.w, s.h, 4, "01234", &f));
    EXPECT_FLOAT_EQ(f.space_width, mean);   // digits: a blank is as wide as a digit on average
    font_sheet_free(&f);
}

TEST(font_sheet, rasteriser_copies_glyph_coverage_at_one_to_one_scale)
{
    sheet s(grid_rows);
    font_sheet f;
    ASSERT_TRUE(font_sheet_parse(s.px.data(), s.w, s.h, 4, "ABCDE", &f));
    const int w = 8, h = 4;
    std::vector<uint8_t> plain(w * h, 0), escaped(w * h, 0);
    font_render_alpha(&f, "AB", plain.data(), w, h, 0, 0, 4.0f);
    font_render_alpha(&f, "\x1b[31mA\x1b[0mB", escaped.data(), w, h, 0, 0, 4.0f);
    EXPECT_EQ(plain, escaped);
    for (int y = 0; y < 4; y++) {
        for (int x = 0; x < 3; x++)
            EXPECT_EQ(plain[y * w + x], s.at(x, 1 + y)[3]) << x << "," << y;
        for (int x = 0; x < 2; x++)
            EXPECT_EQ(plain[y * w + 3 + x], s.at(4 + x, 1 + y)[3]) << x << "," << y;   // B follows A's advance
        for (int x = 5; x < w; x++)
            EXPECT_EQ(plain[y * w + x], 0);
    }
    font_sheet_free(&f);
}

struct font_load_test : log_capture {
    scratch_data_roots roots;

    void SetUp() override
    {
        log_capture::SetUp();
        write_file(roots.game + "/readme.txt", "scratch data root\n");
        roots.reset();
        fonts_free();
        open();
    }
    void TearDown() override
    {
        fonts_free();
        textures_shutdown();
        log_capture::TearDown();
    }
};

// A digit sheet of ten 1-pixel cells, a marker column after each.
const std::vector<std::string> digit_rows = {
    "MMMMMMMMMMMMMMMMMMMM",
    "AMAMAMAMAMAMAMAMAMAM",
    "AMAMAMAMAMAMAMAMAMAM",
    "MMMMMMMMMMMMMMMMMMMM",
};

TEST_F(font_load_test, missing_and_incomplete_sheets_are_refused_and_the_loaded_font_stays)
{
    sheet five(grid_rows), ten(digit_rows);
    image img5{five.w, five.h, image_rgba8, five.px.data()};
    image img10{ten.w, ten.h, image_rgba8, ten.px.data()};
    ASSERT_TRUE(png_write((roots.game + "/font.png").c_str(), img5));       // 5 cells for 94 characters
    ASSERT_TRUE(png_write((roots.game + "/numbers.png").c_str(), img10));
    roots.reset();
    EXPECT_EQ(fonts_load(), 1);
    EXPECT_EQ(game_font(font_text), nullptr);
    ASSERT_NE(game_font(font_numbers), nullptr);
    EXPECT_EQ(game_font(font_numbers)->glyph_count, 10);
    EXPECT_EQ(game_font(font_numbers_condensed), nullptr);

    // A broken sheet in place of a loaded one: refused, the old one stays.
    ASSERT_TRUE(png_write((roots.game + "/numbers.png").c_str(), img5));   // same name: the index holds
    EXPECT_EQ(fonts_load(), 1);
    ASSERT_NE(game_font(font_numbers), nullptr);
    EXPECT_EQ(game_font(font_numbers)->glyph_count, 10);
    EXPECT_NE(font_glyph_for(game_font(font_numbers), '9'), nullptr);
    std::string log = text();   // closes the log
    EXPECT_NE(log.find("] Font '@font.png' refused: 5 of its 94 glyph cells found"), std::string::npos) << log;
    EXPECT_NE(log.find("] Can't open font '@numbers-condensed.png'"), std::string::npos);
    // '@numbers.png' is named once: when its broken copy was refused.
    size_t first = log.find("@numbers.png");
    EXPECT_NE(log.find("] Font '@numbers.png' refused: 5 of its 10 glyph cells found"), std::string::npos);
    EXPECT_EQ(log.find("@numbers.png", first + 1), std::string::npos);
}

// The generated data pack's sheets hold every character of their lists.
TEST_F(font_load_test, generated_sheets_hold_every_glyph)
{
    set_env("VK_HOME", VK_GAME_DIR);
    data_roots_reset();
    file_index_reset();
    ASSERT_EQ(fonts_load(), 3);
    struct { font_kind kind; int glyphs; } want[] = {{font_text, 94}, {font_numbers, 10}, {font_numbers_condensed, 10}};
    for (auto& w : want) {
        const font_sheet* f = game_font(w.kind);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->glyph_count, w.glyphs) << w.kind;
        for (int i = 0; i < f->glyph_count; i++) {
            EXPECT_EQ(f->glyphs[i].h, f->glyphs[0].h) << w.kind << " glyph " << i;
            EXPECT_GT(f->glyphs[i].advance, 0.05f) << w.kind << " glyph " << i;
            EXPECT_LT(f->glyphs[i].advance, 1.5f) << w.kind << " glyph " << i;
        }
    }
    EXPECT_LT(font_glyph_for(game_font(font_numbers_condensed), '0')->advance,
              font_glyph_for(game_font(font_numbers), '0')->advance);
}

}  // namespace
