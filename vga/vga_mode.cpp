// vga_mode.cpp - the mode table, the CRTC lists, the library state and mode
// setting.
#include "vga_mode.h"

#include "dos.h"
#include "hw.h"
#include "vga_port.h"

// A CRTC list item: register index in the low byte, value in the high byte,
// as one 16-bit OUT to the index port sends them.
static constexpr uint16_t CRTC_ITEM(uint8_t index, uint8_t value) { return hilo(value, index); }

// Horizontal timing, 320 pixels (25.175 MHz dot clock) and 360 pixels
// (28.322 MHz): totals, display end, blanking and retrace in characters.
static const uint16_t horizontal_320[] = {
    CRTC_ITEM(CRTC_H_TOTAL, 0x5F),         CRTC_ITEM(CRTC_H_DISPLAY_END, 0x4F),
    CRTC_ITEM(CRTC_H_BLANK_START, 0x50),   CRTC_ITEM(CRTC_H_BLANK_END, 0x82),
    CRTC_ITEM(CRTC_H_RETRACE_START, 0x54), CRTC_ITEM(CRTC_H_RETRACE_END, 0x80),
    0,
};
static const uint16_t horizontal_360[] = {
    CRTC_ITEM(CRTC_H_TOTAL, 0x6B),         CRTC_ITEM(CRTC_H_DISPLAY_END, 0x59),
    CRTC_ITEM(CRTC_H_BLANK_START, 0x5A),   CRTC_ITEM(CRTC_H_BLANK_END, 0x8E),
    CRTC_ITEM(CRTC_H_RETRACE_START, 0x5E), CRTC_ITEM(CRTC_H_RETRACE_END, 0x8A),
    0,
};

// Vertical timing, 400 and 480 scanned lines. Register 11h (retrace end)
// sets the write protection of 00h-07h again, so it follows 06h and 07h.
static const uint16_t vertical_400[] = {
    CRTC_ITEM(CRTC_V_TOTAL, 0xBF),         CRTC_ITEM(CRTC_OVERFLOW, 0x1F),
    CRTC_ITEM(CRTC_V_RETRACE_START, 0x9C), CRTC_ITEM(CRTC_V_RETRACE_END, 0x8E),
    CRTC_ITEM(CRTC_V_DISPLAY_END, 0x8F),   CRTC_ITEM(CRTC_V_BLANK_START, 0x96),
    CRTC_ITEM(CRTC_V_BLANK_END, 0xB9),     0,
};
static const uint16_t vertical_480[] = {
    CRTC_ITEM(CRTC_V_TOTAL, 0x0D),         CRTC_ITEM(CRTC_OVERFLOW, 0x3E),
    CRTC_ITEM(CRTC_V_RETRACE_START, 0xEA), CRTC_ITEM(CRTC_V_RETRACE_END, 0x8C),
    CRTC_ITEM(CRTC_V_DISPLAY_END, 0xDF),   CRTC_ITEM(CRTC_V_BLANK_START, 0xE7),
    CRTC_ITEM(CRTC_V_BLANK_END, 0x06),     0,
};

// Each line scanned once or twice; doubleword addressing off, byte mode.
static const uint16_t single_scan[] = {
    CRTC_ITEM(CRTC_MAX_SCAN_LINE, 0x40), CRTC_ITEM(CRTC_UNDERLINE_LOCATION, 0x00),
    CRTC_ITEM(CRTC_MODE_CONTROL, 0xE3),  0,
};
static const uint16_t double_scan[] = {
    CRTC_ITEM(CRTC_MAX_SCAN_LINE, 0x41), CRTC_ITEM(CRTC_UNDERLINE_LOCATION, 0x00),
    CRTC_ITEM(CRTC_MODE_CONTROL, 0xE3),  0,
};

// The combinations the table uses: horizontal, vertical, scan doubling.
static const uint16_t* const lists_320_400_double[] = {horizontal_320, vertical_400, double_scan, nullptr};
static const uint16_t* const lists_320_400_single[] = {horizontal_320, vertical_400, single_scan, nullptr};
static const uint16_t* const lists_360_400_double[] = {horizontal_360, vertical_400, double_scan, nullptr};
static const uint16_t* const lists_360_400_single[] = {horizontal_360, vertical_400, single_scan, nullptr};
static const uint16_t* const lists_320_480_double[] = {horizontal_320, vertical_480, double_scan, nullptr};
static const uint16_t* const lists_320_480_single[] = {horizontal_320, vertical_480, single_scan, nullptr};
static const uint16_t* const lists_360_480_double[] = {horizontal_360, vertical_480, double_scan, nullptr};
static const uint16_t* const lists_360_480_single[] = {horizontal_360, vertical_480, single_scan, nullptr};

// Miscellaneous output: colour I/O addresses, RAM on, odd/even page high
// (bits 0, 1, 5, as in BIOS mode 13h); bit 2 the 28.322 MHz clock; bits 6-7
// the sync polarities that tell the monitor 400 or 480 lines.
static constexpr uint8_t MISC_BASE = MISC_IO_COLOR | MISC_RAM_ENABLE | MISC_ODD_EVEN_PAGE;
static constexpr uint8_t MISC_CLOCK_28 = 1 << MISC_CLOCK_SHIFT;
static constexpr uint8_t MISC_400_LINES = MISC_HSYNC_NEGATIVE;
static constexpr uint8_t MISC_480_LINES = MISC_HSYNC_NEGATIVE | MISC_VSYNC_NEGATIVE;

const vga_mode_record vga_mode_table[8] = {
    {MISC_BASE | MISC_400_LINES, 4, 320, 200, 1302, 816, lists_320_400_double},
    {MISC_BASE | MISC_400_LINES, 2, 320, 400, 648, 816, lists_320_400_single},
    {MISC_BASE | MISC_400_LINES | MISC_CLOCK_28, 3, 360, 200, 1302, 728, lists_360_400_double},
    {MISC_BASE | MISC_400_LINES | MISC_CLOCK_28, 1, 360, 400, 648, 816, lists_360_400_single},
    {MISC_BASE | MISC_480_LINES, 3, 320, 240, 1088, 818, lists_320_480_double},
    {MISC_BASE | MISC_480_LINES, 1, 320, 480, 540, 818, lists_320_480_single},
    {MISC_BASE | MISC_480_LINES | MISC_CLOCK_28, 3, 360, 240, 1092, 728, lists_360_480_double},
    {MISC_BASE | MISC_480_LINES | MISC_CLOCK_28, 1, 360, 480, 544, 728, lists_360_480_single},
};

uint16_t vga_bytes_per_line;
uint16_t vga_virtual_height;
uint16_t vga_page_count;
uint16_t vga_page_offset[4];
uint16_t vga_page_size;
uint16_t vga_display_page;
uint16_t vga_active_page;
uint16_t vga_window_x;
uint16_t vga_window_y;
uint16_t vga_window_offset;
uint16_t vga_window_x_limit;
uint16_t vga_window_y_limit;
far_ptr vga_active_base;
far_ptr vga_font_low;
far_ptr vga_font_high;

// The clear after mode setting: the whole window, two bytes a store.
static constexpr uint32_t WINDOW_WORDS = 32768;
// The virtual width is kept a multiple of 8: the CRTC offset counts in
// units of two bytes, four pixels a byte.
static constexpr uint16_t WIDTH_ALIGN_MASK = 0xFFF8;

// The ROM font half that selector names, through int 10h AX=1130h.
static far_ptr rom_font(uint8_t selector)
{
    regs16 r;
    r.ax = hilo(VIDEO_FONT_SERVICES, VIDEO_FONT_GET_INFO);
    r.bx = hilo(selector, 0);
    intcall(INT_VIDEO, r);
    return mk_far(r.es, r.bp);
}

int16_t vga_set_tweaked_mode(uint16_t mode, uint16_t width, uint16_t height, uint16_t pages)
{
    if (mode >= VGA_MODE_COUNT)
        return 0;
    const vga_mode_record& R = vga_mode_table[mode];

    uint16_t n = lo(pages);
    if (n > R.max_pages || n == 0)
        return 0;

    width = static_cast<uint16_t>(width & WIDTH_ALIGN_MASK);
    if (width < R.visible_width || width > R.max_width)
        return 0;
    if (height < R.visible_height || height > R.max_height)
        return 0;
    // All pages together must fit one plane.
    if (static_cast<uint32_t>(width / 4) * n * height > PLANE_BYTES)
        return 0;

    regs16 r;
    r.ax = hilo(VIDEO_SET_MODE, VIDEO_MODE_320X200X256);
    intcall(INT_VIDEO, r);

    write_indexed(SEQ_INDEX, SEQ_MEMORY_MODE, SEQ_MEM_EXTENDED | SEQ_MEM_ODD_EVEN_OFF);
    write_indexed(SEQ_INDEX, SEQ_RESET, SEQ_RESET_ASYNC);
    outb(MISC_OUTPUT_WRITE, R.misc_output);
    write_indexed(SEQ_INDEX, SEQ_RESET, SEQ_RESET_ASYNC | SEQ_RESET_SYNC);

    outb(CRTC_INDEX, CRTC_V_RETRACE_END);
    uint8_t retrace_end = inb(CRTC_DATA);
    outb(CRTC_DATA, static_cast<uint8_t>(retrace_end & ~CRTC_V_RETRACE_END_PROTECT));

    for (const uint16_t* const* list = R.crtc_lists; *list != nullptr; ++list)
        for (const uint16_t* item = *list; *item != 0; ++item)
            outw(CRTC_INDEX, *item);

    vga_display_page = 0;
    vga_active_page = 0;
    vga_window_x = 0;
    vga_window_y = 0;
    vga_window_offset = 0;
    vga_active_base = mk_far(VGA_GRAPHICS_SEGMENT, 0);

    vga_window_x_limit = static_cast<uint16_t>(width - R.visible_width);
    vga_bytes_per_line = static_cast<uint16_t>(width / 4);
    write_indexed(CRTC_INDEX, CRTC_OFFSET, static_cast<uint8_t>(vga_bytes_per_line / 2));

    vga_window_y_limit = static_cast<uint16_t>(height - R.visible_height);
    vga_virtual_height = height;
    vga_page_size = static_cast<uint16_t>(vga_bytes_per_line * height);
    vga_page_count = n;
    for (uint16_t i = 0; i < n; ++i)
        vga_page_offset[i] = static_cast<uint16_t>(i * vga_page_size);

    write_indexed(SEQ_INDEX, SEQ_MAP_MASK, MAP_MASK_ALL_PLANES);
    for (uint32_t i = 0; i < WINDOW_WORDS; ++i)
        pokew(VGA_GRAPHICS_SEGMENT, static_cast<uint16_t>(i * 2), 0);

    vga_font_low = rom_font(VIDEO_FONT_8X8_LOW);
    vga_font_high = rom_font(VIDEO_FONT_8X8_HIGH);
    return -1;
}

int16_t vga_set_mode(uint16_t mode)
{
    if (mode >= VGA_MODE_COUNT)
        return 0;
    const vga_mode_record& R = vga_mode_table[mode];
    return vga_set_tweaked_mode(mode, R.visible_width, R.visible_height, R.max_pages);
}
