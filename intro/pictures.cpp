// pictures.cpp - the embedded font sheet and backdrop.
//
// Both pictures are a 768-byte palette (256 entries of red, green, blue,
// 6-bit units) followed by the pixels row by row, with no header; the
// loaders know the sizes. A loader puts the palette into the arrays and at
// once into the DAC, then draws the picture on the page one pixel at a
// time. That happens behind a black screen: the shown page holds colour 0
// and both palettes have entry 0 black.

#include "data/intro_data.h"
#include "intro.h"
#include "dos.h"
#include "vga.h"

static constexpr uint16_t PALETTE_BYTES = 768;

static void load_picture(const uint8_t* picture, uint16_t width, uint16_t height, uint16_t page)
{
    vga_set_active_page(page);

    for (int16_t i = 0; i < PALETTE_ENTRIES; i++) {
        palette_red[i] = picture[3 * i];
        palette_green[i] = picture[3 * i + 1];
        palette_blue[i] = picture[3 * i + 2];
    }
    for (int16_t i = 0; i < PALETTE_ENTRIES; i++)
        vga_set_dac(static_cast<uint16_t>(i), static_cast<uint16_t>(palette_red[i]),
                    static_cast<uint16_t>(palette_green[i]), static_cast<uint16_t>(palette_blue[i]));

    // width x height is 58,240 at most: it fits the 16-bit count.
    const uint8_t* pixels = picture + PALETTE_BYTES;
    const uint16_t count = static_cast<uint16_t>(width * height);
    uint16_t x = 0, y = 0;
    for (uint16_t j = 0; j < count; j++) {
        vga_put_pixel(x, y, pixels[j]);
        if (++x == width) {
            x = 0;
            y++;
        }
    }
}

void load_font_sheet(uint16_t page)
{
    load_picture(font_sheet, FONT_SHEET_WIDTH, FONT_SHEET_HEIGHT, page);
}

void load_backdrop(uint16_t page)
{
    load_picture(backdrop, BACKDROP_WIDTH, BACKDROP_HEIGHT, page);
}

void copy_backdrop()
{
    vga_copy_region(LOADING_PAGE, 0, 0, BACKDROP_WIDTH - 1, BACKDROP_HEIGHT - 1, SHOWN_PAGE,
                    WINDOW_X, WINDOW_Y);
}
