// encoder_stage.h - an encoder of a recording (the pictures' or the
// sound's) on a thread of its own.
//
// The recorder's thread places frames, scales them (frame_grid.h),
// converts them to the encoder's format and writes the file; the encoders'
// work is the larger part of a video recording's, so each encoder runs on
// a stage of its own, beside it and beside the other. The recorder submits
// each picture as the rows of its planes that changed since the one
// before, and the sound a codec frame at a time, each with its time, and
// takes back, in the same order, the packets the encoder made of it. A
// picture stage keeps the whole picture and lays the rows onto it, so the
// encoder sees exactly the pictures it would have seen on the recorder's
// thread, and the recorder hands the muxer the same packets in the same
// order: the file is the same, byte for byte.
//
// Submissions go to the stage's thread on one queue and come back, with
// their packets, on another (pc/bounded_queue.h). Bounded: at most depth()
// submissions are in flight; the recorder takes the oldest before it
// submits beyond that.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

#include "pc/bounded_queue.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace host {

class EncoderStage {
public:
    // Submissions that may be in flight at once. Pictures: a few frames of
    // memory (a picture's changed rows each), fewer for large pictures
    // (picture_depth). Sound: a codec frame is a few kilobytes, so its
    // stage may fall a second behind (the sound's encoder and the
    // pictures' take turns being the slower one; neither then waits for
    // the other).
    static constexpr size_t PICTURE_DEPTH = 8;
    static constexpr size_t SOUND_DEPTH = 64;
    // Pictures in flight hold at most about this much (whole pictures, as
    // in a fade): 8 of 640 x 480, 2 of 2880 x 2160.
    static constexpr size_t PICTURE_BYTES_IN_FLIGHT = 32u << 20;
    static constexpr size_t picture_depth(size_t picture_bytes)
    {
        const size_t fits = picture_bytes ? PICTURE_BYTES_IN_FLIGHT / picture_bytes : PICTURE_DEPTH;
        return fits < 2 ? 2 : fits > PICTURE_DEPTH ? PICTURE_DEPTH : fits;
    }

    // The encoder is open, the file's header written (the stream's time
    // base is final). frame is what the encoder is given: for pictures,
    // width x height of YUV 4:2:0 or of 0RGB32; for sound, mono, 16-bit or
    // planar float, with room for a codec frame. The stage uses codec and frame only from its
    // thread until it is destroyed. depth: picture_depth() or SOUND_DEPTH.
    // The encoding libraries are loaded (av_library.h).
    EncoderStage(AVCodecContext* codec, AVFrame* frame, int stream_index, AVRational stream_time_base, size_t depth);
    // Stops the thread after the submission it is encoding; packets not
    // taken are freed.
    ~EncoderStage();
    EncoderStage(const EncoderStage&) = delete;
    EncoderStage& operator=(const EncoderStage&) = delete;

    void start();

    // A picture in the frame's format at pts (the codec's time base): of
    // its planes (with their strides in bytes; one plane for 0RGB32), rows
    // first .. last are read (for 4:2:0 first even and last odd, and the
    // chroma planes' rows first / 2 .. last / 2), the others are taken to be
    // those of the picture before (all rows in the first picture). Needs
    // fewer than depth() submissions in flight (so do the two below).
    void submit_picture(const uint8_t* const planes[], const int strides[], int first, int last, int64_t pts);
    // count samples (at most a codec frame) at pts (the codec's time base).
    void submit_sound(const int16_t* samples, size_t count, int64_t pts);
    // The end: the encoder gives up what it holds back. Its packets are
    // taken like a submission's.
    void submit_end();
    // Submitted and not yet taken; at most depth().
    size_t in_flight() const { return in_flight_; }
    size_t depth() const { return to_stage_.capacity(); }
    // The oldest submission's packets (stream index and times set for the
    // muxer; the caller owns them), or its failure's reason. Waits until it
    // is done when wait is true; false when it is not done yet (or nothing
    // is in flight).
    bool take(std::vector<AVPacket*>& packets, std::string& error, bool wait);

private:
    struct Job {
        bool end = false;
        int64_t pts = 0;
        int first = 0; // rows first .. first + rows - 1 of the picture
        int rows = 0;
        std::vector<uint8_t> planes[3]; // those rows of each plane, one after the other
        std::vector<int16_t> samples;
        std::vector<AVPacket*> packets;
        std::string error;
    };

    void queue();
    void run();
    bool fill_picture(Job& job);
    bool fill_sound(Job& job);
    void encode(Job& job);

    AVCodecContext* codec_;
    AVFrame* frame_;
    const int stream_index_;
    const AVRational stream_time_base_;
    const bool picture_;
    const int planes_;           // pictures: 3 for 4:2:0, 1 for 0RGB32
    int height_ = 0;
    size_t row_bytes_[3] = {};   // a row of each plane
    bool failed_ = false;       // the stage's thread: the encoder stopped

    // The recorder's thread: the submission being filled (a spent job's
    // buffers), the one taken last, and those in between.
    Job next_;
    Job taken_;
    size_t in_flight_ = 0;
    pc::BoundedQueue<Job> to_stage_;
    pc::BoundedQueue<Job> from_stage_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace host
