// The palette store and fades, run on the machine: the DAC as the monitor
// saw it at every retrace of a fade, the arrays afterwards, and the port
// sequence of one fade step.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "intro/intro.h"
#include "dos.h"
#include "hw.h"
#include "pc/machine.h"
#include "pc/trace.h"
#include "pc/vga/adapter.h"
#include "tests/intro/intro_harness.h"
#include "vga/vga.h"

// The intro's music polls, counted on their way to the player: the intro's
// test programs are linked with music_poll wrapped (tests/CMakeLists.txt),
// so the intro's calls come here first. A poll with no timer tick pending
// touches neither card nor memory, so only a count shows a poll left out.
long music_polls = 0;
void real_music_poll() __asm__("__real__Z10music_pollv");
void counted_music_poll() __asm__("__wrap__Z10music_pollv");
void counted_music_poll()
{
    music_polls++;
    real_music_poll();
}

namespace {

using Dac = std::array<std::array<uint8_t, 3>, 256>;

Dac read_dac(pc::Machine& m)
{
    Dac d{};
    for (int i = 0; i < 256; i++)
        for (int c = 0; c < 3; c++) d[i][c] = m.vga().dac(static_cast<uint8_t>(i), c);
    return d;
}

// The DAC at every retrace while `recording` is set.
struct DacSampler : pc::FrameSink {
    explicit DacSampler(pc::Machine& machine) : m(machine) { m.add_frame_sink(this); }
    ~DacSampler() override { m.remove_frame_sink(this); }
    void on_frame(const pc::Frame&) override
    {
        if (recording) samples.push_back(read_dac(m));
    }
    pc::Machine& m;
    bool recording = false;
    std::vector<Dac> samples;
};

// A palette to fade: every component value 0 to 63 appears in each array.
struct Palette {
    const char* name;
    int16_t (*red)(int i);
    int16_t (*green)(int i);
    int16_t (*blue)(int i);
};

const Palette palettes[] = {
    {"mixed", [](int i) { return static_cast<int16_t>(i % 64); },
     [](int i) { return static_cast<int16_t>(63 - i % 64); },
     [](int i) { return static_cast<int16_t>(i * 7 % 64); }},
    {"black", [](int) { return int16_t{0}; }, [](int) { return int16_t{0}; }, [](int) { return int16_t{0}; }},
    {"white", [](int) { return int16_t{63}; }, [](int) { return int16_t{63}; }, [](int) { return int16_t{63}; }},
};

void store(const Palette& p)
{
    for (int i = 0; i < 256; i++) {
        palette_red[i] = p.red(i);
        palette_green[i] = p.green(i);
        palette_blue[i] = p.blue(i);
    }
}

class Fade : public ::testing::TestWithParam<Palette> {};

// Step s of a fade is on screen for the two retraces that end it: samples
// 2s and 2s + 1. Each component moves one unit a step towards its end.
TEST_P(Fade, OutLowersEachComponentOneUnitAStepOverTwoRetraces)
{
    const Palette& p = GetParam();
    pc::Machine m;
    DacSampler sampler(m);
    uint64_t frames = 0;
    m.run([&](int, char**) {
        store(p);
        vga_wait_retrace();
        const uint64_t before = m.frames();
        sampler.recording = true;
        fade_out(palette_red, palette_green, palette_blue);
        sampler.recording = false;
        frames = m.frames() - before;
        return 0;
    });

    ASSERT_EQ(frames, 130u);
    ASSERT_EQ(sampler.samples.size(), 130u);
    for (int s = 0; s < 65; s++) {
        for (int k = 0; k < 2; k++) {
            const Dac& d = sampler.samples[2 * s + k];
            for (int i = 0; i < 256; i++) {
                const int16_t want[3] = {p.red(i), p.green(i), p.blue(i)};
                for (int c = 0; c < 3; c++)
                    ASSERT_EQ(d[i][c], std::max(0, want[c] - (s + 1)))
                        << "step " << s << " entry " << i << " component " << c;
            }
        }
    }
    for (int i = 0; i < 256; i++) {
        EXPECT_EQ(palette_red[i], 0);
        EXPECT_EQ(palette_green[i], 0);
        EXPECT_EQ(palette_blue[i], 0);
    }
}

TEST_P(Fade, InRaisesEachComponentOneUnitAStepAndRestoresTheArrays)
{
    const Palette& p = GetParam();
    pc::Machine m;
    DacSampler sampler(m);
    uint64_t frames = 0;
    m.run([&](int, char**) {
        black_palette();
        store(p);
        vga_wait_retrace();
        const uint64_t before = m.frames();
        sampler.recording = true;
        fade_in(palette_red, palette_green, palette_blue);
        sampler.recording = false;
        frames = m.frames() - before;
        return 0;
    });

    ASSERT_EQ(frames, 130u);
    ASSERT_EQ(sampler.samples.size(), 130u);
    for (int s = 0; s < 65; s++) {
        for (int k = 0; k < 2; k++) {
            const Dac& d = sampler.samples[2 * s + k];
            for (int i = 0; i < 256; i++) {
                const int16_t want[3] = {p.red(i), p.green(i), p.blue(i)};
                for (int c = 0; c < 3; c++)
                    ASSERT_EQ(d[i][c], std::min<int>(want[c], s + 1))
                        << "step " << s << " entry " << i << " component " << c;
            }
        }
    }
    for (int i = 0; i < 256; i++) {
        EXPECT_EQ(palette_red[i], p.red(i));
        EXPECT_EQ(palette_green[i], p.green(i));
        EXPECT_EQ(palette_blue[i], p.blue(i));
    }
}

INSTANTIATE_TEST_SUITE_P(Palettes, Fade, ::testing::ValuesIn(palettes),
                         [](const ::testing::TestParamInfo<Palette>& p) { return std::string(p.param.name); });

// Every step writes all 256 entries in rising order, each by its own index
// write and three data writes, and polls the music after each entry;
// fade_in polls twice more before its first step. fade_in starts from what
// the DAC holds: its first write is already step 0's value (1, or 0 for a
// target of 0), with no blackening before it.
TEST(FadePorts, EachEntryIsWrittenOnItsOwnInRisingOrderEveryStep)
{
    for (bool in : {false, true}) {
        SCOPED_TRACE(in ? "fade_in" : "fade_out");
        pc::Machine m;
        long polls = 0;
        m.run([&](int, char**) {
            store(palettes[0]);
            m.trace().ports = true;
            polls = music_polls;
            if (in)
                fade_in(palette_red, palette_green, palette_blue);
            else
                fade_out(palette_red, palette_green, palette_blue);
            polls = music_polls - polls;
            m.trace().ports = false;
            return 0;
        });
        EXPECT_EQ(polls, 65 * 256 + (in ? 2 : 0));

        std::vector<pc::TraceRecord> dac;
        for (const pc::TraceRecord& r : m.trace().records())
            if (r.kind == pc::TraceKind::port_out8 && (r.address == DAC_WRITE_INDEX || r.address == DAC_DATA))
                dac.push_back(r);
        ASSERT_EQ(dac.size(), 65u * 256u * 4u);
        for (size_t n = 0; n < dac.size(); n += 4) {
            ASSERT_EQ(dac[n].address, DAC_WRITE_INDEX);
            ASSERT_EQ(dac[n].value, (n / 4) % 256);
            for (int c = 1; c <= 3; c++) ASSERT_EQ(dac[n + c].address, DAC_DATA);
        }
        if (in) {
            EXPECT_EQ(dac[1].value, std::min(palettes[0].red(0), int16_t{1}));
            EXPECT_EQ(dac[2].value, std::min(palettes[0].green(0), int16_t{1}));
            EXPECT_EQ(dac[3].value, std::min(palettes[0].blue(0), int16_t{1}));
        }
    }
}

TEST(ReadDacEntry, FillsTheArraysWithTheEntryRedGreenBlue)
{
    pc::Machine m;
    m.run([&](int, char**) {
        for (int i = 0; i < 256; i++)
            vga_set_dac(static_cast<uint16_t>(i), static_cast<uint16_t>(i % 64),
                        static_cast<uint16_t>((i / 4 + 5) % 64), static_cast<uint16_t>(63 - i % 64));
        for (int i = 0; i < 256; i++) read_dac_entry(static_cast<uint8_t>(i));
        return 0;
    });
    for (int i = 0; i < 256; i++) {
        ASSERT_EQ(palette_red[i], i % 64) << i;
        ASSERT_EQ(palette_green[i], (i / 4 + 5) % 64) << i;
        ASSERT_EQ(palette_blue[i], 63 - i % 64) << i;
    }
}

TEST(BlackPalette, BlackensTheDacWithoutWaitingAndKeepsTheArrays)
{
    pc::Machine m;
    m.run([&](int, char**) {
        store(palettes[0]);
        for (int i = 0; i < 256; i++) vga_set_dac(static_cast<uint16_t>(i), 40, 41, 42);
        m.trace().ports = true;
        black_palette();
        m.trace().ports = false;
        return 0;
    });
    const Dac d = read_dac(m);
    for (int i = 0; i < 256; i++) {
        EXPECT_EQ(d[i][0] | d[i][1] | d[i][2], 0) << i;
        EXPECT_EQ(palette_red[i], palettes[0].red(i));
        EXPECT_EQ(palette_blue[i], palettes[0].blue(i));
    }
    for (const pc::TraceRecord& r : m.trace().records())
        EXPECT_NE(r.address, INPUT_STATUS_1) << "black_palette waited for a retrace";
}

// A retrace under way is let pass: the wait always ends at the start of
// the next one, whether it is called inside a retrace or between two.
TEST(WaitVerticalRetrace, ReturnsAtTheStartOfTheNextRetrace)
{
    for (bool inside : {true, false}) {
        SCOPED_TRACE(inside ? "called inside a retrace" : "called between retraces");
        pc::Machine m;
        uint64_t frames = 0;
        bool in_retrace_after = false;
        m.run([&](int, char**) {
            vga_wait_retrace();
            if (!inside) {
                while (inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE) {
                }
            }
            const uint64_t before = m.frames();
            wait_vertical_retrace();
            in_retrace_after = (inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE) != 0;
            frames = m.frames() - before;
            return 0;
        });
        EXPECT_EQ(frames, 1u);
        EXPECT_TRUE(in_retrace_after);
    }
}

} // namespace
