// vga_mode.h - the mode table, mode setting and the library state.
//
// The library drives the VGA's unchained 256-colour layout: four planes of
// 65,536 bytes behind the 64 KB window at A000h, one offset addressing the
// same byte of every plane. Pixel (x, y) of page p is in plane x mod 4 at
// offset vga_page_offset[p] + y * vga_bytes_per_line + x / 4, formed in
// 16 bits (it wraps modulo 65,536 inside the planes).
//
// Eight modes, each a timing with a visible size and a range of virtual
// (scrollable) sizes:
//
//   mode  visible  misc  pages  widths       heights   CRTC lists
//   0     320x200  63h   4      320..1302    200..816  h320 v400 double
//   1     320x400  63h   2      320..648     400..816  h320 v400 single
//   2     360x200  67h   3      360..1302    200..728  h360 v400 double
//   3     360x400  67h   1      360..648     400..816  h360 v400 single
//   4     320x240  E3h   3      320..1088    240..818  h320 v480 double
//   5     320x480  E3h   1      320..540     480..818  h320 v480 single
//   6     360x240  E7h   3      360..1092    240..728  h360 v480 double
//   7     360x480  E7h   1      360..544     480..728  h360 v480 single
//
// All pages together must fit in 65,536 bytes per plane.
#pragma once

#include <cstdint>

#include "dos.h"

// One mode of the table. crtc_lists points at three CRTC register lists
// (horizontal timing, vertical timing, scan doubling) and then nullptr; a
// list is 16-bit items, register index in the low byte and value in the
// high byte, ended by an item of 0.
struct vga_mode_record {
    uint8_t misc_output;      // miscellaneous output register value
    uint8_t max_pages;        // largest page count accepted
    uint16_t visible_width;   // pixels the timing shows; smallest virtual width
    uint16_t visible_height;  // lines the timing shows; smallest virtual height
    uint16_t max_width;       // largest virtual width accepted
    uint16_t max_height;      // largest virtual height accepted
    const uint16_t* const* crtc_lists;
};

inline constexpr uint16_t VGA_MODE_COUNT = 8;
extern const vga_mode_record vga_mode_table[8];

// The library state: one static set, zero until the first successful mode
// setting. Only mode setting, the page and window setters (vga_page.h) and
// vga_set_font (vga_text.h) write it; read it freely.
extern uint16_t vga_bytes_per_line;  // bytes of one line in each plane: virtual width / 4
extern uint16_t vga_virtual_height;  // lines of each page
extern uint16_t vga_page_count;      // pages set up, 1..4
extern uint16_t vga_page_offset[4];  // first byte of page i: i * vga_page_size
extern uint16_t vga_page_size;       // bytes_per_line * virtual_height, low 16 bits
                                     // (0 for a single 65,536-byte page)
extern uint16_t vga_display_page;    // page shown
extern uint16_t vga_active_page;     // page drawn on and read from
extern uint16_t vga_window_x;        // shown window in the display page, pixels
extern uint16_t vga_window_y;        //   ... and lines
extern uint16_t vga_window_offset;   // window_y * bytes_per_line + window_x / 4
extern uint16_t vga_window_x_limit;  // largest window x: virtual width - visible width
extern uint16_t vga_window_y_limit;  // largest window y: virtual height - visible height
extern far_ptr vga_active_base;      // A000h:vga_page_offset[vga_active_page]
extern far_ptr vga_font_low;         // 8x8 font, characters 0..127
extern far_ptr vga_font_high;        // 8x8 font, characters 128..255

// Enters mode (0..7) with a virtual screen of width x height pixels and
// pages video pages (low 8 bits used). width is rounded down to a multiple
// of 8. Returns -1 (FFFFh) when the mode was entered, 0 when refused: mode
// >= 8, pages 0 or above the mode's maximum, width or height outside the
// mode's range, or (width / 4) * pages * height above 65,536. A refusal
// touches neither the adapter nor the state.
//
// Sequence: int 10h mode 13h; sequencer memory mode 06h (chain-4 off);
// synchronous reset; miscellaneous output; sequencer running; CRTC 11h
// write protection lifted (byte read-modify-write); the mode's CRTC lists
// in order; CRTC offset = width / 8; map mask 0Fh and 32,768 word stores of
// 0 over the window; int 10h AX=1130h with BH 03h and 04h for the ROM 8x8
// font halves.
//
// Leaves: all four planes 0, map mask 0Fh, read map select 0 and bit mask
// FFh (from the BIOS), start address 0, panning 0, the DAC as the BIOS set
// it. State: pages, window and active page 0, fonts the ROM font.
int16_t vga_set_tweaked_mode(uint16_t mode, uint16_t width, uint16_t height, uint16_t pages);

// Enters mode with its visible size as the virtual size and its largest
// page count. -1 for modes 0..7, 0 (and no change) for mode >= 8.
int16_t vga_set_mode(uint16_t mode);
