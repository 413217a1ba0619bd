// gif_recorder.h - an animated GIF through giflib, for READMEs and posts.
//
// A video frame is taken when it starts at least two hundredths of a
// second after the last one taken (GIF delays are hundredths, and browsers
// slow anything under two of them): every second frame, 35.04 pictures a
// second at 70.086 Hz, 30 at 60 Hz. In the sharp look scaled by nearest
// neighbour so that each picture keeps the frame's own colours (at most
// 256: one local colour table a frame, exact); in the CRT look made by the
// picture stage as every recording's picture is, each picture's changed
// part given a palette made for it (gif_palette.h) when it has more
// colours than a GIF holds. Only
// the rectangle that changed since the previous picture is stored; a
// picture that did not change lengthens the previous one's delay. Delays
// are rounded from the exact frame times, so the animation keeps time over
// any length and through changes of the refresh. Loops forever. No sound.
#pragma once

#include <memory>

#include "host/frame_grid.h"

namespace host {

std::unique_ptr<Recorder> make_gif_recorder(const RecordSettings& settings, std::string& error);

} // namespace host
