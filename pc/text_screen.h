// text_screen.h - the 80 x 25 text screen as lines of UTF-8 text.
//
// Reads the character bytes of the page the CRT controller shows (its start
// address, CRTC 0Ch/0Dh, in cells) straight from plane 0, where odd/even
// addressing puts them, and converts each through code page 437. For the
// runner's --text-dump and for tests; it changes nothing in the machine.
#pragma once

#include <string>
#include <vector>

namespace pc {

class Vga;

inline constexpr int TEXT_SCREEN_COLUMNS = 80;
inline constexpr int TEXT_SCREEN_ROWS = 25;

// 25 lines of the screen, top first, each with its trailing spaces removed
// (blank cells, characters 00h and 20h, read as spaces).
std::vector<std::string> text_screen_lines(const Vga& vga);

} // namespace pc
