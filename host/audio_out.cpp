#include "host/audio_out.h"

#include <SDL2/SDL.h>
#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "host/sdl_library.h"
#include "host/system.h"

namespace host {

namespace {

constexpr uint16_t DEVICE_BUFFER_SAMPLES = 256;
constexpr size_t RING_SAMPLES = 1 << 15;           // 0.68 s at 48 kHz: far more than is ever queued
constexpr uint32_t MARGIN_START_MS = 6;           // beyond one device buffer, before playing starts
constexpr uint32_t MARGIN_STEP_MS = 2;            // added after each underrun
constexpr uint32_t MARGIN_MAX_MS = 30;
constexpr uint32_t OVERRUN_MS = 20;               // this far above the margin, samples are left out
constexpr int64_t IDLE_NS = 100'000'000;          // no samples for this long: the run has ended

int64_t host_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ALSA prints its own complaints on standard error when a machine has no
// sound card; the one message the user needs comes from open()'s caller.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

} // namespace

AudioOut::AudioOut() : ring_(RING_SAMPLES) {}

AudioOut::~AudioOut()
{
    close();
}

bool AudioOut::open(uint32_t rate_hz, std::string& error)
{
    snd_lib_error_set_handler(quiet_alsa);
    hold_sdl();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        release_sdl();
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(rate_hz);
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = DEVICE_BUFFER_SAMPLES;
    want.callback = &AudioOut::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device_ == 0) {
        error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        release_sdl();
        return false;
    }
    rate_ = rate_hz;
    device_samples_ = have.samples;
    margin_samples_ = static_cast<uint64_t>(rate_hz) * MARGIN_START_MS / 1000;
    return true;
}

void AudioOut::close()
{
    if (device_ == 0) return;
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    release_sdl();
}

void AudioOut::on_audio(const int16_t* samples, size_t count, uint32_t)
{
    if (device_ == 0) return;
    const uint64_t w = written_.load(std::memory_order_relaxed);
    const uint64_t r = read_.load(std::memory_order_acquire);
    const uint64_t queued = w - r;
    const uint64_t target = device_samples_ + margin_samples_.load(std::memory_order_relaxed);
    const uint64_t overrun = static_cast<uint64_t>(rate_) * OVERRUN_MS / 1000;
    // Keep the ring short: leave out one sample of this chunk while it
    // holds too much (the device's clock is slower than the host's).
    size_t skip = playing_ && queued > target + overrun && count > 1 ? 1 : 0;
    if (queued + count > RING_SAMPLES) skip = count; // cannot happen while the device plays
    dropped_.fetch_add(skip, std::memory_order_relaxed);
    uint64_t pos = w;
    for (size_t i = skip; i < count; ++i) ring_[pos++ % RING_SAMPLES] = samples[i];
    written_at_ns_.store(host_ns(), std::memory_order_relaxed);
    written_.store(pos, std::memory_order_release);
    if (!playing_ && pos - r >= target) {
        playing_ = true;
        SDL_PauseAudioDevice(device_, 0);
    }
}

void AudioOut::callback(void* self, uint8_t* stream, int bytes)
{
    static_cast<AudioOut*>(self)->fill(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(bytes) / 2);
}

void AudioOut::fill(int16_t* out, size_t count)
{
    const int64_t now = host_ns();
    const uint64_t w = written_.load(std::memory_order_acquire);
    const int64_t written_at = written_at_ns_.load(std::memory_order_relaxed);
    uint64_t r = read_.load(std::memory_order_relaxed);
    const uint64_t available = w - r;
    // The first sample's age: the newest sample was made when it was put
    // in, and this one (w - r) samples earlier; then a device buffer plays
    // before it.
    if (available > 0) {
        const double age_ms = static_cast<double>(now - written_at) * 1e-6 +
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
        std::fill(out + n, out + count, last_);
        // A gap while samples still come is a dropout; after the run's end
        // (nothing new for a while) it is just the end.
        if (now - written_at > IDLE_NS) {
            read_.store(r + n, std::memory_order_release);
            return;
        }
        underruns_.fetch_add(1, std::memory_order_relaxed);
        const uint64_t margin = margin_samples_.load(std::memory_order_relaxed);
        const uint64_t step = static_cast<uint64_t>(rate_) * MARGIN_STEP_MS / 1000;
        if (margin + step <= static_cast<uint64_t>(rate_) * MARGIN_MAX_MS / 1000)
            margin_samples_.store(margin + step, std::memory_order_relaxed);
    }
    read_.store(r + n, std::memory_order_release);
    callbacks_.fetch_add(1, std::memory_order_relaxed);
    thread_cpu_.store(thread_cpu_seconds(), std::memory_order_relaxed);
}

AudioOut::Stats AudioOut::stats() const
{
    Stats s;
    s.callbacks = callbacks_.load();
    s.underruns = underruns_.load();
    s.dropped_samples = dropped_.load();
    s.latency_mean_ms = s.callbacks ? latency_sum_ms_.load() / static_cast<double>(s.callbacks) : 0;
    s.latency_max_ms = latency_max_ms_.load();
    s.device_buffer_ms = rate_ ? static_cast<double>(device_samples_) * 1000.0 / rate_ : 0;
    s.thread_cpu_seconds = thread_cpu_.load();
    return s;
}

} // namespace host
