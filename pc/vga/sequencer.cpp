/*
 * Fixes which bits each of the five sequencer registers keeps, and assembles the two font map
 * numbers from the split fields of one register.
 */
#include "pc/vga/sequencer.h"

namespace pc {

namespace {
constexpr uint8_t RESET_BITS = SEQ_RESET_ASYNC | SEQ_RESET_SYNC;
constexpr uint8_t CLOCKING_BITS = 0x3D; // bit 1 is reserved
constexpr uint8_t CHARMAP_BITS = 0x3F;
constexpr uint8_t MAP_HIGH = 0x4; // map numbers 4-7
constexpr uint8_t MEMORY_MODE_BITS = SEQ_MEM_CHAIN4 | SEQ_MEM_ODD_EVEN_OFF | SEQ_MEM_EXTENDED;
} // namespace

// Masks go by register index, 00h first, so their order matters.
Sequencer::Sequencer()
    : regs_({RESET_BITS, CLOCKING_BITS, SEQ_MAP_MASK_PLANES, CHARMAP_BITS, MEMORY_MODE_BITS})
{
}

uint8_t Sequencer::character_map_a() const
{
    const uint8_t v = regs_.get(SEQ_CHARACTER_MAP_SELECT);
    // Bit 5 adds 4 to bits 3-2: 24h gives map 5.
    return static_cast<uint8_t>(((v >> SEQ_CHARMAP_A_LOW_SHIFT) & SEQ_CHARMAP_LOW_MASK) |
                                ((v & SEQ_CHARMAP_A_HIGH) ? MAP_HIGH : 0));
}

uint8_t Sequencer::character_map_b() const
{
    const uint8_t v = regs_.get(SEQ_CHARACTER_MAP_SELECT);
    return static_cast<uint8_t>((v & SEQ_CHARMAP_LOW_MASK) | ((v & SEQ_CHARMAP_B_HIGH) ? MAP_HIGH : 0));
}

} // namespace pc
