/*
 * Sets which bits each graphics controller register holds, in index order from 00h to 08h.
 */
#include "pc/vga/graphics.h"

namespace pc {

namespace {
constexpr uint8_t ROTATE_BITS = GC_ROTATE_FUNCTION | GC_ROTATE_COUNT;
constexpr uint8_t MODE_BITS = GC_MODE_SHIFT_256 | GC_MODE_SHIFT_INTERLEAVED | GC_MODE_HOST_ODD_EVEN |
                              GC_MODE_READ_MODE1 | GC_MODE_WRITE_MODE;
constexpr uint8_t MISC_BITS = GC_MISC_MEMORY_MAP | GC_MISC_CHAIN_ODD_EVEN | GC_MISC_GRAPHICS;
constexpr uint8_t ALL_BITS = 0xFF;
} // namespace

// set_reset() and the other plane accessors return their registers unmasked, so GC_PLANES_MASK
// here keeps them to four bits.
GraphicsController::GraphicsController()
    : regs_({GC_PLANES_MASK, GC_PLANES_MASK, GC_PLANES_MASK, ROTATE_BITS, GC_READ_MAP_MASK, MODE_BITS, MISC_BITS,
             GC_PLANES_MASK, ALL_BITS})
{
}

} // namespace pc
