// plasma.cpp - a palette-cycled plasma.
//
// The plasma is drawn once, plane by plane, on a page that is not shown;
// then it is shown, and from then on only the palette moves: every frame
// the 256 DAC entries are loaded rotated by one, at the vertical retrace.
// The intro's music plays throughout. Esc (or Ctrl-Break) ends it.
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
static const uint16_t HIDDEN_PAGE = 1;

// sin(2 pi k / 256) * 63.
static int16_t sine[256];

// The palette: three bands of colour around the circle, 3 bytes an entry,
// twice over so that a rotated copy is one contiguous read.
static uint8_t palette[2 * 256 * 3];
static far_ptr palette_far;

static void make_tables()
{
    for (int k = 0; k < 256; ++k) sine[k] = (int16_t)(sin(k * 6.2831853 / 256) * 63);
    for (int k = 0; k < 256; ++k) {
        uint8_t r = (uint8_t)(32 + sine[k] / 2);
        uint8_t g = (uint8_t)(32 + sine[(k + 85) & 255] / 2);
        uint8_t b = (uint8_t)(32 + sine[(k + 170) & 255] / 2);
        for (int copy = 0; copy < 2; ++copy) {
            palette[(copy * 256 + k) * 3 + 0] = r;
            palette[(copy * 256 + k) * 3 + 1] = g;
            palette[(copy * 256 + k) * 3 + 2] = b;
        }
    }
    palette_far = far_static(palette, sizeof palette);
}

// The colour of (x, y): four waves added, 0..255.
static uint8_t plasma(uint16_t x, uint16_t y)
{
    int16_t dx = (int16_t)(x - WIDTH / 2), dy = (int16_t)(y - HEIGHT / 2);
    uint16_t r = util_isqrt((uint16_t)(dx * dx / 4 + dy * dy / 4), 128);
    int16_t v = (int16_t)(sine[(x * 2) & 255] + sine[(y * 3) & 255] + sine[(x + y * 2) & 255] + sine[(r * 8) & 255]);
    return (uint8_t)(v / 2 + 128);
}

// One plane at a time: the map mask enables the plane of columns p, p + 4,
// ..., and each byte of the page is one of those pixels.
static void draw_plasma()
{
    for (uint16_t p = 0; p < 4; ++p) {
        set_map_mask(PLANE_BIT(p));
        for (uint16_t y = 0; y < HEIGHT; ++y) {
            uint16_t line = (uint16_t)(vga_page_offset[HIDDEN_PAGE] + y * vga_bytes_per_line);
            for (uint16_t x = p; x < WIDTH; x += 4)
                pokeb(VGA_PIXEL_ADDRESS((uint16_t)(line + x / 4)), plasma(x, y));
        }
    }
}

static int on_break()
{
    music_stop();
    util_set_video_mode(3);
    return 0;
}

int plasma_main(int, char**)
{
    set_break_handler(on_break);
    make_tables();
    vga_set_tweaked_mode(0, WIDTH, HEIGHT, 2);
    vga_load_dac(palette_far, 0, 255, 1);
    vga_set_active_page(HIDDEN_PAGE);
    draw_plasma();
    vga_set_display_page(HIDDEN_PAGE);

    if (music_detect()) music_play(far_static(music_module, music_module_bytes), music_module_bytes);

    // Each load waits for the retrace: one step of the cycle a frame.
    for (uint16_t t = 0; util_read_key() != KEY_ESC; t = (uint16_t)((t + 1) & 255)) {
        vga_load_dac(far_add(palette_far, (uint16_t)(t * 3)), 0, 255, 1);
        music_poll();
    }
    music_stop();
    util_set_video_mode(3);
    return 0;
}
