// audio_ring.h - the samples between the machine and the audio device.
//
// A lock-free ring for one producer (the program thread, a chunk a frame)
// and one consumer (the device's thread, a device buffer a call), and the
// rules that keep it short:
//
// - The device starts once the ring holds its length (one device buffer,
//   the largest chunk, since the device may take two buffers before the
//   next chunk comes, and a safety margin; put() says when). On the
//   device's first call whatever came while it was starting (a sound
//   server may take a while to start the stream) is left out, so that
//   playing starts with the ring at that length: nothing has played yet,
//   so no one hears it.
// - Over each window of device calls the fewest samples a call found is
//   kept: what a call needs (a device buffer) and the margin, and beyond
//   that the ring is too long. A little too long (the device's crystal is
//   a little slower than the host clock the machine follows): a sample a
//   call is left out over the next window, which no one hears. Far too
//   long (the device stalled: a busy machine): the excess is left out at
//   once, one gap where the stall already made one, instead of a latency
//   that would last minutes.
// - When it runs dry (the machine fell behind) the last sample is held, and
//   once samples come again the gap is counted as an underrun (each call
//   it lasted) and the margin grows a little; the gap after the run's last
//   samples is its end, not an underrun. Calls after the samples stopped
//   coming for IDLE_NS count as calls only when samples came again.
//
// Latency, measured at every call: a sample's age when the device takes it
// (how long ago the machine's clock passed its time, i.e. the register
// write it plays) plus the device buffer still ahead of it. The host's own
// mixer adds its part after that.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

class AudioRing {
public:
    AudioRing(uint32_t rate_hz, size_t device_samples);

    // The program thread: a chunk of samples, made at host time now_ns.
    // True the first time the ring holds enough for the device to start.
    bool put(const int16_t* samples, size_t count, int64_t now_ns);
    // The device's thread: count samples for the device at host time now_ns.
    void take(int16_t* out, size_t count, int64_t now_ns);

    struct Stats {
        double latency_mean_ms = 0;
        double latency_max_ms = 0;
        uint64_t callbacks = 0;
        uint64_t underruns = 0;       // calls that found too few samples
        uint64_t dropped_samples = 0; // left out to keep the ring short
    };
    Stats stats() const;

    static constexpr uint32_t MARGIN_START_MS = 10; // beyond a device buffer and a chunk, before playing starts
    static constexpr uint32_t MARGIN_STEP_MS = 2;  // added after each underrun
    static constexpr uint32_t MARGIN_MAX_MS = 30;
    // Each window of calls, the fewest samples a call found, beyond a device
    // buffer and the margin: this much more and a sample a call is left
    // out over the next window; BACKLOG_MS more and the excess is cut.
    static constexpr unsigned WINDOW_CALLS = 16;
    static constexpr uint32_t OVERRUN_MS = 5;
    static constexpr uint32_t BACKLOG_MS = 20;
    static constexpr int64_t IDLE_NS = 100'000'000; // no samples for this long: the run may have ended

private:
    void leave_out(uint64_t& r, uint64_t samples);
    uint64_t ms_to_samples(uint32_t ms) const { return static_cast<uint64_t>(rate_) * ms / 1000; }
    // What the ring holds when playing starts: a device buffer, the largest
    // chunk the machine hands over at once and the margin.
    uint64_t length() const
    {
        return device_samples_ + largest_chunk_.load(std::memory_order_relaxed) +
               margin_samples_.load(std::memory_order_relaxed);
    }

    uint32_t rate_;
    size_t device_samples_;
    std::vector<int16_t> ring_;
    std::atomic<uint64_t> written_{0}; // samples put in, ever
    std::atomic<uint64_t> read_{0};    // samples taken out, ever
    std::atomic<int64_t> written_at_ns_{0}; // host time of the last put
    std::atomic<uint64_t> margin_samples_;
    std::atomic<uint64_t> largest_chunk_{0};
    bool playing_ = false; // the producer's: put() said so
    // The consumer's.
    int16_t last_ = 0;
    uint64_t lowest_ = UINT64_MAX; // the fewest samples a call found in this window
    unsigned window_calls_ = 0;
    unsigned drift_skips_ = 0;  // samples still to leave out, one a call
    uint64_t gaps_pending_ = 0; // calls that found too few samples, none since
    uint64_t idle_calls_ = 0;   // of those, the ones after the samples stopped coming

    // Written by the consumer (dropped_ by both), read by stats().
    std::atomic<uint64_t> callbacks_{0}, underruns_{0}, dropped_{0};
    std::atomic<double> latency_sum_ms_{0}, latency_max_ms_{0};
};

} // namespace host
