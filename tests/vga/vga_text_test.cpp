// 8x8 text: the map masks and stores of a cell row, where every pixel of a
// cell lands in each of the four plane positions, the font halves, and the
// string loops.
#include "vga/vga_text.h"

#include <gtest/gtest.h>

#include "pc/video_bios.h"
#include "tests/vga/library_fixture.h"
#include "vga/vga.h"

namespace vgatest {
namespace {

using TextTest = LibraryTest;

// Written as a number so that the expected pixels do not depend on the library's own line length:
// 360 pixels at four a byte.
constexpr uint16_t BPL = 90;
// The two colours share no set bit, so one stored in place of the other, or both merged, cannot
// pass unseen.
constexpr uint8_t FG = 0x2A, BG = 0x15;

// A font half whose glyphs differ from each other and between halves.
std::vector<uint8_t> make_font(int seed)
{
    // Half a font is 128 glyphs of 8 rows. The seed shifts each byte, so taking the wrong half
    // shows up as wrong pixels: with seed 1, row 0 of glyph 1 is (584 + 29 + 5) ^ 1, cut to 107.
    std::vector<uint8_t> f(1024);
    for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint8_t>((i * 73 + seed * 29 + i / 8 * 5) ^ (i >> 3));
    return f;
}

// Draws the cell of glyph into the model as the library must.
void model_cell(Planes& p, const uint8_t* glyph, uint16_t x, uint16_t y, bool opaque)
{
    for (uint32_t r = 0; r < 8; ++r)
        for (uint32_t i = 0; i < 8; ++i) {
            // Bit 7 is the leftmost pixel of the row.
            bool set = glyph[r] & (0x80 >> i);
            // In the transparent form a clear bit leaves the expected pixel as it was. The base is
            // read at the time of drawing, so the model follows the active page.
            if (set || opaque) p.pixel(vga_active_base.off, BPL, uint32_t{x} + i, uint32_t{y} + r) = set ? FG : BG;
        }
}

// One map mask write followed by one byte store. The group counts bytes from x / 4, and bit n of
// the mask stands for the pixel whose column mod 4 is n.
struct Store {
    uint16_t group;
    uint8_t mask;
    bool foreground;
};

struct RowCase {
    const char* name;
    uint8_t row;
    uint16_t x;
    bool opaque;
    // Lists the stores of a single row; the glyph repeats that row eight times, so the test
    // expects the list eight times over.
    std::vector<Store> stores; // per row
};
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }


class CellRows : public TextTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(CellRows, EachGroupStoresForegroundThenBackgroundUnderTheirMasks)
{
    const RowCase& c = GetParam();
    run_in_intro_mode([&] {
        std::vector<uint8_t> font(1024, 0);
        for (int r = 0; r < 8; ++r) font[65 * 8 + r] = c.row;
        vga_set_font(far_bytes(font), 0);
        const uint16_t y = 10;
        const pc::Trace& t = traced([&] {
            if (c.opaque)
                vga_print_char('A', c.x, y, FG, BG);
            else
                vga_print_char_transparent('A', c.x, y, FG);
        }, true);
        // The sequencer index is selected once a cell, and after that only the data port is
        // written for each mask. A transparent cell with no set pixels still makes this one
        // access.
        std::vector<Access> want = {out8(SEQ_INDEX, 0x02)};
        for (uint16_t r = 0; r < 8; ++r)
            for (const Store& s : c.stores) {
                want.push_back(out8(SEQ_DATA, s.mask));
                // Page 0 is active, so the address needs no page offset: the first row at y 10
                // starts 900 bytes into video memory.
                want.push_back(write8(0xA0000 + (y + r) * BPL + c.x / 4 + s.group, s.foreground ? FG : BG));
            }
        EXPECT_EQ(accesses(t), want);
    });
}

// Take pattern_x3: 0xA5 sets pixels 0, 2, 5 and 7, which from x 3 are columns 3, 5, 8 and 10.
// Column 3 gives mask 0x08 in group 0; column 5 gives 0x02 in group 1, with 0x0D left for the
// background; columns 8 and 10 give 0x05 in group 2, with 0x02 left. A group with no pixels of a
// colour gets no store for it.
INSTANTIATE_TEST_SUITE_P(
    Table, CellRows,
    ::testing::Values(
        RowCase{"left_pixel_x0", 0x80, 0, true, {{0, 0x01, true}, {0, 0x0E, false}, {1, 0x0F, false}}},
        RowCase{"full_row_x1", 0xFF, 1, true, {{0, 0x0E, true}, {1, 0x0F, true}, {2, 0x01, true}}},
        RowCase{"empty_row_x1", 0x00, 1, true, {{0, 0x0E, false}, {1, 0x0F, false}, {2, 0x01, false}}},
        RowCase{"ends_transparent_x2", 0x81, 2, false, {{0, 0x04, true}, {2, 0x02, true}}},
        RowCase{"ends_opaque_x2", 0x81, 2, true,
                {{0, 0x04, true}, {0, 0x08, false}, {1, 0x0F, false}, {2, 0x02, true}, {2, 0x01, false}}},
        RowCase{"pattern_x3", 0xA5, 3, true,
                {{0, 0x08, true}, {1, 0x02, true}, {1, 0x0D, false}, {2, 0x05, true}, {2, 0x02, false}}},
        RowCase{"empty_transparent", 0x00, 0, false, {}}),
    [](const auto& tc) { return std::string(tc.param.name); });

// Every glyph position p = x mod 4, wrap-around past the line end included,
// opaque and transparent, for characters of both halves.
TEST_F(TextTest, CellsLandPixelForPixelInBothFormsAndBothHalves)
{
    run_in_intro_mode([&] {
        std::vector<uint8_t> low = make_font(1), high = make_font(2);
        vga_set_font(far_bytes(low), 0);
        vga_set_font(far_bytes(high), 1);
        struct Case {
            uint16_t c, x, y;
        };
        const Case cases[] = {{65, 0, 0}, {66, 1, 9}, {200, 2, 20}, {255, 3, 33}, {0, 101, 50},
                              {128, 356, 60}, {0x141, 200, 195}, {7, 357, 199}};
        for (bool opaque : {true, false}) {
            // The pattern is laid down anew for each form, so the transparent pass has known
            // pixels to preserve.
            fill_pattern(0, PLANE_BYTES);
            Planes expected = snapshot(m.vga());
            for (const Case& k : cases) {
                uint8_t c = lo(k.c);
                // The high half is indexed from 128: character 200 is its glyph 72, at byte 576.
                const uint8_t* glyph = c >= 128 ? &high[(c - 128) * 8] : &low[c * 8];
                model_cell(expected, glyph, k.x, k.y, opaque);
                // The opaque call gets colours with bits set above the low byte, which must not
                // change what is drawn.
                if (opaque)
                    vga_print_char(k.c, k.x, k.y, 0x100 | FG, 0x300 | BG);
                else
                    vga_print_char_transparent(k.c, k.x, k.y, FG);
            }
            EXPECT_TRUE(same_planes(expected, snapshot(m.vga()))) << (opaque ? "opaque" : "transparent");
        }
    });
}

TEST_F(TextTest, ModeSettingGivesTheRomFontAndSetFontPicksAHalfByBitZero)
{
    run_in_intro_mode([&] {
        // Reads a glyph through the font's far address in the machine's memory, so the expected
        // shape does not come from the library's drawing code.
        auto rom = [&](far_ptr font, uint16_t glyph) {
            std::vector<uint8_t> g(8);
            for (uint16_t r = 0; r < 8; ++r)
                g[r] = m.bus().inspect8(far_linear(far_add(font, static_cast<uint16_t>(glyph * 8 + r))));
            return g;
        };
        std::vector<uint8_t> a = rom(m.video_bios().font_8x8_low(), 'A');
        std::vector<uint8_t> e_acute = rom(m.video_bios().font_8x8_high(), 0x82 - 128);
        // A blank glyph would let an empty font pass as the ROM's.
        EXPECT_NE(a, std::vector<uint8_t>(8, 0));

        fill_pattern(0, PLANE_BYTES);
        Planes expected = snapshot(m.vga());
        model_cell(expected, a.data(), 16, 16, true);
        model_cell(expected, e_acute.data(), 24, 16, true);
        vga_print_char('A', 16, 16, FG, BG);
        vga_print_char(0x82, 24, 16, FG, BG);
        EXPECT_TRUE(same_planes(expected, snapshot(m.vga())));

        far_ptr mine = far_bytes(make_font(3));
        // Only bit 0 of the second argument chooses the half, so 2 sets the low one and 3 the high
        // one.
        vga_set_font(mine, 2);
        EXPECT_EQ(vga_font_low, mine);
        vga_set_font(mine, 3);
        EXPECT_EQ(vga_font_high, mine);
        // Setting a mode puts the ROM font back in both halves, so a program with its own font
        // must set it again after each mode change.
        ASSERT_EQ(vga_set_tweaked_mode(0, 360, 200, 3), -1);
        EXPECT_EQ(vga_font_low, m.video_bios().font_8x8_low());
        EXPECT_EQ(vga_font_high, m.video_bios().font_8x8_high());
    });
}

TEST_F(TextTest, StringsStopAtTheCountOrAZeroAndDrawControlCodes)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> text;
        uint16_t count;
        std::vector<uint8_t> drawn;
    };
    // The loop ends at whichever comes first, the count or a zero byte. The no_terminator text has
    // no zero at all, so there the count alone must stop it.
    const Case cases[] = {
        {"count_0", {'A', 'B', 0}, 0, {}},
        {"zero_ends", {'A', 'B', 0, 'C'}, 10, {'A', 'B'}},
        {"count_ends", {'A', 'B', 0}, 1, {'A'}},
        {"no_terminator", {'X', 'Y', 'Z'}, 2, {'X', 'Y'}},
        {"control_codes", {'\n', '\t', '\r', 0xC9, 0}, 9, {'\n', '\t', '\r', 0xC9}},
    };
    run_in_intro_mode([&] {
        std::vector<uint8_t> low = make_font(4), high = make_font(5);
        vga_set_font(far_bytes(low), 0);
        vga_set_font(far_bytes(high), 1);
        for (const Case& c : cases)
            for (bool opaque : {true, false}) {
                far_ptr text = far_bytes(c.text);
                fill_pattern(0, PLANE_BYTES);
                Planes expected = snapshot(m.vga());
                // The second cell starts at 358 and is itself split, with two columns on this line
                // and six on the next.
                uint16_t x = 350; // the third cell wraps to the next line
                for (uint8_t ch : c.drawn) {
                    model_cell(expected, ch >= 128 ? &high[(ch - 128) * 8] : &low[ch * 8], x, 40, opaque);
                    // Each drawn code moves x by 8 and leaves y alone, the newline, tab and
                    // carriage return included.
                    x = static_cast<uint16_t>(x + 8);
                }
                const pc::Trace& t = traced([&] {
                    if (opaque)
                        vga_print_string(text, c.count, 350, 40, FG, BG);
                    else
                        vga_print_string_transparent(text, c.count, 350, 40, FG);
                });
                // A count of 0 must not even select the sequencer index, unlike an empty glyph,
                // which does. This trace holds port accesses only; the plane comparison covers
                // memory.
                if (c.drawn.empty()) {
                    EXPECT_TRUE(t.records().empty()) << c.name;
                }
                EXPECT_TRUE(same_planes(expected, snapshot(m.vga()))) << c.name << (opaque ? " opaque" : " transparent");
            }
    });
}

} // namespace
} // namespace vgatest
