// vga_draw.h - filled blocks and lines in one colour on the active page.
//
// Both write as many pixels at once as the planar layout allows: within a
// 4-pixel group the pixels of the run go out in one store under a map mask
// that selects their planes. Both write 02h to 3C4h first, so that each
// later map mask is a byte to 3C5h. No clipping: positions past a line's end
// or a page's bottom land where the 16-bit addressing takes them.
//
// Coordinates are 0..32,767. A call with any coordinate above 32,767 (below
// 0 as a signed number) draws nothing and touches no port.
#pragma once

#include <cstdint>

// Fills every pixel with x between x1 and x2 and y between y1 and y2, bounds
// included, corners in either order, with colour (low 8 bits). One group:
// left & right mask, one column. Otherwise the left edge column under the
// left mask (if it is partial), the right edge column under the right mask
// (if partial), then the middle, four pixels a byte under 0Fh. The map mask
// is written at most three times and left at its last value.
void vga_fill_block(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t colour);

// Draws the line from (x1, y1) to (x2, y2), both ends included, in colour
// (low 8 bits); swapping the ends sets the same pixels.
// - vertical (x1 = x2, also a single point): one 16-bit OUT of the plane's
//   mask to 3C4h, then one store a line;
// - horizontal (y1 = y2): the left end group under its mask, the middle
//   groups as one run under 0Fh, the right end group under its mask;
// - otherwise from the upper end down with a 16-bit error accumulator
//   starting at 8000h and a 16-bit slope (x-major: dy * 65,535 / dx;
//   y-major: dx * 65,536 / dy); a carry steps the minor axis. The map mask
//   (11h << plane as one 16-bit OUT, then bytes to 3C5h) is written at every
//   step of x and at no other time.
// Leaves the map mask at its last value.
void vga_draw_line(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t colour);
