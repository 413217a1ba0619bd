// volume.h - the one gain between the machine's sound and what hears it.
//
// The machine's samples are the card's own, at its own level. The gain of
// --volume (and of the window's volume keys) is applied here, once, on the
// way to each listener: a Volume sits between the machine and the window's
// audio device or the recorder, as their audio sink.
//
// At unity gain the samples pass unchanged (the default run's sound is the
// card's byte for byte). Below unity each sample is scaled and rounded to
// the nearest integer. Above unity a peak limiter keeps every sample
// within 16 bits: the gain is pulled back at once to what the loudest
// sample allows (no sample is ever clipped) and returns to the set gain
// over LIMITER_RELEASE_SECONDS, so a loud passage is turned down as a
// whole rather than squared off.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pc/frame.h"

namespace host {

inline constexpr double VOLUME_MIN_DB = -60;   // and "0%": silence
inline constexpr double VOLUME_MAX_DB = 24;    // 1585 %
inline constexpr double VOLUME_KEY_STEP_DB = 3; // one press of the window's volume keys
inline constexpr double LIMITER_RELEASE_SECONDS = 0.05;

// "-6dB", "-6 dB", "+3db", "-6" (dB), "50%", "0%" (silence): the linear
// gain, or nullopt for a malformed or out-of-range value (VOLUME_MIN_DB to
// VOLUME_MAX_DB, 0 % to the same maximum).
std::optional<double> parse_volume(const std::string& text);
double gain_of_db(double db);
// The gain as "-6.0 dB" ("mute" for 0).
std::string volume_text(double gain);

class Volume : public pc::AudioSink {
public:
    Volume(pc::AudioSink* listener, double gain) : listener_(listener), gain_(gain) {}
    // Safe from any thread (the window's keys); taken at the next block.
    void set_gain(double gain) { gain_.store(gain); }
    double gain() const { return gain_.load(); }
    // Up or down by steps of VOLUME_KEY_STEP_DB, within the range (from
    // mute, a step up is VOLUME_MIN_DB). Returns the new gain.
    double step(int steps);

    void on_audio(const int16_t* samples, size_t count, uint32_t rate_hz) override;

private:
    pc::AudioSink* listener_;
    std::atomic<double> gain_;
    double limit_ = 1; // the limiter's own factor, at most 1
    std::vector<int16_t> out_;
};

} // namespace host
