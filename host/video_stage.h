// video_stage.h - a recording's picture work (colour conversion or copy,
// then the video encoder) on a thread of its own.
//
// The recorder's thread places frames and scales them (frame_grid.h),
// encodes the sound and writes the file; the picture's conversion to the
// encoder's format and the encoder's calls are the larger part of a video
// recording's work, so they run here, beside it. The recorder submits each
// picture as the rows that changed since the one before (with its time),
// and takes back, in the same order, the packets the encoder made of it.
// The stage keeps the whole picture and lays the rows onto it, so the
// encoder sees exactly the pictures it would have seen on the recorder's
// thread, and the recorder hands the muxer the same packets in the same
// order: the file is the same, byte for byte.
//
// Bounded: at most DEPTH pictures are submitted and not taken back; the
// recorder takes the oldest before it submits beyond that.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/yuv_rows.h"

extern "C" {
#include <libavutil/rational.h>
}

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace host {

class VideoStage {
public:
    // Pictures that may be in flight at once: a few frames of memory (a
    // picture's changed rows each), room for the two threads' unevenness.
    static constexpr size_t DEPTH = 8;

    // The encoder is open, the file's header written (the stream's time
    // base is final). The picture is width x height of the encoder's
    // format: YUV 4:2:0 (converted from RGB, yuv_rows.h) or 0RGB32
    // (copied). The stage uses codec and picture only from its thread until
    // it is destroyed.
    VideoStage(AVCodecContext* codec, AVFrame* picture, int stream_index, AVRational stream_time_base);
    // Stops the thread after the picture it is encoding; packets not taken
    // are freed.
    ~VideoStage();
    VideoStage(const VideoStage&) = delete;
    VideoStage& operator=(const VideoStage&) = delete;

    // False when the colour conversion cannot be set up.
    bool start();

    // A picture of width x height pixels (0x00RRGGBB) at pts (the codec's
    // time base): rows first .. last are read, the others are taken to be
    // those of the picture before (all rows in the first picture). Needs
    // fewer than DEPTH pictures in flight.
    void submit(const uint32_t* pixels, int first, int last, int64_t pts);
    // The end: the encoder gives up the pictures it holds back. Its packets
    // are taken like a picture's.
    void submit_end();
    // Submitted and not yet taken.
    size_t in_flight() const { return submitted_ - taken_; }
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
        std::vector<uint32_t> pixels;
        std::vector<AVPacket*> packets;
        std::string error;
    };

    void run();
    void encode(Job& job);
    std::string reason(int code, const char* what) const;

    AVCodecContext* codec_;
    AVFrame* picture_;
    const int stream_index_;
    const AVRational stream_time_base_;
    const bool yuv_;
    int width_ = 0, height_ = 0;
    YuvRows convert_;
    std::vector<uint32_t> rgb_; // YUV: the whole picture, the conversion's source
    bool failed_ = false;       // the stage's thread: the encoder stopped

    // A ring of DEPTH jobs: job i lives in slot i % DEPTH; the recorder
    // owns it until it is submitted and again once it is done, the stage's
    // thread in between. The counters only grow.
    std::vector<Job> slots_;
    uint64_t submitted_ = 0; // recorder's thread
    uint64_t taken_ = 0;     // recorder's thread
    uint64_t queued_ = 0;    // guarded
    uint64_t done_ = 0;      // guarded
    bool stop_ = false;      // guarded
    bool waiting_ = false;   // guarded: the recorder waits for a job
    mutable std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable job_done_;
    std::thread thread_;
};

} // namespace host
