// vga_text.cpp - characters of an 8x8 font.
#include "vga_text.h"

#include "dos.h"
#include "hw.h"
#include "vga_mode.h"
#include "vga_port.h"

// Draws 8x8 font characters into the active page, singly or as strings, opaque or with the
// background left alone. The string functions step through the text and hand each byte to a
// character function, and both character functions end in one cell routine that finds the glyph in
// the current font half and writes it group by group through the map mask. The active page base,
// line length and font pointers are shared state that must be set before drawing.
const uint8_t vga_nibble_reverse[16] = {
    0x00, 0x08, 0x04, 0x0C, 0x02, 0x0A, 0x06, 0x0E,
    0x01, 0x09, 0x05, 0x0D, 0x03, 0x0B, 0x07, 0x0F,
};

static constexpr uint16_t GLYPH_BYTES = 8;
static constexpr uint16_t CELL_WIDTH = 8;
static constexpr uint8_t HIGH_HALF = 0x80;
static constexpr uint16_t FONT_HALF_BIT = 0x01;
static constexpr uint16_t NIBBLE = 0x0F;

static uint16_t rotate_left_16(uint16_t v, unsigned n)
{
    // For n = 0 both shifts become 0 and v comes back unchanged.
    n &= 15;
    return static_cast<uint16_t>(v << n | v >> ((16 - n) & 15));
}

// The first byte of character c's glyph.
static far_ptr glyph_of(uint8_t c)
{
    // Both halves index from 0: 41h and C1h each give offset 65 * 8 = 520, in their own half.
    if (c & HIGH_HALF)
        return far_add(vga_font_high, static_cast<uint16_t>((c - HIGH_HALF) * GLYPH_BYTES));
    return far_add(vga_font_low, static_cast<uint16_t>(c * GLYPH_BYTES));
}

// One cell. Row bits are lined up so that each group's four glyph bits come
// to the low nibble in turn: the row byte sits in the high byte, rotated
// left by 4 - p for group 0 and by a further 4 for each next group.
static void draw_cell(uint16_t c, uint16_t x, uint16_t y, uint8_t fg, uint8_t bg, bool opaque)
{
    uint16_t d = static_cast<uint16_t>(vga_active_base.off + y * vga_bytes_per_line + x / 4);
    unsigned p = x % 4;
    far_ptr glyph = glyph_of(lo(c));

    uint8_t planes[3];
    // Planes of each group that belong to the cell: for p = 1 they are 0Eh, 0Fh and 01h, eight
    // pixels in all.
    planes[0] = static_cast<uint8_t>((MAP_MASK_ALL_PLANES << p) & MAP_MASK_ALL_PLANES);
    planes[1] = MAP_MASK_ALL_PLANES;
    planes[2] = static_cast<uint8_t>(MAP_MASK_ALL_PLANES ^ planes[0]);
    uint16_t groups = p == 0 ? 2 : 3;

    outb(SEQ_INDEX, SEQ_MAP_MASK);
    for (uint16_t r = 0; r < GLYPH_BYTES; ++r) {
        uint8_t b = peekb(far_add(glyph, r));
        // The zero low byte feeds clear bits into positions outside the cell. With b = 81h and p =
        // 1, v is 0804h: nibble 4 reverses to mask 2, plane 1; group 2 sees nibble 8, mask 1,
        // plane 0.
        uint16_t v = rotate_left_16(hilo(b, 0), 4 - p);
        for (uint16_t g = 0; g < groups; ++g) {
            if (g > 0)
                v = rotate_left_16(v, 4);
            uint8_t f = vga_nibble_reverse[v & NIBBLE];
            uint16_t at = static_cast<uint16_t>(d + g);
            if (f != 0) {
                outb(SEQ_DATA, f);
                pokeb(video_byte(at), fg);
            }
            // f never has a bit outside planes[g], so the exclusive or leaves just the cell's
            // clear pixels.
            uint8_t back = static_cast<uint8_t>(planes[g] ^ f);
            if (opaque && back != 0) {
                outb(SEQ_DATA, back);
                pokeb(video_byte(at), bg);
            }
        }
        d = static_cast<uint16_t>(d + vga_bytes_per_line);
    }
}

void vga_print_char(uint16_t c, uint16_t x, uint16_t y, uint16_t fg, uint16_t bg)
{
    draw_cell(c, x, y, lo(fg), lo(bg), true);
}

void vga_print_char_transparent(uint16_t c, uint16_t x, uint16_t y, uint16_t colour)
{
    draw_cell(c, x, y, lo(colour), 0, false);
}

void vga_print_string(far_ptr text, uint16_t count, uint16_t x, uint16_t y, uint16_t fg,
                      uint16_t bg)
{
    // The count is tested before the byte is read, so a count of 0 reads nothing and text needs no
    // terminator within count bytes.
    for (; count != 0; --count) {
        uint8_t c = peekb(text);
        if (c == 0)
            return;
        text = far_add(text, 1);
        vga_print_char(c, x, y, fg, bg);
        x = static_cast<uint16_t>(x + CELL_WIDTH);
    }
}

void vga_print_string_transparent(far_ptr text, uint16_t count, uint16_t x, uint16_t y,
                                  uint16_t colour)
{
    for (; count != 0; --count) {
        uint8_t c = peekb(text);
        if (c == 0)
            return;
        text = far_add(text, 1);
        vga_print_char_transparent(c, x, y, colour);
        x = static_cast<uint16_t>(x + CELL_WIDTH);
    }
}

void vga_set_font(far_ptr font, uint16_t half)
{
    // Other bits are ignored: 2 selects the low half, 3 the high one.
    if (half & FONT_HALF_BIT)
        vga_font_high = font;
    else
        vga_font_low = font;
}
