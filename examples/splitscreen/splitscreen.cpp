// splitscreen.cpp - a scrolling picture over a fixed panel, the split line
// moving.
//
// The CRT controller starts each frame at the start address and, on the
// scan line after the one that matches its line compare value, starts
// again at address 0. So the top of the screen is a window onto a large
// picture that scrolls (start address and pixel panning), and the bottom
// shows the panel drawn at address 0, which never moves; attribute mode
// control bit 5 keeps the panning off below the split. The split line
// itself moves on a sine: it is written in the vertical blank, before the
// beam comes to it. The intro's music plays throughout. Esc (or
// Ctrl-Break) ends it.
#include <math.h>

#include "music.h"
#include "music_module.h"
#include "dos.h"
#include "hw.h"
#include "keys.h"
#include "util/util.h"
#include "vga.h"

static const uint16_t VIEW_WIDTH = 320;
static const uint16_t VIRTUAL_WIDTH = 640;
static const uint16_t VIRTUAL_HEIGHT = 400;
static const uint16_t PANEL_ROWS = 100;       // rows 0-99 at address 0: the panel
static const uint16_t SCAN_LINES = 400;       // mode 0 sends each row twice
static const uint16_t SPLIT_LOWEST = 200;     // the split's range, in scan lines
static const uint16_t SPLIT_SWING = 150;
static const uint16_t SQUARE = 16;


// sin(2 pi k / 256) * 127.
static int16_t sine[256];

static const char* const PANEL_TEXT[] = {
    "SPLIT SCREEN",
    "",
    "below the line compare value",
    "the CRTC starts again at",
    "address 0: this panel",
    "never moves",
};

static void make_tables()
{
    for (int k = 0; k < 256; ++k) sine[k] = (int16_t)(sin(k * 6.2831853 / 256) * 127);
}

static uint8_t crtc_read(uint8_t index)
{
    outb(CRTC_INDEX, index);
    return inb(CRTC_DATA);
}

static void crtc_write(uint8_t index, uint8_t value)
{
    outw(CRTC_INDEX, hilo(value, index));
}

// The scan line after which the CRTC starts again at address 0: ten bits,
// in 18h, 07h bit 4 and 09h bit 6.
static void set_split(uint16_t line)
{
    uint8_t overflow = (uint8_t)(crtc_read(CRTC_OVERFLOW) & ~CRTC_OVERFLOW_LC8);
    uint8_t max_scan = (uint8_t)(crtc_read(CRTC_MAX_SCAN_LINE) & ~CRTC_MAX_SCAN_LC9);
    if (line & 0x100) overflow |= CRTC_OVERFLOW_LC8;
    if (line & 0x200) max_scan |= CRTC_MAX_SCAN_LC9;
    crtc_write(CRTC_LINE_COMPARE, lo(line));
    crtc_write(CRTC_OVERFLOW, overflow);
    crtc_write(CRTC_MAX_SCAN_LINE, max_scan);
}

// Attribute mode control bit 5: no pixel panning below the split.
static void keep_panel_unpanned()
{
    inb(INPUT_STATUS_1);
    outb(ATTR_ADDRESS, ATTR_MODE_CONTROL | ATTR_INDEX_PAS);
    uint8_t mode = inb(ATTR_DATA_READ);
    outb(ATTR_ADDRESS, (uint8_t)(mode | ATTR_MODE_PAN_COMPAT));
}

// Squares of a colour wheel (colours 16-47) over the picture's rows.
static void draw_picture()
{
    for (uint16_t c = 0; c < 32; ++c) {
        uint16_t k = (uint16_t)(c * 8);
        vga_set_dac((uint16_t)(16 + c), (uint16_t)(32 + sine[k & 255] / 4), (uint16_t)(32 + sine[(k + 85) & 255] / 4),
                    (uint16_t)(32 + sine[(k + 170) & 255] / 4));
    }
    for (uint16_t y = PANEL_ROWS; y < VIRTUAL_HEIGHT; y = (uint16_t)(y + SQUARE))
        for (uint16_t x = 0; x < VIRTUAL_WIDTH; x = (uint16_t)(x + SQUARE)) {
            uint16_t colour = (uint16_t)(16 + ((x / SQUARE + y / SQUARE * 3) & 31));
            vga_fill_block(x, y, (uint16_t)(x + SQUARE - 1), (uint16_t)(y + SQUARE - 1), colour);
        }
}

static void draw_panel()
{
    vga_set_dac(1, 4, 6, 20);
    vga_set_dac(2, 63, 63, 63);
    vga_fill_block(0, 0, VIEW_WIDTH - 1, PANEL_ROWS - 1, 1);
    uint16_t count = sizeof PANEL_TEXT / sizeof PANEL_TEXT[0];
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t length = 0;
        while (PANEL_TEXT[i][length] != 0) ++length;
        if (length == 0) continue;
        vga_print_string_transparent(far_static(PANEL_TEXT[i], length), length, 16, (uint16_t)(12 + i * 12), 2);
    }
}

static int on_break()
{
    music_stop();
    util_set_video_mode(3);
    return 0;
}

int splitscreen_main(int, char**)
{
    set_break_handler(on_break);
    make_tables();
    vga_set_tweaked_mode(0, VIRTUAL_WIDTH, VIRTUAL_HEIGHT, 1);
    draw_picture();
    draw_panel();
    keep_panel_unpanned();

    if (music_detect()) music_play(far_static(music_module, music_module_bytes), music_module_bytes);

    for (uint16_t t = 0; util_read_key() != KEY_ESC; ++t) {
        // The window onto the picture: written before the retrace, in force
        // from the frame after it (vga_set_window returns at its start).
        uint16_t x = (uint16_t)(VIEW_WIDTH / 2 + sine[t & 255] * (VIEW_WIDTH / 2) / 128);
        uint16_t y = (uint16_t)(PANEL_ROWS + 50 + sine[(t * 3 / 2 + 64) & 255] * 50 / 128);
        vga_set_window(0, x, y);
        // Now in the vertical blank: the split for the coming frame.
        uint16_t split = (uint16_t)(SPLIT_LOWEST + SPLIT_SWING / 2 + sine[(t * 2) & 255] * (SPLIT_SWING / 2) / 128);
        if (split >= SCAN_LINES) split = SCAN_LINES - 1;
        set_split(split);
        music_poll();
    }
    music_stop();
    util_set_video_mode(3);
    return 0;
}
