// Mode setting: the exact sequence, the adapter and state it leaves, the
// refusals, and the timing each mode's registers give.
#include "vga/vga_mode.h"

#include <gtest/gtest.h>

#include "pc/video_bios.h"
#include "tests/vga/library_fixture.h"
#include "vga/vga.h"

namespace vgatest {
namespace {

using ModeTest = LibraryTest;

// The CRTC lists, index = value, as the hardware needs them.
struct CrtcItem {
    // Both go out in one 16-bit write, the index in the low byte and the value in the high byte.
    uint8_t index, value;
};
// Register 01h holds the displayed character count less one, and a character is 4 pixels wide
// here: 0x4F gives 80 * 4 = 320, and 0x59 in the next list gives 90 * 4 = 360.
const std::vector<CrtcItem> horizontal_320 = {{0x00, 0x5F}, {0x01, 0x4F}, {0x02, 0x50},
                                              {0x03, 0x82}, {0x04, 0x54}, {0x05, 0x80}};
const std::vector<CrtcItem> horizontal_360 = {{0x00, 0x6B}, {0x01, 0x59}, {0x02, 0x5A},
                                              {0x03, 0x8E}, {0x04, 0x5E}, {0x05, 0x8A}};
// Register 12h is the last displayed line, with its bit 8 in bit 1 of register 07h: 0x18F = 399,
// so 400 lines. The 480-line list gives 0x1DF = 479. Both lists put 07h before 11h, because the
// value for 11h has bit 7 set and write-protects registers 00h to 07h again.
const std::vector<CrtcItem> vertical_400 = {{0x06, 0xBF}, {0x07, 0x1F}, {0x10, 0x9C}, {0x11, 0x8E},
                                            {0x12, 0x8F}, {0x15, 0x96}, {0x16, 0xB9}};
const std::vector<CrtcItem> vertical_480 = {{0x06, 0x0D}, {0x07, 0x3E}, {0x10, 0xEA}, {0x11, 0x8C},
                                            {0x12, 0xDF}, {0x15, 0xE7}, {0x16, 0x06}};
// The low bits of register 09h give the extra repeats of each line: 0 shows it once, 1 shows it
// twice. Registers 14h and 17h switch to byte addressing, which the unchained planes need.
const std::vector<CrtcItem> single_scan = {{0x09, 0x40}, {0x14, 0x00}, {0x17, 0xE3}};
const std::vector<CrtcItem> double_scan = {{0x09, 0x41}, {0x14, 0x00}, {0x17, 0xE3}};

// The frame height counts scan lines as displayed, so a 200-line mode has 400 and a 240-line mode
// has 480.
struct ModeCase {
    uint16_t mode;
    uint8_t misc;
    uint16_t pages;
    uint16_t width, height;
    const std::vector<CrtcItem>* lists[3];
    uint16_t plane_bytes; // all pages of the default size
    int frame_width, frame_height;
    double refresh_hz;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << "mode " << c.mode; }


// Bit 2 of the misc value selects the faster dot clock for the 360-pixel modes, and the top two
// bits are the sync polarities that go with 400 or 480 lines. The refresh rates follow from the
// lists: mode 0 has 100 characters of 8 dots and 449 lines in total, and 25.175 MHz / 800 / 449 is
// 70.086 Hz.
const ModeCase mode_cases[] = {
    {0, 0x63, 4, 320, 200, {&horizontal_320, &vertical_400, &double_scan}, 64000, 320, 400, 70.086},
    {1, 0x63, 2, 320, 400, {&horizontal_320, &vertical_400, &single_scan}, 64000, 320, 400, 70.086},
    {2, 0x67, 3, 360, 200, {&horizontal_360, &vertical_400, &double_scan}, 54000, 360, 400, 70.399},
    {3, 0x67, 1, 360, 400, {&horizontal_360, &vertical_400, &single_scan}, 36000, 360, 400, 70.399},
    {4, 0xE3, 3, 320, 240, {&horizontal_320, &vertical_480, &double_scan}, 57600, 320, 480, 59.713},
    {5, 0xE3, 1, 320, 480, {&horizontal_320, &vertical_480, &single_scan}, 38400, 320, 480, 59.713},
    {6, 0xE7, 3, 360, 240, {&horizontal_360, &vertical_480, &double_scan}, 64800, 360, 480, 59.980},
    {7, 0xE7, 1, 360, 480, {&horizontal_360, &vertical_480, &single_scan}, 43200, 360, 480, 59.980},
};

// The exact sequence of a mode setting, from the BIOS call to the font
// queries; the BIOS's own port accesses are not in the program's trace.
std::vector<Access> expected_sequence(const ModeCase& c, uint16_t width)
{
    // Index 04h with value 06h turns off the chained addressing of mode 13h. The clock is changed
    // while the sequencer is held in reset, between the writes 0x0100 and 0x0300. Reading register
    // 11h and writing it back without bit 7 lifts the protection; otherwise the horizontal list
    // that follows would be ignored.
    std::vector<Access> s = {
        interrupt(INT_VIDEO, 0x0013),
        out16(SEQ_INDEX, 0x0604),
        out16(SEQ_INDEX, 0x0100),
        out8(MISC_OUTPUT_WRITE, c.misc),
        out16(SEQ_INDEX, 0x0300),
        out8(CRTC_INDEX, 0x11),
        in8(CRTC_DATA, 0x8E), // as the BIOS leaves mode 13h: protection on
        out8(CRTC_DATA, 0x0E),
    };
    // The order of the lists matters: the horizontal one has to come before the vertical one,
    // whose register 11h locks registers 00h to 07h again.
    for (const auto* list : c.lists)
        for (CrtcItem item : *list) s.push_back(out16(CRTC_INDEX, hilo(item.value, item.index)));
    // The offset register counts words, so it takes an eighth of the width: 360 / 8 = 45, which is
    // 90 bytes a line.
    s.push_back(out16(CRTC_INDEX, hilo(static_cast<uint8_t>(width / 8), 0x13)));
    // All four planes are enabled here so that each store of the clear reaches all of them. The
    // stores themselves are not part of this list.
    s.push_back(out16(SEQ_INDEX, 0x0F02));
    // The two queries look alike because only AX is recorded; the low and high halves of the 8x8
    // font are told apart in another register.
    s.push_back(interrupt(INT_VIDEO, 0x1130));
    s.push_back(interrupt(INT_VIDEO, 0x1130));
    return s;
}

class EveryMode : public ModeTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(EveryMode, SetModeWritesTheSequenceAndLeavesTheAdapterAndStateReady)
{
    const ModeCase& c = GetParam();
    run([&] {
        // Something on every plane first, so that the clear shows.
        ASSERT_EQ(vga_set_mode(0), -1);
        for (uint16_t p = 0; p < vga_page_count; ++p) {
            vga_set_active_page(p);
            vga_clear_page(0x5A);
        }
        // An unrelated font address is set so that the checks below can tell whether the mode
        // setting fetched the BIOS fonts again.
        vga_set_font(mk_far(0x1234, 0x5678), 0);

        const pc::Trace& t = traced([&] { EXPECT_EQ(vga_set_mode(c.mode), -1); }, false, true);
        EXPECT_EQ(accesses(t), expected_sequence(c, c.width));
    });

    // The expected state is derived from width and height: mode 2 has 360 / 4 = 90 bytes a line,
    // 90 * 200 = 18,000 a page and 54,000 for its three pages.
    EXPECT_EQ(vga_bytes_per_line, c.width / 4);
    EXPECT_EQ(vga_virtual_height, c.height);
    EXPECT_EQ(vga_page_count, c.pages);
    EXPECT_EQ(vga_page_size, c.width / 4 * c.height);
    EXPECT_EQ(uint32_t{vga_page_size} * c.pages, c.plane_bytes);
    for (uint16_t i = 0; i < c.pages; ++i) EXPECT_EQ(vga_page_offset[i], i * vga_page_size);
    // The virtual screen is exactly as large as the visible one, so the window has no room to
    // move.
    EXPECT_EQ(vga_window_x_limit, 0);
    EXPECT_EQ(vga_window_y_limit, 0);
    EXPECT_EQ(vga_active_base, mk_far(0xA000, 0));
    EXPECT_EQ(vga_font_low, m.video_bios().font_8x8_low());
    EXPECT_EQ(vga_font_high, m.video_bios().font_8x8_high());

    pc::Vga& vga = m.vga();
    EXPECT_EQ(vga.misc_output(), c.misc);
    for (const auto* list : c.lists)
        for (CrtcItem item : *list) EXPECT_EQ(vga.crtc(item.index), item.value) << int(item.index);
    EXPECT_EQ(vga.crtc(CRTC_OFFSET), c.width / 8);
    EXPECT_EQ(vga.crtc(CRTC_START_ADDRESS_HIGH), 0);
    EXPECT_EQ(vga.crtc(CRTC_START_ADDRESS_LOW), 0);
    EXPECT_EQ(vga.seq(SEQ_MEMORY_MODE), 0x06);
    EXPECT_EQ(vga.seq(SEQ_MAP_MASK), 0x0F);
    EXPECT_EQ(vga.gc(GC_BIT_MASK), 0xFF);
    EXPECT_EQ(vga.gc(GC_READ_MAP_SELECT), 0);
    EXPECT_EQ(vga.attr(ATTR_H_PIXEL_PANNING), 0);
    // Whole planes are compared, so the clear has to reach beyond the pages as well: mode 3 uses
    // only 36,000 of the 65,536 bytes.
    EXPECT_TRUE(same_planes(Planes{}, snapshot(vga)));

    pc::Frame f = vga.compose();
    EXPECT_EQ(f.width, c.frame_width);
    EXPECT_EQ(f.height, c.frame_height);
    EXPECT_EQ(f.line_repeat, c.frame_height / c.height); // 2 for the double-scanned 200- and 240-line modes
    EXPECT_NEAR(f.refresh_hz, c.refresh_hz, 0.001);
}

INSTANTIATE_TEST_SUITE_P(Modes, EveryMode, ::testing::ValuesIn(mode_cases),
                         [](const auto& tc) { return "mode" + std::to_string(tc.param.mode); });

// The page is 40 pixels wider than the 320 visible ones, which is where the horizontal window
// limit of 40 comes from.
TEST_F(ModeTest, TheIntroRequestSetsUpThreeWidePages)
{
    run([] { EXPECT_EQ(vga_set_tweaked_mode(0, 360, 200, 3), -1); });
    EXPECT_EQ(vga_bytes_per_line, 90);
    EXPECT_EQ(vga_virtual_height, 200);
    EXPECT_EQ(vga_page_size, 18000);
    EXPECT_EQ(vga_page_offset[0], 0);
    EXPECT_EQ(vga_page_offset[1], 18000);
    EXPECT_EQ(vga_page_offset[2], 36000);
    EXPECT_EQ(vga_page_offset[3], 0); // not written
    EXPECT_EQ(vga_page_count, 3);
    EXPECT_EQ(vga_window_x_limit, 40);
    EXPECT_EQ(vga_window_y_limit, 0);
    EXPECT_EQ(m.vga().crtc(CRTC_OFFSET), 0x2D);
}

TEST_F(ModeTest, TheClearIsThirtyTwoThousandWordStoresUpwards)
{
    // Only port records are filtered out, so a memory read or a byte store would stay in the list
    // and fail the checks. Mode 3 shows that the clear ignores the page size: 32,768 words run
    // from 0xA0000 to 0xAFFFE.
    run([&] {
        const pc::Trace& t = traced([] { vga_set_mode(3); }, true);
        std::vector<pc::TraceRecord> stores;
        for (const auto& r : t.records())
            if (r.kind != pc::TraceKind::port_in8 && r.kind != pc::TraceKind::port_out8 &&
                r.kind != pc::TraceKind::port_out16)
                stores.push_back(r);
        ASSERT_EQ(stores.size(), 32768u);
        for (uint32_t i = 0; i < stores.size(); ++i) {
            ASSERT_EQ(stores[i].kind, pc::TraceKind::mem_write16);
            ASSERT_EQ(stores[i].address, 0xA0000 + 2 * i);
            ASSERT_EQ(stores[i].value, 0);
        }
    });
}

// A result of -1 means accepted and 0 means refused; refused requests leave the last two fields at
// 0 because they are not looked at.
struct Request {
    uint16_t mode, width, height, pages;
    int16_t result;
    uint16_t bytes_per_line, page_size; // when accepted
};
void PrintTo(const Request& q, std::ostream* os)
{
    *os << "mode " << q.mode << " " << q.width << "x" << q.height << " pages " << q.pages;
}


class Requests : public ModeTest, public ::testing::WithParamInterface<Request> {};

// Each request is made after a successful mode 2 with a user font and a
// window moved in both directions: a refusal must leave all of that, touch
// no port and take no time; an acceptance sets everything anew.
TEST_P(Requests, AreAcceptedOrRefusedWithoutSideEffects)
{
    const Request& q = GetParam();
    run([&] {
        // This gives 100 bytes a line and room for the window to move 40 pixels in x and 40 lines
        // in y, so (8, 16) is a valid position. Every piece of state set here differs from what a
        // fresh mode setting leaves.
        ASSERT_EQ(vga_set_tweaked_mode(2, 400, 240, 2), -1);
        vga_set_active_page(1);
        vga_set_window(1, 8, 16);
        ASSERT_EQ(vga_window_y, 16);
        vga_set_font(mk_far(0x2000, 0), 1);
        LibraryState before = library_state();
        uint8_t offset_before = m.vga().crtc(CRTC_OFFSET);
        // The clock is sampled after the setup, so any time the refused call took would show.
        pc::ticks_t t0 = m.now();

        const pc::Trace& t = traced([&] {
            EXPECT_EQ(vga_set_tweaked_mode(q.mode, q.width, q.height, q.pages), q.result);
        }, false, true);

        if (q.result == 0) {
            EXPECT_TRUE(t.records().empty());
            EXPECT_EQ(m.now(), t0);
            EXPECT_EQ(library_state(), before);
            EXPECT_EQ(m.vga().crtc(CRTC_OFFSET), offset_before);
        } else {
            EXPECT_EQ(vga_bytes_per_line, q.bytes_per_line);
            EXPECT_EQ(vga_page_size, q.page_size);
            // Only the low byte of the count is used, so a request for 0x0103 pages leaves 3.
            EXPECT_EQ(vga_page_count, lo(q.pages));
            EXPECT_EQ(vga_active_page, 0);
            EXPECT_EQ(vga_display_page, 0);
            EXPECT_EQ(vga_window_x, 0);
            EXPECT_EQ(vga_window_y, 0);
            EXPECT_EQ(vga_window_offset, 0);
            EXPECT_EQ(vga_active_base, mk_far(0xA000, 0));
            EXPECT_EQ(vga_font_high, m.video_bios().font_8x8_high());
            EXPECT_EQ(m.vga().crtc(CRTC_OFFSET), q.bytes_per_line / 2);
        }
    });
}

// Widths are rounded down to a multiple of 8 before the limits apply, which is why 1303 passes a
// limit of 1302 as 1296. Memory is then bytes a line * height * pages, at most 65,536: 128 * 256 *
// 2 just fits, while 324 * 203 = 65,772 does not. A single page of 256 * 256 bytes is accepted
// although its size wraps to 0 in 16 bits.
INSTANTIATE_TEST_SUITE_P(
    Table, Requests,
    ::testing::Values(
        Request{0, 367, 200, 3, -1, 90, 18000},     // width rounded down to 360
        Request{0, 319, 200, 1, 0, 0, 0},           // rounds to 312, below 320
        Request{0, 320, 200, 0, 0, 0, 0},           // no pages
        Request{0, 320, 200, 5, 0, 0, 0},           // above mode 0's 4
        Request{3, 360, 400, 2, 0, 0, 0},           // above mode 3's 1
        Request{0, 320, 200, 0x0103, -1, 80, 16000}, // the count's high byte is not looked at
        Request{0, 320, 200, 0x0100, 0, 0, 0},      // ... so this is 0 pages
        Request{0, 512, 256, 2, -1, 128, 32768},    // exactly 65,536 bytes a plane
        Request{0, 512, 257, 2, 0, 0, 0},           // one line more
        Request{0, 1024, 256, 1, -1, 256, 0},       // a single 65,536-byte page: size reads 0
        Request{0, 1303, 200, 1, -1, 324, 64800},   // rounds to 1296
        Request{0, 1304, 200, 1, 0, 0, 0},          // above 1302
        Request{2, 1302, 203, 1, 0, 0, 0},          // 1296 x 203: too much memory
        Request{0, 320, 199, 1, 0, 0, 0},           // height below 200
        Request{1, 648, 816, 1, 0, 0, 0},           // inside the ranges, too much memory
        Request{5, 544, 480, 1, 0, 0, 0},           // width above 540
        Request{5, 540, 480, 1, -1, 134, 64320},    // rounds to 536
        Request{4, 320, 819, 1, 0, 0, 0},           // height above 818
        Request{7, 360, 480, 1, -1, 90, 43200},
        Request{8, 320, 200, 1, 0, 0, 0},           // no mode 8
        Request{0xFFFF, 320, 200, 1, 0, 0, 0}));

TEST_F(ModeTest, SetModeRefusesModesFromEightOn)
{
    run([&] {
        // A mode other than the default is set first, so a refusal that reset the state would be
        // noticed.
        ASSERT_EQ(vga_set_mode(1), -1);
        LibraryState before = library_state();
        // 0x100 has a low byte of 0, so it is refused only if the whole 16-bit number is compared,
        // unlike the page count of a tweaked mode.
        for (uint16_t mode : std::initializer_list<uint16_t>{8, 9, 0x100, 0xFFFF}) {
            const pc::Trace& t = traced([&] { EXPECT_EQ(vga_set_mode(mode), 0); }, false, true);
            EXPECT_TRUE(t.records().empty());
        }
        EXPECT_EQ(library_state(), before);
    });
}

} // namespace
} // namespace vgatest
