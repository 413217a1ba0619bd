// frame.h - what the machine hands the host: composed pictures and sound.
//
// A Frame is what the monitor showed during one frame, drawn by the VGA's
// scan-out line by line as the beam passed and handed out at the vertical
// retrace; frame sinks (the window, a recorder, a
// test) take it. Audio sinks take the AdLib card's samples as they are made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/clock.h"

namespace pc {

// One composed picture: what the monitor showed during one frame.
struct Frame {
    int width = 0;  // pixels per scanned line (320, 360, 720, ...)
    int height = 0; // scanned lines (400 for a 200-line doubled mode, 480, ...)
    std::vector<uint32_t> pixels; // 0x00RRGGBB, row by row from the top
    uint64_t number = 0;          // frames since power-on, from 0
    ticks_t time = 0;             // tick of the vertical retrace that ended it
    double refresh_hz = 0;        // the mode's refresh rate when it was made
    bool text_mode = false;
    // Scanned lines per line of the mode's own picture: 2 when a 200-line
    // mode sends each line twice (maximum scan line 1, or scan doubling),
    // 1 for text and 400- or 480-line modes. A sink that scales by whole
    // factors counts in the mode's lines.
    int line_repeat = 1;
    // The adapter's version each line was drawn at (pc/vga/line_cache.h;
    // 0: none): it reuses the unchanged lines of a buffer it drew before.
    std::vector<uint64_t> line_versions;
    // The rows that may differ from the frame handed out before this one
    // (changed_first > changed_last: none). A sink that keeps the previous
    // picture need only copy or redraw these.
    int changed_first = 0;
    int changed_last = 0;
};

class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void on_frame(const Frame& frame) = 0;
    // A sink that only sometimes needs pictures (a screenshot waiting for
    // its time) says so here; frames are composed only when one does.
    virtual bool wants_frames() const { return true; }
};

class AudioSink {
public:
    virtual ~AudioSink() = default;
    // Mono 16-bit samples at rate_hz, in order, with no gaps: sample k of
    // the run is played at event_time(k, rate_hz).
    virtual void on_audio(const int16_t* samples, size_t count, uint32_t rate_hz) = 0;
};

} // namespace pc
