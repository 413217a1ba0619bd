// Glyph buffers, their capture from the font sheet, and text drawing in
// the captured font, in the intro's mode.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "intro/data/intro_data.h"
#include "intro/intro.h"
#include "dos.h"
#include "pc/machine.h"
#include "pc/trace.h"
#include "pc/vga/adapter.h"
#include "tests/intro/intro_harness.h"
#include "vga/vga.h"

namespace {

using namespace intro_test;

constexpr int GLYPH_W = 15, GLYPH_H = 18, GLYPH_BYTES = GLYPH_W * GLYPH_H;
constexpr uint8_t UNTOUCHED = 0xEE; // what a page is filled with before drawing

void intro_mode()
{
    vga_set_tweaked_mode(INTRO_MODE, INTRO_VIRTUAL_WIDTH, INTRO_VIRTUAL_HEIGHT, INTRO_PAGES);
    vga_set_window(SHOWN_PAGE, WINDOW_X, WINDOW_Y);
}

uint8_t glyph_byte(pc::Machine& m, int k, int n)
{
    return m.bus().ram()[far_linear(glyphs[k]) + static_cast<uint32_t>(n)];
}

// Glyphs that tell themselves apart: no byte is 0 or UNTOUCHED, and every
// glyph has its own value pattern.
void fill_test_glyphs()
{
    for (int k = 0; k < GLYPH_COUNT; k++)
        for (int n = 0; n < GLYPH_BYTES; n++)
            pokeb(far_add(glyphs[k], static_cast<uint16_t>(n)), static_cast<uint8_t>(1 + (k * 37 + n) % 200));
}

int glyph_of(char c)
{
    const void* p = std::memchr(glyph_map, c, sizeof glyph_map);
    return p ? static_cast<int>(static_cast<const char*>(p) - glyph_map) : -1;
}

// What draw_text leaves at page column col, line row, for text drawn at
// (x, y) over a page filled with UNTOUCHED.
uint8_t expected_pixel(pc::Machine& m, const std::string& text, int x, int y, int col, int row)
{
    if (row < y || row >= y + GLYPH_H || col < x) return UNTOUCHED;
    const int cell = (col - x) / GLYPH_W;
    if (cell >= static_cast<int>(text.size())) return UNTOUCHED;
    const int k = glyph_of(text[cell]);
    if (k < 0) return UNTOUCHED;
    return glyph_byte(m, k, (row - y) * GLYPH_W + (col - x) % GLYPH_W);
}

TEST(GlyphBuffers, AreZeroFilledDistinctAndAllReleased)
{
    pc::Machine m;
    int16_t ok = 0;
    std::vector<uint32_t> blocks, again;
    bool zero = true, null_after = true;
    m.run([&](int, char**) {
        // Leave dirt in the heap where the buffers will go.
        const far_ptr dirt = far_calloc(GLYPH_COUNT * 512);
        for (uint16_t n = 0; n < GLYPH_COUNT * 512; n++) pokeb(far_add(dirt, n), 0xA5);
        far_free(dirt);

        ok = alloc_glyphs();
        for (int k = 0; k < GLYPH_COUNT; k++) {
            blocks.push_back(far_linear(glyphs[k]));
            for (int n = 0; n < GLYPH_BYTES; n++) zero = zero && glyph_byte(m, k, n) == 0;
        }
        free_glyphs();
        for (int k = 0; k < GLYPH_COUNT; k++) null_after = null_after && far_is_null(glyphs[k]);
        // Released blocks are found again, in the same places.
        alloc_glyphs();
        for (int k = 0; k < GLYPH_COUNT; k++) again.push_back(far_linear(glyphs[k]));
        free_glyphs();
        return 0;
    });

    EXPECT_NE(ok, 0);
    EXPECT_TRUE(zero);
    EXPECT_TRUE(null_after);
    EXPECT_EQ(again, blocks);
    std::sort(blocks.begin(), blocks.end());
    EXPECT_NE(blocks.front(), 0u);
    for (size_t k = 1; k < blocks.size(); k++) EXPECT_GE(blocks[k] - blocks[k - 1], uint32_t{GLYPH_BYTES});
}

// A heap with room for only ten buffers: the allocation reports it and
// gives back what it got, so the ten fit again afterwards.
TEST(GlyphBuffers, RunningOutOfMemoryIsReportedAndLeaksNothing)
{
    pc::Machine m;
    int16_t ok = 1;
    int fit_after = 0;
    bool null_after = true;
    m.run([&](int, char**) {
        std::vector<far_ptr> hog;
        for (far_ptr b = far_calloc(GLYPH_BYTES); !far_is_null(b); b = far_calloc(GLYPH_BYTES)) hog.push_back(b);
        for (int k = 0; k < 10; k++) {
            far_free(hog.back());
            hog.pop_back();
        }
        ok = alloc_glyphs();
        for (int k = 0; k < GLYPH_COUNT; k++) null_after = null_after && far_is_null(glyphs[k]);
        while (!far_is_null(far_calloc(GLYPH_BYTES))) fit_after++;
        return 0;
    });
    EXPECT_EQ(ok, 0);
    EXPECT_TRUE(null_after);
    EXPECT_EQ(fit_after, 10);
}

struct Region {
    int16_t x1, y1, x2, y2;
};

// Rectangles of every shape and plane alignment, read from page 1 while
// page 2 is active: the buffer gets them row by row, not a byte more.
TEST(GrabRegion, CopiesTheRectangleRowByRowFromTheNamedPage)
{
    const Region regions[] = {
        {0, 0, 14, 17}, {3, 5, 3, 5}, {5, 1, 9, 2}, {294, 17, 308, 34}, {1, 190, 358, 199}, {6, 0, 6, 199},
    };
    for (const Region& g : regions) {
        SCOPED_TRACE(::testing::Message() << g.x1 << "," << g.y1 << " - " << g.x2 << "," << g.y2);
        const int count = (g.x2 - g.x1 + 1) * (g.y2 - g.y1 + 1);
        pc::Machine m;
        far_ptr buffer{};
        uint16_t active = 99;
        m.run([&](int, char**) {
            intro_mode();
            vga_set_active_page(1);
            for (uint16_t y = 0; y < PAGE_HEIGHT; y++)
                for (uint16_t x = 0; x < PAGE_WIDTH; x++) vga_put_pixel(x, y, static_cast<uint16_t>((x * 7 + y * 13) & 0xFF));
            buffer = far_calloc(static_cast<uint32_t>(count + 16));
            for (int n = 0; n < count + 16; n++) pokeb(far_add(buffer, static_cast<uint16_t>(n)), UNTOUCHED);
            vga_set_active_page(2);
            grab_region(buffer, g.x1, g.y1, g.x2, g.y2, 1);
            active = vga_get_active_page();
            return 0;
        });
        const uint8_t* got = m.bus().ram() + far_linear(buffer);
        int n = 0;
        for (int y = g.y1; y <= g.y2; y++)
            for (int x = g.x1; x <= g.x2; x++, n++) ASSERT_EQ(got[n], (x * 7 + y * 13) & 0xFF) << "byte " << n;
        for (; n < count + 16; n++) ASSERT_EQ(got[n], UNTOUCHED) << "byte " << n << " past the rectangle";
        EXPECT_EQ(active, 1);
    }
}

// Cell c of the upper row is columns 14c to 14c + 14, lines 0 to 17; the
// lower row the same columns, lines 17 to 34.
TEST(GrabGlyphs, CutsTheFortyFourOverlappingCellsOutOfTheSheet)
{
    pc::Machine m;
    m.run([&](int, char**) {
        intro_mode();
        load_font_sheet(LOADING_PAGE);
        alloc_glyphs();
        grab_glyphs(LOADING_PAGE);
        return 0;
    });
    const uint8_t* sheet = font_sheet + PICTURE_PALETTE_BYTES;
    for (int k = 0; k < GLYPH_COUNT; k++) {
        const int left = 14 * (k % 22), top = k < 22 ? 0 : 17;
        for (int r = 0; r < GLYPH_H; r++)
            for (int i = 0; i < GLYPH_W; i++)
                ASSERT_EQ(glyph_byte(m, k, r * GLYPH_W + i), sheet[(top + r) * FONT_SHEET_WIDTH + left + i])
                    << "glyph " << k << " row " << r << " column " << i;
    }
}

TEST(GlyphMap, HoldsTheLettersDigitsAndPunctuationInSheetOrder)
{
    EXPECT_EQ(std::string(glyph_map, sizeof glyph_map), "abcdefghijklmnopqrstuvwxyz1234567890 !:?.()-");
}

struct TextCase {
    const char* name;
    const char* text;
    int16_t x, y;
};

// Each case is drawn on a page filled with UNTOUCHED: characters with a
// glyph replace their 15 x 18 cell, characters without one (",", "+",
// upper case) leave it as it was, and the next character still goes 15
// pixels further right. Every call ends with exactly one retrace.
TEST(DrawText, PlacesGlyphsAtAFifteenPixelPitchAndWaitsOneRetrace)
{
    const TextCase cases[] = {
        {"two letters", "ab", 0, 10},   {"comma", "a,b", 4, 50},        {"plus", "a+b", 33, 0},
        {"upper case", "aMb", 1, 100},  {"all glyphs", "abcdefghijklmnopqrstuv", 2, 120},
        {"lower row", "wxyz1234567890 !:?.()-", 6, 150}, {"empty", "", 40, 40},
    };
    for (const TextCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        pc::Machine m;
        uint64_t frames = 0;
        size_t memory_writes = 0;
        uint16_t active = 99;
        m.run([&](int, char**) {
            intro_mode();
            alloc_glyphs();
            fill_test_glyphs();
            vga_set_active_page(1);
            vga_clear_page(UNTOUCHED);
            vga_wait_retrace();
            const uint64_t before = m.frames();
            m.trace().video_memory = true;
            draw_text(tc.text, 1, tc.x, tc.y);
            m.trace().video_memory = false;
            frames = m.frames() - before;
            active = vga_get_active_page();
            for (const pc::TraceRecord& r : m.trace().records())
                if (r.kind == pc::TraceKind::mem_write8 || r.kind == pc::TraceKind::mem_write16) memory_writes++;
            return 0;
        });
        EXPECT_EQ(frames, 1u);
        EXPECT_EQ(active, 1);
        if (tc.text[0] == 0) {
            EXPECT_EQ(memory_writes, 0u);
        }
        for (int row = 0; row < PAGE_HEIGHT; row++)
            for (int col = 0; col < PAGE_WIDTH; col++)
                ASSERT_EQ(page_pixel(m, 1, col, row), expected_pixel(m, tc.text, tc.x, tc.y, col, row))
                    << "(" << col << ", " << row << ")";
    }
}

// With the real font a space is colour 0 throughout, so drawing one
// blackens its cell.
TEST(DrawText, ASpaceBlackensItsCell)
{
    pc::Machine m;
    m.run([&](int, char**) {
        intro_mode();
        load_font_sheet(LOADING_PAGE);
        alloc_glyphs();
        grab_glyphs(LOADING_PAGE);
        vga_set_active_page(SHOWN_PAGE);
        vga_clear_page(UNTOUCHED);
        draw_text(" ", SHOWN_PAGE, 100, 60);
        return 0;
    });
    for (int row = 55; row < 85; row++)
        for (int col = 95; col < 120; col++) {
            const bool cell = col >= 100 && col < 115 && row >= 60 && row < 78;
            ASSERT_EQ(page_pixel(m, SHOWN_PAGE, col, row), cell ? 0 : UNTOUCHED) << "(" << col << ", " << row << ")";
        }
}

// The scroller's window at each of its 15 positions: the visible columns
// 20 to 339 of lines 183 to 199 show the window's glyphs, and nothing
// else of what the screen shows of page 0 changes. The glyph parts
// beyond the edges (left of column 0, line 200, right of column 359) go
// where the screen does not look.
TEST(DrawText, TheScrollerWindowStaysInsideItsLine)
{
    const std::string window = "abcdefghijklmnopqrstuvwx";
    for (int16_t j = 0; j < 15; j++) {
        SCOPED_TRACE(::testing::Message() << "frame " << j);
        const int16_t x = static_cast<int16_t>(12 - j);
        pc::Machine m;
        m.run([&](int, char**) {
            intro_mode();
            alloc_glyphs();
            fill_test_glyphs();
            vga_set_active_page(SHOWN_PAGE);
            vga_clear_page(UNTOUCHED);
            vga_set_active_page(LOADING_PAGE);
            vga_clear_page(UNTOUCHED);
            draw_text(window.c_str(), SHOWN_PAGE, x, SCROLL_Y);
            return 0;
        });
        for (int row = 0; row < PAGE_HEIGHT; row++) {
            for (int col = WINDOW_X; col < WINDOW_X + SCREEN_WIDTH; col++) {
                const uint8_t want = row < SCROLL_Y ? UNTOUCHED : expected_pixel(m, window, x, SCROLL_Y, col, row);
                if (row >= SCROLL_Y) {
                    ASSERT_NE(want, UNTOUCHED) << "the window covers the visible line";
                }
                ASSERT_EQ(page_pixel(m, SHOWN_PAGE, col, row), want) << "(" << col << ", " << row << ")";
            }
        }
        for (int row = 0; row < PAGE_HEIGHT; row++)
            for (int col = 0; col < PAGE_WIDTH; col++)
                ASSERT_EQ(page_pixel(m, LOADING_PAGE, col, row), UNTOUCHED) << "page 2 (" << col << ", " << row << ")";
    }
}

} // namespace
