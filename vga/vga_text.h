// vga_text.h - characters of an 8x8 font on the active page.
//
// A font half is 128 glyphs of 8 bytes (1,024 bytes), one byte a row from
// the top, bit 7 the leftmost pixel. vga_font_low holds characters 0..127,
// vga_font_high 128..255 (character c at glyph c - 128). Mode setting points
// both at the video BIOS's ROM 8x8 font; vga_set_font installs the caller's.
// Fonts are read where they lie at every call, never copied.
//
// A cell row covers two 4-pixel groups when x mod 4 = 0, three otherwise.
// Per group the foreground pixels go out in one store under their planes'
// mask, then (opaque only) the background pixels under the rest of the
// group's planes; the masks are bytes to 3C5h after one 02h to 3C4h.
// No clipping; the map mask is left at its last value.
#pragma once

#include <cstdint>

#include "dos.h"

// Entry n is the four bits of n in reverse order: four font bits (leftmost
// pixel highest) become a map mask (leftmost pixel in the lowest plane).
extern const uint8_t vga_nibble_reverse[16];

// Draws character c (low 8 bits) with its top left pixel at (x, y): set
// glyph bits in fg, clear bits in bg (colours low 8 bits). A row costs at
// most six map mask writes and six stores, foreground first in each group.
void vga_print_char(uint16_t c, uint16_t x, uint16_t y, uint16_t fg, uint16_t bg);

// As vga_print_char, set bits only: clear bits leave their pixels unchanged.
void vga_print_char_transparent(uint16_t c, uint16_t x, uint16_t y, uint16_t colour);

// Draws the bytes of text as characters 8 pixels apart along line y, until a
// byte 0 or until count characters have been drawn. Control codes are drawn
// as glyphs; there is no wrapping and y never changes.
void vga_print_string(far_ptr text, uint16_t count, uint16_t x, uint16_t y, uint16_t fg,
                      uint16_t bg);
void vga_print_string_transparent(far_ptr text, uint16_t count, uint16_t x, uint16_t y,
                                  uint16_t colour);

// Installs font as the half that bit 0 of half names (set: characters
// 128..255, clear: 0..127). The font must stay in place while installed; the
// next successful mode setting returns both halves to the ROM font.
void vga_set_font(far_ptr font, uint16_t half);
