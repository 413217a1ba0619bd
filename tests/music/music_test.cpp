// The intro's music interface on the machine: the missing-card message and
// flag, the timer hook from music_start to music_stop, and headless runs of
// a small program that starts the music and polls it once a frame: the
// recorded WAV is loud while the music plays and silent after the stop, and
// its sound follows libadplug's own HSC replay of the same module.
#include "music/music.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <adplug/hsc.h>
#include <adplug/nemuopl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/options.h"
#include "host/runner.h"
#include "tests/music/module_provider.h"
#include "music/music_module.h"
#include "pc/adlib.h"
#include "pc/dos_kernel.h"
#include "hw.h"
#include "pc/machine.h"
#include "tests/correlation.h"

namespace {

constexpr uint32_t RATE = 48'000;

void wait_retrace()
{
    while (inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE) {
    }
    while (!(inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE)) {
    }
}

// The intro's pattern: start, a poll per frame, stop; then some frames of
// silence. Frame counts at 70 Hz.
int music_program(int play_frames, int after_frames)
{
    music_start();
    for (int i = 0; i < play_frames; ++i) {
        wait_retrace();
        music_poll();
    }
    music_stop();
    for (int i = 0; i < after_frames; ++i) wait_retrace();
    return 0;
}

TEST(MusicStart, WithoutACardSaysSoAndStartsNothing)
{
    pc::MachineConfig cfg;
    cfg.adlib = false;
    pc::Machine m(cfg);
    far_ptr before{}, during{};
    m.run([&](int, char**) {
        before = m.interrupts().vector(INT_USER_TICK);
        music_start();
        during = m.interrupts().vector(INT_USER_TICK);
        for (int i = 0; i < 5; ++i) {
            wait_retrace();
            music_poll();
        }
        music_stop();
        return 0;
    });
    EXPECT_EQ(music_enabled, 0);
    EXPECT_EQ(m.dos().stdout_bytes(), "Adlib not detected! Sorry, no music!\r\n");
    EXPECT_TRUE(during == before);
    EXPECT_TRUE(m.interrupts().vector(INT_USER_TICK) == before);
}

TEST(MusicStart, WithACardStartsQuietlyAndStopGivesTheTickBack)
{
    pc::Machine m;
    far_ptr before{}, during{};
    int16_t enabled = -1;
    m.run([&](int, char**) {
        before = m.interrupts().vector(INT_USER_TICK);
        music_start();
        enabled = music_enabled;
        during = m.interrupts().vector(INT_USER_TICK);
        music_stop();
        return 0;
    });
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(m.dos().stdout_bytes(), "");
    EXPECT_FALSE(during == before);
    EXPECT_TRUE(m.interrupts().vector(INT_USER_TICK) == before);
}

// A program's own module: detect, play from a far address, poll, stop. The
// card's key-on writes show that the module plays; with no card nothing
// plays and no vector is taken.
TEST(MusicPlay, PlaysAModuleAtAFarAddressOnlyWithACard)
{
    struct Case {
        const char* name;
        bool card;
        int16_t detected, played;
    } cases[] = {
        {"card", true, 1, 1},
        {"no card", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::MachineConfig cfg;
        cfg.adlib = c.card;
        pc::Machine m(cfg);
        int key_ons = 0;
        if (m.adlib())
            m.adlib()->set_write_observer([&](pc::ticks_t, uint8_t reg, uint8_t value) {
                if ((reg & 0xF0) == OPL_KEY_ON_BLOCK && (value & 0x20)) ++key_ons;
            });
        int16_t detected = -1, played = -1;
        far_ptr before{}, during{};
        m.run([&](int, char**) {
            before = m.interrupts().vector(INT_USER_TICK);
            far_ptr tune = far_static(music_module, music_module_bytes);
            detected = music_detect();
            played = music_play(tune, music_module_bytes);
            during = m.interrupts().vector(INT_USER_TICK);
            for (int i = 0; i < 140; ++i) {
                wait_retrace();
                music_poll();
            }
            music_stop();
            return 0;
        });
        EXPECT_EQ(detected, c.detected);
        EXPECT_EQ(played, c.played);
        EXPECT_EQ(music_enabled, c.played);
        EXPECT_EQ(during == before, c.played == 0);
        EXPECT_TRUE(m.interrupts().vector(INT_USER_TICK) == before);
        EXPECT_EQ(key_ons > 0, c.played == 1);
        EXPECT_EQ(m.dos().stdout_bytes(), "") << "music_detect and music_play say nothing";
    }
}

// --- headless runs ------------------------------------------------------------

std::vector<int16_t> read_wav(const std::string& path, int& rate)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    std::vector<int16_t> s(static_cast<size_t>(info.frames * info.channels));
    sf_read_short(f, s.data(), static_cast<sf_count_t>(s.size()));
    sf_close(f);
    rate = info.channels == 1 ? info.samplerate : -1;
    return s;
}

double rms_dbfs(const std::vector<int16_t>& s, double from_s, double to_s)
{
    const auto a = static_cast<size_t>(from_s * RATE), b = std::min(s.size(), static_cast<size_t>(to_s * RATE));
    if (b <= a) return -200;
    double sum = 0;
    for (size_t i = a; i < b; ++i) sum += static_cast<double>(s[i]) * s[i];
    return 10 * std::log10(sum / static_cast<double>(b - a) / (32768.0 * 32768.0) + 1e-30);
}

class MusicRecording : public ::testing::Test {
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/music_test_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
    }
    void TearDown() override
    {
        for (const std::string& f : files_) unlink(f.c_str());
        rmdir(dir_.c_str());
    }
    // Runs music_program headless with --record into a WAV; its samples.
    std::vector<int16_t> record(int play_frames, int after_frames)
    {
        host::RunOptions o;
        o.headless = true;
        o.quiet = true;
        o.record = dir_ + "/music.wav";
        files_.push_back(o.record);
        host::ProgramInfo info{"musictest", "the music interface, headless",
                               [=](int, char**) { return music_program(play_frames, after_frames); }};
        EXPECT_EQ(host::run_headless(o, info), 0);
        EXPECT_EQ(music_enabled, 1);
        int rate = 0;
        std::vector<int16_t> s = read_wav(o.record, rate);
        EXPECT_EQ(rate, static_cast<int>(RATE));
        return s;
    }
    std::string dir_;
    std::vector<std::string> files_;
};

TEST_F(MusicRecording, LoudWhilePlayingSilentAfterStop)
{
    // 12 s of music, then 2 s after the stop.
    const std::vector<int16_t> s = record(12 * 70, 2 * 70);
    const double stop_s = 12 * 70 / 70.086;
    ASSERT_GT(s.size(), static_cast<size_t>((stop_s + 1.5) * RATE));
    EXPECT_GT(rms_dbfs(s, 1.0, stop_s - 0.5), -30.0) << "the music is too quiet";
    // What is left is the chip's own idle output, a few LSB below zero.
    EXPECT_LT(rms_dbfs(s, stop_s + 0.1, stop_s + 1.5), -70.0) << "sound after the stop";
    int peak = 0;
    for (int16_t v : s) peak = std::max(peak, std::abs(int{v}));
    EXPECT_LT(peak, 32767) << "clipped";
}

// libadplug's own path: its HSC replay driving its own Nuked OPL3 object at
// 48 kHz, one update per timer tick (at the PIT's rate, so that the two
// renders keep time), as a stand-alone player would play the file.
std::vector<int16_t> reference_render(double seconds)
{
    CNemuopl opl(RATE);
    ChscPlayer player(&opl);
    ModuleProvider provider(music_module, music_module_bytes);
    EXPECT_TRUE(player.load("music.hsc", provider));
    std::vector<int16_t> mono;
    std::vector<int16_t> stereo;
    const double samples_per_tick = RATE * 65536.0 / PIT_INPUT_HZ;
    double due = 0;
    while (static_cast<double>(mono.size()) < seconds * RATE) {
        player.update();
        due += samples_per_tick;
        const auto n = static_cast<int>(due - static_cast<double>(mono.size()));
        stereo.resize(2 * static_cast<size_t>(n));
        opl.update(stereo.data(), n);
        for (int i = 0; i < n; ++i) mono.push_back(stereo[2 * static_cast<size_t>(i)]);
    }
    return mono;
}

// Short-time loudness: RMS over windows of w samples.
std::vector<double> envelope(const std::vector<int16_t>& s, size_t from, size_t count, size_t w)
{
    std::vector<double> e;
    for (size_t i = from; i + w <= from + count && i + w <= s.size(); i += w) {
        double sum = 0;
        for (size_t k = i; k < i + w; ++k) sum += static_cast<double>(s[k]) * s[k];
        e.push_back(std::sqrt(sum / static_cast<double>(w)));
    }
    return e;
}

TEST_F(MusicRecording, FollowsLibadplugsOwnReplay)
{
    // 24 s on the machine: the intro, and the theme's first pattern.
    const std::vector<int16_t> ours = record(24 * 70, 0);
    const std::vector<int16_t> theirs = reference_render(22);
    ASSERT_GT(ours.size(), static_cast<size_t>(23 * RATE));

    // Our music starts later (detection, the wait, the start); find where
    // by the loudness curves, to the window, within the first second.
    const size_t window = RATE / 100;
    const std::vector<double> a = envelope(ours, 0, 23 * RATE, window);
    const std::vector<double> b = envelope(theirs, 0, 20 * RATE, window);
    size_t lag = 0;
    double best = -1;
    for (size_t l = 0; l < 100; ++l) {
        const double c = correlation(std::vector<double>(a.begin() + static_cast<std::ptrdiff_t>(l), a.end()), b);
        if (c > best) best = c, lag = l;
    }

    // Over 20 s the loudness, in windows of 20 ms, goes with the
    // reference's. The waveforms themselves differ: our ticks are played at
    // the first frame after the timer raised them, up to 14 ms later.
    const std::vector<double> ea = envelope(ours, lag * window, 20 * RATE, 2 * window);
    const std::vector<double> eb = envelope(theirs, 0, 20 * RATE, 2 * window);
    const double c = correlation(ea, eb);
    RecordProperty("envelope_correlation", std::to_string(c));
    EXPECT_GT(c, 0.95) << "lag " << lag * 10 << " ms";
    EXPECT_LT(lag * 10, 500u);
}

} // namespace
