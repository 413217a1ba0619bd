// rom_fonts.h - the code page 437 fonts of the video ROM.
//
// 256 glyphs each, character c at bytes c × height to c × height +
// height − 1; one byte a row from the top, bit 7 the leftmost pixel, a set
// bit foreground. 8x8 is the graphics modes' font (its two 1,024-byte halves,
// characters 00h-7Fh and 80h-FFh, are what int 10h AX=1130h hands out as
// BH = 03h and 04h); 8x14 and 8x16 are the text fonts, 8x16 the one text
// mode 3 loads.
//
// The bytes are made at build time by tools/make_rom_fonts.py from Debian's
// console fonts (console-setup-linux) and GNU Unifont; they are not part of
// the source tree.
#pragma once

#include <cstdint>

namespace pc {

inline constexpr int ROM_FONT_CHARACTERS = 256;
inline constexpr int ROM_FONT_8X8_BYTES = ROM_FONT_CHARACTERS * 8;
inline constexpr int ROM_FONT_8X14_BYTES = ROM_FONT_CHARACTERS * 14;
inline constexpr int ROM_FONT_8X16_BYTES = ROM_FONT_CHARACTERS * 16;
// All three, in that order (MachineConfig::rom_fonts).
inline constexpr int ROM_FONTS_BYTES = ROM_FONT_8X8_BYTES + ROM_FONT_8X14_BYTES + ROM_FONT_8X16_BYTES;

extern const uint8_t rom_font_8x8[ROM_FONT_8X8_BYTES];
extern const uint8_t rom_font_8x14[ROM_FONT_8X14_BYTES];
extern const uint8_t rom_font_8x16[ROM_FONT_8X16_BYTES];

} // namespace pc
