// Converting a band of rows gives the same planes as converting the whole
// picture, for bands anywhere (at the edges too, odd rows widened to
// pairs), on noise, where any reach of the chroma filter beyond the band's
// margin would show.
#include "host/yuv_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using host::YuvRows;

struct Planes {
    std::vector<uint8_t> y, u, v;
    Planes(int w, int h)
        : y(static_cast<size_t>(w) * h, 0), u(static_cast<size_t>(w / 2) * (h / 2), 0), v(u.size(), 0) {}
    uint8_t* const* pointers() { ptr[0] = y.data(); ptr[1] = u.data(); ptr[2] = v.data(); return ptr; }
    uint8_t* ptr[3];
};

TEST(YuvRows, ABandIsConvertedAsInTheWholePicture)
{
    constexpr int W = 64, H = 96;
    std::mt19937 random(7);
    std::vector<uint32_t> before(W * H), after(W * H);
    for (uint32_t& p : before) p = random() & 0xFFFFFF;
    const int strides[3] = {W, W / 2, W / 2};
    struct Band { int first, last; };
    const Band bands[] = {{0, 0}, {0, 1}, {1, 2}, {7, 7}, {10, 30}, {40, 41}, {3, 80}, {88, 95}, {95, 95},
                          {0, H - 1}, {-5, 3}, {90, 200}};
    for (const Band& b : bands) {
        // The picture changes inside the band only.
        after = before;
        for (int y = std::max(b.first, 0); y <= std::min(b.last, H - 1); ++y)
            for (int x = 0; x < W; ++x) after[static_cast<size_t>(y) * W + x] = random() & 0xFFFFFF;
        YuvRows whole, banded;
        ASSERT_TRUE(whole.configure(W, H));
        ASSERT_TRUE(banded.configure(W, H));
        Planes expected(W, H), got(W, H), made(W, H);
        ASSERT_TRUE(banded.convert(before.data(), 0, H - 1, got.pointers(), strides));
        ASSERT_TRUE(banded.convert(after.data(), b.first, b.last, got.pointers(), strides));
        ASSERT_TRUE(whole.convert(after.data(), 0, H - 1, expected.pointers(), strides));
        EXPECT_EQ(got.y, expected.y) << b.first << ".." << b.last;
        EXPECT_EQ(got.u, expected.u) << b.first << ".." << b.last;
        EXPECT_EQ(got.v, expected.v) << b.first << ".." << b.last;
        // What made_rows names is what the band wrote, and no more: rows
        // outside it keep what they held (the recorder hands on only those).
        int from = 0, to = -1;
        banded.made_rows(b.first, b.last, from, to);
        EXPECT_EQ(from % 2, 0);
        EXPECT_EQ(to % 2, 1);
        std::fill(made.y.begin(), made.y.end(), 0xAB);
        std::fill(made.u.begin(), made.u.end(), 0xAB);
        std::fill(made.v.begin(), made.v.end(), 0xAB);
        ASSERT_TRUE(banded.convert(after.data(), b.first, b.last, made.pointers(), strides));
        for (int y = 0; y < H; ++y) {
            const bool inside = y >= from && y <= to;
            const uint8_t* row = made.y.data() + static_cast<size_t>(y) * W;
            const uint8_t* want = inside ? expected.y.data() + static_cast<size_t>(y) * W : nullptr;
            for (int x = 0; x < W; ++x)
                ASSERT_EQ(row[x], want ? want[x] : 0xAB) << "row " << y << " of band " << b.first << ".." << b.last;
        }
    }
}

TEST(YuvRows, RefusesOddSizes)
{
    YuvRows c;
    EXPECT_FALSE(c.configure(63, 96));
    EXPECT_FALSE(c.configure(64, 95));
    EXPECT_FALSE(c.configure(0, 0));
}

} // namespace
