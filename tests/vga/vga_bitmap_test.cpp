// Bitmaps and latched copies: where every pixel lands (16-bit wrap-around
// included), the plane passes and edge masks on the ports, and what the
// copies leave of the bit mask.
#include "vga/vga_bitmap.h"

#include <gtest/gtest.h>

#include "tests/vga/library_fixture.h"
#include "vga/vga.h"

namespace vgatest {
namespace {

using BitmapTest = LibraryTest;

constexpr uint16_t BPL = 90; // the intro's mode: 360 pixels a line

std::vector<uint8_t> make_bitmap(uint16_t width, uint16_t height, bool with_holes)
{
    std::vector<uint8_t> b(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < b.size(); ++i) {
        b[i] = static_cast<uint8_t>(1 + (i * 11) % 250);
        if (with_holes && i % 3 == 1) b[i] = 0;
    }
    return b;
}

struct BitmapCase {
    const char* name;
    uint16_t page, x, y, width, height;
};
void PrintTo(const BitmapCase& c, std::ostream* os) { *os << c.name; }


class Bitmaps : public BitmapTest, public ::testing::WithParamInterface<BitmapCase> {};

// Each pixel (x + i, y + r) of the active page takes byte r * width + i,
// at the offset the 16-bit addressing gives; nothing else changes. The
// transparent form skips the 0 bytes.
TEST_P(Bitmaps, EveryPixelLandsWhereTheAddressingTakesIt)
{
    const BitmapCase& c = GetParam();
    for (bool transparent : {false, true}) {
        reset_library_state();
        run_in_intro_mode([&] {
            fill_pattern(0, PLANE_BYTES);
            std::vector<uint8_t> bmp = make_bitmap(c.width, c.height, transparent);
            far_ptr far = far_bytes(bmp.empty() ? std::vector<uint8_t>{0} : bmp);
            vga_set_active_page(c.page);
            Planes expected = snapshot(m.vga());
            for (uint32_t r = 0; r < c.height; ++r)
                for (uint32_t i = 0; i < c.width; ++i) {
                    uint8_t v = bmp[r * c.width + i];
                    if (!transparent || v != 0)
                        expected.pixel(vga_page_offset[c.page], BPL, c.x + i, c.y + r) = v;
                }
            if (transparent)
                vga_draw_bitmap_transparent(far, c.x, c.y, c.width, c.height);
            else
                vga_draw_bitmap(far, c.x, c.y, c.width, c.height);
            EXPECT_TRUE(same_planes(expected, snapshot(m.vga()))) << (transparent ? "transparent" : "opaque");
            EXPECT_EQ(m.vga().gc(GC_BIT_MASK), 0xFF);
        });
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Bitmaps,
    ::testing::Values(BitmapCase{"glyph", 0, 12, 183, 15, 18},          // last row on page 1's line 0
                      BitmapCase{"x_minus_1", 0, 0xFFFF, 183, 15, 18},  // all on page 1
                      BitmapCase{"x_minus_2", 0, 0xFFFE, 183, 15, 18},
                      BitmapCase{"line_end", 0, 357, 183, 15, 18},      // rows run on to the next line
                      BitmapCase{"narrow", 0, 1, 0, 5, 3},
                      BitmapCase{"page_2", 2, 8, 100, 15, 18},
                      BitmapCase{"end_of_planes", 2, 300, 190, 64, 180}, // wraps past offset 65,535
                      BitmapCase{"backdrop", 2, 0, 0, 320, 182},
                      BitmapCase{"one_pixel", 1, 3, 3, 1, 1},
                      BitmapCase{"no_width", 0, 5, 5, 0, 4},
                      BitmapCase{"no_height", 0, 5, 5, 9, 0}),
    [](const auto& tc) { return std::string(tc.param.name); });

// The case the scroller meets at its left edge, checked through the
// library's own reads: page 0 is untouched and the glyph sits on page 1.
TEST_F(BitmapTest, AGlyphAtMinusOneLandsOnThePageBelow)
{
    run_in_intro_mode([&] {
        std::vector<uint8_t> bmp = make_bitmap(15, 18, false);
        far_ptr far = far_bytes(bmp);
        const pc::Trace& t = traced([&] { vga_draw_bitmap(far, 0xFFFF, 183, 15, 18); }, true);
        for (const pc::TraceRecord& r : t.records())
            if (r.kind == pc::TraceKind::mem_write8) {
                EXPECT_GE(r.address, 0xA0000u + 18000);
                EXPECT_LT(r.address, 0xA0000u + 36000);
            }
        // The first pixel: plane 3, offset 183 * 90 + 16,383 (mod 65,536).
        EXPECT_EQ(m.vga().plane(3, 32853), bmp[0]);
        vga_set_active_page(1);
        for (uint16_t r = 0; r < 18; ++r)
            for (uint16_t i = 0; i < 15; ++i)
                ASSERT_EQ(vga_get_pixel(15 + i, 165 + r), bmp[r * 15 + i]) << r << "," << i;
    });
}

TEST_F(BitmapTest, PlanePassesOnThePortsAndTheLastPassOneByteOn)
{
    run_in_intro_mode([&] {
        std::vector<uint8_t> bmp = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        far_ptr far = far_bytes(bmp);
        const uint32_t A = 0xA0000;
        const std::vector<Access> expected = {
            out16(SEQ_INDEX, 0x2202),
            write8(A + 0, 1), write8(A + 1, 5), write8(A + BPL, 6), write8(A + BPL + 1, 10),
            out8(SEQ_DATA, 0x44), write8(A + 0, 2), write8(A + BPL, 7),
            out8(SEQ_DATA, 0x88), write8(A + 0, 3), write8(A + BPL, 8),
            out8(SEQ_DATA, 0x11), write8(A + 1, 4), write8(A + BPL + 1, 9),
        };
        const pc::Trace& t = traced([&] { vga_draw_bitmap(far, 1, 0, 5, 2); }, true);
        EXPECT_EQ(accesses(t), expected);
        EXPECT_EQ(m.vga().seq(SEQ_MAP_MASK), 0x01);

        // The transparent form writes the same map masks.
        std::vector<uint8_t> zeros(10, 0);
        far_ptr none = far_bytes(zeros);
        Planes before = snapshot(m.vga());
        const pc::Trace& z = traced([&] { vga_draw_bitmap_transparent(none, 1, 0, 5, 2); }, true);
        EXPECT_EQ(accesses(z), (std::vector<Access>{out16(SEQ_INDEX, 0x2202), out8(SEQ_DATA, 0x44),
                                                    out8(SEQ_DATA, 0x88), out8(SEQ_DATA, 0x11)}));
        EXPECT_TRUE(same_planes(before, snapshot(m.vga())));
    });
}

TEST_F(BitmapTest, CopyPageMovesAllFourPlanesThroughTheLatches)
{
    run_in_intro_mode([&] {
        fill_pattern(0, PLANE_BYTES);
        Planes expected = snapshot(m.vga());
        for (int p = 0; p < 4; ++p)
            for (uint32_t i = 0; i < 18000; ++i) expected.at(p, i) = expected.at(p, 36000 + i);
        const pc::Trace& t = traced([] { vga_copy_page(2, 0); });
        EXPECT_EQ(accesses(t), (std::vector<Access>{out16(GC_INDEX, 0x0008), out16(SEQ_INDEX, 0x0F02),
                                                    out16(GC_INDEX, 0xFF08)}));
        EXPECT_TRUE(same_planes(expected, snapshot(m.vga())));
        EXPECT_EQ(m.vga().gc(GC_BIT_MASK), 0xFF);
        EXPECT_EQ(m.vga().seq(SEQ_MAP_MASK), 0x0F);

        struct Pair {
            uint16_t s, d;
        };
        for (Pair p : {Pair{1, 1}, Pair{3, 0}, Pair{0, 3}, Pair{0xFFFF, 1}}) {
            const pc::Trace& none = traced([&] { vga_copy_page(p.s, p.d); }, true);
            EXPECT_TRUE(none.records().empty()) << p.s << " -> " << p.d;
        }
    });
}

struct RegionCase {
    const char* name;
    uint16_t s, x1, y1, x2, y2, d, dx, dy;
    std::vector<uint8_t> masks; // bytes to 3C5h, in order; empty: refused
};
void PrintTo(const RegionCase& c, std::ostream* os) { *os << c.name; }


class Regions : public BitmapTest, public ::testing::WithParamInterface<RegionCase> {};

TEST_P(Regions, CopyTheRectangleUnderTheEdgeMasks)
{
    const RegionCase& c = GetParam();
    run_in_intro_mode([&] {
        fill_pattern(0, PLANE_BYTES);
        Planes before = snapshot(m.vga());
        Planes expected = before;
        bool refused = c.masks.empty();
        if (!refused)
            for (uint32_t r = 0; r <= uint32_t(c.y2 - c.y1); ++r)
                for (uint32_t i = 0; i <= uint32_t(c.x2 - c.x1); ++i)
                    expected.pixel(vga_page_offset[c.d], BPL, c.dx + i, c.dy + r) =
                        before.pixel(vga_page_offset[c.s], BPL, c.x1 + i, c.y1 + r);
        uint16_t result = 0;
        const pc::Trace& t = traced([&] { result = vga_copy_region(c.s, c.x1, c.y1, c.x2, c.y2, c.d, c.dx, c.dy); });
        EXPECT_TRUE(same_planes(expected, snapshot(m.vga())));
        EXPECT_EQ(m.vga().gc(GC_BIT_MASK), 0xFF);
        if (refused) {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(t.records().empty());
            return;
        }
        EXPECT_NE(result, 0);
        std::vector<Access> want = {out8(SEQ_INDEX, 0x02), out16(GC_INDEX, 0x0008)};
        for (uint8_t mask : c.masks) want.push_back(out8(SEQ_DATA, mask));
        want.push_back(out16(GC_INDEX, 0xFF08));
        EXPECT_EQ(accesses(t), want);
        EXPECT_EQ(m.vga().seq(SEQ_MAP_MASK), c.masks.back());
    });
}

INSTANTIATE_TEST_SUITE_P(
    Table, Regions,
    ::testing::Values(
        RegionCase{"backdrop", 2, 0, 0, 319, 181, 0, 20, 0, {0x0F}},
        RegionCase{"one_group", 0, 5, 0, 6, 9, 1, 9, 20, {0x06}},
        RegionCase{"two_edges", 0, 5, 0, 9, 9, 1, 5, 0, {0x0E, 0x03}},
        RegionCase{"edges_and_middle", 0, 1, 3, 14, 7, 2, 13, 100, {0x0E, 0x07, 0x0F}},
        RegionCase{"whole_group", 0, 0, 0, 3, 0, 1, 0, 0, {0x0F}},
        RegionCase{"middle_only", 0, 4, 0, 11, 5, 0, 100, 50, {0x0F}},
        RegionCase{"edges_touch", 1, 2, 0, 4, 3, 1, 102, 60, {0x0C, 0x01}},
        RegionCase{"left_edge_and_middle", 0, 3, 0, 11, 2, 2, 7, 7, {0x08, 0x0F}},
        RegionCase{"middle_and_right_edge", 0, 0, 0, 8, 2, 2, 4, 7, {0x01, 0x0F}},
        RegionCase{"other_plane", 0, 5, 0, 9, 9, 1, 10, 0, {}},
        RegionCase{"source_page_3", 3, 0, 0, 3, 3, 0, 0, 0, {}},
        RegionCase{"dest_page_3", 0, 0, 0, 3, 3, 3, 0, 0, {}},
        RegionCase{"x2_below_x1", 0, 9, 0, 5, 3, 1, 9, 0, {}},
        RegionCase{"y2_below_y1", 0, 0, 9, 3, 5, 1, 0, 0, {}}),
    [](const auto& tc) { return std::string(tc.param.name); });

// Source and destination overlapping on one page: the middle moves row by
// row, each row ascending, so a copy one group to the right repeats the
// first group along the row.
TEST_F(BitmapTest, AnOverlappingCopyMovesTheMiddleAscending)
{
    run_in_intro_mode([&] {
        fill_pattern(0, PLANE_BYTES);
        Planes expected = snapshot(m.vga());
        for (uint32_t r = 0; r < 4; ++r)
            for (uint32_t g = 1; g <= 4; ++g)
                for (int p = 0; p < 4; ++p) expected.at(p, r * BPL + g) = expected.at(p, r * BPL);
        EXPECT_NE(vga_copy_region(0, 0, 0, 15, 3, 0, 4, 0), 0);
        EXPECT_TRUE(same_planes(expected, snapshot(m.vga())));
    });
}

// The region copy's documented order of stores, one latch move at a time
// on the plane model: the left edge column top to bottom, the right edge
// column top to bottom, then the middle row by row from the top, each row
// ascending. Each move reads all four planes at src, then stores the planes
// of the mask at dst.
void copy_region_in_order(Planes& p, uint16_t s, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2,
                          uint16_t dx, uint16_t dy)
{
    auto move = [&](uint32_t src, uint32_t dst, uint8_t mask) {
        uint8_t latch[4];
        for (int i = 0; i < 4; ++i) latch[i] = p.at(i, src);
        for (int i = 0; i < 4; ++i)
            if (mask & (1 << i)) p.at(i, dst) = latch[i];
    };
    const uint32_t rows = y2 - y1 + 1u;
    uint32_t cols = x2 / 4 - x1 / 4 + 1u;
    uint32_t src = s + y1 * BPL + x1 / 4, dst = s + dy * BPL + dx / 4;
    auto column = [&](uint32_t sc, uint32_t dc, uint8_t mask) {
        for (uint32_t r = 0; r < rows; ++r) move(sc + r * BPL, dc + r * BPL, mask);
    };
    if (cols == 1) {
        column(src, dst, vga_left_mask[x1 % 4] & vga_right_mask[x2 % 4]);
        return;
    }
    if (x1 % 4 != 0) {
        column(src++, dst++, vga_left_mask[x1 % 4]);
        --cols;
    }
    if (x2 % 4 != 3) {
        --cols;
        column(src + cols, dst + cols, vga_right_mask[x2 % 4]);
    }
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t i = 0; i < cols; ++i) move(src + r * BPL + i, dst + r * BPL + i, 0x0F);
}

struct OverlapCase {
    const char* name;
    uint16_t x1, y1, x2, y2, dx, dy;
};
void PrintTo(const OverlapCase& c, std::ostream* os) { *os << c.name; }

class Overlaps : public BitmapTest, public ::testing::WithParamInterface<OverlapCase> {};

// Source and destination overlapping on one page, vertically and across
// the edge columns: every store lands in the documented order (a column
// copied downwards repeats its first row; the middle reads what the edge
// columns have already written).
TEST_P(Overlaps, StoresFollowTheDocumentedOrder)
{
    const OverlapCase& c = GetParam();
    run_in_intro_mode([&] {
        fill_pattern(0, PLANE_BYTES);
        Planes expected = snapshot(m.vga());
        copy_region_in_order(expected, vga_page_offset[1], c.x1, c.y1, c.x2, c.y2, c.dx, c.dy);
        EXPECT_NE(vga_copy_region(1, c.x1, c.y1, c.x2, c.y2, 1, c.dx, c.dy), 0);
        EXPECT_TRUE(same_planes(expected, snapshot(m.vga())));
    });
}

INSTANTIATE_TEST_SUITE_P(
    Table, Overlaps,
    ::testing::Values(OverlapCase{"down_one_line", 1, 10, 14, 15, 1, 11},   // edges and middle
                      OverlapCase{"up_one_line", 1, 11, 14, 16, 1, 10},
                      OverlapCase{"one_group_down", 5, 10, 6, 15, 5, 12},   // a single column
                      OverlapCase{"down_and_right", 1, 10, 14, 15, 5, 11},  // the middle reads the left edge's stores
                      OverlapCase{"down_and_left", 5, 10, 18, 15, 1, 11},   // ... and the right edge's
                      OverlapCase{"edges_left_onto_right", 1, 10, 6, 15, 5, 12},
                      OverlapCase{"edges_right_onto_left", 5, 10, 10, 15, 1, 12}),
    [](const auto& tc) { return std::string(tc.param.name); });

} // namespace
} // namespace vgatest
