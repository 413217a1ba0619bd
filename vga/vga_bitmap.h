// vga_bitmap.h - bitmaps, and page and region copies through the latches.
//
// A bitmap is width x height colour bytes with no header, rows from the top,
// each row left to right, at a far address (the library only reads it, in
// 16-bit offsets from the pointer). Drawing goes to the active page with no
// clipping: a pixel right of a line's end is the start of the next line, a
// line below the page is the next page's first line, and x below 0 is taken
// as the unsigned 16-bit number it is.
//
// The copies name both pages, ignore the active page and move four pixels
// (one per plane) with one read (loading the latches) and one write under
// bit mask 00h. They restore the bit mask to FFh before returning.
#pragma once

#include <cstdint>

#include "dos.h"

// Map masks for the part of a 4-pixel group from pixel x mod 4 rightwards
// (left edge of a run) and from the group's start up to x mod 4 (right
// edge). left[a] & right[b] selects planes a..b.
extern const uint8_t vga_left_mask[4];  // 0Fh, 0Eh, 0Ch, 08h
extern const uint8_t vga_right_mask[4]; // 01h, 03h, 07h, 0Fh

// Draws the bitmap with its top left pixel at (x, y), one plane at a time
// from plane x mod 4: map mask 11h << (x mod 4) as one 16-bit OUT to 3C4h,
// then after each of the first three passes the mask rotated left by one bit
// as a byte to 3C5h (the offset moving one byte on when the plane wraps from
// 3 to 0). A width or a height of 0 writes no video memory (the four map
// mask writes still go out). Leaves the map mask on the last plane drawn.
void vga_draw_bitmap(far_ptr bitmap, uint16_t x, uint16_t y, uint16_t width, uint16_t height);

// As vga_draw_bitmap, with the same port writes, but bitmap bytes of 0 are
// not stored: those pixels keep their colours.
void vga_draw_bitmap_transparent(far_ptr bitmap, uint16_t x, uint16_t y, uint16_t width,
                                 uint16_t height);

// Copies page source_page onto dest_page, all four planes: bit mask 00h
// (0008h to 3CEh), map mask 0Fh (0F02h to 3C4h), vga_page_size reads and
// writes ascending, bit mask FFh (FF08h to 3CEh). Nothing happens (no port,
// no memory) when either page is >= vga_page_count or they are the same.
// Leaves the map mask 0Fh.
void vga_copy_page(uint16_t source_page, uint16_t dest_page);

// Copies the rectangle (x1, y1)-(x2, y2), corners inclusive, of source_page
// to (dest_x, dest_y) of dest_page; pages may be the same. Returns 0, with
// no adapter access, when a page is >= vga_page_count, when x1 mod 4 !=
// dest_x mod 4 (a latch copy keeps each pixel in its plane), or when the
// rectangle is empty (x2 < x1 or y2 < y1); otherwise copies and returns
// FFFFh.
//
// Sequence: 02h to 3C4h, 0008h to 3CEh; a single group under left & right
// mask; else the left edge column (if x1 mod 4 != 0) under left mask, the
// right edge column (if x2 mod 4 != 3) under right mask, then the middle
// row by row under 0Fh; map masks as bytes to 3C5h; FF08h to 3CEh. Leaves
// the map mask at the last mask written.
uint16_t vga_copy_region(uint16_t source_page, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2,
                         uint16_t dest_page, uint16_t dest_x, uint16_t dest_y);
