// intro/ is the intro, a program on the seam: its stages, its fades, the
// glyph capture and scroller, the exit panel; intro/data/ its embedded
// pictures and texts.
//
// intro.h - the intro: its globals and routines.
//
// The run is one fixed sequence of stages (intro/main.cpp): fade out the
// caller's screen, set up mode 0 with three 360 x 200 pages (page 0 shown
// from column 20, page 2 for loading), load the font sheet and cut 44 glyphs
// out of it, load the backdrop and copy it to the shown page, start the
// music, fade the backdrop in, scroll the advertisement under it until Esc,
// fade out, release the glyphs, stop the music, and close with the framed
// panel in text mode.
//
// Files:
//   main.cpp         the stages in order, the scroller, the Ctrl-Break handler
//   palette.cpp      the palette arrays, the DAC read, the retrace wait, fades
//   pictures.cpp     the font sheet and backdrop loaders
//   glyphs.cpp       glyph buffers, capture and text drawing
//   exit_screen.cpp  the closing panel in text mode
//
// Exit status (the low 8 bits of intro::main's value, or dos_exit's code):
//   0  the normal end, after Esc and the exit panel
//   1  ended by Ctrl-Break (Ctrl-C, the Ctrl-Break key, closing the window):
//      the music is stopped first, then the screen is back in text mode
//   2  not enough memory for the glyph buffers: back in text mode with a
//      message, before any music started
#pragma once

#include <cstdint>

#include "dos.h"

inline constexpr int16_t INTRO_EXIT_OK = 0;
inline constexpr int16_t INTRO_EXIT_BREAK = 1;
inline constexpr int16_t INTRO_EXIT_NO_MEMORY = 2;

// The message of a failed glyph allocation.
inline constexpr const char* INTRO_NO_MEMORY_MESSAGE = "Not enough memory for the font!";

// ---------------------------------------------------------------------------
// Display set-up (mode 0, three 360 x 200 pages)
// ---------------------------------------------------------------------------
inline constexpr uint16_t INTRO_MODE = 0;
inline constexpr uint16_t INTRO_VIRTUAL_WIDTH = 360;
inline constexpr uint16_t INTRO_VIRTUAL_HEIGHT = 200;
inline constexpr uint16_t INTRO_PAGES = 3;
inline constexpr uint16_t SHOWN_PAGE = 0;
inline constexpr uint16_t LOADING_PAGE = 2;
inline constexpr uint16_t WINDOW_X = 20; // the screen shows columns 20 to 339
inline constexpr uint16_t WINDOW_Y = 0;

// ---------------------------------------------------------------------------
// Main sequence (main.cpp)
// ---------------------------------------------------------------------------

// 0 at start; the scroller sets it to 1 when it reads Esc.
extern int16_t quit_requested;

namespace intro {
// The intro's main: the whole run. Arguments are ignored.
int main(int argc, char** argv);
} // namespace intro

// ---------------------------------------------------------------------------
// Palette store and fades (palette.cpp)
// ---------------------------------------------------------------------------

inline constexpr int16_t PALETTE_ENTRIES = 256;
inline constexpr int16_t FADE_STEPS = 65;          // one DAC unit per step, all of 0..63 and one more
inline constexpr int16_t FADE_RETRACES_PER_STEP = 2;

// The intro's copy of the palette, 6-bit DAC units, as last read, loaded
// or faded. Passed together, always in the order red, green, blue.
extern int16_t palette_red[256];
extern int16_t palette_green[256];
extern int16_t palette_blue[256];

// DAC entry index (read through ports 3C7h/3C9h) into the three arrays.
void read_dac_entry(uint8_t index);
// Returns at the start of the next vertical retrace (a retrace under way
// is let pass first). No time limit.
void wait_vertical_retrace();
// All 256 DAC entries to black; the arrays are not touched.
void black_palette();
// 65 steps of two retraces: every component one unit down towards 0, all
// 256 entries written each step, music_poll after each entry. The arrays
// end all 0.
void fade_out(int16_t* red, int16_t* green, int16_t* blue);
// 65 steps of two retraces from black up to the arrays' values, which are
// kept as targets for the call; music_poll after each entry and twice
// before the first step. The arrays end as they began. The DAC is not
// blackened first: the caller does that with black_palette.
void fade_in(int16_t* red, int16_t* green, int16_t* blue);

// ---------------------------------------------------------------------------
// Embedded pictures (pictures.cpp)
// ---------------------------------------------------------------------------

// The picture's palette into the arrays and the DAC, its pixels onto the
// page from (0, 0) one vga_put_pixel each; the page is left active.
void load_font_sheet(uint16_t page);
void load_backdrop(uint16_t page);

// The backdrop copy: page 2's 320 x 182 picture to the top left corner of
// page 0's window, through the latches.
void copy_backdrop();

// ---------------------------------------------------------------------------
// Glyph capture and text drawing (glyphs.cpp)
// ---------------------------------------------------------------------------

inline constexpr int16_t GLYPH_COUNT = 44;
inline constexpr int16_t SHEET_CELLS_PER_ROW = 22;
// Neighbouring cells on the sheet share their colour-0 border line.
inline constexpr int16_t SHEET_CELL_PITCH_X = 14;
inline constexpr int16_t SHEET_CELL_PITCH_Y = 17;

extern int16_t glyph_width;  // 15: glyph width and drawing pitch
extern int16_t glyph_height; // 18
// 44 zero-filled far blocks of glyph_width x glyph_height bytes, entry k
// for sheet cell k (0-21 upper row, 22-43 lower row); null when not held.
extern far_ptr glyphs[44];
// The character each sheet cell stands for.
extern const char glyph_map[44];

// Allocates the 44 glyph buffers. Non-zero when all were allocated; 0 when
// the heap ran out, with every buffer it did get released again.
int16_t alloc_glyphs();
// Releases the 44 buffers.
void free_glyphs();
// The rectangle (x1, y1)-(x2, y2), inclusive, of the page into the buffer,
// row by row, one vga_get_pixel each.
void grab_region(far_ptr buffer, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t page);
// The 44 cells of the sheet drawn on the page at (0, 0) into the buffers.
void grab_glyphs(uint16_t page);
// The text in the captured font, first character's top left corner at
// (x, y) of the page, 15 pixels a character; characters without a glyph
// leave their cell as it was. Then waits for one vertical retrace.
void draw_text(const char* text, uint16_t page, int16_t x, int16_t y);

// ---------------------------------------------------------------------------
// Scroller (main.cpp)
// ---------------------------------------------------------------------------

inline constexpr int16_t SCROLL_WINDOW_CHARS = 24;
inline constexpr int16_t SCROLL_FRAMES_PER_CHAR = 15;
inline constexpr int16_t SCROLL_FIRST_X = 12; // x of the window's first character in frame 0
inline constexpr int16_t SCROLL_Y = 183;
inline constexpr int KEY_ESC = 27;

// ---------------------------------------------------------------------------
// Exit screen (exit_screen.cpp)
// ---------------------------------------------------------------------------

inline constexpr int16_t EXIT_RECORDS = 22;

// Text mode, the standard palette into the arrays, black DAC, the 22
// records through the console, and the fade-in.
void show_exit_screen();
// Non-zero from the text-mode switch of the exit screen on.
extern int16_t exit_screen_shown;
// For a break during the exit screen: the standard text palette back at
// once, the panel and the cursor kept where they are.
void keep_exit_screen();
