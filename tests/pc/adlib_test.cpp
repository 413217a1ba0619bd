// The AdLib card at its ports: the status byte and the two timers on the
// virtual clock, the detection sequence of the AdLib programming notes, a
// machine without the card, and the sample stream (count, placement of a
// write on the clock, the output rate).
#include "pc/adlib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "pc/clock.h"
#include "hw.h"
#include "pc/machine.h"
#include "pc/opl_core.h"

namespace {

using pc::ticks_t;
using pc::TICKS_PER_MICROSECOND;

struct Capture : pc::AudioSink {
    std::vector<int16_t> samples;
    uint32_t rate = 0;
    void on_audio(const int16_t* s, size_t n, uint32_t rate_hz) override
    {
        samples.insert(samples.end(), s, s + n);
        rate = rate_hz;
    }
};

// Register write through the ports, without delays (the card takes writes
// back to back; the delays are the program's business).
void opl(pc::Machine& m, uint8_t reg, uint8_t value)
{
    m.bus().out8(ADLIB_INDEX, reg);
    m.bus().out8(ADLIB_DATA, value);
}

// --- status and timers -----------------------------------------------------------

TEST(AdlibStatus, IdleCardReadsOpl2IdleValue)
{
    pc::Machine m;
    uint8_t status = 0, data = 0;
    m.run([&](int, char**) {
        status = m.bus().in8(ADLIB_STATUS);
        data = m.bus().in8(ADLIB_DATA);
        return 0;
    });
    EXPECT_EQ(status, 0x06);
    EXPECT_EQ(data, 0xFF);
    EXPECT_EQ(m.adlib()->status(), 0x06);
}

// One timer scenario: control writes at given times (µs after the start),
// then the status expected at given times.
struct TimerStep {
    double at_us;
    uint8_t reg;   // 0: no write, only a status check
    uint8_t value;
    int expect;    // status expected at at_us, after the write; -1: no check
};

struct TimerCase {
    std::string name;
    std::vector<TimerStep> steps;
};

const TimerCase TIMER_CASES[] = {
    {"Timer1OverflowsAfterOneCountOfFF",
     {{-10, OPL_TIMER1, 0xFF, -1}, {0, OPL_TIMER_CONTROL, OPL_CTRL_START_T1, 0x06},
      {79.9, 0, 0, 0x06}, {80, 0, 0, 0xC6}, {500, 0, 0, 0xC6}}},
    {"Timer2CountsIn320MicrosecondSteps",
     {{-5, OPL_TIMER2, 0xFE, -1}, {0, OPL_TIMER_CONTROL, OPL_CTRL_START_T2, 0x06},
      {639.9, 0, 0, 0x06}, {640, 0, 0, 0xA6}}},
    {"Timer1FromZeroTakes256Counts",
     {{-10, OPL_TIMER1, 0x00, -1}, {0, OPL_TIMER_CONTROL, OPL_CTRL_START_T1, 0x06},
      {20479.9, 0, 0, 0x06}, {20480, 0, 0, 0xC6}}},
    {"BothTimersSetBothFlags",
     {{-10, OPL_TIMER1, 0xFF, -1}, {-5, OPL_TIMER2, 0xFF, -1},
      {0, OPL_TIMER_CONTROL, OPL_CTRL_START_T1 | OPL_CTRL_START_T2, 0x06}, {100, 0, 0, 0xC6},
      {320, 0, 0, 0xE6}}},
    {"MaskedTimerSetsNoFlag",
     {{-10, OPL_TIMER1, 0xFF, -1}, {0, OPL_TIMER_CONTROL, OPL_CTRL_START_T1 | OPL_CTRL_MASK_T1, 0x06},
      {1000, 0, 0, 0x06}}},
    {"MaskingClearsThatFlagOnly",
     {{-10, OPL_TIMER1, 0xFF, -1}, {-5, OPL_TIMER2, 0xFF, -1},
      {0, OPL_TIMER_CONTROL, OPL_CTRL_START_T1 | OPL_CTRL_START_T2, -1}, {400, 0, 0, 0xE6},
      {401, OPL_TIMER_CONTROL, OPL_CTRL_START_T1 | OPL_CTRL_START_T2 | OPL_CTRL_MASK_T2, 0xC6}}},
    {"IrqResetClearsFlagsAndTheTimerRunsOn",
     {{-10, OPL_TIMER1, 0xFE, -1}, {0, OPL_TIMER_CONTROL, OPL_CTRL_START_T1, -1}, {170, 0, 0, 0xC6},
      {171, OPL_TIMER_CONTROL, OPL_CTRL_IRQ_RESET, 0x06},
      // periodic: overflows at 160, 320, ... microseconds
      {319.9, 0, 0, 0x06}, {320, 0, 0, 0xC6}}},
    {"IrqResetIgnoresTheOtherBits",
     {{-10, OPL_TIMER1, 0xFF, -1}, {0, OPL_TIMER_CONTROL, OPL_CTRL_START_T1, -1},
      {100, OPL_TIMER_CONTROL, OPL_CTRL_IRQ_RESET | OPL_CTRL_MASK_T1, 0x06}, {200, 0, 0, 0xC6}}},
    {"StoppingKeepsTheFlag",
     {{-10, OPL_TIMER1, 0xFF, -1}, {0, OPL_TIMER_CONTROL, OPL_CTRL_START_T1, -1},
      {100, OPL_TIMER_CONTROL, 0x00, 0xC6}, {101, OPL_TIMER_CONTROL, OPL_CTRL_IRQ_RESET, 0x06},
      {1000, 0, 0, 0x06}}},
    {"RestartReloadsTheCounter",
     {{-10, OPL_TIMER1, 0xFE, -1}, {0, OPL_TIMER_CONTROL, OPL_CTRL_START_T1, -1},
      {100, OPL_TIMER_CONTROL, 0x00, 0x06}, {101, OPL_TIMER_CONTROL, OPL_CTRL_START_T1, 0x06},
      {260.9, 0, 0, 0x06}, {261, 0, 0, 0xC6}}},
    {"StartWhileRunningDoesNotReload",
     {{-10, OPL_TIMER1, 0xFE, -1}, {0, OPL_TIMER_CONTROL, OPL_CTRL_START_T1, -1},
      {100, OPL_TIMER_CONTROL, OPL_CTRL_START_T1, 0x06}, {160, 0, 0, 0xC6}}},
    {"NewCountTakesEffectAtTheNextReload",
     {{-10, OPL_TIMER1, 0xFE, -1}, {0, OPL_TIMER_CONTROL, OPL_CTRL_START_T1, -1},
      {100, OPL_TIMER1, 0xF0, -1}, {160, 0, 0, 0xC6},
      {161, OPL_TIMER_CONTROL, OPL_CTRL_IRQ_RESET, 0x06},
      // reloaded at 160 with 16 counts: next overflow at 160 + 1280
      {1439.9, 0, 0, 0x06}, {1440, 0, 0, 0xC6}}},
};

class AdlibTimerTest : public ::testing::TestWithParam<TimerCase> {};

TEST_P(AdlibTimerTest, StatusFollowsTheTimers)
{
    pc::Machine m;
    m.run([&](int, char**) {
        // Register writes are placed at the step's time exactly: the wait
        // ends half an access before it, the data write's bus cycle ends on it.
        const ticks_t t0 = m.now() + 1000 * TICKS_PER_MICROSECOND;
        for (const TimerStep& s : GetParam().steps) {
            const auto tenths = static_cast<int64_t>(std::llround(s.at_us * 10));
            const ticks_t at = static_cast<ticks_t>(static_cast<int64_t>(t0) +
                                                    tenths * static_cast<int64_t>(TICKS_PER_MICROSECOND) / 10);
            if (s.reg) {
                m.scheduler().wait_until(at - 2 * pc::IO_ACCESS_TICKS);
                opl(m, s.reg, s.value);
                EXPECT_EQ(m.now(), at);
            } else {
                m.scheduler().wait_until(at);
            }
            if (s.expect >= 0) {
                EXPECT_EQ(m.adlib()->status(), s.expect) << "at " << s.at_us << " us";
            }
        }
        return 0;
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, AdlibTimerTest, ::testing::ValuesIn(TIMER_CASES),
                         [](const auto& p) { return p.param.name; });

TEST(AdlibStatus, PortReadAgreesWithInspection)
{
    pc::Machine m;
    std::vector<uint8_t> seen;
    m.run([&](int, char**) {
        opl(m, OPL_TIMER1, 0xFF);
        opl(m, OPL_TIMER_CONTROL, OPL_CTRL_START_T1);
        for (int i = 0; i < 200; ++i) seen.push_back(m.bus().in8(ADLIB_STATUS));
        return 0;
    });
    // About 0.5 us a read: the flag comes up on the first read at or past
    // 80 us after the start and stays; it never goes away without a reset.
    size_t first = 0;
    while ((first + 1) * pc::IO_ACCESS_TICKS < 80 * TICKS_PER_MICROSECOND) ++first;
    ASSERT_EQ(seen.size(), 200u);
    EXPECT_EQ(seen.front(), 0x06);
    EXPECT_EQ(seen[first - 1], 0x06);
    EXPECT_EQ(seen[first], 0xC6);
    EXPECT_EQ(seen.back(), 0xC6);
}

// The detection sequence of the AdLib programming notes, step by step, with
// its delays as status reads.
struct Detection {
    uint8_t first = 0, second = 0;
};

Detection detect_sequence(pc::Machine& m)
{
    Detection d;
    m.run([&](int, char**) {
        auto out = [&](uint8_t reg, uint8_t v) {
            m.bus().out8(ADLIB_INDEX, reg);
            for (int i = 0; i < ADLIB_INDEX_DELAY_READS; ++i) m.bus().in8(ADLIB_STATUS);
            m.bus().out8(ADLIB_DATA, v);
            for (int i = 0; i < ADLIB_DATA_DELAY_READS; ++i) m.bus().in8(ADLIB_STATUS);
        };
        out(OPL_TIMER_CONTROL, OPL_CTRL_MASK_T1 | OPL_CTRL_MASK_T2);
        out(OPL_TIMER_CONTROL, OPL_CTRL_IRQ_RESET);
        d.first = m.bus().in8(ADLIB_STATUS);
        out(OPL_TIMER1, 0xFF);
        out(OPL_TIMER_CONTROL, OPL_CTRL_START_T1 | OPL_CTRL_MASK_T2);
        for (int i = 0; i < 200; ++i) m.bus().in8(ADLIB_STATUS); // 100 us
        d.second = m.bus().in8(ADLIB_STATUS);
        out(OPL_TIMER_CONTROL, OPL_CTRL_MASK_T1 | OPL_CTRL_MASK_T2);
        out(OPL_TIMER_CONTROL, OPL_CTRL_IRQ_RESET);
        return 0;
    });
    return d;
}

TEST(AdlibDetection, TimerTestFindsTheCard)
{
    pc::Machine m;
    const Detection d = detect_sequence(m);
    EXPECT_EQ(d.first & OPL_STATUS_TIMER_BITS, 0x00);
    EXPECT_EQ(d.second & OPL_STATUS_TIMER_BITS, OPL_STATUS_IRQ | OPL_STATUS_T1);
    EXPECT_EQ(m.adlib()->status(), 0x06) << "flags left set after detection";
}

TEST(AdlibDetection, NothingAnswersWithoutTheCard)
{
    pc::MachineConfig cfg;
    cfg.adlib = false;
    pc::Machine m(cfg);
    EXPECT_EQ(m.adlib(), nullptr);
    const Detection d = detect_sequence(m);
    EXPECT_EQ(d.first, 0xFF);
    EXPECT_EQ(d.second, 0xFF);
    EXPECT_NE(d.first & OPL_STATUS_TIMER_BITS, 0x00);
}

// --- sound ------------------------------------------------------------------

// A plain sine on channel 0 (as in the core test), keyed on by the last write.
const std::vector<std::pair<uint8_t, uint8_t>> SINE_NOTE = {
    {0x20, 0x21}, {0x23, 0x21}, {0x40, 0x3F}, {0x43, 0x00}, {0x60, 0xF0}, {0x63, 0xF0},
    {0x80, 0x00}, {0x83, 0x00}, {0xC0, 0x01}, {0xA0, 0x41}, {0xB0, 0x32},
};
constexpr double SINE_NOTE_HZ = 577.0 * OPL_NATIVE_HZ / 65536.0;

// Runs a program that keys the sine note on at key_on_us (on the machine's
// clock, which has run since power-on) and lets it play until end_us; the
// audio is captured.
Capture play_sine(const pc::MachineConfig& cfg, double key_on_us, double end_us)
{
    Capture cap;
    pc::Machine m(cfg);
    m.add_audio_sink(&cap);
    m.run([&](int, char**) {
        for (size_t i = 0; i + 1 < SINE_NOTE.size(); ++i) opl(m, SINE_NOTE[i].first, SINE_NOTE[i].second);
        const ticks_t key_on = pc::seconds_to_ticks(key_on_us * 1e-6);
        EXPECT_LT(m.now(), key_on - 2 * pc::IO_ACCESS_TICKS) << "the note's set-up ran past its key-on";
        m.scheduler().wait_until(key_on - 2 * pc::IO_ACCESS_TICKS);
        opl(m, SINE_NOTE.back().first, SINE_NOTE.back().second);
        m.scheduler().wait_until(pc::seconds_to_ticks(end_us * 1e-6));
        return 0;
    });
    return cap;
}

TEST(AdlibSound, SamplesCoverTheRunWithNoGaps)
{
    pc::MachineConfig cfg;
    Capture cap;
    pc::Machine m(cfg);
    m.add_audio_sink(&cap);
    m.run([&](int, char**) {
        m.scheduler().wait_until(pc::seconds_to_ticks(0.25));
        return 0;
    });
    EXPECT_EQ(cap.rate, 48'000u);
    EXPECT_EQ(m.adlib()->native_samples_made(), pc::events_by(m.now(), OPL_NATIVE_HZ));
    EXPECT_EQ(cap.samples.size(), m.adlib()->output_samples_made());
    // Every output sample whose two native neighbours exist has been made.
    const uint64_t due = pc::events_by(m.now(), 48'000);
    EXPECT_GE(cap.samples.size() + 2, due);
    EXPECT_LE(cap.samples.size(), due);
}

// With no one listening the card skips the synthesis, but counts the
// samples exactly as if it had made them: a listener attached later hears
// sample k at its time.
TEST(AdlibSound, SampleCountsGoOnUnheard)
{
    for (const uint32_t rate : {48'000u, 44'100u, 22'050u}) {
        pc::MachineConfig cfg;
        cfg.audio_rate_hz = rate;
        Capture heard;
        pc::Machine listened(cfg), unheard(cfg);
        listened.add_audio_sink(&heard);
        for (const double end_s : {0.0001, 0.0173, 0.05, 0.1249, 0.25}) {
            for (pc::Machine* m : {&listened, &unheard}) {
                m->run([&](int, char**) {
                    m->scheduler().wait_until(pc::seconds_to_ticks(end_s));
                    m->adlib()->flush_audio();
                    return 0;
                });
            }
            EXPECT_EQ(unheard.adlib()->native_samples_made(), listened.adlib()->native_samples_made()) << rate;
            EXPECT_EQ(unheard.adlib()->output_samples_made(), listened.adlib()->output_samples_made())
                << rate << " Hz at " << end_s << " s";
        }
        EXPECT_EQ(heard.samples.size(), listened.adlib()->output_samples_made());
    }
}

TEST(AdlibSound, AtTheNativeRateTheOutputIsTheCoreSampleForSample)
{
    pc::MachineConfig cfg;
    cfg.audio_rate_hz = OPL_NATIVE_HZ;
    const double key_on_us = 23217.3;
    const Capture cap = play_sine(cfg, key_on_us, 40'000);

    // The same writes straight into a core, the key-on after the native
    // samples that fall on or before its time.
    auto core = pc::make_opl_core(pc::OplCoreKind::nuked);
    for (size_t i = 0; i + 1 < SINE_NOTE.size(); ++i) core->write(SINE_NOTE[i].first, SINE_NOTE[i].second);
    const uint64_t before = pc::events_by(pc::seconds_to_ticks(key_on_us * 1e-6), OPL_NATIVE_HZ);
    std::vector<int16_t> direct(cap.samples.size());
    core->generate(direct.data(), before);
    core->write(SINE_NOTE.back().first, SINE_NOTE.back().second);
    core->generate(direct.data() + before, direct.size() - before);

    ASSERT_GT(cap.samples.size(), 900u);
    EXPECT_EQ(cap.samples, direct);
}

TEST(AdlibSound, KeyOnLandsAtItsTimeAtTheOutputRate)
{
    const double key_on_us = 25000;
    const Capture cap = play_sine({}, key_on_us, 120'000);
    size_t first = 0;
    while (first < cap.samples.size() && cap.samples[first] == 0) ++first;
    const double expected = key_on_us * 1e-6 * 48'000;
    EXPECT_NEAR(static_cast<double>(first), expected, 2.0);

    // The pitch is the note's, so the rate conversion is right.
    const std::vector<int16_t> tone(cap.samples.begin() + static_cast<std::ptrdiff_t>(first) + 100, cap.samples.end());
    size_t a = 0, b = 0;
    int crossings = 0;
    for (size_t i = 1; i < tone.size(); ++i) {
        if (tone[i - 1] < 0 && tone[i] >= 0) {
            if (!crossings) a = i;
            b = i;
            ++crossings;
        }
    }
    ASSERT_GT(crossings, 10);
    EXPECT_NEAR((crossings - 1) * 48'000.0 / static_cast<double>(b - a), SINE_NOTE_HZ, SINE_NOTE_HZ * 0.002);
}

TEST(AdlibSound, EveryCoreCanBeChosen)
{
    for (pc::OplCoreKind kind : {pc::OplCoreKind::nuked, pc::OplCoreKind::mame, pc::OplCoreKind::ken,
                                 pc::OplCoreKind::woody}) {
        pc::MachineConfig cfg;
        cfg.opl_core = kind;
        const Capture cap = play_sine(cfg, 30'000, 60'000);
        int peak = 0;
        for (int16_t s : cap.samples) peak = std::max(peak, std::abs(int{s}));
        EXPECT_GT(peak, 2000) << pc::opl_core_name(kind);
    }
}

// The core on a thread of its own makes the same samples from the same
// writes, for every core: a second and a half of notes and sound changes
// at odd times, across many frames (more than the batches in flight).
TEST(AdlibSound, SynthesisThreadMakesTheSameSamples)
{
    const auto play = [](pc::OplCoreKind kind, bool thread) {
        pc::MachineConfig cfg;
        cfg.opl_core = kind;
        cfg.synthesis_thread = thread;
        Capture cap;
        pc::Machine m(cfg);
        m.add_audio_sink(&cap);
        m.run([&](int, char**) {
            for (const auto& [reg, value] : SINE_NOTE) opl(m, reg, value);
            uint32_t seed = 12345;
            for (int step = 0; step < 300; ++step) {
                seed = seed * 1103515245u + 12345u;
                const auto r = static_cast<uint8_t>(seed >> 16);
                m.scheduler().wait_until(m.now() + pc::seconds_to_ticks(0.001 + (seed >> 24) * 0.00002));
                opl(m, static_cast<uint8_t>(0xA0 + r % 9), r);                // frequency
                opl(m, static_cast<uint8_t>(0xB0 + r % 9), 0x20 | (r & 0x1F)); // key on, block
                opl(m, static_cast<uint8_t>(0x40 + r % 6), r & 0x3F);         // level
            }
            return 0;
        });
        return cap.samples;
    };
    for (pc::OplCoreKind kind : {pc::OplCoreKind::nuked, pc::OplCoreKind::mame, pc::OplCoreKind::ken,
                                 pc::OplCoreKind::woody}) {
        const std::vector<int16_t> here = play(kind, false);
        ASSERT_GT(here.size(), 48'000u);
        EXPECT_EQ(play(kind, true), here) << pc::opl_core_name(kind);
    }
}

TEST(AdlibSound, TimerRegistersDoNotReachTheCore)
{
    // Starting the timers (the detection sequence) makes no sound and
    // leaves the sample stream as it was.
    pc::MachineConfig cfg;
    Capture cap;
    pc::Machine m(cfg);
    m.add_audio_sink(&cap);
    detect_sequence(m);
    for (int16_t s : cap.samples) ASSERT_EQ(s, 0);
    EXPECT_EQ(m.adlib()->reg(OPL_TIMER1), 0xFF);
}

} // namespace
