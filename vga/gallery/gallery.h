// gallery.h - the library's gallery: one screen per mode that puts every
// operation of the library to work.
//
// Each screen is the visible part of page 0 at window (0, 0), on a virtual
// screen larger than the visible one; the program then pans the window
// across the virtual screen, flips to page 1 and back where the mode has a
// second page, and cycles part of the palette. A key steps to the next mode
// (after mode 7 back to mode 0), Esc or Ctrl-Break ends the program. An
// optional first argument, 0 to 7, is the mode to start with; any other
// first argument prints the usage line and ends the program with exit
// code GALLERY_EXIT_USAGE before anything is shown. Further words are
// ignored.
#pragma once

#include <cstdint>

int gallery_main(int argc, char** argv);

inline constexpr const char* GALLERY_USAGE = "Usage: GALLERY [MODE]   (MODE 0 to 7: the mode to start with)";
inline constexpr int GALLERY_EXIT_USAGE = 2;

// The mode whose screen is complete and on show, or -1 while a screen is
// being drawn (and before the first).
extern int16_t gallery_mode;

// Where the pieces of a screen are, in pixels of page 0 (x, y of the top
// left corner unless said otherwise). The layout fits the smallest visible
// size, 320 x 200, and stays at the top left in the larger ones.
inline constexpr uint16_t GALLERY_TITLE_HEIGHT = 12;   // bar across the top, text at (4, 2)
inline constexpr uint16_t GALLERY_BLOCKS_Y = 16;       // eight blocks, 16 lines high
inline constexpr uint16_t GALLERY_BLOCKS_X = 8;        //   block i from x 8 + 19i, 11 + i mod 3 wide
inline constexpr uint16_t GALLERY_SPRITE_SIZE = 24;    // the ball bitmap, 24 x 24
inline constexpr uint16_t GALLERY_SPRITE_Y = 40;
inline constexpr uint16_t GALLERY_OPAQUE_X = 8;        // drawn opaque
inline constexpr uint16_t GALLERY_STRIPES_X = 44;      // stripes under the transparent balls
inline constexpr uint16_t GALLERY_TRANSPARENT_X = 52;  // drawn transparent, twice
inline constexpr uint16_t GALLERY_ROM_TEXT_Y = 72;     // ROM font string, opaque
inline constexpr uint16_t GALLERY_CHARS_Y = 84;        // ROM font characters, both halves
inline constexpr uint16_t GALLERY_USER_TEXT_Y = 96;    // user font string, transparent
inline constexpr uint16_t GALLERY_PLATE_X = 8;         // the latched region copy's destination
inline constexpr uint16_t GALLERY_PLATE_Y = 112;
inline constexpr uint16_t GALLERY_PLATE_WIDTH = 144;
inline constexpr uint16_t GALLERY_PLATE_HEIGHT = 28;
inline constexpr uint16_t GALLERY_PIXELS_X = 8;        // 32 x 32 pixels, one by one
inline constexpr uint16_t GALLERY_PIXELS_Y = 146;
inline constexpr uint16_t GALLERY_MIRROR_X = 44;       // the same, mirrored through reads
inline constexpr uint16_t GALLERY_PIXELS_SIZE = 32;

// Colours of the gallery's palette.
enum : uint8_t {
    GALLERY_BLACK = 0,
    GALLERY_TITLE = 1,
    GALLERY_WHITE = 2,
    GALLERY_PANEL = 3,
    GALLERY_WORLD = 4,
    GALLERY_GRID = 5,
    GALLERY_YELLOW = 6,
    GALLERY_CYAN = 7,
    GALLERY_RED = 8,
    GALLERY_GREEN = 9,
    GALLERY_ORANGE = 10,
    GALLERY_SHADOW = 11,
    GALLERY_STRIPE_A = 12,
    GALLERY_STRIPE_B = 13,
    GALLERY_PLATE = 14,
    GALLERY_PLATE_EDGE = 15,
    GALLERY_RAINBOW = 16, // 64 entries, cycled while the window pans
    GALLERY_RAINBOW_COUNT = 64,
    GALLERY_SHADES = 80,  // 16 greys for the ball
};
