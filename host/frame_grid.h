// frame_grid.h - the common part of the picture recorders: choosing the
// frame rate, holding early frames, placing pictures on the grid of video
// frames and scaling them to the picture size (see recorder.h).
//
// A subclass writes one format: it opens the file once the rate and size
// are known, takes each grid frame's picture and the sound, and closes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/recorder.h"
#include "host/scaler.h"

namespace host {

// The frame rate as an exact fraction of frames per second.
struct FrameRate {
    uint64_t num = 0;
    uint64_t den = 1;
};
// MASTER_HZ / frame_ticks, reduced.
FrameRate frame_rate(pc::ticks_t frame_ticks);

class FrameGrid : public Recorder {
public:
    explicit FrameGrid(const RecordSettings& settings, bool nearest = false);

    void on_frame(const pc::Frame& frame) override;
    void on_audio(const int16_t* samples, size_t count, uint32_t rate_hz) override;
    bool finish(pc::ticks_t end_time, std::string& error) override;
    bool failed() const override { return !error_.empty(); }

    // A run that stays in text mode gets its rate this long after the
    // first frame (held frames are compressed, a few kilobytes each).
    static constexpr pc::ticks_t HOLD_LIMIT_TICKS = 3 * pc::MASTER_HZ;

protected:
    // The file: opened once, with the picture size and the rate.
    virtual bool open_file(Size size, FrameRate rate, pc::ticks_t frame_ticks) = 0;
    // Grid frame n: width x height pixels of the picture size, 0x00RRGGBB.
    virtual bool write_picture(uint64_t n, const uint32_t* pixels) = 0;
    virtual bool write_sound(const int16_t* samples, size_t count) = 0;
    virtual bool close_file() = 0;

    // Records a failure (the first one is kept; the recorder then stops).
    void fail(const std::string& reason);
    const RecordSettings& settings() const { return settings_; }
    // Seconds of the run written so far (for messages).
    double seconds_written() const;

private:
    struct Held {
        std::vector<uint8_t> packed; // zlib-compressed pixels
        int width = 0, height = 0;
        pc::ticks_t time = 0;
        pc::ticks_t frame_ticks = 0;
    };
    void hold(const pc::Frame& frame);
    bool start(Size first_frame, pc::ticks_t frame_ticks);
    void place(const uint32_t* pixels, Size size, pc::ticks_t time);
    void emit_until(pc::ticks_t time);

    RecordSettings settings_;
    bool nearest_;
    bool open_ = false;
    std::string error_;

    std::vector<Held> held_;
    std::vector<int16_t> held_sound_;

    pc::ticks_t frame_ticks_ = 0;
    uint64_t next_slot_ = 0;
    uint64_t first_slot_ = 0;   // the grid frame at settings_.start
    uint64_t samples_seen_ = 0; // of the run
    uint64_t first_sample_ = 0; // the sample at settings_.start
    Size picture_size_;
    Scaler scaler_;
    std::vector<uint32_t> source_;  // the picture of the last frame placed
    std::vector<uint32_t> scratch_;
    Size source_size_;
    std::vector<uint32_t> picture_; // it, scaled
    bool have_picture_ = false;
};

} // namespace host
