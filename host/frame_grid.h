// frame_grid.h - the common part of the picture recorders: choosing the
// frame rate, holding early frames, placing the machine's frames as video
// frames (constant steps where the refresh stays, a new grid where it
// changes: see recorder.h), handing them to the picture stage for the
// picture's size and look (picture_stage.h), and the
// part of the sound the recording holds.
//
// A subclass writes one format: it creates the target when the recorder is
// made, opens the file's streams once the rate and size are known, takes
// each video frame's picture and the sound, and closes (or removes the
// target when the recording holds nothing).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "host/recorder.h"
#include "host/picture_stage.h"

namespace host {

// The frame rate as an exact fraction of frames per second.
struct FrameRate {
    uint64_t num = 0;
    uint64_t den = 1;
};
// MASTER_HZ / frame_ticks, reduced.
FrameRate frame_rate(pc::ticks_t frame_ticks);

// True when two frame lengths count as one refresh (within 0.01 %).
bool same_refresh(pc::ticks_t a_ticks, pc::ticks_t b_ticks);

// Removes a file a recording made, if it is a regular file (a device or a
// pipe given as the target is left alone).
void remove_made_file(const std::string& path);

// The reason a recording of path holds nothing: the run ended at end_time,
// before the recording's start.
std::string ended_before_start(const std::string& path, pc::ticks_t end_time, pc::ticks_t start);

// Which of the run's samples a recording holds: those from its start on
// (sound before the start is left out, to the sample) and, for a machine
// without a card, silence in their place.
class SoundSpan {
public:
    explicit SoundSpan(const RecordSettings& settings);
    // The card's samples as they come: out(samples, count) gets the part
    // from the recording's start on.
    template <typename Out> void take(const int16_t* samples, size_t count, Out&& out)
    {
        const uint64_t seen = seen_;
        seen_ += count;
        if (seen_ <= first_) return;
        if (seen < first_) {
            samples += first_ - seen;
            count -= static_cast<size_t>(first_ - seen);
        }
        written_ += count;
        out(samples, count);
    }
    // No card: silence up to the samples due by tick t (nothing with a card).
    template <typename Out> void silence_until(pc::ticks_t t, Out&& out)
    {
        if (card_) return;
        const uint64_t due = pc::events_by(t, rate_hz_);
        static const int16_t zeros[4096] = {};
        while (seen_ < due) {
            if (seen_ < first_) {
                seen_ = std::min(first_, due);
                continue;
            }
            const size_t n = static_cast<size_t>(std::min<uint64_t>(due - seen_, sizeof zeros / sizeof zeros[0]));
            seen_ += n;
            written_ += n;
            out(zeros, n);
        }
    }
    // Samples handed on so far.
    uint64_t written() const { return written_; }

private:
    uint32_t rate_hz_;
    bool card_;
    uint64_t first_ = 0;   // the run's first sample at or after the start
    uint64_t seen_ = 0;    // samples of the run so far
    uint64_t written_ = 0;
};

// One video frame: its number from 0 and its start in ticks from the
// recording's start, with the step of the grid it lies on.
struct VideoFrame {
    uint64_t number = 0;
    pc::ticks_t start = 0;
    pc::ticks_t step = 0;
    // The picture's rows that may differ from the picture of the video
    // frame before (changed_first > changed_last: none); all of them in the
    // first frame. A format that keeps the previous picture converts or
    // copies only these.
    int changed_first = 0;
    int changed_last = 0;
};

class FrameGrid : public Recorder {
public:
    explicit FrameGrid(const RecordSettings& settings, bool nearest = false);

    // Creates the target (make_recorder calls it); false with the reason.
    bool create(std::string& error);
    void on_frame(const pc::Frame& frame) override { take(frame, nullptr); }
    bool take_frame(pc::Frame& frame) override;
    void on_audio(const int16_t* samples, size_t count, uint32_t rate_hz) override;
    bool finish(pc::ticks_t end_time, std::string& error) override;
    bool failed() const override { return !error_.empty(); }

    // A run that stays in text mode gets its rate this long after the
    // first frame (held frames are compressed, a few kilobytes each).
    static constexpr pc::ticks_t HOLD_LIMIT_TICKS = 3 * pc::MASTER_HZ;

protected:
    // The target, made at once (a file opened, a folder made): false after
    // fail() with the reason.
    virtual bool create_file() = 0;
    // The streams: set up once, with the picture size and the first rate.
    virtual bool open_file(Size size, FrameRate rate, pc::ticks_t frame_ticks) = 0;
    // A video frame: width x height pixels of the picture size, 0x00RRGGBB.
    virtual bool write_picture(const VideoFrame& frame, const uint32_t* pixels) = 0;
    virtual bool write_sound(const int16_t* samples, size_t count) = 0;
    // Finalises the file; end is the recording's length in ticks (the end
    // of its last frame).
    virtual bool close_file(pc::ticks_t end) = 0;
    // Closes and removes whatever create_file and later writes made.
    virtual void discard_file() = 0;

    // Records a failure (the first one is kept; the recorder then stops).
    void fail(const std::string& reason);
    // Adds to the failure's message what became of the file.
    void amend_failure(const std::string& more) { error_ += more; }
    const RecordSettings& settings() const { return settings_; }
    // Seconds of the run written so far (for messages).
    double seconds_written() const;
    // Video frames written so far.
    uint64_t frames_written() const { return frames_; }
    // Created and not finished: a subclass's destructor then removes the
    // target (discard_file), as for a run that never came.
    bool unfinished() const { return created_; }

private:
    struct Held {
        std::vector<uint8_t> packed; // rows first .. first + rows - 1, zlib-compressed
        int first = 0, rows = 0;     // the others are those of the frame held before
        int width = 0, height = 0;
        pc::ticks_t time = 0;
        pc::ticks_t frame_ticks = 0;
        int line_repeat = 1;
        uint64_t given = 0; // its number among the frames given
    };
    // A frame given; its pixels may be taken (swapped) when pixels is set.
    bool take(const pc::Frame& frame, std::vector<uint32_t>* pixels);
    void hold(const pc::Frame& frame);
    bool unpack(const Held& h, std::vector<uint32_t>& pixels);
    bool start(Size first_frame, pc::ticks_t frame_ticks);
    // rows_first .. rows_last: the rows that may differ from the frame
    // placed before (the machine's Frame::changed_first .. changed_last);
    // the others are not looked at. With take set (pixels its data) the
    // picture is taken over whole, by a swap, instead of copied: take then
    // holds the picture placed before.
    void place(const uint32_t* pixels, Size size, pc::ticks_t time, pc::ticks_t frame_ticks, int rows_first,
               int rows_last, int line_repeat, std::vector<uint32_t>* take = nullptr);
    void advance(pc::ticks_t time, pc::ticks_t frame_ticks);
    void emit_until(pc::ticks_t time);
    void pass_silence(pc::ticks_t time);
    pc::ticks_t slot_time(uint64_t k) const { return segment_origin_ + k * segment_ticks_; }
    std::string not_made(pc::ticks_t end_time) const;

    RecordSettings settings_;
    bool nearest_;
    bool created_ = false;
    bool open_ = false;
    std::string error_;

    std::vector<Held> held_;
    std::vector<uint32_t> held_last_; // the picture of the last frame held
    std::vector<int16_t> held_sound_;
    SoundSpan sound_;

    // The grid the frames are on now: slot k starts at segment_origin_ +
    // k x segment_ticks_; slots before segment_next_ are written.
    pc::ticks_t segment_origin_ = 0;
    pc::ticks_t segment_ticks_ = 0;
    uint64_t segment_next_ = 0;
    pc::ticks_t first_tick_ = 0;   // the recording's first frame starts here
    pc::ticks_t last_frame_end_ = 0; // the retrace that ended the last frame placed
    uint64_t frames_ = 0;

    Size picture_size_;
    PictureStage stage_; // the picture's shape and look
    std::vector<uint32_t> source_;  // the picture of the last frame placed
    Size source_size_;
    uint64_t given_ = 0;            // frames given so far
    uint64_t source_given_ = 0;     // the number among them of source_'s frame (0: none)
    std::vector<uint32_t> picture_; // it, scaled
    bool have_picture_ = false;
    // The rows of picture_ changed since the last video frame was written.
    int dirty_first_ = 0;
    int dirty_last_ = -1;
};

} // namespace host
