// text_screen.cpp - the text screen as UTF-8 lines.
#include "pc/text_screen.h"

#include "pc/cp437.h"
#include "hw.h"
#include "pc/vga/adapter.h"

namespace pc {

namespace {

constexpr int CHARACTER_PLANE = 0;
constexpr uint16_t CELL_BYTES = 2; // character and attribute, odd/even

} // namespace

std::vector<std::string> text_screen_lines(const Vga& vga)
{
    const auto start = static_cast<uint16_t>(vga.crtc(CRTC_START_ADDRESS_HIGH) << 8 | vga.crtc(CRTC_START_ADDRESS_LOW));
    std::vector<std::string> lines;
    lines.reserve(TEXT_SCREEN_ROWS);
    for (int row = 0; row < TEXT_SCREEN_ROWS; ++row) {
        std::string line;
        for (int column = 0; column < TEXT_SCREEN_COLUMNS; ++column) {
            const auto cell = static_cast<uint16_t>(start + row * TEXT_SCREEN_COLUMNS + column);
            line += cp437_to_utf8(vga.plane(CHARACTER_PLANE, static_cast<uint16_t>(cell * CELL_BYTES)));
        }
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace pc
