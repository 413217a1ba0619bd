#include "host/audio_out.h"

#include <SDL2/SDL.h>
#include <alsa/asoundlib.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "host/sdl_library.h"
#include "host/system.h"

namespace host {

namespace {

constexpr uint16_t DEVICE_BUFFER_SAMPLES = 512;

int64_t host_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The thread that feeds the device: below the sound server's own (which
// runs at 88 and more), at the level desktop systems grant a sound client.
constexpr int FEEDER_REALTIME_PRIORITY = 20;
constexpr int FEEDER_NICE = -10;

// Raises the calling thread (the one that takes the samples to the
// device) ahead of ordinary work, so that a busy machine does not make it
// late: real-time where the system allows it, else a better nice level,
// else as it was.
AudioOut::Priority raise_this_thread()
{
    sched_param param{};
    param.sched_priority = std::min(FEEDER_REALTIME_PRIORITY, sched_get_priority_max(SCHED_RR));
    if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0) return AudioOut::Priority::realtime;
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), FEEDER_NICE) == 0) return AudioOut::Priority::nice;
    return AudioOut::Priority::normal;
}

// ALSA prints its own complaints on standard error when a machine has no
// sound card; the one message the user needs comes from open()'s caller.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

} // namespace

AudioOut::AudioOut() = default;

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
    ring_ = std::make_unique<AudioRing>(rate_hz, device_samples_);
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
    if (ring_->put(samples, count, host_ns())) {
        started_ = true;
        if (!held_) SDL_PauseAudioDevice(device_, 0);
    }
}

void AudioOut::hold(bool held)
{
    if (device_ == 0 || held == held_) return;
    held_ = held;
    if (started_) SDL_PauseAudioDevice(device_, held ? 1 : 0);
}

void AudioOut::callback(void* self, uint8_t* stream, int bytes)
{
    auto* out = static_cast<AudioOut*>(self);
    if (out->priority_.load(std::memory_order_relaxed) == Priority::unknown)
        out->priority_.store(raise_this_thread(), std::memory_order_relaxed);
    out->ring_->take(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(bytes) / 2, host_ns());
    out->thread_cpu_.store(thread_cpu_seconds(), std::memory_order_relaxed);
}

AudioOut::Stats AudioOut::stats() const
{
    Stats s;
    if (ring_) {
        const AudioRing::Stats r = ring_->stats();
        s.latency_mean_ms = r.latency_mean_ms;
        s.latency_max_ms = r.latency_max_ms;
        s.callbacks = r.callbacks;
        s.underruns = r.underruns;
        s.dropped_samples = r.dropped_samples;
    }
    s.device_buffer_ms = rate_ ? static_cast<double>(device_samples_) * 1000.0 / rate_ : 0;
    s.thread_cpu_seconds = thread_cpu_.load();
    s.priority = priority_.load();
    return s;
}

} // namespace host
