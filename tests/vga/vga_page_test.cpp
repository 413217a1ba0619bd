// Pages, window and retrace: the state the setters leave, the start address
// and panning writes between the two retrace waits, and what the screen then
// shows.
#include "vga/vga_page.h"

#include <gtest/gtest.h>

#include "tests/vga/library_fixture.h"
#include "vga/vga.h"

namespace vgatest {
namespace {

using PageTest = LibraryTest;

TEST_F(PageTest, ActivePageMovesTheBaseWithoutTouchingTheAdapter)
{
    struct Case {
        uint16_t page, expect_page, expect_offset;
    };
    // Applied in order: an ignored page keeps the one before.
    const Case cases[] = {{2, 2, 36000}, {3, 2, 36000}, {1, 1, 18000}, {0xFFFF, 1, 18000}, {0, 0, 0}};
    run_in_intro_mode([&] {
        for (const Case& c : cases) {
            const pc::Trace& t = traced([&] { vga_set_active_page(c.page); });
            EXPECT_TRUE(t.records().empty()) << c.page;
            EXPECT_EQ(vga_get_active_page(), c.expect_page) << c.page;
            EXPECT_EQ(vga_active_base, mk_far(0xA000, c.expect_offset)) << c.page;
        }
    });
}

struct WindowCase {
    uint16_t width, height, pages; // the mode 0 request
    uint16_t page, x, y;
    bool accepted;
    uint16_t start;
    uint8_t panning;
};
void PrintTo(const WindowCase& c, std::ostream* os)
{
    *os << c.width << "x" << c.height << " page " << c.page << " at " << c.x << "," << c.y;
}


class Windows : public PageTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(Windows, WriteStartAddressThenPanningOrNothing)
{
    const WindowCase& c = GetParam();
    run([&] {
        ASSERT_EQ(vga_set_tweaked_mode(0, c.width, c.height, c.pages), -1);
        LibraryState before = library_state();
        pc::ticks_t t0 = m.now();
        const pc::Trace& t = traced([&] { vga_set_window(c.page, c.x, c.y); });
        if (!c.accepted) {
            EXPECT_TRUE(t.records().empty());
            EXPECT_EQ(m.now(), t0);
            EXPECT_EQ(library_state(), before);
            return;
        }
        EXPECT_EQ(accesses(t), (std::vector<Access>{
                                   out16(CRTC_INDEX, hilo(lo(c.start), CRTC_START_ADDRESS_LOW)),
                                   out16(CRTC_INDEX, hilo(hi(c.start), CRTC_START_ADDRESS_HIGH)),
                                   out8(ATTR_ADDRESS, 0x33),
                                   out8(ATTR_ADDRESS, c.panning),
                               }));
        EXPECT_EQ(vga_get_window_x(), c.x);
        EXPECT_EQ(vga_get_window_y(), c.y);
        EXPECT_EQ(vga_get_display_page(), c.page);
        EXPECT_EQ(vga_window_offset, c.y * vga_bytes_per_line + c.x / 4);
        EXPECT_EQ(m.vga().crtc(CRTC_START_ADDRESS_LOW), lo(c.start));
        EXPECT_EQ(m.vga().crtc(CRTC_START_ADDRESS_HIGH), hi(c.start));
        EXPECT_EQ(m.vga().attr(ATTR_H_PIXEL_PANNING), c.panning);

        // The display page keeps the window.
        const pc::Trace& again = traced([&] { vga_set_display_page(c.page); });
        EXPECT_EQ(accesses(again), (std::vector<Access>{
                                       out16(CRTC_INDEX, hilo(lo(c.start), CRTC_START_ADDRESS_LOW)),
                                       out16(CRTC_INDEX, hilo(hi(c.start), CRTC_START_ADDRESS_HIGH)),
                                   }));
    });
}

INSTANTIATE_TEST_SUITE_P(
    Table, Windows,
    ::testing::Values(
        // The intro's mode: 90 bytes a line, x limit 40, y limit 0.
        WindowCase{360, 200, 3, 0, 20, 0, true, 5, 0},
        WindowCase{360, 200, 3, 0, 23, 0, true, 5, 6},
        WindowCase{360, 200, 3, 0, 40, 0, true, 10, 0},
        WindowCase{360, 200, 3, 0, 41, 0, false, 0, 0},
        WindowCase{360, 200, 3, 0, 0, 1, false, 0, 0},
        WindowCase{360, 200, 3, 1, 20, 0, true, 18005, 0},
        WindowCase{360, 200, 3, 2, 39, 0, true, 36009, 6},
        WindowCase{360, 200, 3, 3, 0, 0, false, 0, 0},
        // A 640 x 400 virtual screen: 160 bytes a line, limits 320 and 200.
        WindowCase{640, 400, 1, 0, 7, 3, true, 481, 6},
        WindowCase{640, 400, 1, 0, 320, 200, true, 32080, 0},
        WindowCase{640, 400, 1, 0, 321, 0, false, 0, 0},
        WindowCase{640, 400, 1, 0, 0, 201, false, 0, 0}));

// The start address goes out after a retrace in progress has run out, and
// the call returns at the beginning of the next one.
TEST_F(PageTest, StartAddressIsWrittenBetweenTheTwoRetraceWaits)
{
    run_in_intro_mode([&] {
        vga_wait_retrace(); // start inside a retrace: the first wait must let it run out
        const pc::Trace& t = traced([] { vga_set_window(0, 21, 0); });
        std::vector<Access> all = accesses(t, true);
        size_t first_out = 0;
        while (first_out < all.size() && all[first_out].kind == pc::TraceKind::port_in8) ++first_out;
        ASSERT_GE(first_out, 2u);
        for (size_t i = 0; i + 1 < first_out; ++i) EXPECT_TRUE(all[i].value & STATUS1_VERTICAL_RETRACE);
        EXPECT_FALSE(all[first_out - 1].value & STATUS1_VERTICAL_RETRACE);

        ASSERT_GE(all.size(), first_out + 5);
        EXPECT_EQ(all[first_out].kind, pc::TraceKind::port_out16);
        EXPECT_EQ(all[first_out + 1].kind, pc::TraceKind::port_out16);
        size_t attr = all.size() - 2;
        for (size_t i = first_out + 2; i + 1 < attr; ++i) {
            EXPECT_EQ(all[i].address, INPUT_STATUS_1);
            EXPECT_FALSE(all[i].value & STATUS1_VERTICAL_RETRACE);
        }
        EXPECT_EQ(all[attr - 1].address, INPUT_STATUS_1);
        EXPECT_TRUE(all[attr - 1].value & STATUS1_VERTICAL_RETRACE);
        EXPECT_EQ(all[attr].address, ATTR_ADDRESS);
    });
}

// Sets DAC entry c to red c and line 0..1 of pages 0 and 1 to colours that
// say their column, then checks what the screen shows through the window.
TEST_F(PageTest, TheScreenShowsTheWindowOfTheDisplayPage)
{
    struct Case {
        uint16_t page, x;
    };
    auto colour = [](uint16_t page, uint16_t x) { return static_cast<uint8_t>(1 + (x + 7 * page) % 63); };
    run_in_intro_mode([&] {
        for (uint16_t c = 0; c < 64; ++c) vga_set_dac(c, c, 0, 0);
        for (uint16_t page = 0; page < 2; ++page) {
            vga_set_active_page(page);
            for (uint16_t y = 0; y < 2; ++y)
                for (uint16_t x = 0; x < 360; ++x) vga_put_pixel(x, y, colour(page, x));
        }
        for (Case c : {Case{0, 0}, Case{0, 20}, Case{0, 23}, Case{1, 37}, Case{0, 40}}) {
            vga_set_window(c.page, c.x, 0);
            vga_wait_retrace();
            pc::Frame f = m.vga().compose();
            ASSERT_EQ(f.width, 320);
            for (int sx = 0; sx < 320; ++sx) {
                uint32_t v = colour(c.page, static_cast<uint16_t>(c.x + sx));
                uint32_t red = (v << 2 | v >> 4) << 16;
                ASSERT_EQ(f.pixels[sx], red) << "page " << c.page << " x " << c.x << " sx " << sx;
                ASSERT_EQ(f.pixels[320 + sx], red); // the line is scanned twice
            }
        }
    });
}

TEST_F(PageTest, BeforeAnyModeEverySetterRefusesAndEveryGetterIsZero)
{
    run([&] {
        const pc::Trace& t = traced([] {
            vga_set_active_page(0);
            vga_set_display_page(0);
            vga_set_window(0, 0, 0);
        });
        EXPECT_TRUE(t.records().empty());
        EXPECT_EQ(vga_get_active_page(), 0);
        EXPECT_EQ(vga_get_display_page(), 0);
        EXPECT_EQ(vga_get_window_x(), 0);
        EXPECT_EQ(vga_get_window_y(), 0);
    });
}

// vga_wait_retrace needs no mode: in the power-on text mode and in a tweaked
// mode it returns at the start of a retrace, one frame after the last.
TEST_F(PageTest, WaitRetraceReturnsOncePerFrameAtTheRetraceStart)
{
    run([&] {
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1) {
                ASSERT_EQ(vga_set_mode(4), -1);
            }
            vga_wait_retrace();
            pc::ticks_t t1 = m.now();
            EXPECT_TRUE(inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE);
            vga_wait_retrace();
            pc::ticks_t t2 = m.now();
            double frame = static_cast<double>(m.vga().frame_ticks());
            EXPECT_NEAR(static_cast<double>(t2 - t1), frame, 10.0 * pc::IO_ACCESS_TICKS);
        }
    });
}

} // namespace
} // namespace vgatest
