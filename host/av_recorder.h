// av_recorder.h - video with sound through libavformat / libavcodec.
//
//   .mp4  H.264 (libx264, CRF 16, 4:2:0, plays everywhere) + AAC 192 kb/s
//   .mkv  FFV1 (lossless, RGB as the machine made it) + FLAC (lossless)
//   .webm VP9 (libvpx, 4:2:0) + Opus 128 kb/s: what a browser plays
//         without a plugin
//
// The video time base divides the first refresh's frame length exactly
// (1 / 125,875 s, a 70.086 Hz frame being 1,796 of it) and has at least
// 100,000 steps a second, so constant runs are exact and frames of another
// refresh fall on their own time; the sound's time base is one sample.
// Both streams start at the recording's start. The MP4 is fragmented (a
// moov without samples, then a fragment a second); the MKV is written in
// clusters of a second, and so is the WebM (Matroska's subset).
//
// The kinds differ only in their row of the recorder's table of profiles
// (av_recorder.cpp: container, encoders, pixel and sample formats, the
// encoders' and the muxer's options, how a cut file is mended).
#pragma once

#include <memory>
#include <string>

#include "host/frame_grid.h"

namespace host {

std::unique_ptr<Recorder> make_av_recorder(const RecordSettings& settings, std::string& error);

// The sample rates a video kind's sound encoder takes (ending in 0), and
// its sound's name for the message ("an .mp4 recording's AAC sound");
// nullptr when it takes any rate the machine makes, when the library or
// the encoder is missing (which opening the recording reports), or for a
// kind that is no video file.
const int* av_sound_rates(RecordKind kind, std::string& sound);

} // namespace host
