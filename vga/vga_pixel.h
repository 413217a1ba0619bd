// vga_pixel.h - single pixels, page clearing and the DAC.
//
// Pixels go to and come from the active page (vga_page.h), with no clipping:
// offsets wrap modulo 65,536 inside the planes. The DAC holds 256 entries of
// red, green and blue, 6 bits each; a palette buffer is 3 bytes (R, G, B) per
// entry for consecutive entries.
#pragma once

#include <cstdint>

#include "dos.h"

// Fills the whole active page, all four planes, with colour (low 8 bits):
// map mask 0Fh, then vga_page_size / 2 word stores. A single page of 65,536
// bytes (vga_page_size 0) is filled entirely: 32,768 stores.
// Leaves the map mask 0Fh. Before the first mode setting (vga_page_count 0)
// it does nothing: no port, no store.
void vga_clear_page(uint16_t colour);

// Sets pixel (x, y) of the active page to colour (low 8 bits): map mask
// 1 << (x mod 4) (one 16-bit OUT to 3C4h), one byte store. The other three
// pixels at the offset keep their colours. Leaves the map mask on that plane.
void vga_put_pixel(uint16_t x, uint16_t y, uint16_t colour);

// The colour of pixel (x, y) of the active page: read map select x mod 4
// (one 16-bit OUT to 3CEh), one byte read. Leaves read map select on that
// plane (and the latches loaded from the offset).
uint16_t vga_get_pixel(uint16_t x, uint16_t y);

// DAC entry index (low 8 bits) <- red, green, blue (low 6 bits kept by the
// DAC): 3C8h <- index, then 3C9h three times. No retrace wait.
void vga_set_dac(uint16_t index, uint16_t red, uint16_t green, uint16_t blue);

// Reads DAC entry index (low 8 bits) into *red, *green, *blue (0..63):
// 3C7h <- index, then three reads of 3C9h. The pointers are the program's
// own int16_t variables (not far pointers); a null pointer's component is
// read from the DAC and dropped, so a caller may ask for one or two only.
void vga_get_dac(uint16_t index, int16_t* red, int16_t* green, int16_t* blue);

// Loads DAC entries first..last (low 8 bits each) from buffer: with wait
// non-zero first vga_wait_retrace, then 3C8h <- first and 3 * (last - first
// + 1) bytes to 3C9h as one string output. A range with first > last loads
// nothing: no wait, no port access.
void vga_load_dac(far_ptr buffer, uint16_t first, uint16_t last, uint16_t wait);

// Reads DAC entries first..last (low 8 bits each) into buffer: 3C7h <- first,
// then 3 * (last - first + 1) bytes from 3C9h as one string input. A range
// with first > last reads nothing and touches no port.
void vga_read_dac(far_ptr buffer, uint16_t first, uint16_t last);
