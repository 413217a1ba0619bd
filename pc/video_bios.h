// video_bios.h - the video BIOS: interrupt 10h and the ROM fonts.
//
// Services (AH):
//   00h  set video mode: 03h (80x25 colour text) and 13h (320x200x256),
//        with their full register sets, default palettes, memory clear
//        (unless AL bit 7) and BIOS data area updates
//   02h  set cursor position    03h  get cursor position and shape
//   0Eh  teletype output (CR, LF, BS, BEL, wrap, scroll)
//   0Fh  get video mode
//   11h  AL=30h get font information: ES:BP to the font that BH selects
//        (03h: 8x8 characters 00h-7Fh; 04h: 8x8 80h-FFh, at 03h + 400h;
//        06h: 8x16), CX = character height in use, DL = rows - 1
// The BIOS programs the adapter through the bus, as a ROM would; its own
// accesses are timed but are not listed in the program's bus trace.
//
// The fonts are code page 437 glyphs built at compile time from Debian's
// console fonts; they sit in the video ROM segment C000h.
#pragma once

#include <cstdint>

#include "pc/dos.h"

namespace pc {

class Machine;

inline constexpr uint16_t VIDEO_ROM_SEGMENT = 0xC000;

class VideoBios {
public:
    explicit VideoBios(Machine& machine);

    // INT 10h.
    void service(regs16& r);

    // Used by DOS's console device and the machine's power-on.
    void set_mode(uint8_t mode);
    void teletype(uint8_t ch, uint8_t colour);

    // Far addresses of the ROM fonts.
    far_ptr font_8x8_low() const;
    far_ptr font_8x8_high() const;
    far_ptr font_8x16() const;

private:
    Machine& machine_;
};

} // namespace pc
