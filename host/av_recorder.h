// av_recorder.h - video with sound through libavformat / libavcodec.
//
//   .mp4  H.264 (libx264, CRF 16, 4:2:0, plays everywhere) + AAC 192 kb/s
//   .mkv  FFV1 (lossless, RGB as the machine made it) + FLAC (lossless)
//
// The video time base divides the first refresh's frame length exactly
// (1 / 125,875 s, a 70.086 Hz frame being 1,796 of it) and has at least
// 100,000 steps a second, so constant runs are exact and frames of another
// refresh fall on their own time; the sound's time base is one sample.
// Both streams start at the recording's start. The MP4 is fragmented (a
// moov without samples, then a fragment a second); the MKV is written in
// clusters of a second.
#pragma once

#include <memory>

#include "host/frame_grid.h"

namespace host {

std::unique_ptr<Recorder> make_av_recorder(const RecordSettings& settings, std::string& error);

} // namespace host
