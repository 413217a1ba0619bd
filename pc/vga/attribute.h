// attribute.h - the VGA attribute controller: palette registers, mode
// control, panning, and the index/data flip-flop of port 3C0h.
//
// Ports: 3C0h write = index or data (flip-flop), read = index byte;
//        3C1h read = data of the selected register (the flip-flop stays).
// Index byte: bit 5 palette address source (PAS: 1 = display on; 0 = the
//   picture is blanked while the processor loads the palette), bits 4-0
//   register. Reading input status 1 sets the flip-flop to "index".
//
// Register map (reset value 00h, programmed by the video BIOS):
//
//   index    name                    bits
//   00h-0Fh  Palette                 5-0 DAC index for colour 0-15
//   10h      Mode Control            7 P5-P4 from 14h  6 8-bit pixels  5 panning reset
//                                    at line compare   3 blink  2 line graphics
//                                    1 mono  0 graphics (0 = text)
//   11h      Overscan Color          7-0 border colour
//   12h      Color Plane Enable      5-4 status mux  3-0 planes in the colour
//   13h      Horizontal Pixel Panning 3-0 shift
//   14h      Color Select            3-2 DAC bits 7-6  1-0 DAC bits 5-4 (10h bit 7)
//
// Per the manual, palette registers 00h-0Fh can be loaded only while PAS is
// 0; a write with PAS set is ignored. An index of 15h-1Fh selects no
// register: data writes are dropped and 3C1h reads FFh.
// Reference: IBM VGA Technical Reference, attribute controller registers.
#pragma once

#include <array>
#include <cstdint>

#include "hw.h"
#include "pc/vga/registers.h"

namespace pc {

class AttributeController {
public:
    static constexpr uint8_t REGISTER_COUNT = ATTR_REGISTER_COUNT;

    AttributeController();

    // Port interface.
    void write(uint8_t value); // 3C0h write: index or data, by the flip-flop
    uint8_t read_index() const { return index_; } // 3C0h read
    uint8_t read_data() const;                    // 3C1h read
    void reset_flip_flop() { expect_data_ = false; } // by a read of input status 1
    bool expects_data() const { return expect_data_; }
    uint8_t selected() const { return index_ & ATTR_INDEX_MASK; }

    uint8_t reg(uint8_t index) const { return index < REGISTER_COUNT ? regs_[index] : OPEN_BUS; }

    // Index bit 5: the display runs (1) or is blanked for palette loading.
    bool display_enabled() const { return index_ & ATTR_INDEX_PAS; }

    uint8_t palette(uint8_t colour) const { return regs_[colour & (ATTR_PALETTE_COUNT - 1)]; }
    bool graphics() const { return mode() & ATTR_MODE_GRAPHICS; }
    bool line_graphics() const { return mode() & ATTR_MODE_LINE_GRAPHICS; }
    bool blink_enabled() const { return mode() & ATTR_MODE_BLINK; }
    bool panning_reset_at_split() const { return mode() & ATTR_MODE_PAN_COMPAT; }
    bool eight_bit_pixels() const { return mode() & ATTR_MODE_8BIT; }
    uint8_t color_plane_enable() const { return regs_[ATTR_COLOR_PLANE_ENABLE] & ATTR_PLANE_ENABLE_MASK; }
    uint8_t pixel_panning() const { return regs_[ATTR_H_PIXEL_PANNING] & ATTR_PANNING_MASK; }

    // The DAC index of 4-bit colour c in the 16-colour and text paths:
    // plane enable, palette register, colour select (before the PEL mask).
    uint8_t dac_index(uint8_t colour) const;

private:
    uint8_t mode() const { return regs_[ATTR_MODE_CONTROL]; }

    std::array<uint8_t, REGISTER_COUNT> regs_{};
    uint8_t index_ = 0;
    bool expect_data_ = false;
};

} // namespace pc
