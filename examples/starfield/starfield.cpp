// starfield.cpp - stars flying out of the screen, with page flipping in a
// 240-line mode.
//
// Mode 4 is 320 x 240 with square pixels on a 4:3 monitor. Two pages: one
// is shown while the next frame is drawn on the other, then they swap.
// vga_set_display_page returns at the retrace from which the new page is
// on screen, so the page that was shown is free to draw on at once, and
// no frame is ever seen half drawn. The intro's music plays throughout.
// Esc (or Ctrl-Break) ends it.
#include "music.h"
#include "music_module.h"
#include "dos.h"
#include "keys.h"
#include "util/util.h"
#include "vga.h"

static const uint16_t WIDTH = 320;
static const uint16_t HEIGHT = 240;
static const uint16_t STAR_COUNT = 300;
static const int16_t FAR_DEPTH = 1024; // stars start this far away
static const int16_t SPEED = 8;        // depth units a frame

// A star: its position in space (x, y around the view's axis) and depth.
struct star {
    int16_t x, y, z;
};
static struct star stars[STAR_COUNT];

static void new_star(struct star* s)
{
    s->x = (int16_t)(util_random(4000) - 2000);
    s->y = (int16_t)(util_random(3000) - 1500);
    s->z = (int16_t)(FAR_DEPTH - util_random(64));
}

// Colours 1..15: grey, brighter as a star comes closer.
static void make_palette()
{
    for (uint16_t c = 1; c < 16; ++c) {
        uint16_t grey = (uint16_t)(c * 4 + 3);
        vga_set_dac(c, grey, grey, grey);
    }
}

// Moves every star closer and draws it on the active page; a star that
// passes the viewer or leaves the screen starts again far away.
static void draw_stars()
{
    for (uint16_t i = 0; i < STAR_COUNT; ++i) {
        struct star* s = &stars[i];
        s->z = (int16_t)(s->z - SPEED);
        if (s->z <= SPEED) new_star(s);
        // Perspective: screen position = space position * 128 / depth.
        int16_t sx = (int16_t)(WIDTH / 2 + (int32_t)s->x * 128 / s->z);
        int16_t sy = (int16_t)(HEIGHT / 2 + (int32_t)s->y * 128 / s->z);
        if (sx < 0 || sx >= (int16_t)WIDTH || sy < 0 || sy >= (int16_t)HEIGHT) {
            new_star(s);
            continue;
        }
        uint16_t colour = (uint16_t)(15 - (int32_t)s->z * 12 / FAR_DEPTH); // 3 far .. 15 near
        vga_put_pixel((uint16_t)sx, (uint16_t)sy, colour);
        if (s->z < FAR_DEPTH / 3) { // near: bigger
            vga_put_pixel((uint16_t)(sx + 1), (uint16_t)sy, colour);
            vga_put_pixel((uint16_t)sx, (uint16_t)(sy + 1), colour);
            vga_put_pixel((uint16_t)(sx + 1), (uint16_t)(sy + 1), colour);
        }
    }
}

static int on_break()
{
    music_stop();
    util_set_video_mode(3);
    return 0;
}

int starfield_main(int, char**)
{
    set_break_handler(on_break);
    vga_set_tweaked_mode(4, WIDTH, HEIGHT, 2);
    make_palette();
    for (uint16_t i = 0; i < STAR_COUNT; ++i) {
        new_star(&stars[i]);
        stars[i].z = (int16_t)(util_random(FAR_DEPTH - 16) + 16); // spread over all depths
    }
    if (music_detect()) music_play(far_static(music_module, music_module_bytes), music_module_bytes);

    far_ptr title = far_static("STARFIELD", 9);
    uint16_t hidden = 1;
    while (util_read_key() != KEY_ESC) {
        vga_set_active_page(hidden);
        vga_clear_page(0);
        draw_stars();
        vga_print_string(title, 9, 124, 4, 15, 0);
        vga_set_display_page(hidden); // at the retrace: a frame a call
        hidden = (uint16_t)(1 - hidden);
        music_poll();
    }
    music_stop();
    util_set_video_mode(3);
    return 0;
}
