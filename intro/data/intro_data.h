// The intro's embedded data: the font sheet and the backdrop (each a 768-byte
// palette of 256 red, green, blue triples in 6-bit DAC units, then the pixels
// row by row from the top), the scroll text and the exit panel table.
// Every intro's arrays are made by tools/make_intro_data.py from its board's
// description into build/boards/NAME/ (the project's own intro's from
// examples/boards/cobalt-lagoon/intro.toml).
#pragma once

#include <cstdint>

inline constexpr int FONT_SHEET_WIDTH = 320, FONT_SHEET_HEIGHT = 35;
inline constexpr int BACKDROP_WIDTH = 320, BACKDROP_HEIGHT = 182;

// Palette (256 x RGB, 6-bit) then 320 x 35 pixels: 44 glyph cells on a
// 14 x 17 grid, colour-0 lines between the cells.
extern const uint8_t font_sheet[768 + 320 * 35];

// Palette (the same 768 bytes as the font sheet) then 320 x 182 pixels.
extern const uint8_t backdrop[768 + 320 * 182];

// The scroller's advertisement and the terminating 0: 761 characters in the
// project's own intro; a board's own intro has its own length.
extern const char scroll_text[];

// The exit panel: 22 records of 80 bytes in code page 437, each a
// zero-terminated line padded with zeros.
extern const char exit_screen[22][80];
