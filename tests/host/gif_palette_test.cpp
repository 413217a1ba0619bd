// The GIF's palette made for its picture: a picture of at most 256 colours
// keeps every one exactly; one of many more (the CRT look of a frame) comes
// out close, picture after picture and at any size.
#include "host/gif_palette.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "host/picture_stage.h"

namespace {

// The picture the palette and indexes give back.
std::vector<uint32_t> shown(const std::vector<uint32_t>& colours, const std::vector<uint8_t>& indexes)
{
    std::vector<uint32_t> out;
    for (uint8_t i : indexes) out.push_back(colours[i]);
    return out;
}

int channel_error(uint32_t a, uint32_t b)
{
    int worst = 0;
    for (int shift : {0, 8, 16})
        worst = std::max(worst, std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)));
    return worst;
}

// A palette of the kind pictures of the period used: four ramps from black
// to a colour, 64 steps each.
uint32_t ramp(int step, int which)
{
    static const uint32_t tops[] = {0xFF4020, 0x20A0FF, 0xFFE080, 0x80FF60};
    const uint32_t top = tops[which & 3];
    const auto part = [&](int shift) { return ((top >> shift & 0xFF) * static_cast<uint32_t>(step & 0xFC) / 255) << shift; };
    return part(16) | part(8) | part(0);
}

TEST(GifPalette, FewColoursStayExactAndManyComeOutClose)
{
    host::GifPalette palette;
    std::vector<uint32_t> colours;
    std::vector<uint8_t> indexes;
    std::string error;

    // 200 colours, in a part of a wider picture (its pitch).
    constexpr int W = 120, H = 50, PITCH = 130;
    std::vector<uint32_t> few(static_cast<size_t>(PITCH) * H, 0xFFFFFF);
    std::vector<uint32_t> want;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint32_t c = static_cast<uint32_t>((x + y * W) % 200) * 0x010307u & 0xFFFFFF;
            few[static_cast<size_t>(y) * PITCH + x] = c;
            want.push_back(c);
        }
    ASSERT_TRUE(palette.make(few.data(), PITCH, W, H, colours, indexes, error)) << error;
    ASSERT_EQ(colours.size(), 256u);
    EXPECT_EQ(shown(colours, indexes), want);

    // A 320 x 200 frame of 256 colours in the CRT look at 640 x 480: far
    // more colours than a GIF holds, each shown close to its own.
    pc::Frame frame;
    frame.width = 320;
    frame.height = 400;
    frame.line_repeat = 2;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            frame.pixels.push_back(ramp(x * 256 / frame.width, y * 4 / frame.height));
    const std::vector<uint32_t> crt = host::scale_frame(frame, {640, 480}, host::Look::crt);
    EXPECT_GT(std::set<uint32_t>(crt.begin(), crt.end()).size(), 256u);
    for (int round = 0; round < 2; ++round) { // the same filters again
        ASSERT_TRUE(palette.make(crt.data(), 640, 640, 480, colours, indexes, error)) << error;
        const std::vector<uint32_t> got = shown(colours, indexes);
        long total = 0;
        for (size_t i = 0; i < crt.size(); ++i) total += channel_error(crt[i], got[i]);
        EXPECT_LT(static_cast<double>(total) / static_cast<double>(crt.size()), 6.0) << "round " << round;
    }
}

} // namespace
