// The gallery, run headless with scripted keys: each mode's screen holds
// what every operation should have drawn, the window pans, two-page modes
// flip to page 1, and Esc ends the program in text mode.
#include "vga/gallery/gallery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "pc/dos_kernel.h"
#include "pc/keyboard.h"
#include "pc/video_bios.h"
#include "tests/vga/library_fixture.h"
#include "vga/vga.h"

namespace vgatest {
namespace {

class GalleryTest : public LibraryTest {
protected:
    // A pixel of a page of the mode on show.
    uint8_t px(uint16_t page, uint32_t x, uint32_t y)
    {
        uint32_t offset = vga_page_offset[page] + y * vga_bytes_per_line + x / 4;
        return m.vga().plane(static_cast<int>(x % 4), static_cast<uint16_t>(offset));
    }
    uint8_t px(uint32_t x, uint32_t y) { return px(0, x, y); }

    uint8_t rom_row(uint8_t c, int row)
    {
        far_ptr font = c < 128 ? m.video_bios().font_8x8_low() : m.video_bios().font_8x8_high();
        return m.bus().inspect8(far_linear(font) + (c % 128) * 8u + static_cast<uint32_t>(row));
    }

    // The frame shows page from window (wx, wy): every pixel of a colour
    // that does not cycle, through the DAC as it stands.
    bool frame_shows(const pc::Frame& f, uint16_t page, uint32_t wx, uint32_t wy)
    {
        const uint32_t vw = static_cast<uint32_t>(f.width);
        const uint32_t vh = static_cast<uint32_t>(vga_virtual_height - vga_window_y_limit);
        const uint32_t scan = static_cast<uint32_t>(f.height) / vh;
        if (f.pixels.empty() || scan == 0) return false;
        for (uint32_t sy = 0; sy < vh; sy += 3)
            for (uint32_t sx = 0; sx < vw; ++sx) {
                uint8_t c = px(page, wx + sx, wy + sy);
                if (c >= GALLERY_RAINBOW && c < GALLERY_RAINBOW + GALLERY_RAINBOW_COUNT) continue;
                uint32_t rgb = 0;
                for (int k = 0; k < 3; ++k) {
                    uint32_t v = m.vga().dac(c, k);
                    rgb = rgb << 8 | (v << 2 | v >> 4);
                }
                if (f.pixels[sy * scan * vw + sx] != rgb) return false;
            }
        return true;
    }

    // Keeps the last frame and the window it must show. A window set
    // before a retrace is latched there and scanned in the frame that
    // follows, which goes out at the next retrace: each frame shows the
    // window that the library state named when the frame before went out.
    struct LastFrame : pc::FrameSink {
        pc::Frame frame;
        uint16_t page = 0, x = 0, y = 0;
        uint16_t next_page = 0, next_x = 0, next_y = 0;
        void on_frame(const pc::Frame& f) override
        {
            frame = f;
            page = next_page;
            x = next_x;
            y = next_y;
            next_page = vga_display_page;
            next_x = vga_window_x;
            next_y = vga_window_y;
        }
    } frames;

    bool frame_shows_its_window() { return frame_shows(frames.frame, frames.page, frames.x, frames.y); }

    // The cell at (x, y) shows ROM character c in fg, over bg or (bg < 0)
    // over anything.
    void expect_rom_cell(uint8_t c, uint16_t x, uint16_t y, uint8_t fg, int bg)
    {
        for (int r = 0; r < 8; ++r)
            for (int i = 0; i < 8; ++i) {
                bool set = rom_row(c, r) & (0x80 >> i);
                uint8_t v = px(x + static_cast<uint32_t>(i), y + static_cast<uint32_t>(r));
                int want = set ? fg : bg;
                if (want >= 0) {
                    EXPECT_EQ(v, want) << "'" << c << "' at " << x << "," << y << " row " << r << " column " << i;
                }
            }
    }

    void check_screen(uint16_t mode);
};

// The pieces of the screen, as gallery.h places them, on page 0.
void GalleryTest::check_screen(uint16_t mode)
{
    SCOPED_TRACE("mode " + std::to_string(mode));
    const vga_mode_record& R = vga_mode_table[mode];
    const uint16_t vw = R.visible_width, vh = R.visible_height;
    EXPECT_EQ(m.vga().misc_output(), R.misc_output);
    EXPECT_GT(vga_window_x_limit, 0);

    // Title bar and its shadow line, the ROM text on it.
    EXPECT_EQ(px(1, 1), GALLERY_TITLE);
    EXPECT_EQ(px(vw - 1, GALLERY_TITLE_HEIGHT - 1), GALLERY_TITLE);
    EXPECT_EQ(px(vw / 2, GALLERY_TITLE_HEIGHT), GALLERY_SHADOW);
    expect_rom_cell('M', 4, 2, GALLERY_WHITE, GALLERY_TITLE);

    // Blocks: inside, and the panel just right of block 3.
    EXPECT_EQ(px(GALLERY_BLOCKS_X, GALLERY_BLOCKS_Y), GALLERY_RAINBOW);
    EXPECT_EQ(px(GALLERY_BLOCKS_X + 3 * 19 + 10, GALLERY_BLOCKS_Y + 15), GALLERY_RAINBOW + 24);
    EXPECT_EQ(px(GALLERY_BLOCKS_X + 3 * 19 + 11, GALLERY_BLOCKS_Y + 15), GALLERY_PANEL);

    // The ball: opaque shows its colour-0 corner, transparent the stripes.
    const uint16_t s = GALLERY_SPRITE_SIZE;
    EXPECT_EQ(px(GALLERY_OPAQUE_X, GALLERY_SPRITE_Y), 0);
    EXPECT_EQ(px(GALLERY_TRANSPARENT_X, GALLERY_SPRITE_Y), GALLERY_STRIPE_B);
    for (uint16_t x : {GALLERY_OPAQUE_X, GALLERY_TRANSPARENT_X}) {
        uint8_t centre = px(x + s / 2, GALLERY_SPRITE_Y + s / 2);
        EXPECT_GE(centre, GALLERY_SHADES);
        EXPECT_LT(centre, GALLERY_SHADES + 16);
    }

    // ROM font text opaque, ROM characters of both halves, user font.
    expect_rom_cell('R', 8, GALLERY_ROM_TEXT_Y, GALLERY_YELLOW, GALLERY_SHADOW);
    expect_rom_cell('O', 16, GALLERY_ROM_TEXT_Y, GALLERY_YELLOW, GALLERY_SHADOW);
    expect_rom_cell(0xC9, 8, GALLERY_CHARS_Y, GALLERY_WHITE, GALLERY_PANEL);
    std::set<uint8_t> user_cell;
    for (uint32_t r = 0; r < 8; ++r)
        for (uint32_t i = 0; i < 8; ++i) user_cell.insert(px(8 + i, GALLERY_USER_TEXT_Y + r));
    EXPECT_EQ(user_cell, (std::set<uint8_t>{GALLERY_PANEL, GALLERY_CYAN}));

    // The latched copy: the plate's edge, inside, and its text.
    EXPECT_EQ(px(GALLERY_PLATE_X, GALLERY_PLATE_Y), GALLERY_PLATE_EDGE);
    EXPECT_EQ(px(GALLERY_PLATE_X + GALLERY_PLATE_WIDTH - 1, GALLERY_PLATE_Y + GALLERY_PLATE_HEIGHT - 1),
              GALLERY_PLATE_EDGE);
    EXPECT_EQ(px(GALLERY_PLATE_X + 2, GALLERY_PLATE_Y + 2), GALLERY_PLATE);
    EXPECT_EQ(px(GALLERY_PLATE_X + GALLERY_PLATE_WIDTH, GALLERY_PLATE_Y), GALLERY_PANEL);
    expect_rom_cell('L', GALLERY_PLATE_X + 6, GALLERY_PLATE_Y + 5, GALLERY_WHITE, GALLERY_PLATE);
    if (vga_page_count == 1) {
        // Copied from the right of the window on the same page: pixel for pixel.
        for (uint32_t y = 0; y < GALLERY_PLATE_HEIGHT; ++y)
            for (uint32_t x = 0; x < GALLERY_PLATE_WIDTH; ++x)
                ASSERT_EQ(px(GALLERY_PLATE_X + x, GALLERY_PLATE_Y + y), px(vw + GALLERY_PLATE_X + x, GALLERY_PLATE_Y + y))
                    << x << "," << y;
    }

    // Pixels written one by one, and their mirror read back pixel by pixel.
    for (uint32_t y = 0; y < GALLERY_PIXELS_SIZE; y += 5)
        for (uint32_t x = 0; x < GALLERY_PIXELS_SIZE; x += 3) {
            uint8_t want = static_cast<uint8_t>(GALLERY_RAINBOW + ((x ^ (y / 2)) + x / 2) % 64);
            EXPECT_EQ(px(GALLERY_PIXELS_X + x, GALLERY_PIXELS_Y + y), want);
            EXPECT_EQ(px(GALLERY_MIRROR_X + GALLERY_PIXELS_SIZE - 1 - x, GALLERY_PIXELS_Y + y), want);
        }

    // The small burst: spokes right, down, left and up in their colours.
    const uint32_t cx = vw - 56 - 8, cy = GALLERY_TITLE_HEIGHT + 4 + 56;
    EXPECT_EQ(px(cx + 40, cy), GALLERY_RAINBOW);
    EXPECT_EQ(px(cx, cy + 40), GALLERY_RAINBOW + 16);
    EXPECT_EQ(px(cx - 40, cy), GALLERY_RAINBOW + 32);
    EXPECT_EQ(px(cx, cy - 40), GALLERY_RAINBOW + 48);
    EXPECT_EQ(px(cx + 56, cy), GALLERY_RAINBOW); // the end point

    // The footer, and the world beyond the window: background and grid.
    expect_rom_cell('A', 8, vh - 10, GALLERY_WHITE, GALLERY_PANEL);
    EXPECT_EQ(px(vw + 20, 5), GALLERY_WORLD);
    EXPECT_EQ(px(vw + 40, 20), GALLERY_GRID);

    // Two pages: page 1 is page 0 with a badge.
    if (vga_page_count >= 2) {
        EXPECT_EQ(px(1, vw - 60, 1), GALLERY_ORANGE);
        EXPECT_EQ(px(0, vw - 60, 1), GALLERY_TITLE);
        EXPECT_EQ(px(1, GALLERY_PLATE_X + 2, GALLERY_PLATE_Y + 2), GALLERY_PLATE);
    }

    // The palette: named colours, the shadow at half the title's colour, the
    // cycling band a rotation of the rainbow.
    EXPECT_EQ(m.vga().dac(GALLERY_TITLE, 2), 40);
    EXPECT_EQ(m.vga().dac(GALLERY_SHADOW, 0), 4);
    EXPECT_EQ(m.vga().dac(GALLERY_SHADOW, 1), 6);
    EXPECT_EQ(m.vga().dac(GALLERY_SHADOW, 2), 20);
    std::vector<int> reds, band;
    for (int i = 0; i < 64; ++i) {
        reds.push_back(m.vga().dac(static_cast<uint8_t>(GALLERY_RAINBOW + i), 0));
        band.push_back(i < 32 ? 63 - 2 * i : 2 * i - 63);
    }
    bool rotation = false;
    for (int k = 0; k < 64 && !rotation; ++k) {
        std::rotate(band.begin(), band.begin() + 1, band.end());
        rotation = reds == band;
    }
    EXPECT_TRUE(rotation);
}

TEST_F(GalleryTest, EveryModeScreenHoldsEveryOperationAndPans)
{
    const pc::ticks_t step = pc::seconds_to_ticks(0.05);
    const pc::ticks_t give_up = pc::seconds_to_ticks(120);
    uint16_t mode = 0;
    int phase = 0; // 0: screen drawn? 1: window moved? 2: page 1 shown?
    std::vector<uint16_t> checked;

    std::function<void()> watch = [&] {
        if (m.now() > give_up) {
            ADD_FAILURE() << "the gallery got stuck in mode " << mode << ", phase " << phase;
            m.keyboard().press(pc::key::ESC);
            return;
        }
        if (gallery_mode == static_cast<int16_t>(mode)) {
            if (phase == 0) {
                check_screen(mode);
                checked.push_back(mode);
                phase = 1;
            } else if (phase == 1 && frames.x >= 9 && frames.x % 4 != 0 && frames.page == 0) {
                EXPECT_TRUE(frame_shows_its_window()) << "window " << frames.x << "," << frames.y;
                phase = vga_page_count >= 2 ? 2 : 3; // panned to a pixel between two byte columns
            } else if (phase == 2 && frames.page == 1) {
                EXPECT_TRUE(frame_shows_its_window()) << "page 1, window " << frames.x << "," << frames.y;
                phase = 3;
            }
            if (phase == 3) {
                m.keyboard().press(mode == 7 ? pc::key::ESC : pc::key::SPACE);
                ++mode;
                phase = 0;
            }
        }
        if (mode < 8) m.schedule(m.now() + step, watch);
    };
    m.add_frame_sink(&frames);
    m.schedule(step, watch);
    int rc = m.run([](int argc, char** argv) { return gallery_main(argc, argv); });
    m.remove_frame_sink(&frames);

    EXPECT_EQ(rc, 0);
    EXPECT_EQ(checked, (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(m.vga().text_mode());
    EXPECT_NE(m.dos().stdout_bytes().find("gallery"), std::string::npos);
}

// The first argument picks the first mode; Ctrl-Break ends the program as
// cleanly as Esc.
TEST_F(GalleryTest, StartsAtTheModeGivenAndEndsOnABreak)
{
    bool seen = false;
    std::function<void()> watch = [&] {
        if (gallery_mode == 6) {
            seen = true;
            m.request_break();
            return;
        }
        m.schedule(m.now() + pc::seconds_to_ticks(0.05), watch);
    };
    m.schedule(pc::seconds_to_ticks(0.05), watch);
    int rc = m.run([](int argc, char** argv) { return gallery_main(argc, argv); }, {"6"}, "GALLERY.EXE");
    EXPECT_TRUE(seen);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(m.vga().text_mode());
}

} // namespace
} // namespace vgatest
