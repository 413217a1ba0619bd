// scanout.h - composing the picture the display memory and the
// registers describe, as the CRTC and the attribute controller scan it out.
//
// The frame has the mode's real resolution: CRTC 01h + 1 characters of 4
// pixels (8-bit pixel mode), 8 pixels (16-colour graphics) or 8/9 dots
// (text) per scanned line, and vertical-display-end lines; a 200-line mode
// that shows each row twice is 400 lines high. Pixels are 0x00RRGGBB.
//
// Per scanned line, as the CRTC does it:
// - line 0 starts at the latched start address (CRTC 0Ch/0Dh plus the byte
//   panning of 08h bits 6-5) with the row scan counter at the preset row
//   scan (08h bits 4-0);
// - each line shows the characters at memory address MA = row start + 0, 1,
//   2, ...; MA becomes a plane offset by doubleword addressing (14h bit 6:
//   MA rotated left by two bits), byte addressing (17h bit 6: MA itself) or
//   word addressing (MA shifted left by one, bit 0 from MA bit 15 if 17h
//   bit 5 is set, else bit 13), with row scan bits 0/1 put on address bits
//   13/14 where 17h bits 0/1 are clear. The doubleword rotate matches the
//   processor's chain-4 offset (address AND FFFCh): mode 13h byte 320y + x
//   is pixel (x, y) all the way down;
// - after the last line of a character row (09h bits 4-0; with 09h bit 7
//   every line is sent twice first) the row start moves on by 2 x CRTC 13h;
// - on the line after the one that matches the line compare value (18h,
//   07h bit 4, 09h bit 6) the address and row scan restart at 0, and the
//   pixel panning is dropped there if attribute 10h bit 5 is set.
// Colour paths:
// - 8-bit pixels (attribute 10h bit 6): the four planes at one offset are
//   four pixels, plane 0 leftmost; pixel AND PEL mask indexes the DAC.
//   Simplified: the palette registers are taken to hold the identity, as the
//   BIOS sets them and as the manual requires in this mode.
// - 16-colour graphics: bit 7 - i of the four plane bytes is pixel i's colour;
//   text: character in plane 0, attribute in plane 1, glyph rows in plane 2
//   (32 bytes a character, map by sequencer 03h and attribute bit 3), 9th dot
//   repeating the 8th for C0h-DFh when attribute 10h bit 2 is set, blink
//   (attribute 10h bit 3) 16 frames on and 16 off, the cursor (CRTC 0Ah,
//   0Bh, 0Eh, 0Fh) 8 on and 8 off, both from one frame counter (the cursor
//   its bit 3, the characters its bit 4, per the manual), the cursor lines
//   in the cell's foreground colour. Both go
//   through colour plane enable, palette registers, colour select, PEL mask
//   and DAC.
// - Pixel panning (attribute 13h): 8-bit mode 0, 2, 4, 6 = 0-3 pixels; 9-dot
//   text 8 = none, 0-7 = 1-8 dots; otherwise 0-7 pixels.
// - Sequencer 01h bit 5 (screen off) or attribute PAS = 0 gives black.
// Simplified: no overscan border, no underline, no count-by-2/4, no cursor
// skew; the interleaved (CGA) shift mode is drawn as planar.
// Reference: IBM VGA Technical Reference, CRT controller addressing and the
// attribute controller's colour path.
#pragma once

#include <cstdint>

#include "pc/machine.h"
#include "pc/vga/attribute.h"
#include "pc/vga/crtc.h"
#include "pc/vga/dac.h"
#include "pc/vga/memory.h"
#include "pc/vga/sequencer.h"

namespace pc {

inline constexpr uint32_t BLINK_HALF_PERIOD_FRAMES = 16;  // blinking characters
inline constexpr uint32_t CURSOR_HALF_PERIOD_FRAMES = 8;  // the text cursor

// What the display side reads during one frame.
struct ScanoutState {
    const VideoMemory& memory;
    const Sequencer& seq;
    const Crtc& crtc;
    const AttributeController& attr;
    const Dac& dac;
    uint16_t start_address; // line 0's memory address, byte panning included
    uint8_t pixel_panning;  // attribute 13h as latched at line 0
    uint32_t frame_count;   // frames since power-on: the blink phases
    // Change stamps: this composition's, and that of the last change to
    // anything the picture depends on other than the planes (registers,
    // DAC, latched start and panning).
    uint32_t stamp;
    uint32_t display_stamp;
    // The stamp of the composition handed out before this one (0: none),
    // against which the frame's changed rows are told.
    uint32_t since = 0;
};

// Fills frame's width, height, pixels and text_mode; the pixel buffer is
// reused when the size has not changed. When the frame holds an earlier
// composition of the same graphics picture (frame.compose_stamp) and only
// the planes changed since, only the lines that show changed granules are
// drawn again; text is always drawn whole (blink and cursor). The frame's
// changed_first..changed_last are the lines that may differ from the
// composition s.since (all of them when that is not known).
void compose_frame(const ScanoutState& s, Frame& frame);

} // namespace pc
