// A picture that goes round is brought up to a new frame by the rows the
// frames since its own changed, and says which rows those were (the
// window compares only them with what it shows); a picture that holds no
// frame, one too old for the list, or one of another size takes all rows.
#include "host/frame_rows.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// A 4 x 6 frame whose rows first..last carry the value mark.
pc::Frame frame_with(pc::Frame frame, int first, int last, uint32_t mark)
{
    frame.width = 4;
    frame.height = 6;
    frame.pixels.resize(24);
    for (int y = first; y <= last; ++y)
        for (int x = 0; x < 4; ++x) frame.pixels[static_cast<size_t>(y * 4 + x)] = mark;
    frame.changed_first = first;
    frame.changed_last = last;
    return frame;
}

TEST(FrameRows, APictureTakesTheRowsChangedSinceItsFrameOrAllOfThem)
{
    host::FrameRows rows(4);
    host::FramePicture a, b;
    pc::Frame f = frame_with({}, 0, 5, 1); // serial 1: all rows new
    rows.fill(f, a);
    EXPECT_EQ(a.since, host::FramePicture::NO_PICTURE);
    EXPECT_EQ(a.first, 0);
    EXPECT_EQ(a.last, 5);

    f = frame_with(f, 1, 1, 2); // serial 2
    rows.fill(f, b);            // b held nothing: all
    EXPECT_EQ(b.first, 0);
    EXPECT_EQ(b.last, 5);
    f = frame_with(f, 4, 4, 3); // serial 3
    rows.fill(f, a);            // a held frame 1: frames 2 and 3 changed rows 1..4
    EXPECT_EQ(a.since, 1u);
    EXPECT_EQ(a.first, 1);
    EXPECT_EQ(a.last, 4);
    EXPECT_EQ(a.picture.pixels, f.pixels);
    f = frame_with(f, 2, 1, 0); // serial 4: nothing changed
    rows.fill(f, a);
    EXPECT_GT(a.first, a.last);
    EXPECT_EQ(a.serial, rows.last_serial());

    // b holds frame 2; four frames on, it is too old for a list of four.
    for (uint32_t k = 0; k < 2; ++k) {
        f = frame_with(f, 3, 3, 10 + k);
        rows.fill(f, a);
    }
    rows.fill(f, b);
    EXPECT_EQ(b.since, host::FramePicture::NO_PICTURE);
    EXPECT_EQ(b.first, 0);
    EXPECT_EQ(b.last, 5);
    EXPECT_EQ(b.picture.pixels, f.pixels);

    // Another size: all rows, even where the frame marks one.
    pc::Frame wide = f;
    wide.width = 6;
    wide.height = 4;
    wide.changed_first = wide.changed_last = 2;
    rows.fill(wide, a);
    EXPECT_EQ(a.since, host::FramePicture::NO_PICTURE);
    EXPECT_EQ(a.first, 0);
    EXPECT_EQ(a.last, 3);
    EXPECT_EQ(a.picture.pixels, wide.pixels);
}

} // namespace
