// gallery.cpp - the library's gallery, a DOS-style program on the seam.
//
// For each mode: a title card in the mode's own size (vga_set_mode), then
// the mode with a larger virtual screen (vga_set_tweaked_mode) and a screen
// built from every drawing operation: blocks, lines in all directions,
// opaque and transparent bitmaps, ROM-font and user-font text, pixels
// written and read back one by one, and a latched region copy from page 1
// or from the off-screen part of page 0. The window then pans across the
// virtual screen one pixel a frame, modes with two pages flip to a copy of
// page 0 (vga_copy_page) and back, and a band of the palette cycles through
// vga_read_dac and vga_load_dac.
#include "gallery.h"

#include <cstdio>
#include <cstring>

#include "dos.h"
#include "hw.h"
#include "util/util.h"
#include "vga.h"

int16_t gallery_mode = -1;

// The virtual screen of each mode's screen: wider (and where memory allows
// taller) than the visible size, two pages where the mode has them.
struct gallery_request {
    uint16_t width, height, pages;
};
static const gallery_request requests[VGA_MODE_COUNT] = {
    {480, 240, 2}, // 320x200
    {640, 400, 1}, // 320x400
    {480, 256, 2}, // 360x200
    {640, 400, 1}, // 360x400
    {480, 272, 2}, // 320x240
    {536, 480, 1}, // 320x480
    {480, 272, 2}, // 360x240
    {544, 480, 1}, // 360x480
};

struct gallery_colour {
    uint8_t index, red, green, blue;
};
static const gallery_colour named_colours[] = {
    {GALLERY_TITLE, 8, 12, 40},       {GALLERY_WHITE, 63, 63, 63},    {GALLERY_PANEL, 6, 8, 14},
    {GALLERY_WORLD, 2, 10, 6},        {GALLERY_GRID, 8, 30, 16},      {GALLERY_YELLOW, 63, 56, 10},
    {GALLERY_CYAN, 10, 54, 60},       {GALLERY_RED, 60, 12, 10},      {GALLERY_GREEN, 14, 52, 16},
    {GALLERY_ORANGE, 63, 36, 6},      {GALLERY_STRIPE_A, 20, 20, 28}, {GALLERY_STRIPE_B, 34, 34, 44},
    {GALLERY_PLATE, 40, 28, 50},      {GALLERY_PLATE_EDGE, 60, 48, 63},
};

// The title card's colours are the BIOS default palette's.
static constexpr uint8_t BIOS_BLUE = 1;
static constexpr uint8_t BIOS_WHITE = 15;

static constexpr uint16_t KEY_ESC = 27;
static constexpr uint16_t CARD_FRAMES = 35;   // half a second
static constexpr uint16_t HOLD_FRAMES = 140;  // the screen still, window at (0, 0)
static constexpr uint16_t FLIP_FRAMES = 70;   // page 0, then page 1, ...
static constexpr uint16_t TEXT_BYTES = 96;
static constexpr uint16_t CELL = 8;
static constexpr uint16_t FONT_HALF_BYTES = 1024;
static constexpr uint16_t RAINBOW_BYTES = GALLERY_RAINBOW_COUNT * 3;
static constexpr uint16_t SHADE_COUNT = 16;
static constexpr uint16_t BURST_RADIUS = 56;
static constexpr uint16_t BURST_SPACE = 200; // lines the layout above the large burst takes
static constexpr uint16_t GRID_STEP = 40;
static constexpr uint16_t BLOCK_COUNT = 8;
static constexpr uint16_t BLOCK_PITCH = 19;
static constexpr uint16_t BLOCK_HEIGHT = 16;
static constexpr uint16_t STRIPE_COUNT = 6;
static constexpr uint16_t STRIPE_WIDTH = 9;

static far_ptr text_buffer; // strings for the print operations
static far_ptr ball;        // the 24 x 24 bitmap
static far_ptr user_font;   // a slanted, bolder copy of the ROM's low half
static far_ptr rom_font_low;
static far_ptr rainbow;     // palette buffer of the cycling band
static far_ptr cycle;       // the band as read back from the DAC
static int16_t quit_requested;

static int break_handler()
{
    quit_requested = 1;
    return 1; // go on: the main loop ends the program in text mode
}

// --- text -------------------------------------------------------------------

static far_ptr far_text(const char* text)
{
    size_t n = strlen(text);
    if (n >= TEXT_BYTES) n = TEXT_BYTES - 1;
    far_write(text_buffer, text, n);
    pokeb(far_add(text_buffer, static_cast<uint16_t>(n)), 0);
    return text_buffer;
}

static void put_text(uint16_t x, uint16_t y, uint8_t fg, uint8_t bg, const char* text)
{
    vga_print_string(far_text(text), TEXT_BYTES, x, y, fg, bg);
}

static void put_text_transparent(uint16_t x, uint16_t y, uint8_t colour, const char* text)
{
    vga_print_string_transparent(far_text(text), TEXT_BYTES, x, y, colour);
}

// --- data made at start -------------------------------------------------------

// A shaded ball on colour 0: the shade falls off with the distance from a
// highlight up and to the left. Coordinates are doubled so that the centre
// lies between pixels.
static void make_ball()
{
    const int16_t size = GALLERY_SPRITE_SIZE;
    const int16_t radius2 = (size - 1) * (size - 1);
    for (int16_t y = 0; y < size; ++y)
        for (int16_t x = 0; x < size; ++x) {
            int16_t dx = static_cast<int16_t>(2 * x - (size - 1));
            int16_t dy = static_cast<int16_t>(2 * y - (size - 1));
            uint8_t colour = 0;
            if (dx * dx + dy * dy <= radius2) {
                int16_t hx = static_cast<int16_t>(2 * x - 16), hy = static_cast<int16_t>(2 * y - 14);
                uint16_t distance = util_isqrt(static_cast<uint16_t>(hx * hx + hy * hy), 128);
                uint16_t fall = distance / 3 < SHADE_COUNT - 1 ? distance / 3 : SHADE_COUNT - 1;
                colour = static_cast<uint8_t>(GALLERY_SHADES + SHADE_COUNT - 1 - fall);
            }
            pokeb(far_add(ball, static_cast<uint16_t>(y * size + x)), colour);
        }
}

// Each ROM glyph slanted (upper rows moved right) and thickened by a pixel.
static void make_user_font()
{
    for (uint16_t i = 0; i < FONT_HALF_BYTES; ++i) {
        uint16_t row = i % CELL;
        uint8_t bits = peekb(far_add(rom_font_low, i));
        bits = static_cast<uint8_t>(bits >> ((CELL - 1 - row) / 3));
        bits = static_cast<uint8_t>(bits | bits >> 1);
        pokeb(far_add(user_font, i), bits);
    }
}

// One colour component of the band: a triangle wave over the 64 entries.
static uint8_t band_component(uint16_t k)
{
    k %= GALLERY_RAINBOW_COUNT;
    return static_cast<uint8_t>(k < 32 ? 63 - 2 * k : 2 * k - 63);
}

static void make_rainbow()
{
    for (uint16_t i = 0; i < GALLERY_RAINBOW_COUNT; ++i) {
        pokeb(far_add(rainbow, static_cast<uint16_t>(3 * i)), band_component(i));
        pokeb(far_add(rainbow, static_cast<uint16_t>(3 * i + 1)), band_component(static_cast<uint16_t>(i + 21)));
        pokeb(far_add(rainbow, static_cast<uint16_t>(3 * i + 2)), band_component(static_cast<uint16_t>(i + 42)));
    }
}

// --- one screen -------------------------------------------------------------------

static void set_palette()
{
    vga_load_dac(rainbow, GALLERY_RAINBOW, GALLERY_RAINBOW + GALLERY_RAINBOW_COUNT - 1, 1);
    for (const gallery_colour& c : named_colours) vga_set_dac(c.index, c.red, c.green, c.blue);
    for (uint16_t i = 0; i < SHADE_COUNT; ++i) {
        uint16_t level = static_cast<uint16_t>(10 + i * 53 / (SHADE_COUNT - 1));
        vga_set_dac(GALLERY_SHADES + i, level, level, static_cast<uint16_t>(level < 60 ? level + 3 : 63));
    }
    int16_t red, green, blue;
    vga_get_dac(GALLERY_TITLE, &red, &green, &blue);
    vga_set_dac(GALLERY_SHADOW, static_cast<uint16_t>(red / 2), static_cast<uint16_t>(green / 2),
                static_cast<uint16_t>(blue / 2));
}

// A short card in the mode's own visible size, from the BIOS palette.
static void title_card(uint16_t mode)
{
    char text[32];
    const vga_mode_record& R = vga_mode_table[mode];
    vga_set_mode(mode);
    vga_clear_page(BIOS_BLUE);
    snprintf(text, sizeof text, "Mode %u", mode);
    uint16_t x = static_cast<uint16_t>((R.visible_width - strlen(text) * CELL) / 2);
    put_text_transparent(x, static_cast<uint16_t>(R.visible_height / 2 - CELL / 2), BIOS_WHITE, text);
    for (uint16_t i = 0; i < CARD_FRAMES && !quit_requested; ++i) vga_wait_retrace();
}

// The virtual screen around the window: a grid, a few labels.
static void draw_world(const vga_mode_record& R, const gallery_request& q)
{
    char text[48];
    vga_clear_page(GALLERY_WORLD);
    for (uint16_t x = 0; x < q.width; x = static_cast<uint16_t>(x + GRID_STEP))
        vga_draw_line(x, 0, x, static_cast<uint16_t>(q.height - 1), GALLERY_GRID);
    for (uint16_t y = 0; y < q.height; y = static_cast<uint16_t>(y + GRID_STEP))
        vga_draw_line(0, y, static_cast<uint16_t>(q.width - 1), y, GALLERY_GRID);
    vga_draw_line(R.visible_width, 0, static_cast<uint16_t>(q.width - 1), static_cast<uint16_t>(q.height - 1),
                  GALLERY_ORANGE);

    snprintf(text, sizeof text, "%ux%u, %u page%s", q.width, q.height, q.pages, q.pages > 1 ? "s" : "");
    put_text_transparent(static_cast<uint16_t>(R.visible_width + 12), 52, GALLERY_WHITE, "Virtual screen");
    put_text_transparent(static_cast<uint16_t>(R.visible_width + 12), 64, GALLERY_YELLOW, text);
    if (q.height >= R.visible_height + 2 * CELL)
        put_text_transparent(12, static_cast<uint16_t>(R.visible_height + 4), GALLERY_WHITE, "Below the screen");
}

static void draw_title(uint16_t mode, const vga_mode_record& R, const gallery_request& q)
{
    char text[48];
    uint16_t right = static_cast<uint16_t>(R.visible_width - 1);
    vga_fill_block(0, 0, right, GALLERY_TITLE_HEIGHT - 1, GALLERY_TITLE);
    vga_draw_line(0, GALLERY_TITLE_HEIGHT, right, GALLERY_TITLE_HEIGHT, GALLERY_SHADOW);
    snprintf(text, sizeof text, "Mode %u: %ux%u of %ux%u", mode, R.visible_width, R.visible_height, q.width,
             q.height);
    put_text(4, 2, GALLERY_WHITE, GALLERY_TITLE, text);
}

// Eight blocks, their edges in every plane position.
static void draw_blocks()
{
    for (uint16_t i = 0; i < BLOCK_COUNT; ++i) {
        uint16_t x1 = static_cast<uint16_t>(GALLERY_BLOCKS_X + BLOCK_PITCH * i);
        uint16_t x2 = static_cast<uint16_t>(x1 + 10 + i % 3);
        vga_fill_block(x1, GALLERY_BLOCKS_Y, x2, GALLERY_BLOCKS_Y + BLOCK_HEIGHT - 1,
                       static_cast<uint16_t>(GALLERY_RAINBOW + 8 * i));
    }
}

// The ball opaque, then twice transparent over stripes.
static void draw_sprites()
{
    for (uint16_t k = 0; k < STRIPE_COUNT; ++k) {
        uint16_t x1 = static_cast<uint16_t>(GALLERY_STRIPES_X + STRIPE_WIDTH * k);
        vga_fill_block(x1, GALLERY_SPRITE_Y - 4, static_cast<uint16_t>(x1 + STRIPE_WIDTH - 1),
                       GALLERY_SPRITE_Y + GALLERY_SPRITE_SIZE + 3,
                       k % 2 ? GALLERY_STRIPE_A : GALLERY_STRIPE_B);
    }
    vga_draw_bitmap(ball, GALLERY_OPAQUE_X, GALLERY_SPRITE_Y, GALLERY_SPRITE_SIZE, GALLERY_SPRITE_SIZE);
    vga_draw_bitmap_transparent(ball, GALLERY_TRANSPARENT_X, GALLERY_SPRITE_Y, GALLERY_SPRITE_SIZE,
                                GALLERY_SPRITE_SIZE);
    vga_draw_bitmap_transparent(ball, GALLERY_TRANSPARENT_X + 17, GALLERY_SPRITE_Y + 3, GALLERY_SPRITE_SIZE,
                                GALLERY_SPRITE_SIZE);
}

static void draw_text()
{
    static const uint8_t frame_chars[] = {0xC9, 0xCD, 0xCD, 0xCD, 0xCD, 0xCB, 0xCD, 0xCD, 0xCD, 0xCD, 0xBB};
    static const uint8_t suits[] = {0x03, 0x04, 0x05, 0x06, 0x0E, 0xE1, 0xEA, 0xF4};

    put_text(8, GALLERY_ROM_TEXT_Y, GALLERY_YELLOW, GALLERY_SHADOW, "ROM font: AaBb 0123 !?");
    uint16_t x = 8;
    for (uint8_t c : frame_chars) {
        vga_print_char(c, x, GALLERY_CHARS_Y, GALLERY_WHITE, GALLERY_PANEL);
        x = static_cast<uint16_t>(x + CELL);
    }
    x = static_cast<uint16_t>(x + CELL);
    for (uint16_t i = 0; i < sizeof suits; ++i) {
        vga_print_char_transparent(suits[i], x, GALLERY_CHARS_Y, i % 2 ? GALLERY_RED : GALLERY_GREEN);
        x = static_cast<uint16_t>(x + CELL + 1);
    }

    vga_set_font(user_font, 0);
    put_text_transparent(8, GALLERY_USER_TEXT_Y, GALLERY_CYAN, "User font: slanted ROM");
    vga_set_font(rom_font_low, 0);
}

// The plate that the region copy brings onto the screen, drawn on page at
// (x, GALLERY_PLATE_Y).
static void draw_plate(uint16_t page, uint16_t x, const char* source)
{
    uint16_t was = vga_get_active_page();
    uint16_t y = GALLERY_PLATE_Y;
    uint16_t right = static_cast<uint16_t>(x + GALLERY_PLATE_WIDTH - 1);
    uint16_t bottom = static_cast<uint16_t>(y + GALLERY_PLATE_HEIGHT - 1);
    vga_set_active_page(page);
    vga_fill_block(x, y, right, bottom, GALLERY_PLATE_EDGE);
    vga_fill_block(static_cast<uint16_t>(x + 2), static_cast<uint16_t>(y + 2), static_cast<uint16_t>(right - 2),
                   static_cast<uint16_t>(bottom - 2), GALLERY_PLATE);
    put_text_transparent(static_cast<uint16_t>(x + 6), static_cast<uint16_t>(y + 5), GALLERY_WHITE, "Latched copy");
    put_text_transparent(static_cast<uint16_t>(x + 6), static_cast<uint16_t>(y + 15), GALLERY_YELLOW, source);
    vga_draw_line(static_cast<uint16_t>(right - 30), static_cast<uint16_t>(y + 4), static_cast<uint16_t>(right - 4),
                  static_cast<uint16_t>(bottom - 4), GALLERY_ORANGE);
    vga_draw_line(static_cast<uint16_t>(right - 4), static_cast<uint16_t>(y + 4), static_cast<uint16_t>(right - 30),
                  static_cast<uint16_t>(bottom - 4), GALLERY_ORANGE);
    vga_set_active_page(was);
}

// 32 x 32 pixels one by one, and beside them the same read back pixel by
// pixel and mirrored.
static void draw_pixels()
{
    for (uint16_t y = 0; y < GALLERY_PIXELS_SIZE; ++y)
        for (uint16_t x = 0; x < GALLERY_PIXELS_SIZE; ++x)
            vga_put_pixel(static_cast<uint16_t>(GALLERY_PIXELS_X + x), static_cast<uint16_t>(GALLERY_PIXELS_Y + y),
                          static_cast<uint16_t>(GALLERY_RAINBOW + ((x ^ (y / 2)) + x / 2) % GALLERY_RAINBOW_COUNT));
    for (uint16_t y = 0; y < GALLERY_PIXELS_SIZE; ++y)
        for (uint16_t x = 0; x < GALLERY_PIXELS_SIZE; ++x) {
            uint16_t c = vga_get_pixel(static_cast<uint16_t>(GALLERY_PIXELS_X + x),
                                       static_cast<uint16_t>(GALLERY_PIXELS_Y + y));
            vga_put_pixel(static_cast<uint16_t>(GALLERY_MIRROR_X + GALLERY_PIXELS_SIZE - 1 - x),
                          static_cast<uint16_t>(GALLERY_PIXELS_Y + y), c);
        }
}

// sin(k * 11.25 degrees) * 1024, k = 0..8: a quarter circle of directions.
static const int16_t quarter_sine[9] = {0, 200, 392, 569, 724, 851, 946, 1004, 1024};

// Spokes from (cx, cy) in 32 directions, 11.25 degrees apart, radius r.
static void draw_burst(uint16_t cx, uint16_t cy, int16_t r)
{
    for (uint16_t k = 0; k < 4 * 8; ++k) {
        uint16_t j = k % 8;
        int32_t c = quarter_sine[8 - j], sn = quarter_sine[j];
        int32_t dx, dy;
        switch (k / 8) {
        case 0: dx = c; dy = sn; break;
        case 1: dx = -sn; dy = c; break;
        case 2: dx = -c; dy = -sn; break;
        default: dx = sn; dy = -c; break;
        }
        uint16_t x = static_cast<uint16_t>(cx + r * dx / 1024);
        uint16_t y = static_cast<uint16_t>(cy + r * dy / 1024);
        uint16_t colour = static_cast<uint16_t>(GALLERY_RAINBOW + (2 * k) % GALLERY_RAINBOW_COUNT);
        // Half the spokes drawn outwards, half inwards: both orders draw alike.
        if (k % 2)
            vga_draw_line(cx, cy, x, y, colour);
        else
            vga_draw_line(x, y, cx, cy, colour);
    }
}

static void draw_screen(uint16_t mode)
{
    const vga_mode_record& R = vga_mode_table[mode];
    const gallery_request& q = requests[mode];
    bool two_pages = q.pages >= 2;

    vga_set_active_page(0);
    draw_world(R, q);
    vga_fill_block(0, 0, static_cast<uint16_t>(R.visible_width - 1), static_cast<uint16_t>(R.visible_height - 1),
                   GALLERY_PANEL);
    draw_title(mode, R, q);
    draw_blocks();
    draw_sprites();
    draw_text();
    draw_pixels();
    draw_burst(static_cast<uint16_t>(R.visible_width - BURST_RADIUS - 8),
               static_cast<uint16_t>(GALLERY_TITLE_HEIGHT + 4 + BURST_RADIUS), BURST_RADIUS);
    // The tall modes have room for a large one below.
    if (R.visible_height >= 2 * BURST_SPACE) {
        int16_t r = static_cast<int16_t>((R.visible_height - BURST_SPACE) / 2 - 24);
        if (r > R.visible_width / 2 - 16)
            r = static_cast<int16_t>(R.visible_width / 2 - 16);
        draw_burst(static_cast<uint16_t>(R.visible_width / 2),
                   static_cast<uint16_t>(BURST_SPACE + (R.visible_height - BURST_SPACE) / 2 - 4), r);
    }
    put_text_transparent(8, static_cast<uint16_t>(R.visible_height - 10), GALLERY_WHITE,
                         "Any key: next mode   Esc: quit");

    // The plate waits on page 1, or right of the window on page 0.
    uint16_t source_page = two_pages ? 1 : 0;
    uint16_t source_x = two_pages ? GALLERY_PLATE_X : static_cast<uint16_t>(R.visible_width + GALLERY_PLATE_X);
    draw_plate(source_page, source_x, two_pages ? "from page 1" : "from off-screen");
    vga_copy_region(source_page, source_x, GALLERY_PLATE_Y, static_cast<uint16_t>(source_x + GALLERY_PLATE_WIDTH - 1),
                    static_cast<uint16_t>(GALLERY_PLATE_Y + GALLERY_PLATE_HEIGHT - 1), 0, GALLERY_PLATE_X,
                    GALLERY_PLATE_Y);

    // Page 1 becomes page 0 with a badge: the flips show which is on.
    if (two_pages) {
        vga_copy_page(0, 1);
        vga_set_active_page(1);
        uint16_t x = static_cast<uint16_t>(R.visible_width - 60);
        vga_fill_block(x, 1, static_cast<uint16_t>(x + 55), GALLERY_TITLE_HEIGHT - 2, GALLERY_ORANGE);
        put_text(static_cast<uint16_t>(x + 4), 2, GALLERY_BLACK, GALLERY_ORANGE, "Page 1");
        vga_set_active_page(0);
    }
}

// 0, 1, ..., limit, limit - 1, ..., 0, ...
static uint16_t triangle(uint32_t t, uint16_t limit)
{
    if (limit == 0)
        return 0;
    uint32_t period = 2u * limit;
    uint32_t k = t % period;
    return static_cast<uint16_t>(k <= limit ? k : period - k);
}

// The band of the palette one entry on, read back from the DAC.
static void cycle_band()
{
    uint8_t band[RAINBOW_BYTES];
    vga_read_dac(cycle, GALLERY_RAINBOW, GALLERY_RAINBOW + GALLERY_RAINBOW_COUNT - 1);
    far_read(band, cycle, sizeof band);
    uint8_t first[3] = {band[0], band[1], band[2]};
    memmove(band, band + 3, sizeof band - 3);
    memcpy(band + sizeof band - 3, first, 3);
    far_write(cycle, band, sizeof band);
    vga_load_dac(cycle, GALLERY_RAINBOW, GALLERY_RAINBOW + GALLERY_RAINBOW_COUNT - 1, 0);
}

// Shows the screen until a key: first still, then panning. Returns 0 when
// the program is to end.
static int show_screen(uint16_t mode)
{
    const gallery_request& q = requests[mode];
    uint32_t frame = 0;
    for (;;) {
        if (quit_requested)
            return 0;
        uint16_t key = util_read_key();
        if (key == KEY_ESC)
            return 0;
        if (key != 0)
            return 1;

        if (frame < HOLD_FRAMES) {
            vga_wait_retrace();
        } else {
            uint32_t t = frame - HOLD_FRAMES;
            uint16_t page = q.pages >= 2 ? static_cast<uint16_t>(t / FLIP_FRAMES % 2) : 0;
            if (page != vga_get_display_page()) {
                vga_set_display_page(page);
            } else {
                uint16_t x = triangle(t, vga_window_x_limit);
                uint16_t y = triangle(t / 2, vga_window_y_limit);
                if (x != vga_get_window_x() || y != vga_get_window_y())
                    vga_set_window(page, x, y);
                else
                    vga_wait_retrace();
            }
        }
        cycle_band();
        ++frame;
    }
}

int gallery_main(int argc, char** argv)
{
    gallery_mode = -1;
    quit_requested = 0;
    rom_font_low = far_ptr{};
    set_break_handler(break_handler);

    uint16_t mode = 0;
    if (argc > 1) {
        if (argv[1][0] < '0' || argv[1][0] >= '0' + VGA_MODE_COUNT || argv[1][1] != 0) {
            con_puts(GALLERY_USAGE);
            return GALLERY_EXIT_USAGE;
        }
        mode = static_cast<uint16_t>(argv[1][0] - '0');
    }

    text_buffer = far_calloc(TEXT_BYTES);
    ball = far_calloc(GALLERY_SPRITE_SIZE * GALLERY_SPRITE_SIZE);
    user_font = far_calloc(FONT_HALF_BYTES);
    rainbow = far_calloc(RAINBOW_BYTES);
    cycle = far_calloc(RAINBOW_BYTES);
    if (far_is_null(text_buffer) || far_is_null(ball) || far_is_null(user_font) || far_is_null(rainbow) ||
        far_is_null(cycle)) {
        con_puts("Not enough memory for the gallery.");
        return 1;
    }
    make_ball();
    make_rainbow();

    for (;;) {
        gallery_mode = -1;
        title_card(mode);
        if (quit_requested)
            break;
        const gallery_request& q = requests[mode];
        vga_set_tweaked_mode(mode, q.width, q.height, q.pages);
        if (far_is_null(rom_font_low)) {
            rom_font_low = vga_font_low;
            make_user_font();
        }
        set_palette();
        draw_screen(mode);
        gallery_mode = static_cast<int16_t>(mode);
        if (!show_screen(mode))
            break;
        mode = static_cast<uint16_t>((mode + 1) % VGA_MODE_COUNT);
    }

    gallery_mode = -1;
    util_set_video_mode(VIDEO_MODE_TEXT_80X25);
    util_print_line(far_text("The graphics library's gallery: eight tweaked VGA modes."));
    far_free(cycle);
    far_free(rainbow);
    far_free(user_font);
    far_free(ball);
    far_free(text_buffer);
    return 0;
}
