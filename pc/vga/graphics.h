// graphics.h - the VGA graphics controller: how processor reads and
// writes of the memory window combine with the planes and the latches.
//
// Register map (index at 3CEh, data at 3CFh; reset value 00h, programmed by
// the video BIOS):
//
//   index  name                 bits
//   00h    Set/Reset            3-0 colour written to planes by set/reset
//   01h    Enable Set/Reset     3-0 planes that take set/reset in write mode 0
//   02h    Color Compare        3-0 colour that read mode 1 looks for
//   03h    Data Rotate          4-3 function: 00 replace, 01 AND, 10 OR, 11 XOR
//                               2-0 rotate count (right)
//   04h    Read Map Select      1-0 plane that read mode 0 returns
//   05h    Graphics Mode        6 256-colour shift   5 interleaved shift
//                               4 host odd/even      3 read mode 1
//                               1-0 write mode
//   06h    Miscellaneous        3-2 memory map: 00 A0000h 128 KB, 01 A0000h 64 KB,
//                                   10 B0000h 32 KB, 11 B8000h 32 KB
//                               1 chain odd/even     0 graphics (0 = text)
//   07h    Color Don't Care     3-0 planes that read mode 1 compares
//   08h    Bit Mask             7-0 bits taken from the processor (1) or the latch (0)
//
// The graphics controller here only holds and decodes the registers; the
// data path itself is in memory.h, which is configured from them.
// Reference: IBM VGA Technical Reference, graphics controller registers.
#pragma once

#include <cstdint>

#include "hw.h"
#include "pc/vga/registers.h"

namespace pc {

class GraphicsController {
public:
    static constexpr uint8_t REGISTER_COUNT = 9;

    GraphicsController();

    // Port interface.
    uint8_t read_index() const { return regs_.index(); }
    void write_index(uint8_t value) { regs_.write_index(value); }
    uint8_t read_data() const { return regs_.read_data(); }
    void write_data(uint8_t value) { regs_.write_data(value); }

    uint8_t reg(uint8_t index) const { return index < REGISTER_COUNT ? regs_.get(index) : OPEN_BUS; }

    uint8_t set_reset() const { return regs_.get(GC_SET_RESET); }
    uint8_t enable_set_reset() const { return regs_.get(GC_ENABLE_SET_RESET); }
    uint8_t color_compare() const { return regs_.get(GC_COLOR_COMPARE); }
    uint8_t rotate_count() const { return regs_.get(GC_DATA_ROTATE) & GC_ROTATE_COUNT; }
    uint8_t function() const
    {
        return static_cast<uint8_t>((regs_.get(GC_DATA_ROTATE) & GC_ROTATE_FUNCTION) >> GC_ROTATE_FUNCTION_SHIFT);
    }
    uint8_t read_map_select() const { return regs_.get(GC_READ_MAP_SELECT) & GC_READ_MAP_MASK; }
    uint8_t write_mode() const { return regs_.get(GC_MODE) & GC_MODE_WRITE_MODE; }
    bool read_mode1() const { return regs_.get(GC_MODE) & GC_MODE_READ_MODE1; }
    bool host_odd_even() const { return regs_.get(GC_MODE) & GC_MODE_HOST_ODD_EVEN; }
    bool graphics() const { return regs_.get(GC_MISC) & GC_MISC_GRAPHICS; }
    uint8_t memory_map() const
    {
        return static_cast<uint8_t>((regs_.get(GC_MISC) & GC_MISC_MEMORY_MAP) >> GC_MISC_MEMORY_MAP_SHIFT);
    }
    uint8_t color_dont_care() const { return regs_.get(GC_COLOR_DONT_CARE); }
    uint8_t bit_mask() const { return regs_.get(GC_BIT_MASK); }

private:
    IndexedRegisters<REGISTER_COUNT> regs_;
};

} // namespace pc
