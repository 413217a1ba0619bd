// Scan-out: the frame the registers and the planes describe. A tweaked
// unchained mode set up at register level, with a small display so that
// whole frames can be compared; panning, start address, scan doubling,
// offset and split screen; mode 13h's chain-4 picture and PEL mask; text
// mode cells, 9th column, cursor and blink; blanking.
#include "pc/vga/scanout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pc/vga/adapter.h"
#include "tests/pc/vga/programming.h"

namespace {

using namespace vga_test;

// A display of 4 characters (16 pixels) by 8 lines out of a virtual screen
// 32 pixels (8 bytes a plane) wide.
constexpr uint8_t SMALL_H_DISPLAY_END = 0x03;
constexpr uint8_t SMALL_V_DISPLAY_END = 0x07;
constexpr uint8_t OVERFLOW_NO_VDE_HIGH = 0x1F & ~(CRTC_OVERFLOW_VDE8 | CRTC_OVERFLOW_VDE9);
constexpr int VIRTUAL_WIDTH = 32;

void program_small_unchained(uint8_t max_scan_line, uint8_t offset)
{
    program_unchained(max_scan_line, offset);
    crtc_write(CRTC_V_RETRACE_END, 0x0E);
    crtc_write(CRTC_H_DISPLAY_END, SMALL_H_DISPLAY_END);
    crtc_write(CRTC_OVERFLOW, OVERFLOW_NO_VDE_HIGH);
    crtc_write(CRTC_V_DISPLAY_END, SMALL_V_DISPLAY_END);
}

// Unchained pixel n of the linear virtual screen: plane n mod 4, offset n / 4.
void put_linear(int n, uint8_t colour)
{
    seq_write(SEQ_MAP_MASK, static_cast<uint8_t>(1 << (n & 3)));
    pokeb(mk_far(VGA_GRAPHICS_SEGMENT, static_cast<uint16_t>(n >> 2)), colour);
}

void set_start_address(uint16_t start)
{
    crtc_write(CRTC_START_ADDRESS_HIGH, static_cast<uint8_t>(start >> 8));
    crtc_write(CRTC_START_ADDRESS_LOW, static_cast<uint8_t>(start));
}

// The frame made after the registers written now have taken effect: the
// start address latches at the next retrace, the panning at the frame
// after it begins.
pc::Frame next_full_frame(pc::Machine& m)
{
    wait_retrace_start();
    wait_retrace_start();
    return m.last_frame();
}

std::vector<std::string> as_text(const pc::Frame& f, const std::vector<std::pair<uint32_t, char>>& colours)
{
    std::vector<std::string> rows;
    for (int y = 0; y < f.height; ++y) {
        std::string row;
        for (int x = 0; x < f.width; ++x) {
            char c = '?';
            for (auto [rgb_value, ch] : colours)
                if (f.pixels[static_cast<size_t>(y * f.width + x)] == rgb_value) c = ch;
            row += c;
        }
        rows.push_back(row);
    }
    return rows;
}

// Colour index -> character for pictures drawn as text.
const char PICTURE_CHARS[] = ".#abc";
const uint8_t PICTURE_DAC[][3] = {{0, 0, 0}, {63, 63, 63}, {63, 0, 0}, {0, 63, 0}, {0, 0, 63}};

std::vector<std::pair<uint32_t, char>> picture_colours()
{
    std::vector<std::pair<uint32_t, char>> out;
    for (int i = 0; i < 5; ++i)
        out.push_back({rgb(PICTURE_DAC[i][0], PICTURE_DAC[i][1], PICTURE_DAC[i][2]), PICTURE_CHARS[i]});
    return out;
}

TEST(Scanout, TweakedModeSetUpAtRegisterLevelShowsThePicture)
{
    const std::vector<std::string> source = {
        "#......#a..............b........",
        ".#....#.........................",
        "..#..#..........................",
        "b..##..c........................",
    };
    pc::Machine m;
    m.set_want_frames(true);
    pc::Frame frame;
    run(m, [&] {
        program_small_unchained(0x41, VIRTUAL_WIDTH / 8);
        for (uint8_t i = 0; i < 5; ++i) set_dac(i, PICTURE_DAC[i][0], PICTURE_DAC[i][1], PICTURE_DAC[i][2]);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < VIRTUAL_WIDTH; ++x) {
                const char c = y < 4 ? source[y][x] : '.';
                put_linear(y * VIRTUAL_WIDTH + x, static_cast<uint8_t>(std::string(PICTURE_CHARS).find(c)));
            }
        frame = next_full_frame(m);
    });
    EXPECT_EQ(frame.width, 16);
    EXPECT_EQ(frame.height, 8);
    EXPECT_FALSE(frame.text_mode);
    EXPECT_NEAR(frame.refresh_hz, 70.086, 0.001);
    EXPECT_EQ(as_text(frame, picture_colours()), (std::vector<std::string>{
                                                     "#......#a.......",
                                                     "#......#a.......",
                                                     ".#....#.........",
                                                     ".#....#.........",
                                                     "..#..#..........",
                                                     "..#..#..........",
                                                     "b..##..c........",
                                                     "b..##..c........",
                                                 }));
}

// Shown pixel (sx, sy) is linear pixel 4 x start + row x 8 x offset + sx +
// panning / 2, with row = line / lines per row, counted from the line after
// the split (and from address 0) below it.
struct ViewCase {
    std::string name;
    uint16_t start;
    uint8_t panning;      // attribute 13h
    uint8_t max_scan;     // CRTC 09h
    uint8_t offset;       // CRTC 13h
    uint16_t split;       // line compare
    int lines_per_row;
};

void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

const ViewCase VIEW_CASES[] = {
    {"plain", 0, 0, 0x41, 4, 0x3FF, 2},
    {"pan_1_pixel", 0, 2, 0x41, 4, 0x3FF, 2},
    {"pan_2_pixels", 0, 4, 0x41, 4, 0x3FF, 2},
    {"pan_3_pixels", 0, 6, 0x41, 4, 0x3FF, 2},
    {"start_1", 1, 0, 0x41, 4, 0x3FF, 2},
    {"start_3_pan_3", 3, 6, 0x41, 4, 0x3FF, 2},
    {"start_next_row", 8, 0, 0x41, 4, 0x3FF, 2},
    {"single_scan", 0, 0, 0x40, 4, 0x3FF, 1},
    {"four_lines_per_row", 0, 0, 0x43, 4, 0x3FF, 4},
    {"offset_2", 0, 0, 0x40, 2, 0x3FF, 1},
    {"offset_6", 1, 2, 0x41, 6, 0x3FF, 2},
    {"split_after_line_2", 5, 0, 0x40, 4, 2, 1},
    {"split_after_line_4_doubled_pan", 5, 4, 0x41, 4, 4, 2},
};

class ViewTest : public ::testing::TestWithParam<ViewCase> {};

TEST_P(ViewTest, StartAddressPanningRowsAndSplit)
{
    const ViewCase& c = GetParam();
    pc::Machine m;
    m.set_want_frames(true);
    pc::Frame frame;
    run(m, [&] {
        program_small_unchained(c.max_scan, c.offset);
        for (int i = 0; i < 256; ++i)
            set_dac(static_cast<uint8_t>(i), static_cast<uint8_t>(i & 0x3F), static_cast<uint8_t>(i >> 6), 0x2A);
        for (int n = 0; n < 1024; ++n) put_linear(n, static_cast<uint8_t>(n * 7 % 256));
        set_start_address(c.start);
        crtc_write(CRTC_LINE_COMPARE, static_cast<uint8_t>(c.split));
        const uint8_t lc8 = (c.split & 0x100) ? CRTC_OVERFLOW_LC8 : 0;
        crtc_write(CRTC_OVERFLOW, static_cast<uint8_t>((OVERFLOW_NO_VDE_HIGH & ~CRTC_OVERFLOW_LC8) | lc8));
        crtc_write(CRTC_MAX_SCAN_LINE, static_cast<uint8_t>((c.max_scan & ~CRTC_MAX_SCAN_LC9) |
                                                            ((c.split & 0x200) ? CRTC_MAX_SCAN_LC9 : 0)));
        attr_write(ATTR_H_PIXEL_PANNING, c.panning);
        frame = next_full_frame(m);
    });
    ASSERT_EQ(frame.width, 16);
    ASSERT_EQ(frame.height, 8);
    for (int sy = 0; sy < 8; ++sy) {
        const bool below = sy > c.split;
        const int line = below ? sy - c.split - 1 : sy;
        const int base = below ? 0 : 4 * c.start;
        for (int sx = 0; sx < 16; ++sx) {
            const int n = base + line / c.lines_per_row * 8 * c.offset + sx + c.panning / 2;
            const auto colour = static_cast<uint8_t>(n * 7 % 256);
            ASSERT_EQ(frame.pixels[static_cast<size_t>(sy * 16 + sx)], rgb(colour & 0x3F, colour >> 6, 0x2A))
                << "pixel " << sx << "," << sy;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ViewTest, ::testing::ValuesIn(VIEW_CASES), [](const auto& p) { return p.param.name; });

// The start address latches at the start of the vertical retrace: written
// while the picture is shown it is in force from the next frame; written
// during the retrace, one frame later.
TEST(Scanout, StartAddressTakesEffectFromTheNextRetrace)
{
    pc::Machine m;
    m.set_want_frames(true);
    std::vector<uint16_t> latched;
    run(m, [&] {
        program_small_unchained(0x41, 4);
        set_start_address(0);
        wait_retrace_start();
        wait_retrace_start();
        while (inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE) {
        }
        set_start_address(2); // during the display
        latched.push_back(m.vga().latched_start_address());
        wait_retrace_start();
        latched.push_back(m.vga().latched_start_address());
        set_start_address(3); // during the retrace
        while (inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE) {
        }
        latched.push_back(m.vga().latched_start_address());
        wait_retrace_start();
        latched.push_back(m.vga().latched_start_address());
    });
    EXPECT_EQ(latched, (std::vector<uint16_t>{0, 2, 2, 3}));
}

// Mode 13h: chain-4 addressing and doubleword scan-out put CPU byte 320y + x
// at pixel (x, 2y) and (x, 2y + 1) of a 320 x 400 frame; the PEL mask ANDs
// every pixel before the DAC.
TEST(Scanout, Mode13hPictureAndPelMask)
{
    struct Point {
        int x, y;
        uint8_t colour;
    };
    const Point points[] = {{0, 0, 0x21}, {1, 0, 0x22}, {3, 0, 0x23}, {4, 0, 0x24}, {319, 0, 0x25},
                            {0, 1, 0x26}, {160, 100, 0x27}, {319, 199, 0x28}, {317, 123, 0x29}};
    pc::Machine m;
    m.set_want_frames(true);
    pc::Frame full, masked;
    run(m, [&] {
        program_mode(MODE_13H);
        for (uint8_t i = 0; i < 64; ++i) set_dac(i, i, 0, static_cast<uint8_t>(63 - i));
        for (uint16_t off = 0; off < 64000; ++off) pokeb(mk_far(VGA_GRAPHICS_SEGMENT, off), 0);
        for (const Point& p : points)
            pokeb(mk_far(VGA_GRAPHICS_SEGMENT, static_cast<uint16_t>(320 * p.y + p.x)), p.colour);
        full = next_full_frame(m);
        outb(DAC_PEL_MASK, 0x0F);
        masked = next_full_frame(m);
    });
    ASSERT_EQ(full.width, 320);
    ASSERT_EQ(full.height, 400);
    EXPECT_EQ(full.line_repeat, 2); // maximum scan line 1: each line scanned twice
    int lit = 0;
    for (uint32_t px : full.pixels) lit += px != rgb(0, 0, 63);
    EXPECT_EQ(lit, 2 * static_cast<int>(std::size(points)));
    for (const Point& p : points) {
        for (int line : {2 * p.y, 2 * p.y + 1}) {
            EXPECT_EQ(full.pixels[static_cast<size_t>(line * 320 + p.x)], rgb(p.colour, 0, 63 - p.colour));
            EXPECT_EQ(masked.pixels[static_cast<size_t>(line * 320 + p.x)],
                      rgb(p.colour & 0x0F, 0, 63 - (p.colour & 0x0F)));
        }
    }
}

// Text mode 3 at register level, with glyphs of our own in plane 2.
class TextScanout : public ::testing::Test {
protected:
    static constexpr uint8_t GLYPH_A = 0x41, GLYPH_B = 0x42, GLYPH_BOX = 0xC4;

    // Plane 2 through the sequential path, then back to odd/even text.
    static void load_glyph(uint8_t ch, const std::vector<uint8_t>& rows)
    {
        seq_write(SEQ_MAP_MASK, 0x04);
        seq_write(SEQ_MEMORY_MODE, SEQ_MEM_ODD_EVEN_OFF | SEQ_MEM_EXTENDED);
        gc_write(GC_MODE, 0x00);
        gc_write(GC_MISC, GC_MEMORY_MAP_A0000_64K << GC_MISC_MEMORY_MAP_SHIFT);
        for (size_t r = 0; r < 32; ++r)
            pokeb(mk_far(VGA_GRAPHICS_SEGMENT, static_cast<uint16_t>(ch * FONT_SLOT_BYTES + r)),
                  r < rows.size() ? rows[r] : 0);
        seq_write(SEQ_MAP_MASK, MODE_03H.seq[SEQ_MAP_MASK - 1]);
        seq_write(SEQ_MEMORY_MODE, MODE_03H.seq[SEQ_MEMORY_MODE - 1]);
        gc_write(GC_MODE, MODE_03H.gc[GC_MODE]);
        gc_write(GC_MISC, MODE_03H.gc[GC_MISC]);
    }
    static void put_cell(int column, uint8_t ch, uint8_t attribute)
    {
        pokeb(mk_far(VGA_TEXT_SEGMENT, static_cast<uint16_t>(2 * column)), ch);
        pokeb(mk_far(VGA_TEXT_SEGMENT, static_cast<uint16_t>(2 * column + 1)), attribute);
    }
    void set_up_screen()
    {
        program_mode(MODE_03H);
        set_dac(0x00, 0, 0, 0);
        set_dac(0x01, 0, 0, 0x2A);
        set_dac(0x07, 0x2A, 0x2A, 0x2A);
        set_dac(0x3E, 0x3F, 0x3F, 0x15);
        for (int c = 0; c < 80 * 25; ++c) put_cell(c, ' ', 0x07);
        load_glyph(' ', {});
        load_glyph(GLYPH_A, {0x81, 0xFF});
        load_glyph(GLYPH_B, {0x01});
        load_glyph(GLYPH_BOX, {0x01});
        put_cell(0, GLYPH_A, 0x1E); // yellow on blue
        put_cell(1, GLYPH_BOX, 0x07);
        put_cell(2, GLYPH_B, 0x07);
        put_cell(3, GLYPH_A, 0x9E); // blinking
        crtc_write(CRTC_CURSOR_LOCATION_HIGH, 0);
        crtc_write(CRTC_CURSOR_LOCATION_LOW, 5);
    }
    static uint32_t px(const pc::Frame& f, int x, int y) { return f.pixels[static_cast<size_t>(y * f.width + x)]; }

    const uint32_t yellow = rgb(0x3F, 0x3F, 0x15), blue = rgb(0, 0, 0x2A), grey = rgb(0x2A, 0x2A, 0x2A),
                   black = 0;
    pc::Machine m;
};

TEST_F(TextScanout, CellsNinthColumnAndLineGraphics)
{
    m.set_want_frames(true);
    pc::Frame f;
    run(m, [&] {
        set_up_screen();
        f = next_full_frame(m);
    });
    ASSERT_EQ(f.width, 720);
    ASSERT_EQ(f.height, 400);
    EXPECT_TRUE(f.text_mode);
    EXPECT_EQ(f.line_repeat, 1); // each row scan is another line of the glyphs
    // Cell 0 ('A', yellow on blue): row 0 dots 0 and 7, row 1 all 8 dots; the 9th is background.
    const uint32_t row0[9] = {yellow, blue, blue, blue, blue, blue, blue, yellow, blue};
    for (int x = 0; x < 9; ++x) EXPECT_EQ(px(f, x, 0), row0[x]) << x;
    for (int x = 0; x < 9; ++x) EXPECT_EQ(px(f, x, 1), x < 8 ? yellow : blue) << x;
    EXPECT_EQ(px(f, 4, 2), blue);
    // C4h repeats its 8th dot in the 9th column; 'B' does not.
    EXPECT_EQ(px(f, 9 + 7, 0), grey);
    EXPECT_EQ(px(f, 9 + 8, 0), grey);
    EXPECT_EQ(px(f, 18 + 7, 0), grey);
    EXPECT_EQ(px(f, 18 + 8, 0), black);
    // Row 1 of the screen starts at line 16.
    EXPECT_EQ(px(f, 0, 16), black);
}

// The cursor (lines 13-14 of cell 5) and blinking characters come from one
// frame counter: the cursor 8 frames on and 8 off, the characters 16 on and
// 16 off, each change of the characters with the cursor turning on.
TEST_F(TextScanout, CursorAndBlinkRhythm)
{
    std::vector<bool> cursor_on, blink_on;
    struct Collect : pc::FrameSink {
        std::vector<bool>& cursor;
        std::vector<bool>& blink;
        Collect(std::vector<bool>& c, std::vector<bool>& b) : cursor(c), blink(b) {}
        void on_frame(const pc::Frame& f) override
        {
            if (f.width != 720) return;
            cursor.push_back(f.pixels[13 * 720 + 5 * 9] == rgb(0x2A, 0x2A, 0x2A) &&
                             f.pixels[14 * 720 + 5 * 9 + 8] == rgb(0x2A, 0x2A, 0x2A) &&
                             f.pixels[12 * 720 + 5 * 9] == 0 && f.pixels[15 * 720 + 5 * 9] == 0);
            blink.push_back(f.pixels[27] == rgb(0x3F, 0x3F, 0x15));
        }
    } sink(cursor_on, blink_on);
    run(m, [&] {
        set_up_screen();
        wait_retrace_start();
        m.add_frame_sink(&sink);
        for (int i = 0; i < 96; ++i) wait_retrace_start();
        m.remove_frame_sink(&sink);
    });
    ASSERT_EQ(cursor_on.size(), 96u);
    // The lengths of the runs of equal states; the first and last are cut.
    auto runs_of = [](const std::vector<bool>& v) {
        std::vector<int> runs{1};
        for (size_t i = 1; i < v.size(); ++i) {
            if (v[i] == v[i - 1]) ++runs.back();
            else runs.push_back(1);
        }
        return runs;
    };
    struct Rhythm {
        const char* name;
        const std::vector<bool>& states;
        int half_period;
    };
    for (const Rhythm& r : {Rhythm{"cursor", cursor_on, 8}, Rhythm{"blink", blink_on, 16}}) {
        std::vector<int> runs = runs_of(r.states);
        ASSERT_GE(runs.size(), 4u) << r.name;
        for (size_t i = 1; i + 1 < runs.size(); ++i) EXPECT_EQ(runs[i], r.half_period) << r.name << " run " << i;
        EXPECT_EQ(std::count(r.states.begin(), r.states.end(), true), 48) << r.name;
    }
    for (size_t i = 1; i < blink_on.size(); ++i) {
        if (blink_on[i] != blink_on[i - 1]) {
            EXPECT_TRUE(cursor_on[i] && !cursor_on[i - 1]) << "frame " << i;
        }
    }
}

// 16-colour planar graphics: bit 7 - i of the four plane bytes is pixel i,
// through colour plane enable and the palette registers to the DAC.
TEST(Scanout, SixteenColourPlanarPixels)
{
    pc::Machine m;
    m.set_want_frames(true);
    pc::Frame all_planes, three_planes;
    run(m, [&] {
        program_unchained(0x41, 0x28);
        attr_write(ATTR_MODE_CONTROL, ATTR_MODE_GRAPHICS);
        for (uint8_t i = 0; i < 16; ++i) {
            inb(INPUT_STATUS_1);
            outb(ATTR_ADDRESS, i); // palette loads with PAS clear
            outb(ATTR_ADDRESS, static_cast<uint8_t>(0x20 + i));
        }
        outb(ATTR_ADDRESS, ATTR_INDEX_PAS);
        for (uint8_t i = 0; i < 16; ++i) set_dac(static_cast<uint8_t>(0x20 + i), static_cast<uint8_t>(4 * i), 0, 0);
        const uint8_t bytes[4] = {0x80, 0x40, 0xC0, 0x01};
        for (uint8_t p = 0; p < 4; ++p) {
            seq_write(SEQ_MAP_MASK, static_cast<uint8_t>(1 << p));
            pokeb(mk_far(VGA_GRAPHICS_SEGMENT, 0), bytes[p]);
        }
        all_planes = next_full_frame(m);
        attr_write(ATTR_COLOR_PLANE_ENABLE, 0x0B);
        three_planes = next_full_frame(m);
    });
    ASSERT_EQ(all_planes.width, 640);
    ASSERT_EQ(all_planes.height, 400);
    const uint8_t expected_all[8] = {5, 6, 0, 0, 0, 0, 0, 8};
    const uint8_t expected_masked[8] = {1, 2, 0, 0, 0, 0, 0, 8};
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(all_planes.pixels[static_cast<size_t>(x)], rgb(static_cast<uint8_t>(4 * expected_all[x]), 0, 0)) << x;
        EXPECT_EQ(three_planes.pixels[static_cast<size_t>(x)], rgb(static_cast<uint8_t>(4 * expected_masked[x]), 0, 0))
            << x;
    }
}

// Sequencer 01h bit 5 turns the screen off: the frame is black.
TEST(Scanout, ScreenOffIsBlack)
{
    pc::Machine m;
    m.set_want_frames(true);
    pc::Frame on, off;
    run(m, [&] {
        program_mode(MODE_13H);
        set_dac(0, 0x3F, 0x3F, 0x3F);
        for (uint16_t o = 0; o < 64000; ++o) pokeb(mk_far(VGA_GRAPHICS_SEGMENT, o), 0);
        on = next_full_frame(m);
        seq_write(SEQ_CLOCKING_MODE, MODE_13H.seq[0] | SEQ_CLOCK_SCREEN_OFF);
        off = next_full_frame(m);
    });
    EXPECT_EQ(on.pixels[0], rgb(0x3F, 0x3F, 0x3F));
    EXPECT_TRUE(std::all_of(off.pixels.begin(), off.pixels.end(), [](uint32_t p) { return p == 0; }));
}

} // namespace

namespace {

// Each emitted frame reuses the unchanged lines of the buffer it was drawn
// into two frames before; with every change made in the vertical blank it
// must equal a picture composed afresh at its retrace, whatever changed in
// between: a few lines of memory, a colour, the start address,
// the panning, the offset. A sink that keeps the previous picture and
// copies only the rows the frame marks as changed must end up with the
// same picture, and for the memory-only changes the marked rows must be
// fewer than all. Frames in which nothing changes at all (a still screen)
// mark no row.
TEST(Scanout, ReusedLinesMatchAFreshPicture)
{
    pc::Machine m;
    struct Check : pc::FrameSink {
        pc::Machine* m = nullptr;
        bool settled = false; // the frames the mode set and the fill span are over
        int frames = 0;
        int mismatched = 0;
        pc::Frame kept;
        int kept_mismatched = 0;
        int narrow = 0;
        bool still = false; // nothing changes from the frame before
        int still_frames = 0;
        int still_marked = 0;
        void on_frame(const pc::Frame& f) override
        {
            const pc::Frame fresh = m->vga().compose();
            ++frames;
            if (still) {
                ++still_frames;
                if (f.changed_first <= f.changed_last) ++still_marked;
            }
            if (settled && (f.width != fresh.width || f.height != fresh.height || f.pixels != fresh.pixels))
                ++mismatched;
            if (kept.width != f.width || kept.height != f.height) {
                kept = f;
            } else {
                for (int y = std::max(f.changed_first, 0); y <= std::min(f.changed_last, f.height - 1); ++y)
                    std::copy_n(f.pixels.begin() + y * f.width, f.width, kept.pixels.begin() + y * f.width);
                if (f.changed_last - f.changed_first + 1 < f.height) ++narrow;
            }
            if (kept.pixels != f.pixels) ++kept_mismatched;
        }
    } check;
    check.m = &m;
    m.add_frame_sink(&check);
    m.run([&](int, char**) {
        regs16 r;
        r.ax = 0x0013;
        intcall(INT_VIDEO, r);
        for (uint16_t i = 0; i < 64000; i += 7) pokeb(VGA_GRAPHICS_SEGMENT, i, static_cast<uint8_t>(i));
        for (int settle = 0; settle < 2; ++settle) { // the frames the mode set and the fill span
            while (inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE) {}
            while (!(inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE)) {}
        }
        check.settled = true;
        for (int step = 0; step < 40; ++step) {
            // A few pixels in one band of lines each frame.
            const uint16_t y = static_cast<uint16_t>((step * 37) % 200);
            for (uint16_t x = 0; x < 320; x += 13)
                pokeb(VGA_GRAPHICS_SEGMENT, static_cast<uint16_t>(y * 320 + x), static_cast<uint8_t>(step + x));
            switch (step % 8) {
            case 2: // one DAC entry
                outb(DAC_WRITE_INDEX, static_cast<uint8_t>(step));
                outb(DAC_DATA, 63);
                outb(DAC_DATA, 0);
                outb(DAC_DATA, static_cast<uint8_t>(step));
                break;
            case 4: // the start address
                outw(CRTC_INDEX, hilo(static_cast<uint8_t>(step * 3), CRTC_START_ADDRESS_LOW));
                break;
            case 6: // the pixel panning
                inb(INPUT_STATUS_1);
                outb(ATTR_ADDRESS, ATTR_H_PIXEL_PANNING | ATTR_INDEX_PAS);
                outb(ATTR_ADDRESS, static_cast<uint8_t>((step / 8 % 4) * 2));
                break;
            default:
                break;
            }
            while (inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE) {}
            while (!(inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE)) {}
        }
        check.still = true;
        for (int frame = 0; frame < 4; ++frame) {
            while (inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE) {}
            while (!(inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE)) {}
        }
        check.still = false;
        // Unchained, as the tweaked modes are: stores by map mask.
        outw(SEQ_INDEX, hilo(0x06, SEQ_MEMORY_MODE));
        outw(CRTC_INDEX, hilo(0x00, CRTC_UNDERLINE_LOCATION));
        outw(CRTC_INDEX, hilo(0xE3, CRTC_MODE_CONTROL));
        for (int step = 0; step < 20; ++step) {
            const uint16_t y = static_cast<uint16_t>((step * 53) % 200);
            outw(SEQ_INDEX, hilo(static_cast<uint8_t>(1 << (step & 3)), SEQ_MAP_MASK));
            for (uint16_t x = 0; x < 80; x += 3)
                pokeb(VGA_GRAPHICS_SEGMENT, static_cast<uint16_t>(y * 80 + x), static_cast<uint8_t>(step * 5 + x));
            while (inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE) {}
            while (!(inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE)) {}
        }
        return 0;
    });
    EXPECT_GE(check.frames, 60);
    EXPECT_EQ(check.mismatched, 0);
    EXPECT_EQ(check.kept_mismatched, 0);
    EXPECT_GE(check.narrow, 30);
    EXPECT_EQ(check.still_frames, 4);
    EXPECT_EQ(check.still_marked, 0);
}

} // namespace
