/*
 * Carries processor accesses to the four display planes, kept as 32-bit words with one byte lane
 * per plane. configure boils the sequencer and graphics controller registers down to lane masks
 * and flags, and has to run again after they change, because reads and writes consult only these
 * copies. A read loads the latch that later writes blend with, and a write stamps the granule it
 * touches.
 */
#include "pc/vga/memory.h"

namespace pc {

namespace {

constexpr uint32_t ODD_LANES = 0xFF00FF00;  // planes 1 and 3
constexpr uint32_t EVEN_LANES = 0x00FF00FF; // planes 0 and 2
constexpr uint32_t CHAIN4_PLANE = 0x3;
constexpr uint32_t ODD_EVEN_PLANE = 0x1;
constexpr uint32_t CHAIN4_OFFSET = 0xFFFC;
constexpr uint32_t ODD_EVEN_OFFSET = 0xFFFE;
constexpr uint32_t PLANAR_OFFSET = 0xFFFF;
constexpr uint8_t READ_MAP_HIGH = 0x2; // read map select bit kept in odd/even reads
constexpr uint8_t NO_BITS = 0x00;

// Four plane-enable bits as byte lanes: bit p -> FFh in lane p.
constexpr uint32_t lanes_of(uint8_t planes)
{
    uint32_t lanes = 0;
    for (int p = 0; p < VideoMemory::PLANES; ++p)
        if (planes & (1u << p)) lanes |= 0xFFu << (8 * p);
    return lanes;
}

constexpr std::array<uint32_t, 16> LANES = [] {
    std::array<uint32_t, 16> t{};
    for (uint8_t i = 0; i < 16; ++i) t[i] = lanes_of(i);
    return t;
}();

constexpr uint8_t rotate_right(uint8_t v, uint8_t n)
{
    // A count of 0 makes both shifts 0 and returns v unchanged; 01h rotated by 1 gives 80h.
    return static_cast<uint8_t>((v >> n) | (v << ((8 - n) & 7)));
}

struct Window {
    uint32_t base, bytes;
};
constexpr std::array<Window, 4> WINDOWS = {{
    {0xA0000, 0x20000}, // GC_MEMORY_MAP_A0000_128K
    {0xA0000, 0x10000}, // GC_MEMORY_MAP_A0000_64K
    {0xB0000, 0x08000}, // GC_MEMORY_MAP_B0000_32K
    {0xB8000, 0x08000}, // GC_MEMORY_MAP_B8000_32K
}};

} // namespace

VideoMemory::VideoMemory() = default;

void VideoMemory::configure(const Sequencer& seq, const GraphicsController& gc, bool ram_enabled)
{
    const Window w = WINDOWS[gc.memory_map()];
    window_base_ = w.base;
    // A size of 0 fails every address in the range check, so disabled RAM reads as open bus.
    window_bytes_ = ram_enabled ? w.bytes : 0;

    // Writes take odd/even from the sequencer and reads from the graphics controller, so the two
    // directions can differ; chain-4 overrides both.
    const Addressing unchained_write = seq.odd_even() ? Addressing::odd_even : Addressing::planar;
    const Addressing unchained_read = gc.host_odd_even() ? Addressing::odd_even : Addressing::planar;
    write_addressing_ = seq.chain4() ? Addressing::chain4 : unchained_write;
    read_addressing_ = seq.chain4() ? Addressing::chain4 : unchained_read;
    map_lanes_ = LANES[seq.map_mask() & SEQ_MAP_MASK_PLANES];

    write_mode_ = gc.write_mode();
    rotate_ = gc.rotate_count();
    function_ = gc.function();
    set_reset_lanes_ = LANES[gc.set_reset()];
    enable_set_reset_lanes_ = LANES[gc.enable_set_reset()];
    bit_mask_ = gc.bit_mask();
    bit_mask_lanes_ = BYTE_LANES * bit_mask_;
    // With these settings only the bit mask and latch shape the data, which lets write_decoded
    // bypass write_value.
    simple_write_ = write_mode_ == 0 && rotate_ == 0 && function_ == GC_FUNCTION_REPLACE &&
                    gc.enable_set_reset() == NO_BITS;
    simple_planar_ = simple_write_ && write_addressing_ == Addressing::planar;

    read_mode1_ = gc.read_mode1();
    read_map_ = gc.read_map_select();
    compare_lanes_ = LANES[gc.color_compare()];
    dont_care_lanes_ = LANES[gc.color_dont_care()];
}

// The map mask still limits the lanes in each mode. For a = 5, chain-4 gives offset 4 and plane 1,
// odd/even gives offset 4 and planes 1 and 3, and planar gives offset 5.
void VideoMemory::decode(uint32_t a, Addressing mode, uint16_t& offset, uint32_t& lanes) const
{
    switch (mode) {
    case Addressing::planar:
        offset = static_cast<uint16_t>(a & PLANAR_OFFSET);
        lanes = map_lanes_;
        return;
    case Addressing::odd_even:
        offset = static_cast<uint16_t>(a & ODD_EVEN_OFFSET);
        lanes = map_lanes_ & ((a & ODD_EVEN_PLANE) ? ODD_LANES : EVEN_LANES);
        return;
    case Addressing::chain4:
        offset = static_cast<uint16_t>(a & CHAIN4_OFFSET);
        lanes = map_lanes_ & LANES[1u << (a & CHAIN4_PLANE)];
        return;
    }
}

uint8_t VideoMemory::read_result(uint32_t latch, uint32_t a) const
{
    if (read_mode1_) {
        // A result bit is 1 where all compared planes match the colour; with no planes compared
        // the result is FFh.
        const uint32_t differ = (latch ^ compare_lanes_) & dont_care_lanes_;
        return static_cast<uint8_t>(~(differ | differ >> 8 | differ >> 16 | differ >> 24));
    }
    int p = read_map_;
    if (read_addressing_ == Addressing::chain4) p = static_cast<int>(a & CHAIN4_PLANE);
    else if (read_addressing_ == Addressing::odd_even)
        p = (read_map_ & READ_MAP_HIGH) | static_cast<int>(a & ODD_EVEN_PLANE);
    return lane(latch, p);
}

uint8_t VideoMemory::read(uint32_t linear)
{
    // An address below the window wraps to a huge unsigned value, so the one comparison rejects
    // both sides.
    const uint32_t a = linear - window_base_;
    if (a >= window_bytes_) return OPEN_BUS;
    uint16_t offset = 0;
    uint32_t lanes = 0;
    decode(a, read_addressing_, offset, lanes);
    // All four planes are latched, whichever one the processor gets back.
    latch_ = words_[offset];
    return read_result(latch_, a);
}

uint8_t VideoMemory::inspect(uint32_t linear) const
{
    const uint32_t a = linear - window_base_;
    if (a >= window_bytes_) return OPEN_BUS;
    uint16_t offset = 0;
    uint32_t lanes = 0;
    decode(a, read_addressing_, offset, lanes);
    return read_result(words_[offset], a);
}

uint32_t VideoMemory::write_value(uint8_t value) const
{
    uint32_t data = 0;
    uint32_t mask = bit_mask_lanes_;
    switch (write_mode_) {
    case 0:
        data = BYTE_LANES * rotate_right(value, rotate_);
        data = (data & ~enable_set_reset_lanes_) | (set_reset_lanes_ & enable_set_reset_lanes_);
        break;
    case 1:
        // Returns early because mode 1 copies the latch untouched by function or bit mask.
        return latch_;
    case 2:
        // The low four bits act as a colour: 5 fills planes 0 and 2 with FFh.
        data = LANES[value & GC_PLANES_MASK];
        break;
    default: // 3
        data = set_reset_lanes_;
        // Here the rotated processor byte narrows the bit mask instead of supplying data.
        mask = BYTE_LANES * static_cast<uint8_t>(rotate_right(value, rotate_) & bit_mask_);
        break;
    }
    switch (function_) {
    case GC_FUNCTION_AND: data &= latch_; break;
    case GC_FUNCTION_OR: data |= latch_; break;
    case GC_FUNCTION_XOR: data ^= latch_; break;
    default: break;
    }
    // Bits outside the mask come from the latch, not from memory, so a caller must read the target
    // first to preserve them.
    return (data & mask) | (latch_ & ~mask);
}

void VideoMemory::write_decoded(uint32_t a, uint8_t value)
{
    uint16_t offset = 0;
    uint32_t lanes = 0;
    decode(a, write_addressing_, offset, lanes);
    const uint32_t data = simple_write_ ? (BYTE_LANES * value & bit_mask_lanes_) | (latch_ & ~bit_mask_lanes_)
                                        : write_value(value);
    uint32_t& w = words_[offset];
    // Planes outside the selected lanes keep their bytes.
    w = (w & ~lanes) | (data & lanes);
    stamps_[offset >> GRANULE_SHIFT] = stamp_;
}

} // namespace pc
