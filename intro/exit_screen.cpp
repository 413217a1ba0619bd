// exit_screen.cpp - the closing panel in 80 x 25 text mode.
//
// The switch to text mode loads the adapter's standard palette; the intro
// reads it back into its arrays as the fade's target, blackens the DAC,
// writes the 22 panel records through the console while nothing shows, and
// fades the panel in. The first "\n" leaves screen line 0 empty, records
// 0 to 20 stand on lines 1 to 21, and the empty record 21 leaves the cursor
// at the start of line 22. The panel is written in the colours the switch
// left; the intro sets none of its own.

#include "data/intro_data.h"
#include "intro.h"
#include "dos.h"
#include "hw.h"

int16_t exit_screen_shown = 0;

// Video BIOS (interrupt 10h) services used to keep the panel on a break,
// beside the ones in dos/hw.h.
static constexpr uint8_t VIDEO_SET_CURSOR = 0x02;       // BH page, DH row, DL column
static constexpr uint8_t VIDEO_MODE_KEEP_MEMORY = 0x80; // set mode, AL bit 7: screen not cleared
static constexpr uint8_t VIDEO_PAGE_0 = 0;

void show_exit_screen()
{
    text_mode();
    exit_screen_shown = 1;

    for (int16_t i = 0; i < PALETTE_ENTRIES; i++)
        read_dac_entry(static_cast<uint8_t>(i));
    black_palette();

    for (int16_t i = 0; i < EXIT_RECORDS; i++)
        con_printf("\n%s", exit_screen[i]);

    fade_in(palette_red, palette_green, palette_blue);
}

// Setting mode 3 again with the keep-memory bit reloads the standard
// palette and leaves the characters alone; the mode set homes the cursor,
// so it is put back where the panel left it.
void keep_exit_screen()
{
    const uint16_t cursor = peekw(BDA_SEGMENT, BDA_CURSOR_POS);

    regs16 r;
    r.ax = hilo(VIDEO_SET_MODE, VIDEO_MODE_TEXT_80X25 | VIDEO_MODE_KEEP_MEMORY);
    intcall(INT_VIDEO, r);

    r = regs16{};
    r.ax = hilo(VIDEO_SET_CURSOR, 0);
    r.bx = hilo(VIDEO_PAGE_0, 0);
    r.dx = cursor;
    intcall(INT_VIDEO, r);
}
