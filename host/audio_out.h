// audio_out.h - the machine's sound on the host's audio device (SDL2).
//
// 48,000 Hz mono 16-bit (SDL converts for the device if it must). The
// program thread hands samples to a lock-free ring (audio_ring.h: how it
// is kept short, what counts as an underrun, how latency is measured);
// the device's thread takes them in SDL's callback, 512 samples (10.7 ms)
// at a time: a sound server calls for them once a period of that length,
// and under load a shorter period (5.3 ms) was missed often enough that
// the server played gaps. The thread that calls is raised ahead of ordinary
// work where the system allows it (real-time, else a better nice level).
#pragma once

#include <SDL2/SDL_audio.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "host/audio_ring.h"
#include "pc/frame.h"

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
    // The machine is held (the host pause): the device stops where it is,
    // with what it has, and goes on from there. The program's thread.
    void hold(bool held);

    // The scheduling the feeding thread got (unknown before it first ran).
    enum class Priority { unknown, realtime, nice, normal };

    struct Stats {
        double latency_mean_ms = 0;
        double latency_max_ms = 0;
        double device_buffer_ms = 0;
        uint64_t callbacks = 0;
        uint64_t underruns = 0;      // callbacks that found too few samples
        uint64_t dropped_samples = 0; // left out to keep the ring short
        double thread_cpu_seconds = 0; // SDL's audio thread
        Priority priority = Priority::unknown;
    };
    Stats stats() const;

private:
    static void callback(void* self, uint8_t* stream, int bytes);

    SDL_AudioDeviceID device_ = 0;
    bool started_ = false, held_ = false; // the program's thread
    uint32_t rate_ = 0;
    size_t device_samples_ = 0;
    std::unique_ptr<AudioRing> ring_;

    // Written by the callback, read by stats().
    std::atomic<double> thread_cpu_{0};
    std::atomic<Priority> priority_{Priority::unknown};
};

} // namespace host
