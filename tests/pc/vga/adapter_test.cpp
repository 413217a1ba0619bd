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

// The start address latches at the retrace: one written while the beam
// draws shows from the next frame, as the CRTC loads it once a frame.
TEST(Vga, StartAddressLatchesAtTheRetrace)
{
    pc::Machine m;
    std::vector<uint16_t> seen;
    auto look = [&] { seen.push_back(m.vga().latched_start_address()); };
    run(m, [&] {
        program_mode(MODE_13H);
        wait_retrace_start();
        while (inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE) {
        }
        crtc_write(CRTC_START_ADDRESS_LOW, 5);
        crtc_write(CRTC_PRESET_ROW_SCAN, 2 << CRTC_PRESET_BYTE_PANNING_SHIFT);
        look();                    // 0: nothing latched yet
        wait_retrace_start();
        look();                    // 7: start and byte panning taken at the retrace
    });
    EXPECT_EQ(seen, (std::vector<uint16_t>{0, 7}));
}

// Every port read is a bus cycle, whichever port and whatever it returns:
// a counted run of reads lasts its count of cycles, in the vertical blank,
// the horizontal blank or the display alike; a wait for the retrace ends
// within one read of its start.
TEST(Vga, EveryStatusReadTakesItsBusCycle)
{
    struct Case {
        const char* name;
        uint16_t port;
        int line; // where the reads begin
        bool in_blank;
    };
    const std::vector<Case> cases = {
        {"input status 1 in the vertical blank", INPUT_STATUS_1, 420, false},
        {"input status 1 after a line's display end", INPUT_STATUS_1, 100, true},
        {"input status 1 in the display", INPUT_STATUS_1, 100, false},
        {"the DAC write index", DAC_WRITE_INDEX, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::Machine m;
        ticks_t spin = 0, late = 0;
        run(m, [&] {
            program_mode(MODE_13H);
            wait_retrace_start();
            const pc::Timing& t = m.vga().timing();
            const ticks_t line0 = t.frame_start() + t.frame_ticks();
            const ticks_t blank = c.in_blank ? t.display_end_ticks() : 0;
            m.scheduler().wait_until(line0 + static_cast<ticks_t>(c.line) * t.line_ticks() + blank);
            const ticks_t start = m.now();
            for (int i = 0; i < 30; ++i) inb(c.port);
            spin = m.now() - start;
            wait_retrace_start();
            late = m.now() - m.vga().timing().retrace_start_time();
        });
        EXPECT_EQ(spin, 30 * pc::IO_ACCESS_TICKS);
        EXPECT_LE(late, pc::IO_ACCESS_TICKS);
    }
}

// A loop that waits for each line's blank and then for its display sees at
// every read the status the beam gives at that read's tick, across the
// line edges and the vertical retrace, and goes to the machine about once
// a line: the display end and the line's end after it are answered in the
// program's own code.
TEST(Vga, ALineByLinePollSeesTheBeamAndCallsTheMachineOnceALine)
{
    pc::Machine m;
    uint64_t reads = 0, wrong = 0, calls = 0;
    int lines = 0;
    run(m, [&] {
        program_mode(MODE_13H);
        wait_retrace_start();
        const auto read = [&] {
            const uint8_t v = inb(INPUT_STATUS_1);
            ++reads;
            if (v != m.vga().input_status_1()) ++wrong;
            return v;
        };
        const uint64_t before = m.scheduler().progress();
        // From the retrace through the top of the next frame's picture.
        for (; lines < 100; ++lines) {
            while (read() & STATUS1_DISPLAY_DISABLED) {}
            while (!(read() & STATUS1_DISPLAY_DISABLED)) {}
        }
        calls = m.scheduler().progress() - before;
    });
    EXPECT_GT(reads, 100u * 40u);
    EXPECT_EQ(wrong, 0u);
    // One call a line, and a few more for the events on the way (the
    // retrace's end, the frame's start, the timer).
    EXPECT_LE(calls, static_cast<uint64_t>(lines) + 10u);
}

} // namespace
