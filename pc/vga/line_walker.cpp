#include "pc/vga/line_walker.h"

namespace pc {

namespace {

constexpr uint8_t PAN_8BIT_SHIFT = 1; // 8-bit mode pans in steps of two dots
constexpr uint8_t PAN_DOTS_MASK = 0x07;
constexpr uint8_t PAN_9DOT_NONE = 8;

} // namespace

int panning_shift(uint8_t pixel_panning, bool eight_bit_pixels, bool nine_dot_text)
{
    if (eight_bit_pixels) return (pixel_panning & PAN_DOTS_MASK) >> PAN_8BIT_SHIFT;
    if (nine_dot_text) return pixel_panning >= PAN_9DOT_NONE ? 0 : pixel_panning + 1;
    return pixel_panning & PAN_DOTS_MASK;
}

} // namespace pc
