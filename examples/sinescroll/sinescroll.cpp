// sinescroll.cpp - a sine scroller: a line of 8 x 8 characters on a wave,
// moved one pixel a frame by panning the window.
//
// Nothing is redrawn to move the text: the virtual screen is wider than
// the visible one, and vga_set_window shows it from one pixel further
// right every frame (start address for the byte, pixel panning for the
// rest). Every eight pixels the next character is printed just right of
// the window, on its place on the wave, and a second time WRAP pixels to
// the left; when the window reaches WRAP it jumps back by WRAP and shows
// the same picture, so the scroll never ends. The music plays throughout:
// a module the program carries itself, made into an array at build time
// (add_dos_data in CMakeLists.txt). Esc (or Ctrl-Break) ends it.
#include <math.h>
#include <string.h>

#include "music.h"
#include "dos.h"
#include "keys.h"
#include "util/util.h"
#include "vga.h"

// The module, from add_dos_data(... NAME tune).
extern const uint8_t tune[];
extern const uint32_t tune_bytes;

static const uint16_t VISIBLE = 320;
static const uint16_t WRAP = 328;                    // a multiple of 8 above the visible width
static const uint16_t VIRTUAL = WRAP + VISIBLE + 8; // room for the twin copies
static const uint16_t HEIGHT = 200;
static const uint16_t MIDDLE = 96;                   // the wave's axis, top of a character
static const uint16_t AMPLITUDE = 60;

static const char message[] =
    "HELLO FROM A TWEAKED MODE!   THIS LINE IS NEVER REDRAWN TO MOVE: THE WINDOW PANS ONE PIXEL A "
    "FRAME OVER A VIRTUAL SCREEN OF 656 x 200, AND EACH NEW CHARACTER IS PRINTED TWICE, ONCE JUST "
    "RIGHT OF THE WINDOW AND ONCE WHERE THE WINDOW WILL SHOW IT AFTER IT JUMPS BACK...        ";

// sin(2 pi k / 64) * AMPLITUDE: a wave of 64 characters.
static int16_t wave[64];

// Colours 1..63: a ramp from deep blue to white, one colour per character
// along the line.
static void make_palette()
{
    for (uint16_t c = 1; c < 64; ++c)
        vga_set_dac(c, (uint16_t)(c / 2 + c / 4), (uint16_t)(c / 2 + c / 4), 63);
}

// Character ch at x, on the wave at step k: the column it takes is cleared
// first, since an older character of the line is still there.
static void put_character(uint16_t ch, uint16_t x, uint16_t k)
{
    vga_fill_block(x, 0, (uint16_t)(x + 7), (uint16_t)(HEIGHT - 1), 0);
    vga_print_char(ch, x, (uint16_t)(MIDDLE + wave[k & 63]), (uint16_t)(1 + (k * 3) % 63), 0);
}

static int on_break()
{
    music_stop();
    util_set_video_mode(3);
    return 0;
}

int sinescroll_main(int, char**)
{
    set_break_handler(on_break);
    for (int k = 0; k < 64; ++k) wave[k] = (int16_t)(sin(k * 6.2831853 / 64) * AMPLITUDE);
    vga_set_tweaked_mode(0, VIRTUAL, HEIGHT, 1);
    make_palette();
    if (music_detect()) music_play(far_static(tune, tune_bytes), tune_bytes);

    uint16_t length = (uint16_t)strlen(message);
    uint16_t x = 0; // the window's position, a multiple of 8 at each character
    for (uint16_t k = 0; util_read_key() != KEY_ESC; ++k) {
        uint16_t ch = (uint16_t)(uint8_t)message[k % length];
        // Just right of the window, and WRAP to the left of that (which
        // is left of the window: out of sight until the jump back).
        put_character(ch, (uint16_t)(x + VISIBLE), k);
        if (x + VISIBLE >= WRAP) put_character(ch, (uint16_t)(x + VISIBLE - WRAP), k);
        for (uint16_t step = 0; step < 8; ++step) {
            vga_set_window(0, (uint16_t)(x + step), 0); // returns at the retrace
            music_poll();
        }
        x = (uint16_t)(x + 8);
        if (x >= WRAP) x = (uint16_t)(x - WRAP);
    }
    music_stop();
    util_set_video_mode(3);
    return 0;
}
