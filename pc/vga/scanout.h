// scanout.h - composing the picture the display memory and the
// registers describe, as the CRTC and the attribute controller scan it out.
//
// The frame has the mode's real resolution: CRTC 01h + 1 characters of 4
// pixels (8-bit pixel mode), 8 pixels (16-colour graphics) or 8/9 dots
// (text) per scanned line, and vertical-display-end lines; a 200-line mode
// that shows each row twice is 400 lines high. Pixels are 0x00RRGGBB.
//
// The scan-out is three parts: the line walker (line_walker.h) follows the
// CRTC down the frame, line by line (start address, row scan, doubling,
// line compare, addressing, panning); the line cache (line_cache.h) says
// which lines must be drawn, copied from the line above or kept from the
// buffer's earlier composition, and which rows changed; the renderers here
// turn one scanned line of memory into pixels.
//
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
// - Sequencer 01h bit 5 (screen off) or attribute PAS = 0 gives black.
// Simplified: no overscan border, no underline, no cursor skew; the
// interleaved (CGA) shift mode is drawn as planar.
// Reference: IBM VGA Technical Reference, the attribute controller's colour
// path.
#pragma once

#include <cstdint>

#include "pc/frame.h"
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
