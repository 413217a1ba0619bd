#include "pc/vga/attribute.h"

namespace pc {

namespace {
constexpr uint8_t INDEX_BYTE_BITS = ATTR_INDEX_PAS | ATTR_INDEX_MASK;
// Bits each register implements; the rest read 0.
constexpr uint8_t MODE_CONTROL_BITS = 0xEF; // bit 4 reserved
constexpr uint8_t OVERSCAN_BITS = 0xFF;
constexpr uint8_t PLANE_ENABLE_BITS = 0x3F;
constexpr uint8_t COLOR_SELECT_BITS = ATTR_COLOR_SELECT_P76 | ATTR_COLOR_SELECT_P54;
constexpr uint8_t DAC_P54_SHIFT = 4;
constexpr uint8_t DAC_P76_SHIFT = 4; // 14h bits 3-2 -> DAC bits 7-6
constexpr uint8_t PALETTE_LOW_BITS = 0x0F;

constexpr uint8_t implemented(uint8_t index)
{
    if (index < ATTR_PALETTE_COUNT) return ATTR_PALETTE_MASK;
    switch (index) {
    case ATTR_MODE_CONTROL: return MODE_CONTROL_BITS;
    case ATTR_OVERSCAN: return OVERSCAN_BITS;
    case ATTR_COLOR_PLANE_ENABLE: return PLANE_ENABLE_BITS;
    case ATTR_H_PIXEL_PANNING: return ATTR_PANNING_MASK;
    default: return COLOR_SELECT_BITS;
    }
}
} // namespace

AttributeController::AttributeController() = default;

void AttributeController::write(uint8_t value)
{
    if (!expect_data_) {
        index_ = value & INDEX_BYTE_BITS;
        expect_data_ = true;
        return;
    }
    expect_data_ = false;
    const uint8_t i = selected();
    if (i >= REGISTER_COUNT) return;
    if (i < ATTR_PALETTE_COUNT && display_enabled()) return;
    regs_[i] = value & implemented(i);
}

uint8_t AttributeController::read_data() const
{
    return reg(selected());
}

uint8_t AttributeController::dac_index(uint8_t colour) const
{
    const uint8_t entry = palette(colour & color_plane_enable());
    const uint8_t select = regs_[ATTR_COLOR_SELECT];
    const uint8_t p54 = static_cast<uint8_t>((select & ATTR_COLOR_SELECT_P54) << DAC_P54_SHIFT);
    const uint8_t p76 = static_cast<uint8_t>((select & ATTR_COLOR_SELECT_P76) << DAC_P76_SHIFT);
    const bool p54_from_select = mode() & ATTR_MODE_P54_SELECT;
    const uint8_t low = p54_from_select ? static_cast<uint8_t>((entry & PALETTE_LOW_BITS) | p54) : entry;
    return static_cast<uint8_t>(low | p76);
}

} // namespace pc
