// audio_out.h - the machine's sound on the host's audio device (SDL2).
//
// 48,000 Hz mono 16-bit (SDL converts for the device if it must). The
// program thread hands samples to a lock-free single-producer ring; SDL's
// audio thread takes them in its callback, 256 samples (5.3 ms) at a time.
// The ring is kept short: playing starts once it holds one device buffer
// plus a safety margin, and when it runs over that by more than a few
// milliseconds (the sound card's crystal is a little faster or slower than
// the host clock the machine follows) single samples are left out until it
// is back, which no one hears. When it runs dry (the machine fell behind)
// the last sample is held, the gap is counted, and the margin grows a
// little.
//
// Latency, measured at every callback: a sample's age when the device
// takes it (how long ago the machine's clock passed its time, i.e. the
// register write it plays) plus the device buffer still ahead of it. The
// host's own mixer adds its part after that; SDL does not report it.
#pragma once

#include <SDL2/SDL_audio.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/machine.h"

namespace host {

class AudioOut : public pc::AudioSink {
public:
    AudioOut();
    ~AudioOut() override;
    // Opens the default output device; false, with the reason, when there
    // is none (the caller then runs silently).
    bool open(uint32_t rate_hz, std::string& error);
    void close();
    bool is_open() const { return device_ != 0; }

    void on_audio(const int16_t* samples, size_t count, uint32_t rate_hz) override;

    struct Stats {
        double latency_mean_ms = 0;
        double latency_max_ms = 0;
        double device_buffer_ms = 0;
        uint64_t callbacks = 0;
        uint64_t underruns = 0;      // callbacks that found too few samples
        uint64_t dropped_samples = 0; // left out to keep the ring short
        double thread_cpu_seconds = 0; // SDL's audio thread
    };
    Stats stats() const;

private:
    static void callback(void* self, uint8_t* stream, int bytes);
    void fill(int16_t* out, size_t count);

    SDL_AudioDeviceID device_ = 0;
    uint32_t rate_ = 0;
    size_t device_samples_ = 0;
    std::vector<int16_t> ring_;
    std::atomic<uint64_t> written_{0}; // samples put in, ever
    std::atomic<uint64_t> read_{0};    // samples taken out, ever
    std::atomic<int64_t> written_at_ns_{0}; // host time of the last put
    std::atomic<uint64_t> margin_samples_{0};
    bool playing_ = false;
    int16_t last_ = 0;

    // Written by the callback, read by stats().
    std::atomic<uint64_t> callbacks_{0}, underruns_{0}, dropped_{0};
    std::atomic<double> latency_sum_ms_{0}, latency_max_ms_{0}, thread_cpu_{0};
};

} // namespace host
