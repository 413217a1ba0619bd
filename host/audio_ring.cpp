#include "host/audio_ring.h"

#include <algorithm>

namespace host {

namespace {

constexpr size_t RING_SAMPLES = 1 << 15; // 0.68 s at 48 kHz: far more than is ever queued

} // namespace

AudioRing::AudioRing(uint32_t rate_hz, size_t device_samples)
    : rate_(rate_hz), device_samples_(device_samples), ring_(RING_SAMPLES),
      margin_samples_(ms_to_samples(MARGIN_START_MS))
{
}

bool AudioRing::put(const int16_t* samples, size_t count, int64_t now_ns)
{
    const uint64_t w = written_.load(std::memory_order_relaxed);
    const uint64_t r = read_.load(std::memory_order_acquire);
    if (count > largest_chunk_.load(std::memory_order_relaxed)) largest_chunk_.store(count, std::memory_order_relaxed);
    // Full: cannot happen while the device plays.
    const size_t skip = w - r + count > RING_SAMPLES ? count : 0;
    dropped_.fetch_add(skip, std::memory_order_relaxed);
    uint64_t pos = w;
    for (size_t i = skip; i < count; ++i) ring_[pos++ % RING_SAMPLES] = samples[i];
    written_at_ns_.store(now_ns, std::memory_order_relaxed);
    written_.store(pos, std::memory_order_release);
    if (playing_ || pos - r < length()) return false;
    playing_ = true;
    return true;
}

void AudioRing::take(int16_t* out, size_t count, int64_t now_ns)
{
    const uint64_t w = written_.load(std::memory_order_acquire);
    const int64_t written_at = written_at_ns_.load(std::memory_order_relaxed);
    uint64_t r = read_.load(std::memory_order_relaxed);
    if (callbacks_.load(std::memory_order_relaxed) == 0 && w - r > length()) leave_out(r, w - r - length());
    // The lowest the ring came to over a window of calls, against what it
    // needs (a device buffer and the margin): a large excess is a backlog
    // cut at once, a small one loses a sample a call over the next window.
    lowest_ = std::min(lowest_, w - r);
    if (++window_calls_ == WINDOW_CALLS) {
        const uint64_t need = device_samples_ + margin_samples_.load(std::memory_order_relaxed);
        const uint64_t excess = lowest_ > need ? lowest_ - need : 0;
        if (excess > ms_to_samples(BACKLOG_MS)) leave_out(r, excess);
        else if (excess > ms_to_samples(OVERRUN_MS)) drift_skips_ = WINDOW_CALLS;
        lowest_ = UINT64_MAX;
        window_calls_ = 0;
    }
    if (drift_skips_ > 0 && w - r > count) {
        --drift_skips_;
        leave_out(r, 1);
    }
    const uint64_t available = w - r;
    // The first sample's age: the newest sample was made when it was put
    // in, and this one (w - r) samples earlier; then a device buffer plays
    // before it.
    if (available > 0) {
        const double age_ms = static_cast<double>(now_ns - written_at) * 1e-6 +
                              static_cast<double>(available) * 1000.0 / rate_ +
                              static_cast<double>(device_samples_) * 1000.0 / rate_;
        latency_sum_ms_.store(latency_sum_ms_.load(std::memory_order_relaxed) + age_ms, std::memory_order_relaxed);
        if (age_ms > latency_max_ms_.load(std::memory_order_relaxed))
            latency_max_ms_.store(age_ms, std::memory_order_relaxed);
    }
    const size_t n = static_cast<size_t>(std::min<uint64_t>(available, count));
    for (size_t i = 0; i < n; ++i) out[i] = ring_[(r + i) % RING_SAMPLES];
    if (n > 0) last_ = out[n - 1];
    if (n < count) {
        // A gap: counted once samples come again after it (a gap after the
        // run's last samples is just its end).
        std::fill(out + n, out + count, last_);
        ++gaps_pending_;
        read_.store(r + n, std::memory_order_release);
        if (now_ns - written_at <= IDLE_NS) callbacks_.fetch_add(1, std::memory_order_relaxed);
        else ++idle_calls_;
        return;
    }
    if (gaps_pending_ > 0) {
        underruns_.fetch_add(gaps_pending_, std::memory_order_relaxed);
        callbacks_.fetch_add(idle_calls_, std::memory_order_relaxed);
        const uint64_t margin = std::min(margin_samples_.load(std::memory_order_relaxed) +
                                             gaps_pending_ * ms_to_samples(MARGIN_STEP_MS),
                                         ms_to_samples(MARGIN_MAX_MS));
        margin_samples_.store(margin, std::memory_order_relaxed);
        gaps_pending_ = idle_calls_ = 0;
    }
    read_.store(r + n, std::memory_order_release);
    callbacks_.fetch_add(1, std::memory_order_relaxed);
}

void AudioRing::leave_out(uint64_t& r, uint64_t samples)
{
    r += samples;
    dropped_.fetch_add(samples, std::memory_order_relaxed);
}

AudioRing::Stats AudioRing::stats() const
{
    Stats s;
    s.callbacks = callbacks_.load();
    s.underruns = underruns_.load();
    s.dropped_samples = dropped_.load();
    s.latency_mean_ms = s.callbacks ? latency_sum_ms_.load() / static_cast<double>(s.callbacks) : 0;
    s.latency_max_ms = latency_max_ms_.load();
    return s;
}

} // namespace host
