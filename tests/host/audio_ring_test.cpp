// The ring between the machine and the audio device, on a simulated host
// clock: the machine hands over a frame's samples every 70 Hz frame, the
// device takes a 512-sample buffer every 10.7 ms once started. What a
// listener hears as a fault: underruns (gaps), and a latency that grows
// and stays.
#include "host/audio_ring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace {

constexpr uint32_t RATE = 48'000;
constexpr size_t DEVICE = 512;
constexpr int64_t MS = 1'000'000;
constexpr int64_t FRAME_NS = 1'000'000'000LL * 1796 / 125'875; // 70.086 Hz
constexpr int64_t BUFFER_NS = 1'000'000'000LL * DEVICE / RATE;

struct Scenario {
    const char* name;
    int64_t device_starts_after_ns; // once the ring says it may start
    // The device takes nothing from this time for this long (0: never).
    int64_t stall_at_ns, stall_ns;
    // The machine hands over nothing from this time for this long.
    int64_t machine_late_at_ns, machine_late_ns;
    int64_t machine_ends_at_ns; // the run's end: no samples after it
    uint64_t underruns;
    double latency_mean_max_ms; // at most
};

// Runs 20 s of host time; returns the ring's figures.
host::AudioRing::Stats play(const Scenario& s)
{
    host::AudioRing ring(RATE, DEVICE);
    constexpr int64_t END_NS = 20'000 * MS;
    uint64_t made = 0; // samples handed over
    int64_t next_frame = FRAME_NS, device_at = -1;
    std::vector<int16_t> chunk, out(DEVICE);
    for (int64_t now = 0; now < END_NS;) {
        const int64_t next = device_at >= 0 ? std::min(next_frame, device_at) : next_frame;
        now = next;
        if (now == next_frame) {
            next_frame += FRAME_NS;
            const bool late = now >= s.machine_late_at_ns && now < s.machine_late_at_ns + s.machine_late_ns;
            if (!late && now < s.machine_ends_at_ns) {
                // Everything due by now (after a late spell, all it owes).
                const uint64_t due = static_cast<uint64_t>(now) * RATE / 1'000'000'000;
                chunk.assign(due - made, 0);
                made = due;
                if (ring.put(chunk.data(), chunk.size(), now) && device_at < 0)
                    device_at = now + s.device_starts_after_ns;
            }
        }
        if (now == device_at) {
            const bool stalled = s.stall_ns > 0 && now >= s.stall_at_ns && now < s.stall_at_ns + s.stall_ns;
            device_at += stalled ? s.stall_at_ns + s.stall_ns - now : BUFFER_NS;
            if (!stalled) ring.take(out.data(), out.size(), now);
        }
    }
    return ring.stats();
}

TEST(AudioRing, KeepsLatencyShortAndCountsOnlyRealGaps)
{
    constexpr int64_t NEVER = INT64_MAX / 4;
    const Scenario cases[] = {
        {"steady", 0, 0, 0, NEVER, 0, NEVER, 0, 50},
        // A sound server that takes 200 ms to start the stream: what came
        // meanwhile must not stay in the ring as latency.
        {"device starts late", 200 * MS, 0, 0, NEVER, 0, NEVER, 0, 50},
        // A device that stalls for 150 ms: one gap, then back to short.
        {"device stalls", 0, 5'000 * MS, 150 * MS, NEVER, 0, NEVER, 0, 50},
        // A machine 40 ms late: a gap the device hears, counted for each of
        // the three calls it lasts; then short again.
        {"machine late", 0, 0, 0, 5'000 * MS, 40 * MS, NEVER, 3, 50},
        // The run's end is not a gap.
        {"run ends", 0, 0, 0, NEVER, 0, 10'000 * MS, 0, 50},
    };
    for (const Scenario& c : cases) {
        const host::AudioRing::Stats s = play(c);
        EXPECT_GT(s.callbacks, 900u) << c.name; // at least the 10 s the machine sent samples for
        EXPECT_EQ(s.underruns, c.underruns) << c.name;
        EXPECT_LE(s.latency_mean_ms, c.latency_mean_max_ms) << c.name;
    }
}

} // namespace
