// The picture stage: the CRT look's scan lines follow each mode's own
// lines, the sharp look is the scaler's own picture, and a picture kept up
// to date row by changed row is the picture drawn whole.
#include "host/picture_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using host::Scaler;
using host::Size;

namespace {

// The CRT look's scan lines follow each mode's own lines: at 960 rows, the
// first rows of each mode lit (L) or dark (D) as the beam's profile says,
// and as many lit runs as the mode has lines; in the picture of a grey
// frame every lit row is brighter than every dark row.
TEST(CrtLook, ScanLinesFollowTheModesOwnLines)
{
    struct Case {
        const char* mode;
        Size frame;
        int line_repeat;
        const char* first_rows; // rows 0.. at 1280 x 960
    };
    const Case cases[] = {
        {"200 lines, doubled", {320, 400}, 2, "DDLLDDDLLD"},
        {"240 lines, doubled", {320, 480}, 2, "DDLDDDLDDD"},
        {"400-line text", {720, 400}, 1, "DLDDLDLDLD"},
        {"480 lines", {640, 480}, 1, "DLDLDLDLDL"},
    };
    const Size out{1280, 960};
    for (const Case& c : cases) {
        const int lines = c.frame.height / c.line_repeat;
        std::string rows;
        int runs = 0;
        for (int y = 0; y < out.height; ++y) {
            const bool lit = host::crt_row_lit(y, out.height, lines);
            if (y < 10) rows += lit ? 'L' : 'D';
            if (lit && (y == 0 || !host::crt_row_lit(y - 1, out.height, lines))) ++runs;
        }
        EXPECT_EQ(rows, c.first_rows) << c.mode;
        EXPECT_EQ(runs, lines) << c.mode;

        pc::Frame frame;
        frame.width = c.frame.width;
        frame.height = c.frame.height;
        frame.line_repeat = c.line_repeat;
        frame.pixels.assign(static_cast<size_t>(frame.width) * frame.height, 0x606060);
        const auto picture = host::scale_frame(frame, out, host::Look::crt);
        int dimmest_lit = 1 << 30, brightest_dark = 0;
        for (int y = 0; y < out.height; ++y) {
            int sum = 0;
            for (int x = 0; x < out.width; ++x) {
                const uint32_t p = picture[static_cast<size_t>(y) * out.width + x];
                sum += static_cast<int>((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF));
            }
            if (host::crt_row_lit(y, out.height, lines)) dimmest_lit = std::min(dimmest_lit, sum);
            else brightest_dark = std::max(brightest_dark, sum);
        }
        EXPECT_GT(dimmest_lit, brightest_dark) << c.mode;
        // Full white at a line's centre: each column's own stripe colour
        // is full (limited, not wrapped).
        frame.pixels.assign(frame.pixels.size(), 0xFFFFFF);
        const auto white = host::scale_frame(frame, out, host::Look::crt);
        int centre = 0;
        for (int y = 0; y < out.height / lines + 1; ++y)
            if (host::crt_row_level(y, out.height, lines) > host::crt_row_level(centre, out.height, lines)) centre = y;
        for (int x = 0; x < 3; ++x) // red, green, blue stripes
            EXPECT_EQ(white[static_cast<size_t>(centre) * out.width + x] >> (16 - 8 * x) & 0xFF, 0xFFu)
                << c.mode << " column " << x;
    }
}

// The sharp look is the scaler's own picture: choosing it changes nothing.
TEST(CrtLook, TheSharpLookIsThePlainScaledPicture)
{
    pc::Frame frame;
    frame.width = 320;
    frame.height = 400;
    frame.line_repeat = 2;
    for (int i = 0; i < frame.width * frame.height; ++i) frame.pixels.push_back(static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF);
    Scaler plain;
    plain.configure({320, 400}, {1280, 960});
    std::vector<uint32_t> expected(1280 * 960);
    plain.scale(frame.pixels.data(), expected.data(), 1280);
    EXPECT_EQ(host::scale_frame(frame, {1280, 960}, host::Look::sharp), expected);
    EXPECT_NE(host::scale_frame(frame, {1280, 960}, host::Look::crt), expected);
}

// A picture kept up to date row by changed row is the picture drawn
// whole, in each look; prepare asks for all of it again for a new shape
// and, in the CRT look only, for other mode lines.
TEST(PictureStage, ChangedRowsGiveThePictureDrawnWhole)
{
    const Size out{1280, 960};
    for (const host::Look look : {host::Look::sharp, host::Look::crt}) {
        pc::Frame frame;
        frame.width = 320;
        frame.height = 400;
        frame.line_repeat = 2;
        for (int i = 0; i < frame.width * frame.height; ++i)
            frame.pixels.push_back(static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF);
        host::PictureStage stage(look);
        const host::Shape shape{out};
        EXPECT_TRUE(stage.prepare({320, 400}, 2, shape));
        std::vector<uint32_t> kept(static_cast<size_t>(out.width) * out.height);
        stage.draw_all(frame.pixels.data(), kept.data(), out.width);
        EXPECT_FALSE(stage.prepare({320, 400}, 2, shape));

        for (int y = 101; y <= 140; ++y)
            for (int x = 0; x < frame.width; ++x) frame.pixels[static_cast<size_t>(y) * frame.width + x] ^= 0x123456;
        int out_first = 0, out_last = -1;
        stage.draw(frame.pixels.data(), 101, 140, kept.data(), out.width, out_first, out_last);
        EXPECT_GE(out_first, 101 * 12 / 5 - 1);
        EXPECT_LE(out_last, 141 * 12 / 5 + 1);
        EXPECT_EQ(kept, host::scale_frame(frame, out, look));

        EXPECT_EQ(stage.prepare({320, 400}, 1, shape), look == host::Look::crt);
        EXPECT_TRUE(stage.prepare({320, 400}, 1, host::Shape{{640, 480}}));
    }
}

} // namespace
