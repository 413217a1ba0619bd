// dac.h - the VGA's colour look-up table (DAC): 256 entries of red,
// green and blue, 6 bits each, and the PEL mask.
//
// Ports:
//   3C6h  RW  PEL Mask       every pixel index is ANDed with it before the look-up
//   3C7h  W   read index     starts reading at the entry; R: DAC state
//                            (00b after a write-index write, 11b after a read-index write)
//   3C8h  RW  write index    starts writing at the entry; R: the write index
//   3C9h  RW  data           R, G, B in turn; after B the index moves on (255 -> 0)
//
// Behaviour (per the manual, with the common rules where cards differ):
// - Values are 6 bits: bits 7-6 of a write are dropped and read back as 0.
// - A colour being written is held until its third (blue) byte arrives and
//   is then stored at once, so a half-written entry never shows.
// - Reading after a write index of N returns entry N - 1 first; after a read
//   index of N a following write goes to entry N + 1.
// - One component counter serves reads and writes; either index write
//   resets it.
// Reset: entries 0, PEL mask 00h (the video BIOS loads both), indices 0.
#pragma once

#include <array>
#include <cstdint>

#include "hw.h"

namespace pc {

class Dac {
public:
    static constexpr int COMPONENTS = 3;

    Dac();

    // Port interface.
    uint8_t read_pel_mask() const { return pel_mask_; }
    void write_pel_mask(uint8_t value) { pel_mask_ = value; }
    uint8_t read_state() const { return state_; }
    void write_read_index(uint8_t entry);
    uint8_t read_write_index() const { return write_index_; }
    void write_write_index(uint8_t entry);
    uint8_t read_data();
    void write_data(uint8_t value);
    // Whether the next data write is an entry's third byte, which stores it.
    bool write_completes_entry() const { return component_ == COMPONENTS - 1; }

    // Inspection.
    uint8_t component(uint8_t entry, int c) const { return entries_[entry][c]; }
    uint8_t pel_mask() const { return pel_mask_; }
    // Entry as 0x00RRGGBB with each 6-bit value widened to 8 bits
    // ((v << 2) | (v >> 4), so 3Fh becomes FFh).
    uint32_t rgb(uint8_t entry) const { return rgb_[entry]; }
    const uint32_t* rgb_table() const { return rgb_.data(); } // all 256 entries

private:
    void next_component(uint8_t& index);

    std::array<std::array<uint8_t, COMPONENTS>, DAC_ENTRIES> entries_{};
    std::array<uint32_t, DAC_ENTRIES> rgb_{}; // derived from entries_, updated per entry stored
    std::array<uint8_t, COMPONENTS> pending_{};
    uint8_t pel_mask_ = 0;
    uint8_t write_index_ = 0;
    uint8_t read_index_ = 0;
    uint8_t component_ = 0;
    uint8_t state_ = DAC_STATE_WRITING;
};

// A 6-bit DAC value widened to 8 bits.
inline constexpr uint32_t dac_to_8bit(uint8_t v)
{
    return static_cast<uint32_t>((v << 2) | (v >> 4));
}

} // namespace pc
