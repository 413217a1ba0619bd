// The volume: parsing, the gain applied once, no clipping above unity, and
// a recorded run at -6 dB against the same run at 0 dB.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "host/volume.h"
#include "host_harness.h"

namespace {

struct Collect : pc::AudioSink {
    std::vector<int16_t> samples;
    void on_audio(const int16_t* s, size_t n, uint32_t) override { samples.insert(samples.end(), s, s + n); }
};

TEST(Volume, ParsesDbAndPercent)
{
    const struct {
        const char* text;
        double gain; // < 0: refused
    } cases[] = {
        {"0", 1},       {"0dB", 1},      {"-6dB", 0.501187}, {"-6 dB", 0.501187}, {"+12db", 3.981072},
        {"50%", 0.5},   {"100%", 1},     {"0%", 0},          {"-60", 0.001},      {"24dB", 15.848932},
        {"-61", -1},    {"25dB", -1},    {"2000%", -1},      {"-5%", -1},         {"", -1},
        {"loud", -1},   {"6dBx", -1},    {"%", -1},
    };
    for (const auto& c : cases) {
        const auto gain = host::parse_volume(c.text);
        if (c.gain < 0) {
            EXPECT_FALSE(gain) << c.text;
        } else {
            ASSERT_TRUE(gain) << c.text;
            EXPECT_NEAR(*gain, c.gain, 1e-5) << c.text;
        }
    }
}

// A full-scale tone through each gain: unity passes it unchanged, a lower
// gain scales every sample, a higher one never clips (and still gets louder).
TEST(Volume, AppliesTheGainWithoutClipping)
{
    std::vector<int16_t> tone(48'000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(
            std::lround(32767 * std::sin(static_cast<double>(i) * 2 * M_PI * 440 / 48'000) * (i < 24'000 ? 1 : 0.05)));
    const double gains[] = {1, 0.5, host::gain_of_db(-6), host::gain_of_db(12), host::gain_of_db(24), 0};
    for (double gain : gains) {
        Collect out;
        host::Volume volume(&out, gain);
        for (size_t at = 0; at < tone.size(); at += 1000) volume.on_audio(tone.data() + at, 1000, 48'000);
        ASSERT_EQ(out.samples.size(), tone.size());
        int peak = 0;
        for (size_t i = 0; i < tone.size(); ++i) {
            if (gain <= 1) {
                EXPECT_LE(std::fabs(out.samples[i] - tone[i] * gain), 0.5 + 1e-9) << gain << " at " << i;
            }
            peak = std::max(peak, std::abs(int(out.samples[i])));
        }
        EXPECT_LE(peak, 32767) << gain;
        if (gain > 1) {
            // The quiet half comes back to the full gain once the limiter has let go.
            const size_t late = 40'000;
            EXPECT_NEAR(out.samples[late], tone[late] * gain, std::fabs(tone[late] * gain) * 0.002 + 1) << gain;
            EXPECT_GT(peak, 32000) << gain;
        }
    }
}

std::vector<int16_t> wav_samples(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples((bytes.size() - 44) / 2);
    std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    return samples;
}

// The same run recorded at 0 dB, -6 dB and +12 dB: -6 dB is every sample
// halved (to rounding and the 0.2 % by which -6 dB is not exactly half),
// +12 dB has no clipped sample.
TEST(Volume, RecordedRunAtEachVolume)
{
    host_test::TempDir dir;
    const std::string intro = host_test::binary("intro");
    for (const char* volume : {"0", "-6dB", "+12dB"}) {
        const auto r = host_test::run("cd '" + dir.path() + "' && '" + intro + "' --headless -q --keys esc@5 --volume " +
                                      volume + " --record '" + volume + ".wav'");
        ASSERT_EQ(r.status, 0) << r.output;
    }
    const auto full = wav_samples(dir / "0.wav"), half = wav_samples(dir / "-6dB.wav"), loud = wav_samples(dir / "+12dB.wav");
    ASSERT_EQ(full.size(), half.size());
    ASSERT_EQ(full.size(), loud.size());
    int peak = 0, loud_peak = 0;
    for (size_t i = 0; i < full.size(); ++i) {
        ASSERT_LE(std::fabs(half[i] - full[i] / 2.0), 0.5 + std::fabs(full[i]) * 0.0012) << "sample " << i;
        peak = std::max(peak, std::abs(int(full[i])));
        loud_peak = std::max(loud_peak, std::abs(int(loud[i])));
    }
    EXPECT_GT(peak, 1000); // there is music to scale
    EXPECT_LE(loud_peak, 32767);
    EXPECT_GT(loud_peak, peak);
}

} // namespace
