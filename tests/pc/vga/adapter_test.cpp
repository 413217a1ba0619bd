// The adapter on the machine: one frame per vertical retrace, the latch
// points of a frame, and frames made only for those who want them.
#include "pc/vga/adapter.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/pc/vga/programming.h"

namespace {

using namespace vga_test;
using pc::ticks_t;

struct Recorder : pc::FrameSink {
    std::vector<pc::Frame> frames;
    void on_frame(const pc::Frame& f) override { frames.push_back(f); }
};

// Each retrace hands the machine one frame, numbered in order and stamped
// with the retrace's first tick and the mode's refresh rate.
TEST(Vga, OneFramePerRetraceStampedWithItsTime)
{
    pc::Machine m;
    Recorder rec;
    ticks_t frame_start = 0;
    run(m, [&] {
        program_mode(MODE_13H);
        wait_retrace_start();
        frame_start = m.vga().timing().frame_start() + m.vga().frame_ticks();
        m.add_frame_sink(&rec);
        for (int i = 0; i < 4; ++i) wait_retrace_start();
        m.remove_frame_sink(&rec);
    });
    ASSERT_EQ(rec.frames.size(), 4u);
    const ticks_t line = m.vga().line_ticks();
    for (size_t i = 0; i < rec.frames.size(); ++i) {
        const pc::Frame& f = rec.frames[i];
        EXPECT_EQ(f.number, rec.frames[0].number + i);
        EXPECT_EQ(f.time, frame_start + i * m.vga().frame_ticks() + 412 * line);
        EXPECT_NEAR(f.refresh_hz, 70.086, 0.001);
        EXPECT_EQ(f.width, 320);
        EXPECT_EQ(f.height, 400);
    }
}

// With no sink and no test asking, nothing is composed, but the frames are
// still counted.
TEST(Vga, FramesAreCountedWhenNobodyWatches)
{
    pc::Machine m;
    uint64_t before = 0, after = 0;
    run(m, [&] {
        program_mode(MODE_13H);
        wait_retrace_start();
        before = m.frames();
        for (int i = 0; i < 10; ++i) wait_retrace_start();
        after = m.frames();
    });
    EXPECT_EQ(after - before, 10u);
    EXPECT_TRUE(m.last_frame().pixels.empty() || m.last_frame().number < before);
}

// The pixel panning latches at line 0 of a frame, the start address at the
// retrace: a program's "start address, wait for retrace, panning" sequence
// shows both from the same frame.
TEST(Vga, StartAddressAndPanningLatchPoints)
{
    pc::Machine m;
    struct Seen {
        uint16_t start;
        uint8_t panning;
    };
    std::vector<Seen> seen;
    auto look = [&] { seen.push_back({m.vga().latched_start_address(), m.vga().latched_pixel_panning()}); };
    run(m, [&] {
        program_mode(MODE_13H);
        wait_retrace_start();
        while (inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE) {
        }
        crtc_write(CRTC_START_ADDRESS_LOW, 5);
        crtc_write(CRTC_PRESET_ROW_SCAN, 2 << CRTC_PRESET_BYTE_PANNING_SHIFT);
        look();                    // {0, 0}: nothing latched yet
        wait_retrace_start();
        look();                    // {7, 0}: start and byte panning taken at the retrace
        attr_write(ATTR_H_PIXEL_PANNING, 6);
        look();                    // {7, 0}: the panning waits for line 0
        while (inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE) {
        }
        const pc::Timing& t = m.vga().timing();
        m.wait_until(t.frame_start() + t.frame_ticks()); // line 0 of the next frame
        look();                    // {7, 6}
    });
    ASSERT_EQ(seen.size(), 4u);
    const Seen expected[] = {{0, 0}, {7, 0}, {7, 0}, {7, 6}};
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].start, expected[i].start) << i;
        EXPECT_EQ(seen[i].panning, expected[i].panning) << i;
    }
}

// A machine left waiting on the retrace bit costs little host time: the
// clock jumps from change to change.
TEST(Vga, WaitingForManyFramesTakesFewBusAccesses)
{
    pc::Machine m;
    uint64_t accesses = 0;
    ticks_t elapsed = 0;
    run(m, [&] {
        program_mode(MODE_13H);
        wait_retrace_start();
        const uint64_t serial = m.bus().access_serial();
        const ticks_t start = m.now();
        for (int i = 0; i < 700; ++i) wait_retrace_start(); // ten seconds
        accesses = m.bus().access_serial() - serial;
        elapsed = m.now() - start;
    });
    EXPECT_NEAR(pc::ticks_to_seconds(elapsed), 700 / 70.086, 0.001);
    EXPECT_LT(accesses, 700u * 2000u);
}

} // namespace
