// vga_page.h - active page, display page, window and the retrace wait.
//
// The active page is where drawing and reading go; the display page is what
// the screen shows, from the window position (x, y) of that page. Changing
// what is shown waits for the vertical retrace, so on return the new picture
// is in force and the page shown before may be drawn on at once.
//
// All setters refuse out-of-range values silently (state and screen stay as
// they were, nothing is waited for); read the state back with the getters.
// Before the first mode setting vga_page_count is 0 and every setter refuses.
#pragma once

#include <cstdint>

// Makes page (< vga_page_count) the active page: vga_active_page and the
// offset of vga_active_base. No adapter access.
void vga_set_active_page(uint16_t page);
uint16_t vga_get_active_page();

// Shows page (< vga_page_count), keeping the window offset and panning.
// Waits while a retrace is in progress (3DAh bit 3), writes the start
// address (CRTC 0Dh low byte, then 0Ch high byte, each one 16-bit OUT to
// 3D4h), then waits until the next retrace has begun.
void vga_set_display_page(uint16_t page);
uint16_t vga_get_display_page();

// Shows page from pixel (x, y): page < vga_page_count, x <= vga_window_x_limit,
// y <= vga_window_y_limit. Sets vga_window_offset, vga_window_x/_y and the
// display page; writes the start address as vga_set_display_page does
// (between the same two retrace waits), then the pixel panning: 33h and
// (x mod 4) * 2 to 3C0h (attribute register 13h, display kept on).
void vga_set_window(uint16_t page, uint16_t x, uint16_t y);
uint16_t vga_get_window_x();
uint16_t vga_get_window_y();

// Returns at the beginning of a vertical retrace, at most one frame later:
// reads 3DAh until bit 3 is clear, then until it is set. Needs no mode.
void vga_wait_retrace();
