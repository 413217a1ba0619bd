#include "pc/vga/line_walker.h"

namespace pc {

namespace {

constexpr uint32_t MA13 = 0x2000;
constexpr uint32_t MA14 = 0x4000;
constexpr int MA13_SHIFT = 13;
constexpr int MA15_SHIFT = 15;
constexpr uint32_t ADDRESS_MASK = 0xFFFF;
constexpr uint8_t PAN_8BIT_SHIFT = 1; // 8-bit mode pans in steps of two dots
constexpr uint8_t PAN_DOTS_MASK = 0x07;
constexpr uint8_t PAN_9DOT_NONE = 8;

} // namespace

LineAddressing line_addressing(const Crtc& crtc, uint8_t row_scan)
{
    LineAddressing l{};
    l.keep = ADDRESS_MASK;
    if (crtc.row_scan0_on_ma13()) {
        l.keep &= ~MA13;
        l.scan_bits |= static_cast<uint32_t>(row_scan & 1) << MA13_SHIFT;
    }
    if (crtc.row_scan1_on_ma14()) {
        l.keep &= ~MA14;
        l.scan_bits |= static_cast<uint32_t>((row_scan >> 1) & 1) << (MA13_SHIFT + 1);
    }
    constexpr int GRANULE_OFFSETS = 1 << VideoMemory::GRANULE_SHIFT;
    if (crtc.doubleword_mode()) {
        l.mode = LineAddressing::Mode::dword;
        l.granule_chars = GRANULE_OFFSETS >> LineAddressing::DWORD_SHIFT;
    } else if (crtc.byte_mode()) {
        l.mode = LineAddressing::Mode::byte;
        l.granule_chars = GRANULE_OFFSETS;
    } else {
        l.mode = LineAddressing::Mode::word;
        l.wrap_bit = crtc.address_wrap() ? MA15_SHIFT : MA13_SHIFT;
        l.granule_chars = GRANULE_OFFSETS >> 1;
    }
    return l;
}

int panning_shift(uint8_t pixel_panning, bool eight_bit_pixels, bool nine_dot_text)
{
    if (eight_bit_pixels) return (pixel_panning & PAN_DOTS_MASK) >> PAN_8BIT_SHIFT;
    if (nine_dot_text) return pixel_panning >= PAN_9DOT_NONE ? 0 : pixel_panning + 1;
    return pixel_panning & PAN_DOTS_MASK;
}

} // namespace pc
