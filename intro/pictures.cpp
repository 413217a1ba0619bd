// pictures.cpp - the embedded font sheet and backdrop.
//
// Both pictures are a 768-byte palette (256 entries of red, green, blue,
// 6-bit units) followed by the pixels row by row, with no header; the
// loaders know the sizes. A loader puts the palette into the arrays and at
// once into the DAC, then draws the picture on the page one pixel at a
// time. That happens behind a black screen: the shown page holds colour 0
// and both palettes have entry 0 black. The pictures are large constant
// data, which a DOS program keeps outside its 64 KB data segment: they are
// read through their far address.

#include "data/intro_data.h"
#include "intro.h"
#include "dos.h"
#include "vga.h"

static constexpr uint16_t PALETTE_BYTES = 768;

static void load_picture(const uint8_t* data, uint16_t width, uint16_t height, uint16_t page)
{
    // width x height is 58,240 at most: with the palette it fits one
    // segment and the 16-bit count.
    const uint16_t count = static_cast<uint16_t>(width * height);
    const far_ptr picture = far_static(data, PALETTE_BYTES + count);
    if (far_is_null(picture))
        return;
    vga_set_active_page(page);

    for (int16_t i = 0; i < PALETTE_ENTRIES; i++) {
        const uint16_t at = static_cast<uint16_t>(3 * i);
        palette_red[i] = peekb(far_add(picture, at));
        palette_green[i] = peekb(far_add(picture, static_cast<uint16_t>(at + 1)));
        palette_blue[i] = peekb(far_add(picture, static_cast<uint16_t>(at + 2)));
    }
    for (int16_t i = 0; i < PALETTE_ENTRIES; i++)
        vga_set_dac(static_cast<uint16_t>(i), static_cast<uint16_t>(palette_red[i]),
                    static_cast<uint16_t>(palette_green[i]), static_cast<uint16_t>(palette_blue[i]));

    const far_ptr pixels = far_add(picture, PALETTE_BYTES);
    uint16_t x = 0, y = 0;
    for (uint16_t j = 0; j < count; j++) {
        vga_put_pixel(x, y, peekb(far_add(pixels, j)));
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
