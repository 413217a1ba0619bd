// Filled blocks and lines: the pixels they set, the edge masks and plane
// steps on the ports, and the calls outside the coordinate range.
#include "vga/vga_draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <utility>

#include "tests/vga/library_fixture.h"
#include "vga/vga.h"

namespace vgatest {
namespace {

using DrawTest = LibraryTest;

// Four pixels share an offset, one on each plane, so pixel (x, y) of page 0 sits at y * 90 + x / 4
// on plane x % 4: (6, 5) is at 451 on plane 2.
constexpr uint16_t BPL = 90;
// The line tests recognise a drawn pixel by this value alone, so the background they draw on must
// not contain it.
constexpr uint8_t INK = 0xE4;

using Point = std::pair<uint32_t, uint32_t>;

// The masks are listed in the order the fill sends them: left edge, right edge, then the full
// groups between, leaving out a part the block does not have. For x from 1 to 10 that is 0x0E for
// 1 to 3, 0x07 for 8 to 10 and 0x0F for 4 to 7.
struct BlockCase {
    const char* name;
    uint16_t x1, y1, x2, y2;
    std::vector<uint8_t> masks; // bytes to 3C5h after 02h to 3C4h
};
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }


class Blocks : public DrawTest, public ::testing::WithParamInterface<BlockCase> {};

// The expected picture is built on a snapshot of a patterned background, so a stray store shows up
// as well as a missing one. Page 1 is used, so a fill that ignored the active page would fail too.
TEST_P(Blocks, FillTheRectangleUnderAtMostThreeMasks)
{
    const BlockCase& c = GetParam();
    run_in_intro_mode([&] {
        fill_pattern(0, PLANE_BYTES);
        vga_set_active_page(1);
        Planes expected = snapshot(m.vga());
        uint32_t left = std::min(c.x1, c.x2), right = std::max(c.x1, c.x2);
        uint32_t top = std::min(c.y1, c.y2), bottom = std::max(c.y1, c.y2);
        for (uint32_t y = top; y <= bottom; ++y)
            for (uint32_t x = left; x <= right; ++x) expected.pixel(18000, BPL, x, y) = INK;

        // The colour goes in as 0x1E4 while the planes must receive 0xE4, so only its low byte may
        // count.
        const pc::Trace& t = traced([&] { vga_fill_block(c.x1, c.y1, c.x2, c.y2, 0x100 | INK); });
        // The index is written once; after that each mask needs only the data port.
        std::vector<Access> want = {out8(SEQ_INDEX, 0x02)};
        for (uint8_t mask : c.masks) want.push_back(out8(SEQ_DATA, mask));
        EXPECT_EQ(accesses(t), want);
        EXPECT_TRUE(same_planes(expected, snapshot(m.vga())));
    });
}

INSTANTIATE_TEST_SUITE_P(
    Table, Blocks,
    ::testing::Values(BlockCase{"corners_swapped", 10, 5, 1, 3, {0x0E, 0x07, 0x0F}},
                      BlockCase{"in_order", 1, 3, 10, 5, {0x0E, 0x07, 0x0F}},
                      BlockCase{"one_full_group", 4, 0, 7, 9, {0x0F}},
                      BlockCase{"inside_a_group", 5, 2, 6, 2, {0x06}},
                      BlockCase{"two_full_groups", 4, 1, 11, 6, {0x0F}},
                      BlockCase{"edges_only", 2, 0, 4, 3, {0x0C, 0x01}},
                      BlockCase{"single_pixel", 3, 7, 3, 7, {0x08}},
                      BlockCase{"screen", 0, 0, 319, 199, {0x0F}},
                      BlockCase{"past_the_line_end", 350, 10, 365, 12, {0x0C, 0x03, 0x0F}},
                      BlockCase{"past_the_page", 40, 190, 60, 230, {0x01, 0x0F}}),
    [](const auto& tc) { return std::string(tc.param.name); });

// The k-th pixel of a general line from its upper end, as the fixed-point
// stepping defines it.
std::set<Point> stepped_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // Stepping starts at the upper end, so giving the ends in either order yields the same set.
    if (y2 < y1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    uint32_t dy = static_cast<uint32_t>(y2 - y1);
    uint32_t adx = static_cast<uint32_t>(std::abs(x2 - x1));
    int32_t sx = x2 >= x1 ? 1 : -1;
    std::set<Point> out;
    // A single point must not come here, since adx would be 0 in the division below.
    if (adx >= dy) {
        uint32_t slope = dy * 65535 / adx;
        for (uint32_t k = 0; k <= adx; ++k)
            out.insert({static_cast<uint32_t>(x1 + sx * static_cast<int32_t>(k)), y1 + (0x8000 + k * slope) / 65536});
    } else {
        // Here adx is below dy, so the slope stays under 65536 with the full factor. From (0,0) to
        // (1,2) it is 32768, and x becomes 1 at k = 1, where the sum reaches exactly 65536.
        uint32_t slope = adx * 65536 / dy;
        for (uint32_t k = 0; k <= dy; ++k)
            out.insert({static_cast<uint32_t>(x1 + sx * static_cast<int32_t>((0x8000 + k * slope) / 65536)), y1 + k});
    }
    return out;
}

// The pixels of page 0 that differ from the background after drawing.
std::set<Point> ink_on_page0(pc::Vga& vga, uint16_t width, uint16_t height)
{
    std::set<Point> out;
    // Ink outside the given width and height goes unnoticed, so the lines drawn must stay inside
    // the area the caller passes.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            if (vga.plane(static_cast<int>(x % 4), static_cast<uint16_t>(y * BPL + x / 4)) == INK)
                out.insert({x, y});
    return out;
}

// The pixels are compared as a set, so their order is free; the port writes are compared in order.
struct LineCase {
    const char* name;
    uint16_t x1, y1, x2, y2;
    std::vector<Point> pixels;
    std::vector<Access> ports;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }


class Lines : public DrawTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(Lines, SetTheStatedPixelsWithTheStatedPortWrites)
{
    const LineCase& c = GetParam();
    // Both directions must set the same pixels, but the port list describes only the direction
    // given in the table.
    for (bool swapped : {false, true}) {
        reset_library_state();
        run_in_intro_mode([&] {
            const pc::Trace& t = traced([&] {
                if (swapped)
                    vga_draw_line(c.x2, c.y2, c.x1, c.y1, INK);
                else
                    vga_draw_line(c.x1, c.y1, c.x2, c.y2, INK);
            });
            EXPECT_EQ(ink_on_page0(m.vga(), 360, 40), std::set<Point>(c.pixels.begin(), c.pixels.end()))
                << (swapped ? "swapped" : "as given");
            if (!swapped) {
                EXPECT_EQ(accesses(t), c.ports);
            }
        });
    }
}

// Each line case starts with this index write; mm() then stands for one map mask sent to the data
// port.
Access idx = out8(SEQ_INDEX, 0x02);
Access mm(uint8_t m) { return out8(SEQ_DATA, m); }

// Horizontal lines send left edge, middle, right edge, unlike the block fill, which sends the
// middle last. General lines keep the plane bit in both nibbles, so rotating the byte steps to the
// neighbouring plane: 0x88 becomes 0x11 going right, and 0x11 becomes 0x88 going left. The mask
// changes only when x does, so "steep" has two steps down but one data write.
INSTANTIATE_TEST_SUITE_P(
    Table, Lines,
    ::testing::Values(
        LineCase{"vertical", 6, 5, 6, 9, {{6, 5}, {6, 6}, {6, 7}, {6, 8}, {6, 9}}, {idx, out16(SEQ_INDEX, 0x0402)}},
        LineCase{"point", 3, 7, 3, 7, {{3, 7}}, {idx, out16(SEQ_INDEX, 0x0802)}},
        LineCase{"horizontal", 1, 5, 10, 5,
                 {{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}, {8, 5}, {9, 5}, {10, 5}},
                 {idx, mm(0x0E), mm(0x0F), mm(0x07)}},
        LineCase{"horizontal_two_groups", 1, 5, 5, 5, {{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}},
                 {idx, mm(0x0E), mm(0x03)}},
        LineCase{"horizontal_one_group", 4, 5, 7, 5, {{4, 5}, {5, 5}, {6, 5}, {7, 5}}, {idx, mm(0x0F)}},
        LineCase{"horizontal_full_ends", 4, 0, 11, 0,
                 {{4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}, {10, 0}, {11, 0}},
                 {idx, mm(0x0F), mm(0x0F)}},
        LineCase{"shallow", 0, 0, 2, 1, {{0, 0}, {1, 0}, {2, 1}}, {idx, out16(SEQ_INDEX, 0x1102), mm(0x22), mm(0x44)}},
        LineCase{"steep", 0, 0, 1, 2, {{0, 0}, {1, 1}, {1, 2}}, {idx, out16(SEQ_INDEX, 0x1102), mm(0x22)}},
        LineCase{"diagonal", 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}},
                 {idx, out16(SEQ_INDEX, 0x1102), mm(0x22), mm(0x44), mm(0x88)}},
        LineCase{"leftwards", 5, 0, 0, 3, {{5, 0}, {4, 1}, {3, 1}, {2, 2}, {1, 2}, {0, 3}},
                 {idx, out16(SEQ_INDEX, 0x2202), mm(0x11), mm(0x88), mm(0x44), mm(0x22), mm(0x11)}},
        LineCase{"from_below", 0, 3, 5, 0, {{5, 0}, {4, 1}, {3, 1}, {2, 2}, {1, 2}, {0, 3}},
                 {idx, out16(SEQ_INDEX, 0x2202), mm(0x11), mm(0x88), mm(0x44), mm(0x22), mm(0x11)}},
        LineCase{"plane_steps", 1, 1, 6, 3, {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}},
                 {idx, out16(SEQ_INDEX, 0x2202), mm(0x44), mm(0x88), mm(0x11), mm(0x22), mm(0x44)}}),
    [](const auto& tc) { return std::string(tc.param.name); });

// Random lines against the stepping's closed form: same pixels both ways
// round, the end point reached, and one map mask write per step of x.
TEST_F(DrawTest, RandomLinesFollowTheFixedPointStepping)
{
    // The fixed seed makes a failing line come up again on the next run.
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> xs(0, 359), ys(0, 39);
    run_in_intro_mode([&] {
        for (int n = 0; n < 60; ++n) {
            int x1 = xs(rng), y1 = ys(rng), x2 = xs(rng), y2 = ys(rng);
            // Vertical and horizontal lines have other port patterns, and a single point would
            // divide by zero in stepped_line(). Skipped draws still count towards the 60.
            if (x1 == x2 || y1 == y2) continue;
            // Without this the ink of earlier lines would be counted as part of the next one.
            vga_clear_page(0);
            const pc::Trace& t = traced([&] {
                vga_draw_line(static_cast<uint16_t>(x1), static_cast<uint16_t>(y1), static_cast<uint16_t>(x2),
                              static_cast<uint16_t>(y2), INK);
            });
            std::set<Point> want = stepped_line(x1, y1, x2, y2);
            ASSERT_EQ(ink_on_page0(m.vga(), 360, 40), want) << x1 << "," << y1 << " " << x2 << "," << y2;
            EXPECT_TRUE(want.count({static_cast<uint32_t>(x1), static_cast<uint32_t>(y1)}));
            EXPECT_TRUE(want.count({static_cast<uint32_t>(x2), static_cast<uint32_t>(y2)}));
            // The first mask goes out in a 16-bit write together with the index, so the 8-bit data
            // writes count only the steps of x: five for x from 1 to 6.
            EXPECT_EQ(values_of(t, pc::TraceKind::port_out8, SEQ_DATA).size(), static_cast<size_t>(std::abs(x2 - x1)));
        }
    });
}

// Outside 0..32,767 nothing is drawn and no port is touched.
TEST_F(DrawTest, CoordinatesAboveTheRangeDrawNothing)
{
    // The first four cases push one coordinate each out of range; the last two do it on a vertical
    // and a horizontal line.
    const uint16_t cases[][4] = {{0x8000, 0, 10, 10}, {0, 0xFFFF, 10, 10}, {0, 0, 0xFFFF, 10},
                                 {0, 0, 10, 0x8000}, {0x8000, 5, 0x8000, 9}, {3, 0xFFFF, 9, 0xFFFF}};
    run_in_intro_mode([&] {
        fill_pattern(0, PLANE_BYTES);
        Planes before = snapshot(m.vga());
        for (const auto& c : cases) {
            const pc::Trace& t = traced([&] {
                vga_fill_block(c[0], c[1], c[2], c[3], INK);
                vga_draw_line(c[0], c[1], c[2], c[3], INK);
            });
            EXPECT_TRUE(t.records().empty());
        }
        // The traces above cover the ports, so stores to display memory are caught by this
        // comparison, once for all the cases.
        EXPECT_TRUE(same_planes(before, snapshot(m.vga())));
    });
}

} // namespace
} // namespace vgatest
