// vga_page.cpp - active page, display page, window and the retrace wait.
#include "vga_page.h"

#include "dos.h"
#include "hw.h"
#include "vga_mode.h"
#include "vga_port.h"

// Pixel panning in 256-colour mode counts in half pixels.
static constexpr uint16_t PANNING_PER_PIXEL = 2;

static bool in_retrace() { return (inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE) != 0; }

// Lets a retrace in progress run out, writes the start address, and waits
// for the next retrace to begin: the CRTC latches the new start address at
// that retrace, so on return it is on screen.
static void show_start_address(uint16_t start)
{
    while (in_retrace()) {
    }
    write_indexed(CRTC_INDEX, CRTC_START_ADDRESS_LOW, lo(start));
    write_indexed(CRTC_INDEX, CRTC_START_ADDRESS_HIGH, hi(start));
    while (!in_retrace()) {
    }
}

void vga_set_active_page(uint16_t page)
{
    if (page >= vga_page_count)
        return;
    vga_active_page = page;
    vga_active_base.off = vga_page_offset[page];
}

uint16_t vga_get_active_page() { return vga_active_page; }

void vga_set_display_page(uint16_t page)
{
    if (page >= vga_page_count)
        return;
    vga_display_page = page;
    show_start_address(static_cast<uint16_t>(vga_page_offset[page] + vga_window_offset));
}

uint16_t vga_get_display_page() { return vga_display_page; }

void vga_set_window(uint16_t page, uint16_t x, uint16_t y)
{
    if (page >= vga_page_count || y > vga_window_y_limit || x > vga_window_x_limit)
        return;
    vga_window_offset = static_cast<uint16_t>(y * vga_bytes_per_line + x / 4);
    vga_window_x = x;
    vga_window_y = y;
    vga_display_page = page;
    show_start_address(static_cast<uint16_t>(vga_window_offset + vga_page_offset[page]));

    // The reads of input status 1 above left the attribute flip-flop at
    // index: the first write selects the register (display kept on).
    outb(ATTR_ADDRESS, ATTR_H_PIXEL_PANNING | ATTR_INDEX_PAS);
    outb(ATTR_ADDRESS, static_cast<uint8_t>((x % 4) * PANNING_PER_PIXEL));
}

uint16_t vga_get_window_x() { return vga_window_x; }

uint16_t vga_get_window_y() { return vga_window_y; }

void vga_wait_retrace()
{
    while (in_retrace()) {
    }
    while (!in_retrace()) {
    }
}
