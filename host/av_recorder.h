// av_recorder.h - video with sound through libavformat / libavcodec.
//
//   .mp4  H.264 (libx264, CRF 16, 4:2:0, plays everywhere) + AAC 192 kb/s
//   .mkv  FFV1 (lossless, RGB as the machine made it) + FLAC (lossless)
//
// The video time base is the grid's frame length (1796 / 125,875 s for
// 70.086 Hz), so every frame has an exact time; the sound's time base is
// one sample. Both streams start at tick 0 of the run.
#pragma once

#include <memory>

#include "host/frame_grid.h"

namespace host {

std::unique_ptr<Recorder> make_av_recorder(const RecordSettings& settings, std::string& error);

} // namespace host
