// gif_recorder.h - an animated GIF through giflib, for READMEs and posts.
//
// Every second grid frame (35.04 frames a second at 70.086 Hz: GIF delays
// are hundredths of a second, and browsers slow anything under two of
// them), scaled by nearest neighbour so that each picture keeps the
// frame's own colours (at most 256: one local colour table a frame). Only
// the rectangle that changed since the previous picture is stored; a
// picture that did not change lengthens the previous one's delay. Delays
// are rounded from the exact frame times, so the animation keeps time over
// any length. Loops forever. No sound.
#pragma once

#include <memory>

#include "host/frame_grid.h"

namespace host {

std::unique_ptr<Recorder> make_gif_recorder(const RecordSettings& settings, std::string& error);

} // namespace host
