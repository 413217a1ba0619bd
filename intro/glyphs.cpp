// glyphs.cpp - the scroller's font, cut out of the font sheet at run time.
//
// The sheet holds two rows of 22 cells of 15 x 18 pixels. Neighbouring
// cells overlap by one pixel (pitch 14 across, 17 down), and the shared
// lines are colour 0, so every glyph carries a one-pixel colour-0 border
// on all four sides. Text is drawn by placing the glyph bitmaps side by
// side at a 15-pixel pitch, opaquely: a glyph replaces the 15 x 18 pixels
// under it, which is what keeps the scroller's line clean without clearing.

#include <cstring>

#include "intro.h"
#include "dos.h"
#include "vga.h"

int16_t glyph_width = 15;
int16_t glyph_height = 18;
far_ptr glyphs[44];

// Upper row of the sheet, then the lower row. The sheet draws the letters
// as capitals and the parentheses as square brackets; cell 36 (space) is
// colour 0 throughout.
constexpr char glyph_map[44] = {
    'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k',
    'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't', 'u', 'v',
    'w', 'x', 'y', 'z', '1', '2', '3', '4', '5', '6', '7',
    '8', '9', '0', ' ', '!', ':', '?', '.', '(', ')', '-',
};

int16_t alloc_glyphs()
{
    const uint16_t bytes = static_cast<uint16_t>(glyph_width * glyph_height);
    for (int16_t k = 0; k < GLYPH_COUNT; k++) {
        glyphs[k] = far_calloc(bytes);
        if (far_is_null(glyphs[k])) {
            free_glyphs();
            return 0;
        }
    }
    return 1;
}

void free_glyphs()
{
    for (int16_t k = 0; k < GLYPH_COUNT; k++) {
        if (!far_is_null(glyphs[k]))
            far_free(glyphs[k]);
        glyphs[k] = far_ptr{};
    }
}

void grab_region(far_ptr buffer, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t page)
{
    vga_set_active_page(page);

    const uint16_t count = static_cast<uint16_t>((x2 - x1 + 1) * (y2 - y1 + 1));
    int16_t x = x1, y = y1;
    for (uint16_t n = 0; n < count; n++) {
        pokeb(far_add(buffer, n),
              static_cast<uint8_t>(vga_get_pixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y))));
        if (x < x2) {
            x++;
        } else {
            x = x1;
            y++;
        }
    }
}

void grab_glyphs(uint16_t page)
{
    vga_set_active_page(page);

    for (int16_t c = 0; c < SHEET_CELLS_PER_ROW; c++) {
        const int16_t left = static_cast<int16_t>(SHEET_CELL_PITCH_X * c);
        grab_region(glyphs[c], left, 0, static_cast<int16_t>(left + glyph_width - 1),
                    static_cast<int16_t>(glyph_height - 1), page);
    }
    for (int16_t c = 0; c < SHEET_CELLS_PER_ROW; c++) {
        const int16_t left = static_cast<int16_t>(SHEET_CELL_PITCH_X * c);
        grab_region(glyphs[SHEET_CELLS_PER_ROW + c], left, SHEET_CELL_PITCH_Y,
                    static_cast<int16_t>(left + glyph_width - 1),
                    static_cast<int16_t>(SHEET_CELL_PITCH_Y + glyph_height - 1), page);
    }
}

// glyph_map turned round: the sheet cell of every character code, -1 for
// a code without a glyph. Made from glyph_map by the compiler, so that
// draw_text looks a character up with one table read.
struct glyph_table {
    int8_t cell[256];
};

static constexpr glyph_table make_glyph_table()
{
    glyph_table t{};
    for (int16_t c = 0; c < 256; c++)
        t.cell[c] = -1;
    for (int16_t k = GLYPH_COUNT - 1; k >= 0; k--)
        t.cell[static_cast<uint8_t>(glyph_map[k])] = static_cast<int8_t>(k);
    return t;
}

static constexpr glyph_table glyph_of = make_glyph_table();

// The sheet cell of character code c, or -1 when it has no glyph.
static int16_t glyph_index(char c)
{
    return glyph_of.cell[static_cast<uint8_t>(c)];
}

void draw_text(const char* text, uint16_t page, int16_t x, int16_t y)
{
    vga_set_active_page(page);

    for (uint16_t i = 0; i < std::strlen(text); i++) {
        const int16_t k = glyph_index(text[i]);
        if (k >= 0) {
            // Positions are 16-bit: left of column 0 wraps to FFFFh and below.
            const uint16_t gx = static_cast<uint16_t>(x + i * glyph_width);
            vga_draw_bitmap(glyphs[k], gx, static_cast<uint16_t>(y),
                            static_cast<uint16_t>(glyph_width), static_cast<uint16_t>(glyph_height));
        }
    }
    wait_vertical_retrace();
}
