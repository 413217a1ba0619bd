// rasterbars.cpp - copper-style raster bars behind text.
//
// One DAC entry, colour 0 (the background), is loaded anew in the
// horizontal blank before every scan line: each line of the screen shows
// the colour it held when the beam drew it, so the background becomes
// bands of colour, and the text in colour 1 stays on top of them. The bars
// move on a sine from frame to frame; their colours for the coming frame
// are worked out in the vertical blank. The intro's music plays
// throughout. Esc (or Ctrl-Break) ends it.
//
// The timing is all input status 1 (3DAh): bit 3 is the vertical retrace,
// the start of the frame's blank; bit 0 is set while the beam is outside
// the picture, so its rise is the end of a line's picture (wait_line_end).
// Mode 0 shows each of its 200 rows twice: 400 scan lines, each 31.8 us.
#include <math.h>

#include "music.h"
#include "music_module.h"
#include "dos.h"
#include "keys.h"
#include "vgaregs.h"
#include "util/util.h"
#include "vga.h"

static const uint16_t WIDTH = 320;
static const uint16_t HEIGHT = 200;
static const uint16_t SCAN_LINES = 400; // each row sent twice
static const uint16_t BAR_COUNT = 4;
static const uint16_t BAR_LINES = 40;   // scan lines a bar is tall

// sin(2 pi k / 256) * 127.
static int16_t sine[256];

// The colour of the background on each scan line of the coming frame.
static uint8_t line_rgb[SCAN_LINES][3];

// Each bar's colour at its brightest.
static const uint8_t BAR_COLOURS[BAR_COUNT][3] = {{63, 16, 8}, {20, 63, 16}, {16, 32, 63}, {63, 56, 12}};

static const char* const TEXT[] = {
    "RASTER BARS",
    "",
    "one colour, changed in",
    "every horizontal blank",
};

static void make_tables()
{
    for (int k = 0; k < 256; ++k) sine[k] = (int16_t)(sin(k * 6.2831853 / 256) * 127);
}

// The bars of frame t: black, then each bar over the ones before, bright in
// its middle and dark at its edges.
static void place_bars(uint16_t t)
{
    for (uint16_t y = 0; y < SCAN_LINES; ++y) line_rgb[y][0] = line_rgb[y][1] = line_rgb[y][2] = 0;
    for (uint16_t b = 0; b < BAR_COUNT; ++b) {
        int16_t centre = (int16_t)(SCAN_LINES / 2 + sine[(t * 2 + b * 40) & 255] * 3 / 2);
        for (int16_t i = 0; i < (int16_t)BAR_LINES; ++i) {
            int16_t y = (int16_t)(centre - (int16_t)BAR_LINES / 2 + i);
            if (y < 0 || y >= (int16_t)SCAN_LINES) continue;
            int16_t from_edge = (int16_t)(i < (int16_t)BAR_LINES / 2 ? i + 1 : (int16_t)BAR_LINES - i);
            for (uint16_t c = 0; c < 3; ++c)
                line_rgb[y][c] = (uint8_t)(BAR_COLOURS[b][c] * from_edge / (BAR_LINES / 2));
        }
    }
}

static void set_background(const uint8_t* rgb)
{
    outb(DAC_WRITE_INDEX, 0);
    outb(DAC_DATA, rgb[0]);
    outb(DAC_DATA, rgb[1]);
    outb(DAC_DATA, rgb[2]);
}

// One frame of bars: line 0's colour in the vertical blank, every other
// line's in the horizontal blank of the line above it.
static void race_the_beam()
{
    wait_vertical_retrace();
    set_background(line_rgb[0]);
    for (uint16_t y = 1; y < SCAN_LINES; ++y) {
        wait_line_end();
        set_background(line_rgb[y]);
    }
}

static void draw_text()
{
    vga_set_dac(1, 63, 63, 63);
    vga_set_dac(2, 8, 8, 12);
    uint16_t count = sizeof TEXT / sizeof TEXT[0];
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t length = 0;
        while (TEXT[i][length] != 0) ++length;
        if (length == 0) continue;
        far_ptr text = far_static(TEXT[i], length);
        uint16_t x = (uint16_t)((WIDTH - length * 8) / 2);
        uint16_t y = (uint16_t)(HEIGHT / 2 - count * 6 + i * 12);
        vga_print_string_transparent(text, length, (uint16_t)(x + 1), (uint16_t)(y + 1), 2); // a shadow
        vga_print_string_transparent(text, length, x, y, 1);
    }
}

static int on_break()
{
    music_stop();
    util_set_video_mode(3);
    return 0;
}

int rasterbars_main(int, char**)
{
    set_break_handler(on_break);
    make_tables();
    vga_set_tweaked_mode(0, WIDTH, HEIGHT, 1);
    vga_clear_page(0);
    draw_text();

    if (music_detect()) music_play(far_static(music_module, music_module_bytes), music_module_bytes);

    for (uint16_t t = 0; util_read_key() != KEY_ESC; ++t) {
        place_bars(t);
        race_the_beam();
        music_poll();
    }
    music_stop();
    util_set_video_mode(3);
    return 0;
}
