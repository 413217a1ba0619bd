// sequencer.h - the VGA sequencer: clocking, plane enables and the
// memory organisation seen by the processor.
//
// Register map (index at 3C4h, data at 3C5h; reset value 00h: the card's
// registers are undefined until the video BIOS programs them, and the model
// starts them at 0):
//
//   index  name                    bits
//   00h    Reset                   1 synchronous reset (0 = reset)
//                                  0 asynchronous reset (0 = reset)
//   01h    Clocking Mode           5 screen off   4 shift 4   3 dot clock / 2
//                                  2 shift load   0 8-dot characters (0 = 9)
//   02h    Map Mask                3-0 planes a processor write may change
//   03h    Character Map Select    5,3-2 map A (attribute bit 3 = 1)
//                                  4,1-0 map B (attribute bit 3 = 0)
//   04h    Memory Mode             3 chain-4   2 odd/even off   1 extended memory
//
// Simplified: the reset register is kept and read back but does not stop
// the display or the memory; programs only hold the sequencer in reset
// around a clock change, which takes effect at once here.
// Reference: IBM VGA Technical Reference, sequencer registers.
#pragma once

#include <cstdint>

#include "hw.h"
#include "pc/vga/registers.h"

namespace pc {

class Sequencer {
public:
    static constexpr uint8_t REGISTER_COUNT = 5;

    Sequencer();

    // Port interface.
    uint8_t read_index() const { return regs_.index(); }
    void write_index(uint8_t value) { regs_.write_index(value); }
    uint8_t read_data() const { return regs_.read_data(); }
    void write_data(uint8_t value) { regs_.write_data(value); }
    uint8_t selected() const { return regs_.index(); }

    uint8_t reg(uint8_t index) const { return index < REGISTER_COUNT ? regs_.get(index) : OPEN_BUS; }

    // 01h Clocking Mode
    bool eight_dot_chars() const { return clocking() & SEQ_CLOCK_8DOT; }
    uint16_t dots_per_char() const { return eight_dot_chars() ? 8 : 9; }
    bool half_dot_clock() const { return clocking() & SEQ_CLOCK_HALF_DOT; }
    bool screen_off() const { return clocking() & SEQ_CLOCK_SCREEN_OFF; }
    // 02h Map Mask
    uint8_t map_mask() const { return regs_.get(SEQ_MAP_MASK); }
    // 03h Character Map Select: font map numbers 0-7.
    uint8_t character_map_a() const;
    uint8_t character_map_b() const;
    // 04h Memory Mode
    bool chain4() const { return memory_mode() & SEQ_MEM_CHAIN4; }
    bool odd_even() const { return !(memory_mode() & SEQ_MEM_ODD_EVEN_OFF); }

private:
    uint8_t clocking() const { return regs_.get(SEQ_CLOCKING_MODE); }
    uint8_t memory_mode() const { return regs_.get(SEQ_MEMORY_MODE); }

    IndexedRegisters<REGISTER_COUNT> regs_;
};

} // namespace pc
