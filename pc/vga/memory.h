// memory.h - the VGA's display memory: four 64 KB planes, the four
// latches, and the processor's read and write paths through them.
//
// The planes are kept interleaved: one 32-bit word per plane offset, plane p
// in bits 8p+7..8p. A latch load, a four-plane store and a scan-out fetch
// are then one word access each.
//
// Processor address decoding (window from graphics controller 06h bits 3-2;
// an address outside it, or any address while miscellaneous output bit 1
// (RAM enable) is clear, reads FFh and drops writes):
//   chain-4 (sequencer 04h bit 3):   plane A & 3, offset A & FFFCh; the plane
//                                    is also ANDed with the map mask
//   odd/even (writes: sequencer 04h bit 2 clear; reads: graphics controller
//   05h bit 4 set):                  plane A & 1 (reads: with read map select
//                                    bit 1), offset A & FFFEh
//   planar otherwise:                every map-mask plane, offset A & FFFFh
//
// Write path (per the manual), for each plane the map mask enables:
//   mode 0: CPU byte rotated right (GC 03h bits 2-0); planes in GC 01h take
//           FFh/00h from GC 00h instead; logical function with the latch
//           (GC 03h bits 4-3); bit mask (GC 08h): 1 = result, 0 = latch
//   mode 1: the latches, unchanged
//   mode 2: CPU bits 3-0 spread to FFh/00h per plane; function; bit mask
//   mode 3: set/reset colour for every plane; function; the bit mask is
//           GC 08h AND the rotated CPU byte
// Read path: every read loads all four latches from the offset; read mode 0
// returns the selected plane's byte, read mode 1 a bit per pixel that is 1
// where the planes in GC 07h all match GC 02h.
//
// Change stamps: every store marks its 64-byte granule of plane offsets
// with the current stamp (the adapter's version, line_cache.h), so the
// scan-out can tell which lines of a picture it made earlier are still
// good.
//
// The decoded form of the registers (window, addressing, masks, whether the
// simple path applies: write mode 0 with only the bit mask and map mask) is
// recomputed by configure() on every register write that affects it; the
// accesses then only look it up.
// Simplified: odd/even uses no page bit (miscellaneous output bit 5), and
// the graphics controller's chain odd/even bit is not looked at.
// Reference: IBM VGA Technical Reference, graphics controller and sequencer
// (the data path, write modes 0-3, read modes 0-1).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "hw.h"
#include "pc/vga/graphics.h"
#include "pc/vga/registers.h"
#include "pc/vga/sequencer.h"

namespace pc {

class VideoMemory {
public:
    static constexpr int PLANES = 4;

    VideoMemory();

    // Decodes the registers that shape the data path.
    void configure(const Sequencer& seq, const GraphicsController& gc, bool ram_enabled);

    // Processor accesses at a linear address in A0000h-BFFFFh.
    uint8_t read(uint32_t linear);
    void write(uint32_t linear, uint8_t value)
    {
        const uint32_t a = linear - window_base_;
        if (a >= window_bytes_) return;
        if (simple_planar_) { // the common cases, kept inline: plain and latched writes
            store_planar(a, value, latch_ & ~bit_mask_lanes_);
            return;
        }
        write_decoded(a, value);
    }
    // count writes to linear, linear + 1, ... in one call.
    void write_run(uint32_t linear, const uint8_t* src, size_t count)
    {
        if (!simple_planar_) {
            for (size_t i = 0; i < count; ++i) write(static_cast<uint32_t>(linear + i), src[i]);
            return;
        }
        const uint32_t latched = latch_ & ~bit_mask_lanes_; // the stores do not change it
        for (size_t i = 0; i < count; ++i) {
            const uint32_t a = static_cast<uint32_t>(linear + i) - window_base_;
            if (a < window_bytes_) store_planar(a, src[i], latched);
        }
    }
    // What read() would return, with no latch load.
    uint8_t inspect(uint32_t linear) const;

    // The planes and latches as they stand.
    uint8_t plane(int p, uint16_t offset) const { return lane(words_[offset], p); }
    uint32_t word(uint16_t offset) const { return words_[offset]; }
    const uint32_t* words() const { return words_.data(); }
    uint8_t latch(int p) const { return lane(latch_, p); }

    static uint8_t lane(uint32_t word, int p) { return static_cast<uint8_t>(word >> (8 * p)); }

    // Change stamps (see the header comment).
    static constexpr int GRANULE_SHIFT = 6;
    void set_stamp(uint64_t stamp) { stamp_ = stamp; }
    uint64_t stamp(uint16_t offset) const { return stamps_[offset >> GRANULE_SHIFT]; }
    // The newest stamp of all: no store anywhere is newer.
    uint64_t newest_stamp() const { return *std::max_element(stamps_.begin(), stamps_.end()); }

private:
    enum class Addressing : uint8_t { planar, odd_even, chain4 };
    static constexpr uint32_t BYTE_LANES = 0x01010101; // a byte repeated in every plane's lane
    static constexpr uint32_t PLANE_OFFSET_MASK = PLANE_BYTES - 1;

    void write_decoded(uint32_t window_offset, uint8_t value);
    // The simple path's store: write mode 0, planar, only the bit mask and
    // the map mask at work; latched is the latches where the bit mask is 0.
    void store_planar(uint32_t window_offset, uint8_t value, uint32_t latched)
    {
        const uint32_t offset = window_offset & PLANE_OFFSET_MASK;
        uint32_t& w = words_[offset];
        const uint32_t data = (BYTE_LANES * value & bit_mask_lanes_) | latched;
        w = (w & ~map_lanes_) | (data & map_lanes_);
        stamps_[offset >> GRANULE_SHIFT] = stamp_;
    }

    // Where an access at an offset into the window lands: the plane offset
    // and, for writes, the planes.
    void decode(uint32_t window_offset, Addressing mode, uint16_t& offset, uint32_t& lanes) const;
    uint8_t read_result(uint32_t latch, uint32_t window_offset) const;
    uint32_t write_value(uint8_t value) const;

    std::array<uint32_t, PLANE_BYTES> words_{};
    uint32_t latch_ = 0;
    std::array<uint64_t, (PLANE_BYTES >> GRANULE_SHIFT)> stamps_{};
    uint64_t stamp_ = 1;

    // Decoded registers (configure()).
    uint32_t window_base_ = 0;
    uint32_t window_bytes_ = 0;
    Addressing write_addressing_ = Addressing::planar;
    Addressing read_addressing_ = Addressing::planar;
    uint32_t map_lanes_ = 0;        // map mask as byte lanes
    bool simple_write_ = false;     // write mode 0 without rotate, set/reset or logical function
    bool simple_planar_ = false;    // and planar addressing
    uint32_t bit_mask_lanes_ = 0;   // the bit mask in every lane
    uint8_t write_mode_ = 0;
    uint8_t rotate_ = 0;
    uint8_t function_ = 0;
    uint32_t set_reset_lanes_ = 0;
    uint32_t enable_set_reset_lanes_ = 0;
    uint8_t bit_mask_ = 0;
    bool read_mode1_ = false;
    uint8_t read_map_ = 0;
    uint32_t compare_lanes_ = 0;
    uint32_t dont_care_lanes_ = 0;
};

} // namespace pc
