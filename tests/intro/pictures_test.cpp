// The picture loaders and the backdrop copy in the intro's mode: palette
// into the arrays and the DAC, pixels onto the page, and the copy to the
// shown page's window.

#include <gtest/gtest.h>

#include "intro/data/intro_data.h"
#include "intro/intro.h"
#include "hw.h"
#include "pc/machine.h"
#include "pc/trace.h"
#include "pc/vga/adapter.h"
#include "tests/intro/intro_harness.h"
#include "vga/vga.h"

namespace {

using namespace intro_test;

void intro_mode()
{
    vga_set_tweaked_mode(INTRO_MODE, INTRO_VIRTUAL_WIDTH, INTRO_VIRTUAL_HEIGHT, INTRO_PAGES);
    vga_set_window(SHOWN_PAGE, WINDOW_X, WINDOW_Y);
}

struct Picture {
    const char* name;
    void (*load)(uint16_t page);
    const uint8_t* data;
    int width, height;
};

const Picture pictures[] = {
    {"font_sheet", load_font_sheet, font_sheet, FONT_SHEET_WIDTH, FONT_SHEET_HEIGHT},
    {"backdrop", load_backdrop, backdrop, BACKDROP_WIDTH, BACKDROP_HEIGHT},
};

class Loader : public ::testing::TestWithParam<Picture> {};

// The whole picture on page 2 from (0, 0), its palette in the arrays and
// the DAC, page 2 left active, the other pages untouched, and no retrace
// wait on the way.
TEST_P(Loader, DrawsThePictureOnThePageWithItsPalette)
{
    const Picture& pic = GetParam();
    pc::Machine m;
    uint16_t active = 99;
    m.run([&](int, char**) {
        intro_mode();
        vga_set_active_page(SHOWN_PAGE);
        m.trace().ports = true;
        pic.load(LOADING_PAGE);
        m.trace().ports = false;
        active = vga_get_active_page();
        return 0;
    });

    EXPECT_EQ(active, LOADING_PAGE);
    for (int i = 0; i < 256; i++) {
        ASSERT_EQ(palette_red[i], pic.data[3 * i]) << i;
        ASSERT_EQ(palette_green[i], pic.data[3 * i + 1]) << i;
        ASSERT_EQ(palette_blue[i], pic.data[3 * i + 2]) << i;
        for (int c = 0; c < 3; c++) ASSERT_EQ(m.vga().dac(static_cast<uint8_t>(i), c), pic.data[3 * i + c]) << i;
    }
    for (int y = 0; y < PAGE_HEIGHT; y++) {
        for (int x = 0; x < PAGE_WIDTH; x++) {
            const bool inside = x < pic.width && y < pic.height;
            const uint8_t want = inside ? pic.data[PICTURE_PALETTE_BYTES + y * pic.width + x] : 0;
            ASSERT_EQ(page_pixel(m, LOADING_PAGE, x, y), want) << "(" << x << ", " << y << ")";
            ASSERT_EQ(page_pixel(m, 0, x, y), 0) << "page 0 (" << x << ", " << y << ")";
            ASSERT_EQ(page_pixel(m, 1, x, y), 0) << "page 1 (" << x << ", " << y << ")";
        }
    }
    for (const pc::TraceRecord& r : m.trace().records())
        ASSERT_NE(r.address, INPUT_STATUS_1) << "a loader waited for a retrace";
}

INSTANTIATE_TEST_SUITE_P(Pictures, Loader, ::testing::ValuesIn(pictures),
                         [](const ::testing::TestParamInfo<Picture>& p) { return std::string(p.param.name); });

// Both loads and the copy as the intro makes them: page 2 holds the
// backdrop alone, page 0 holds it in the window's upper 182 lines and
// colour 0 around it, and the screen stays black until the DAC is set.
TEST(BackdropCopy, PutsTheBackdropAtTheTopOfTheWindowAndNothingElse)
{
    pc::Machine m;
    m.set_want_frames(true);
    bool black_before_copy = false;
    m.run([&](int, char**) {
        intro_mode();
        load_font_sheet(LOADING_PAGE);
        load_backdrop(LOADING_PAGE);
        // The DAC holds the backdrop's palette now, but page 0 is all
        // colour 0, whose entry is black.
        vga_wait_retrace();
        black_before_copy = all_black(m.last_frame());
        black_palette();
        copy_backdrop();
        return 0;
    });

    EXPECT_TRUE(black_before_copy);
    EXPECT_EQ(m.vga().dac(0, 0) | m.vga().dac(0, 1) | m.vga().dac(0, 2), 0);
    const uint8_t* pixels = backdrop + PICTURE_PALETTE_BYTES;
    for (int y = 0; y < PAGE_HEIGHT; y++) {
        for (int x = 0; x < PAGE_WIDTH; x++) {
            const bool on_page2 = x < BACKDROP_WIDTH && y < BACKDROP_HEIGHT;
            ASSERT_EQ(page_pixel(m, LOADING_PAGE, x, y), on_page2 ? pixels[y * BACKDROP_WIDTH + x] : 0)
                << "page 2 (" << x << ", " << y << ")";
            const bool on_page0 = x >= WINDOW_X && x < WINDOW_X + BACKDROP_WIDTH && y < BACKDROP_HEIGHT;
            ASSERT_EQ(page_pixel(m, SHOWN_PAGE, x, y), on_page0 ? pixels[y * BACKDROP_WIDTH + x - WINDOW_X] : 0)
                << "page 0 (" << x << ", " << y << ")";
        }
    }
    EXPECT_EQ(page_pixel(m, SHOWN_PAGE, 20, 0), pixels[0]);
    EXPECT_EQ(page_pixel(m, SHOWN_PAGE, 339, 181), pixels[BACKDROP_WIDTH * BACKDROP_HEIGHT - 1]);
}

} // namespace
