// palette.cpp - the intro's palette store and its fades.
//
// The three arrays are the intro's own copy of the 256-entry palette. The
// fades move every component one DAC unit a step towards its end value:
// dark colours arrive early and bright ones late, nothing is scaled. A
// step writes all 256 entries, each with its own vga_set_dac, keeps the
// music going with one music_poll per entry, and then waits two retraces,
// so a fade of 65 steps lasts 130 retraces (about 1.9 s at 70 Hz).

#include "intro.h"
#include "music.h"
#include "dos.h"
#include "hw.h"
#include "vga.h"

int16_t palette_red[256];
int16_t palette_green[256];
int16_t palette_blue[256];

void read_dac_entry(uint8_t index)
{
    outb(DAC_READ_INDEX, index);
    palette_red[index] = inb(DAC_DATA);
    palette_green[index] = inb(DAC_DATA);
    palette_blue[index] = inb(DAC_DATA);
}

void wait_vertical_retrace()
{
    while (inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE) {
    }
    while (!(inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE)) {
    }
}

void black_palette()
{
    for (int16_t i = 0; i < PALETTE_ENTRIES; i++)
        vga_set_dac(static_cast<uint16_t>(i), 0, 0, 0);
}

static void end_fade_step()
{
    for (int16_t k = 0; k < FADE_RETRACES_PER_STEP; k++)
        wait_vertical_retrace();
}

static void write_entry(int16_t i, const int16_t* red, const int16_t* green, const int16_t* blue)
{
    vga_set_dac(static_cast<uint16_t>(i), static_cast<uint16_t>(red[i]),
                static_cast<uint16_t>(green[i]), static_cast<uint16_t>(blue[i]));
}

void fade_out(int16_t* red, int16_t* green, int16_t* blue)
{
    for (int16_t step = 0; step < FADE_STEPS; step++) {
        for (int16_t i = 0; i < PALETTE_ENTRIES; i++) {
            if (red[i] > 0) red[i]--;
            if (green[i] > 0) green[i]--;
            if (blue[i] > 0) blue[i]--;
            write_entry(i, red, green, blue);
            music_poll();
        }
        end_fade_step();
    }
}

void fade_in(int16_t* red, int16_t* green, int16_t* blue)
{
    // The end values, kept for this call only.
    int16_t target_red[256], target_green[256], target_blue[256];

    for (int16_t i = 0; i < PALETTE_ENTRIES; i++) {
        target_red[i] = red[i];
        target_green[i] = green[i];
        target_blue[i] = blue[i];
    }
    music_poll();

    for (int16_t i = 0; i < PALETTE_ENTRIES; i++) {
        red[i] = 0;
        green[i] = 0;
        blue[i] = 0;
    }
    music_poll();

    for (int16_t step = 0; step < FADE_STEPS; step++) {
        for (int16_t i = 0; i < PALETTE_ENTRIES; i++) {
            if (red[i] < target_red[i]) red[i]++;
            if (green[i] < target_green[i]) green[i]++;
            if (blue[i] < target_blue[i]) blue[i]++;
            write_entry(i, red, green, blue);
            music_poll();
        }
        end_fade_step();
    }
}
