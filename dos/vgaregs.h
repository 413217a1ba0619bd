// vgaregs.h - the register idioms of unchained VGA programming, for a
// program that writes to video memory itself between library calls.
//
// In the unchained 256-colour modes pixel (x, y) of a page is in plane
// x mod 4 at offset y * bytes_per_line + x / 4 of the window at A000h. A
// write reaches the planes the sequencer's map mask enables; a read comes
// from the plane the graphics controller's read map select names; the
// graphics controller's bit mask picks, bit by bit, the CPU's data (1) or
// the latches (0). Each helper is one 16-bit OUT to an index port, index
// in the low byte and value in the high byte, as the period's code wrote
// it; the names are those of dos/hw.h.
//
//     set_map_mask(PLANE_BIT(x));              // the plane of column x
//     pokeb(VGA_PIXEL_ADDRESS(offset), colour);
//     set_map_mask(MAP_MASK_ALL_PLANES);       // all four planes at once
//
// The library sets the map mask it needs in every drawing call and leaves
// the bit mask at FFh (BIT_MASK_CPU); leave it so too.
#pragma once

#include <cstdint>

#include "dos.h"
#include "hw.h"

// The map mask bit of the plane that holds column x.
inline constexpr uint8_t PLANE_BIT(uint16_t x) { return static_cast<uint8_t>(1 << (x & 3)); }

// The far address of byte offset in the graphics window (A000h).
inline constexpr far_ptr VGA_PIXEL_ADDRESS(uint16_t offset) { return mk_far(VGA_GRAPHICS_SEGMENT, offset); }

// Sequencer map mask (3C4h index 02h): bits 3-0 enable planes 3-0 for writes.
inline void set_map_mask(uint8_t planes) { outw(SEQ_INDEX, hilo(planes, SEQ_MAP_MASK)); }

// Graphics controller read map select (3CEh index 04h): the plane 0-3
// that reads come from.
inline void set_read_map(uint8_t plane) { outw(GC_INDEX, hilo(plane, GC_READ_MAP_SELECT)); }

// Graphics controller bit mask (3CEh index 08h): 1 bits from the CPU's
// data, 0 bits from the latches (BIT_MASK_CPU, BIT_MASK_LATCHES).
inline void set_bit_mask(uint8_t mask) { outw(GC_INDEX, hilo(mask, GC_BIT_MASK)); }

// Input status 1 (3DAh) bit 3: non-zero while the vertical retrace lasts.
inline uint8_t in_vertical_retrace() { return static_cast<uint8_t>(inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE); }

// Waits for the start of the next vertical retrace: first for the end of
// one in progress, then for the next to begin (the DAC and the start
// address are safe to change from here).
inline void wait_vertical_retrace()
{
    while (in_vertical_retrace()) {
    }
    while (!in_vertical_retrace()) {
    }
}

// Input status 1 (3DAh) bit 0: non-zero while the beam is outside the
// picture (a line's horizontal blank, or the vertical blank).
inline uint8_t display_disabled() { return static_cast<uint8_t>(inb(INPUT_STATUS_1) & STATUS1_DISPLAY_DISABLED); }

// Waits until the beam ends the picture of a line: first for a blank in
// progress to end, then for the picture of the line it reaches to end. A
// register or DAC change made then falls in that line's horizontal blank
// and shows from the next line down.
inline void wait_line_end()
{
    while (display_disabled()) {
    }
    while (!display_disabled()) {
    }
}
