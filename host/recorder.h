// recorder.h - recording a run to a file: video with sound, sound alone,
// an animated GIF or a folder of PNG frames.
//
// The kind comes from the name (record_kind): FILE.mp4 (H.264 + AAC),
// FILE.mkv (lossless FFV1 video + FLAC), FILE.wav (16-bit PCM), FILE.gif,
// and a folder of PNG frames for a name ending in '/' or an existing
// directory.
//
// A recorder is a frame sink and an audio sink of the machine. Sound is
// written sample for sample as the card made it: sample k of the file is
// sample k of the run, played at event_time(k, rate).
//
// Pictures are placed on a fixed grid of video frames, one per refresh of
// the program's display mode: the frame rate is exactly MASTER_HZ /
// frame_ticks of that mode (25,175,000 / (800 x 449) = 70.086 Hz for a
// 320 x 200 mode), as a rational. The mode is the first graphics mode the
// run shows (or the text mode, for a run that shows none within its first
// seconds); frames that come before the rate is known are held,
// compressed, and placed afterwards. Video frame n starts at tick
// n x frame_ticks and shows the picture the monitor showed at that tick,
// so picture and sound stay locked to the one clock: in the grid's own
// mode every machine frame is exactly one video frame; in a mode of
// another refresh a frame is repeated or left out where the two drift a
// whole frame apart.
//
// Pictures have the display's 4:3 shape (scaler.h aspect_size of the first
// graphics frame, e.g. 640 x 480 for 320 x 200 modes), or the size given.
//
// Failures (a full disk, an unwritable name) stop the recording with a
// message naming the file and the time reached; what was written before
// stays a valid file where the format allows (WAV, PNG frames, GIF; MP4
// and MKV are finalised up to the failure when the muxer can still write).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/scaler.h"
#include "pc/clock.h"
#include "pc/machine.h"

namespace host {

enum class RecordKind { wav, mp4, mkv, gif, png_frames };

// The kind of a --record name; nullopt for a name of no known kind.
std::optional<RecordKind> record_kind(const std::string& path);
const char* record_kind_name(RecordKind kind);

struct RecordSettings {
    std::string path;
    RecordKind kind = RecordKind::mp4;
    Size size;                  // picture size; {0, 0}: the 4:3 size of the frames
    uint32_t audio_rate_hz = 48'000;
    bool audio = true;          // false: the machine has no sound card
    pc::ticks_t start = 0;      // the recording begins at this tick (--record-from)
};

class Recorder : public pc::FrameSink, public pc::AudioSink {
public:
    // Ends the recording at end_time (the run's last tick): pictures up to
    // there, every sample, the file finalised. False, with the reason, when
    // the recording failed at any point.
    virtual bool finish(pc::ticks_t end_time, std::string& error) = 0;
    // A failure so far (the recording then writes nothing more).
    virtual bool failed() const = 0;
    const std::string& path() const { return path_; }

protected:
    std::string path_;
};

// Creates the recorder (the file is opened on the first frame or sample, or
// here when the kind needs no picture size); nullptr with the reason.
std::unique_ptr<Recorder> make_recorder(const RecordSettings& settings, std::string& error);

} // namespace host
