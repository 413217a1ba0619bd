// The frame timeline from the registers: refresh rates, the retrace and
// display-enable bits of input status 1 on the virtual clock.
#include "pc/vga/timing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/vga/adapter.h"
#include "tests/pc/vga/programming.h"

namespace {

using namespace vga_test;
using pc::ticks_t;

struct RateCase {
    std::string name;
    ModeRegisters base;
    std::vector<std::pair<uint8_t, uint8_t>> crtc_changes; // after the base set
    uint8_t misc;
    ticks_t dot_ticks;
    uint16_t dots_per_line;
    uint16_t lines;
    uint16_t retrace_first, retrace_lines;
    double refresh_hz;
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

const ModeRegisters TWEAK_480 = [] {
    ModeRegisters r = MODE_13H;
    const std::pair<uint8_t, uint8_t> vertical_480[] = {{0x06, 0x0D}, {0x07, 0x3E}, {0x10, 0xEA}, {0x11, 0x8C},
                                                        {0x12, 0xDF}, {0x15, 0xE7}, {0x16, 0x06}, {0x09, 0x40}};
    for (auto [i, v] : vertical_480) r.crtc[i] = v;
    return r;
}();

const std::pair<uint8_t, uint8_t> HORIZONTAL_360[] = {{0x00, 0x6B}, {0x01, 0x59}, {0x02, 0x5A},
                                                      {0x03, 0x8E}, {0x04, 0x5E}, {0x05, 0x8A}};

std::vector<RateCase> rate_cases()
{
    const std::vector<std::pair<uint8_t, uint8_t>> h360(std::begin(HORIZONTAL_360), std::end(HORIZONTAL_360));
    return {
        {"mode13h", MODE_13H, {}, 0x63, pc::TICKS_PER_DOT_25, 800, 449, 412, 2, 70.086},
        {"text_mode3", MODE_03H, {}, 0x67, pc::TICKS_PER_DOT_28, 900, 449, 412, 2, 70.087},
        {"tweak_320x480", TWEAK_480, {}, 0xE3, pc::TICKS_PER_DOT_25, 800, 527, 490, 2, 59.713},
        {"tweak_360x480", TWEAK_480, h360, 0xE7, pc::TICKS_PER_DOT_28, 896, 527, 490, 2, 59.980},
        {"tweak_360x400", MODE_13H, h360, 0x67, pc::TICKS_PER_DOT_28, 896, 449, 412, 2, 70.399},
        {"bios_640x480_vertical", TWEAK_480, {{0x06, 0x0B}}, 0xE3, pc::TICKS_PER_DOT_25, 800, 525, 490, 2, 59.940},
    };
}

class RefreshRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(RefreshRate, ComesFromTheProgrammedRegisters)
{
    const RateCase& c = GetParam();
    pc::Machine m;
    run(m, [&] {
        program_mode(c.base);
        outb(MISC_OUTPUT_WRITE, c.misc);
        crtc_write(CRTC_V_RETRACE_END, c.base.crtc[CRTC_V_RETRACE_END] & ~CRTC_V_RETRACE_END_PROTECT);
        for (auto [i, v] : c.crtc_changes) crtc_write(i, v);
    });
    const pc::Timing& t = m.vga().timing();
    EXPECT_EQ(t.line_ticks(), c.dot_ticks * c.dots_per_line);
    EXPECT_EQ(t.v_total_lines(), c.lines);
    EXPECT_EQ(t.frame_ticks(), c.dot_ticks * c.dots_per_line * c.lines);
    EXPECT_EQ(t.v_retrace_start(), c.retrace_first);
    EXPECT_EQ(t.v_retrace_end() - t.v_retrace_start(), c.retrace_lines);
    EXPECT_NEAR(m.vga().refresh_hz(), c.refresh_hz, 0.0005);
}

INSTANTIATE_TEST_SUITE_P(Modes, RefreshRate, ::testing::ValuesIn(rate_cases()),
                         [](const auto& p) { return p.param.name; });

// Bit 3 is set on exactly the retrace lines; sampling every line of several
// frames in the middle of the line.
TEST(InputStatus1, RetraceBitIsSetOnLines412And413Only)
{
    pc::Machine m;
    std::vector<int> retrace_lines;
    run(m, [&] {
        program_mode(MODE_13H);
        wait_retrace_start();
        const pc::Timing& t = m.vga().timing();
        const ticks_t frame0 = t.frame_start() + t.frame_ticks();
        const ticks_t line = t.line_ticks();
        for (int frame = 0; frame < 3; ++frame) {
            for (int l = 0; l < 449; ++l) {
                m.scheduler().wait_until(frame0 + (frame * 449 + l) * line + line / 2);
                if (inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE) retrace_lines.push_back(l);
            }
        }
    });
    EXPECT_EQ(retrace_lines, (std::vector<int>{412, 413, 412, 413, 412, 413}));
}

// A program's wait loop returns at the start of each retrace, one frame time
// apart, after a handful of reads per frame (the adapter moves the clock to
// the next change instead of letting the loop spin).
TEST(InputStatus1, PollingLoopSeesRetraceOncePerFrame)
{
    pc::Machine m;
    std::vector<ticks_t> starts;
    uint64_t reads = 0;
    run(m, [&] {
        program_mode(MODE_13H);
        wait_retrace_start();
        for (int i = 0; i < 5; ++i) {
            while (inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE) ++reads;
            while (!(inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE)) ++reads;
            starts.push_back(m.now());
        }
    });
    const pc::Timing& t = m.vga().timing();
    ASSERT_EQ(starts.size(), 5u);
    for (size_t i = 1; i < starts.size(); ++i) {
        const ticks_t period = starts[i] - starts[i - 1];
        EXPECT_LE(period > t.frame_ticks() ? period - t.frame_ticks() : t.frame_ticks() - period, pc::IO_ACCESS_TICKS);
    }
    // Seen within one port access of the retrace's first tick.
    const ticks_t in_frame = (starts.back() - t.frame_start()) % t.frame_ticks();
    EXPECT_GE(in_frame, 412 * t.line_ticks());
    EXPECT_LE(in_frame, 412 * t.line_ticks() + pc::IO_ACCESS_TICKS);
    // Each read one bus cycle: the loop reads all the way.
    EXPECT_GE(reads, 4 * t.frame_ticks() / pc::IO_ACCESS_TICKS);
}

// Bit 0: outside the picture, horizontally (h >= CRTC 01h + 1) or vertically.
TEST(InputStatus1, DisplayDisabledBitFollowsTheBeam)
{
    struct Sample {
        int line, chr;
        uint8_t expected;
    };
    const Sample samples[] = {
        {0, 0, 0x00},    {0, 79, 0x00},  {0, 80, 0x01},  {0, 99, 0x01},   {199, 40, 0x00},
        {399, 79, 0x00}, {400, 0, 0x01}, {412, 0, 0x09}, {413, 99, 0x09}, {414, 0, 0x01},
    };
    pc::Machine m;
    run(m, [&] {
        program_mode(MODE_13H);
        wait_retrace_start();
        const pc::Timing& t = m.vga().timing();
        const ticks_t next_frame = t.frame_start() + t.frame_ticks();
        for (const Sample& s : samples) {
            const ticks_t at = next_frame + s.line * t.line_ticks() + s.chr * t.char_ticks();
            m.scheduler().wait_until(at - pc::IO_ACCESS_TICKS); // the read itself takes one access
            EXPECT_EQ(inb(INPUT_STATUS_1) & 0x09, s.expected) << "line " << s.line << " char " << s.chr;
        }
    });
}

// Reprogramming the timing mid-frame keeps the beam on its line and goes on
// at the new line length.
TEST(Timing, ChangeMidFrameKeepsTheLine)
{
    pc::Machine m;
    run(m, [&] {
        program_mode(MODE_13H);
        wait_retrace_start();
        const pc::Timing& t = m.vga().timing();
        m.scheduler().wait_until(t.frame_start() + t.frame_ticks() + 100 * t.line_ticks() + 10 * t.char_ticks());
        const uint16_t line_before = t.line_at(m.now());
        crtc_write(CRTC_V_RETRACE_END, 0x0E);
        crtc_write(CRTC_H_TOTAL, 0x6B);
        EXPECT_EQ(t.line_at(m.now()), line_before);
        EXPECT_EQ(t.line_ticks(), 112 * 8 * pc::TICKS_PER_DOT_25);
        // Shrinking the vertical total below the line clamps it to the last line.
        crtc_write(CRTC_V_TOTAL, 0x30);
        crtc_write(CRTC_OVERFLOW, 0x00);
        EXPECT_EQ(t.line_at(m.now()), 0x30 + 1);
    });
}

} // namespace
