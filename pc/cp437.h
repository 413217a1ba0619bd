// cp437.h - code page 437, the character set of the PC's video ROM, to
// Unicode and UTF-8.
//
// Each of the 256 byte values is mapped to the Unicode character that looks
// like its glyph in the ROM font, so that a text screen dumped as UTF-8 reads
// as it looks: 01h-1Fh are the symbols (smileys, card suits, arrows) and 7Fh
// the house, not control characters, because the adapter draws them as
// glyphs. 00h draws as an empty cell and maps to the space U+0020; FFh, also
// blank, maps to the no-break space U+00A0 as the code page defines it.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

// The Unicode character shown by the glyph of CP437 byte c.
char32_t cp437_to_unicode(uint8_t c);

// The same character encoded as UTF-8 (one to three bytes).
std::string cp437_to_utf8(uint8_t c);

// A string of CP437 bytes converted to UTF-8, byte by byte.
std::string utf8_from_cp437(const std::string& text);

// The CP437 byte whose glyph shows Unicode character u, or -1 when the code
// page has none. U+0020 gives 20h (not 00h), U+00A0 gives FFh.
int unicode_to_cp437(char32_t u);

} // namespace pc
