// fanout.h - where the devices hand what they make: the VGA its frames at
// each vertical retrace, the AdLib card its samples. The machine implements
// both: it counts the frames, meets the host's pacer, and hands frames and
// samples on to the sinks (frame.h). A device sees only this much of it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/clock.h"
#include "pc/frame.h"

namespace pc {

class FrameOutput {
public:
    // Whether anyone looks at frames: the VGA composes a picture at each
    // retrace only then.
    virtual bool frame_wanted() const = 0;
    // At each vertical retrace, either emit_frame with the composed picture
    // (the caller's buffer is swapped with the previous frame's, which the
    // caller overwrites: no copy per frame) or count_frame with the
    // retrace's tick: either way frames() advances by one.
    virtual void emit_frame(Frame& frame) = 0;
    virtual void count_frame(ticks_t t) = 0;
    // Frames shown since the end of power-on.
    virtual uint64_t frames() const = 0;

protected:
    ~FrameOutput() = default;
};

class SoundOutput {
public:
    // Whether anyone listens: the AdLib card synthesises only then.
    virtual bool audio_wanted() const = 0;
    // Samples at the machine's audio rate, in order, with no gaps.
    virtual void emit_audio(const int16_t* samples, size_t count) = 0;

protected:
    ~SoundOutput() = default;
};

} // namespace pc
