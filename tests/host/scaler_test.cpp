#include "host/scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

namespace {

using host::Rect;
using host::Scaler;
using host::Size;

TEST(AspectSize, EveryScannedShapeBecomesFourByThreeWithAWholeWidthFactor)
{
    struct Case {
        Size frame, picture;
    };
    const Case cases[] = {
        {{320, 400}, {640, 480}}, // 200-line modes, lines doubled
        {{360, 480}, {720, 540}}, // tweaked 480-line modes
        {{720, 400}, {720, 540}}, // 80 x 25 text
        {{640, 480}, {640, 480}}, // already square pixels
        {{360, 400}, {720, 540}},
        {{320, 480}, {640, 480}},
    };
    for (const Case& c : cases) {
        const Size s = host::aspect_size(c.frame);
        EXPECT_EQ(s, c.picture) << c.frame.width << "x" << c.frame.height;
        EXPECT_EQ(s.width % c.frame.width, 0);
        EXPECT_EQ(s.width * 3, s.height * 4);
    }
}

TEST(Fit, FourByThreeIsCentred)
{
    const Rect r = host::fit_4_3({800, 500});
    EXPECT_EQ(r.height, 500);
    EXPECT_EQ(r.width, 666);
    EXPECT_EQ(r.x, 67);
    EXPECT_EQ(r.y, 0);
    const Rect wide = host::fit_4_3({640, 480});
    EXPECT_EQ(wide.x, 0);
    EXPECT_EQ(wide.width, 640);
}

// --integer-scaling: always 4:3, its height a whole number of rows for each
// of the mode's own lines (not of the scanned lines, which a 200-line mode
// sends twice).
TEST(Fit, WholeLinesKeepTheFourByThreeShape)
{
    struct Case {
        Size frame;
        int line_repeat;
        Size box;
        Rect want;
        bool whole;
    };
    const Case cases[] = {
        {{320, 400}, 2, {1000, 700}, {100, 50, 800, 600}, true},   // 3 rows a line
        {{320, 400}, 2, {1920, 1080}, {293, 40, 1333, 1000}, true}, // 5 rows a line
        {{320, 400}, 2, {1600, 1200}, {0, 0, 1600, 1200}, true},    // 6 rows a line, 5 columns a pixel
        {{320, 480}, 2, {1280, 1024}, {0, 32, 1280, 960}, true},    // 320 x 240: square pixels, 4 x 4
        {{720, 400}, 1, {1000, 700}, {233, 150, 533, 400}, true},   // text
        {{360, 480}, 1, {640, 400}, {53, 0, 533, 400}, false},      // not one row a line: plain fit
        {{320, 400}, 2, {1000, 300}, {367, 50, 266, 200}, true},   // 1 row a line
        {{320, 400}, 2, {400, 150}, {100, 0, 200, 150}, false},
    };
    for (const Case& c : cases) {
        const Rect r = host::fit_whole_lines(c.frame, c.line_repeat, c.box);
        EXPECT_EQ(r.x, c.want.x) << c.box.width << "x" << c.box.height;
        EXPECT_EQ(r.y, c.want.y) << c.box.width << "x" << c.box.height;
        EXPECT_EQ(r.width, c.want.width) << c.box.width << "x" << c.box.height;
        EXPECT_EQ(r.height, c.want.height) << c.box.width << "x" << c.box.height;
        EXPECT_EQ(host::whole_lines(c.frame, c.line_repeat, r), c.whole);
        EXPECT_LE(std::abs(r.width * 3 - r.height * 4), 3) << "not 4:3";
    }
}

// Nearest rows and sharp columns: each of a 200-line mode's lines (two equal
// scanned lines) becomes three equal rows in 600, and each row is the sharp
// scaling of its line.
TEST(SharpScaler, NearestRowsGiveEveryLineTheSameRows)
{
    const Size src{320, 400}, dst{800, 600};
    std::vector<uint32_t> in(320 * 400);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 320; ++x) in[y * 320 + x] = static_cast<uint32_t>(((y / 2) * 7919 + x * 104729) % 0xFFFFFF);
    std::vector<uint32_t> out(800 * 600), columns(800 * 400);
    Scaler s;
    s.configure(src, dst, false, true);
    s.scale(in.data(), out.data(), 800);
    Scaler c;
    c.configure(src, {800, 400});
    c.scale(in.data(), columns.data(), 800);
    for (int y = 0; y < 600; ++y) {
        const int line = y / 3;
        ASSERT_TRUE(std::equal(out.begin() + y * 800, out.begin() + (y + 1) * 800, columns.begin() + line * 2 * 800))
            << "row " << y << " is not line " << line;
    }
}

// A picture of vertical stripes one source pixel wide, alternating two
// colours: sharp scaling keeps every stripe the same width (within one
// pixel) and blends only at the borders, at most one output pixel each.
TEST(SharpScaler, StripesKeepEvenWidthsAndBlendOnlyAtBorders)
{
    constexpr uint32_t A = 0x00FF0000, B = 0x000000FF;
    const Size src{8, 2}, dst{21, 2}; // factor 2.625: prescale 3, then fit
    std::vector<uint32_t> in(16);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) in[y * 8 + x] = x % 2 ? B : A;
    std::vector<uint32_t> out(static_cast<size_t>(dst.width * dst.height));
    Scaler s;
    s.configure(src, dst);
    s.scale(in.data(), out.data(), dst.width);
    int run = 0, blends = 0;
    std::vector<int> runs;
    uint32_t previous = out[0];
    for (int x = 0; x < dst.width; ++x) {
        const uint32_t c = out[x];
        if (c != A && c != B) {
            ++blends;
            continue;
        }
        if (c != previous && run > 0) {
            runs.push_back(run);
            run = 0;
        }
        previous = c;
        ++run;
    }
    runs.push_back(run);
    ASSERT_EQ(runs.size(), 8u);
    for (int r : runs) EXPECT_GE(r, 1);
    for (int r : runs) EXPECT_LE(r, 3);
    EXPECT_LE(blends, 7); // one per border at most
}

TEST(SharpScaler, WholeFactorsCopyPixelsExactly)
{
    const Size src{3, 2}, dst{6, 4};
    const std::vector<uint32_t> in = {1, 2, 3, 4, 5, 6};
    std::vector<uint32_t> out(24);
    for (bool nearest : {false, true}) {
        Scaler s;
        s.configure(src, dst, nearest);
        s.scale(in.data(), out.data(), 6);
        const std::vector<uint32_t> want = {1, 1, 2, 2, 3, 3, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 4, 4, 5, 5, 6, 6};
        EXPECT_EQ(out, want) << (nearest ? "nearest" : "sharp");
    }
}

TEST(SharpScaler, NearestMakesNoNewColours)
{
    const Size src{320, 400}, dst{640, 480};
    std::vector<uint32_t> in(320 * 400);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint32_t>((i * 2654435761u) % 7) * 0x102030;
    const std::set<uint32_t> colours(in.begin(), in.end());
    std::vector<uint32_t> out(640 * 480);
    Scaler s;
    s.configure(src, dst, true);
    s.scale(in.data(), out.data(), 640);
    for (uint32_t c : out) ASSERT_TRUE(colours.count(c));
}

TEST(SharpScaler, ChangedRowsRescaleOnlyTheRowsThatDependOnThem)
{
    const Size src{320, 400}, dst{640, 480};
    std::vector<uint32_t> before(320 * 400, 0x111111), after = before;
    for (int y = 366; y < 400; ++y)
        for (int x = 0; x < 320; ++x) after[y * 320 + x] = 0x00ABCDEF; // the scroller's band
    int first = 0, last = 0;
    host::changed_rows(before, after, src, first, last);
    EXPECT_EQ(first, 366);
    EXPECT_EQ(last, 399);

    Scaler s;
    s.configure(src, dst);
    std::vector<uint32_t> full(640 * 480), partial(640 * 480);
    s.scale(before.data(), partial.data(), 640);
    int out_first = 0, out_last = 0;
    s.scale_rows(after.data(), partial.data(), 640, first, last, out_first, out_last);
    s.scale(after.data(), full.data(), 640);
    EXPECT_EQ(partial, full);
    EXPECT_GE(out_first, 438); // 366 * 1.2 = 439.2, less a blended row
    EXPECT_EQ(out_last, 479);
}

} // namespace
