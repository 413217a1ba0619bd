// main.cpp - the intro's run, from the DOS prompt back to the DOS prompt.
//
// One fixed sequence of stages; the only decision taken at run time is
// whether Esc was pressed. The screen stays black from the end of the first
// fade until the backdrop fades in: page 0, the shown page, holds only
// colour 0 until the backdrop copy, every palette loaded meanwhile has
// entry 0 black, and from black_palette on the whole DAC is black. All
// loading happens on page 2, which is never shown. Page 1 is not drawn on;
// it takes the glyph pixels that the scroller places beyond the left and
// bottom edges of page 0.

#include <cstring>

#include "data/intro_data.h"
#include "intro.h"
#include "music.h"
#include "dos.h"
#include "vga.h"

int16_t quit_requested = 0;

// Ctrl-Break, Ctrl-C or a closed window: the music goes first, or the
// player's timer hook would outlive the program; then the screen returns
// to text mode (an exit panel already on it is kept) and the run ends.
static int on_break()
{
    music_stop();
    if (exit_screen_shown)
        keep_exit_screen();
    else
        text_mode();
    dos_exit(INTRO_EXIT_BREAK);
}

// One character step of the scroller at position p of the text: a look at
// the keyboard, then 15 frames of the 24-character window, each one pixel
// further left. Esc ends the step before anything is drawn; any other key
// is dropped.
static void scroll_step(char* window, uint16_t p)
{
    if (key_waiting()) {
        if (key_read() == KEY_ESC) {
            quit_requested = 1;
            return;
        }
    }

    uint16_t n = 0;
    while (n < SCROLL_WINDOW_CHARS && scroll_text[p + n] != 0) {
        window[n] = scroll_text[p + n];
        n++;
    }
    window[n] = 0;

    for (int16_t j = 0; j < SCROLL_FRAMES_PER_CHAR; j++) {
        draw_text(window, SHOWN_PAGE, static_cast<int16_t>(SCROLL_FIRST_X - j), SCROLL_Y);
        music_poll();
    }
}

// The scroller: pass after pass over the text until a step reads Esc. The
// text's length is taken anew at each step.
static void run_scroller()
{
    char scroll_window[SCROLL_WINDOW_CHARS + 1];

    while (quit_requested == 0) {
        for (uint16_t p = 0; p < std::strlen(scroll_text); p++) {
            scroll_step(scroll_window, p);
            if (quit_requested) break;
        }
    }
}

int intro::main(int, char**)
{
    // The flags start as a freshly loaded program's data does, also when
    // the machine runs the intro a second time in the same process.
    quit_requested = 0;
    exit_screen_shown = 0;
    set_break_handler(on_break);

    // The caller's screen, read and faded to black.
    for (int16_t i = 0; i < PALETTE_ENTRIES; i++)
        read_dac_entry(static_cast<uint8_t>(i));
    fade_out(palette_red, palette_green, palette_blue);

    vga_set_tweaked_mode(INTRO_MODE, INTRO_VIRTUAL_WIDTH, INTRO_VIRTUAL_HEIGHT, INTRO_PAGES);
    vga_set_window(SHOWN_PAGE, WINDOW_X, WINDOW_Y);
    vga_set_display_page(SHOWN_PAGE);

    // The font, behind the black screen.
    load_font_sheet(LOADING_PAGE);
    if (!alloc_glyphs()) {
        text_mode();
        con_puts(INTRO_NO_MEMORY_MESSAGE);
        return INTRO_EXIT_NO_MEMORY;
    }
    grab_glyphs(LOADING_PAGE);

    // The backdrop over it, then to the shown page with the DAC black; the
    // arrays keep its palette as the target of the fade-in.
    load_backdrop(LOADING_PAGE);
    black_palette();
    copy_backdrop();

    music_start();
    vga_set_active_page(SHOWN_PAGE);
    vga_set_display_page(SHOWN_PAGE);
    fade_in(palette_red, palette_green, palette_blue);

    run_scroller();

    fade_out(palette_red, palette_green, palette_blue);
    free_glyphs();
    music_stop();
    show_exit_screen();
    return INTRO_EXIT_OK;
}
