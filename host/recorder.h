// recorder.h - recording a run to a file: video with sound, sound alone,
// an animated GIF or a folder of PNG frames.
//
// The kind comes from the name (record_kind): FILE.mp4 (H.264 + AAC),
// FILE.mkv (lossless FFV1 video + FLAC), FILE.webm (VP9 + Opus), FILE.wav
// (16-bit PCM), FILE.gif, and a folder of PNG frames for a name ending in '/' or an existing
// directory.
//
// What the runner can rely on:
//
// - make_recorder creates the target at once (the file, or the folder and
//   its sound.wav), before the program starts, and refuses there, with the
//   reason, for a target that cannot be written, a picture size outside
//   the range below (check_record_size) or a sample rate the kind's sound
//   encoder cannot take (check_record_audio_rate). The two checks are here
//   for the command line to use when it parses the options.
// - finish() ends the recording at the run's last tick. It returns false,
//   with a message naming the file, when the recording failed or when it
//   holds nothing (a --record-from past the run's end, a run that showed no
//   picture). A recording that holds nothing is removed: no empty or
//   broken file (nor sound.wav, nor folder that was made for it) is left.
//   A recorder destroyed without finish() (the run refused or never
//   started after all) removes its target in the same way.
// - A recording cut short by a failure (a full disk) keeps what was
//   written before it, playable: the WAV's header is kept up to date, the
//   MP4 is fragmented (a complete fragment every second) and the MKV is
//   written in clusters of at most a second, and both are cut back to
//   their last whole fragment or cluster (the MKV given its duration:
//   recording_cut.h), the message saying how long the file plays (or that
//   nothing of it did, and it was removed); each PNG frame is written
//   under a temporary name and renamed when whole.
// - A machine without a sound card (RecordSettings::audio false) records
//   silence of the run's length where the kind has sound, so players find
//   the track they expect; silent() says so for the runner's message.
// - The libraries' own messages (libav's log) are never printed: the last
//   error they report is kept and becomes part of the failure's message.
//
// Sound is written sample for sample as the card made it: sample k of the
// file is sample k of the run (from the recording's start), played at
// event_time(k, rate).
//
// Pictures: each frame the machine shows becomes a video frame that starts
// while that frame was on the monitor, so picture and sound stay locked to
// the one clock. Where the refresh stays the same the frames lie on a grid
// of exact, constant steps: MASTER_HZ / frame_ticks of the mode as a
// rational (25,175,000 / (800 x 449) = 125,875 / 1,796 = 70.086 Hz for a
// 320 x 200 mode); rates within 0.01 % of each other (a timing on the 25 or
// the 28 MHz clock: 70.086 and 70.087 Hz) count as one. Where the refresh
// changes (a 60 Hz mode of 240 or 480 lines) the recording changes with
// it: a new grid starts at the frame where the new rate begins, so the
// file has a variable frame rate there (container timestamps; GIF delays;
// the PNG folder's frames.ffconcat). The first grid is that of the first
// graphics mode the run shows (or the text mode, for a run that shows none
// within its first seconds); frames that come before it is known are held,
// compressed, and placed afterwards.
//
// Pictures have the display's 4:3 shape (scaler.h aspect_size of the first
// graphics frame, e.g. 640 x 480 for 320 x 200 modes), or the size given.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/picture_stage.h"
#include "pc/clock.h"
#include "pc/frame.h"

namespace host {

enum class RecordKind { wav, mp4, mkv, webm, gif, png_frames };

// Every kind a --record name can choose, in the order the command line
// lists them: the one list record_kind, record_kind_name and the option's
// help and messages are made from. The folder of PNG frames has no
// extension: a name ending in '/' or an existing directory.
struct RecordKindName {
    RecordKind kind;
    const char* extension; // lower case, with its dot; "" for the folder
    const char* name;      // for messages: "MP4 video (H.264 + AAC)"
    const char* contents;  // for the option's help; "" when the extension says it
};
inline constexpr RecordKindName RECORD_KINDS[] = {
    {RecordKind::mp4, ".mp4", "MP4 video (H.264 + AAC)", "H.264 + AAC"},
    {RecordKind::mkv, ".mkv", "MKV video (lossless FFV1 + FLAC)", "lossless FFV1 + FLAC"},
    {RecordKind::webm, ".webm", "WebM video (VP9 + Opus)", "VP9 + Opus"},
    {RecordKind::wav, ".wav", "WAV sound", ""},
    {RecordKind::gif, ".gif", "animated GIF", ""},
    {RecordKind::png_frames, "", "PNG frames", "PNG frames and sound.wav"},
};

// The kind of a --record name; nullopt for a name of no known kind.
std::optional<RecordKind> record_kind(const std::string& path);
const char* record_kind_name(RecordKind kind);

// The picture sizes every kind takes on a modest machine: 16 to 2880
// pixels wide and 16 to 2160 high (4:3 at the height of a 4K display).
// Measured at the top (the intro's first 20 s at 2880 x 2160, x264 on its
// 8 threads at most), a recording peaks at about 1.3 GB of memory for
// .mkv, 0.35 GB for .mp4 and 0.3 GB for .gif, the machine's own 0.2 GB
// included; 3840 x 2880 already takes 2 GB for .mkv, and from 7680 x 4320 one FFV1 slice cannot hold its part of
// the picture while H.264 needs many gigabytes.
inline constexpr int RECORD_MIN_SIDE = 16;
inline constexpr int RECORD_MAX_WIDTH = 2880;
inline constexpr int RECORD_MAX_HEIGHT = 2160;
// False, with the reason, for a picture size outside that range.
bool check_record_size(Size size, std::string& error);
// False, with the rates it takes, for a sample rate the kind's sound
// encoder cannot take (AAC in .mp4 takes the twelve standard rates from
// 8,000 to 96,000 Hz, Opus in .webm 8,000, 12,000, 16,000, 24,000 and
// 48,000; FLAC, WAV and PNG folders take any rate the machine makes).
bool check_record_audio_rate(RecordKind kind, uint32_t rate_hz, std::string& error);

// How an MP4 is encoded (--record-quality): fast is x264's fastest preset
// at a rate factor a viewer cannot tell from the lossless frames; best
// spends about three times the encoder's time on a file about half the
// size at the same or better quality. The measured table is in the README
// (bench/x264_table.sh). Other kinds are lossless and do not change.
enum class RecordQuality { fast, best };

struct RecordSettings {
    std::string path;
    RecordKind kind = RecordKind::mp4;
    Size size;                  // picture size; {0, 0}: the 4:3 size of the frames
    uint32_t audio_rate_hz = 48'000;
    bool audio = true;          // false: the machine has no sound card (the sound is silence)
    pc::ticks_t start = 0;      // the recording begins at this tick (--record-from)
    RecordQuality quality = RecordQuality::fast;
    Look look = Look::sharp;    // --look
};

class Recorder : public pc::FrameSink, public pc::AudioSink {
public:
    // Ends the recording at end_time (the run's last tick): pictures up to
    // there, every sample, the file finalised. False, with the reason, when
    // the recording failed at any point or holds nothing (then removed).
    virtual bool finish(pc::ticks_t end_time, std::string& error) = 0;
    // A failure so far (the recording then writes nothing more).
    virtual bool failed() const = 0;
    // A frame whose picture the recorder may keep instead of copying (the
    // caller's own, which it does not use again): the recorder may swap
    // frame.pixels with the whole picture of the frame it was given before
    // this one (by on_frame or take_frame), and says so. The default takes
    // it as on_frame does and swaps nothing.
    virtual bool take_frame(pc::Frame& frame)
    {
        on_frame(frame);
        return false;
    }
    const std::string& path() const { return path_; }
    // The sound track is silence: the machine had no card.
    bool silent() const { return silent_; }
    // After finish: the seconds the file plays, where the recorder knows
    // them (a video file, whole or cut back after a failure).
    std::optional<double> kept_seconds() const { return kept_seconds_; }

protected:
    std::string path_;
    bool silent_ = false;
    std::optional<double> kept_seconds_;
};

// Creates the recorder and its target (see above); nullptr with the reason.
std::unique_ptr<Recorder> make_recorder(const RecordSettings& settings, std::string& error);

} // namespace host
