// encoder_stage.h - an encoder of a recording (the pictures' or the
// sound's) on a thread of its own.
//
// The recorder's thread places frames, scales them (frame_grid.h),
// converts them to the encoder's format and writes the file; the encoders'
// work is the larger part of a video recording's, so each encoder runs on
// a stage of its own, beside it and beside the other. The recorder submits
// each picture, and the sound a codec frame at a time, each with its time,
// and takes back, in the same order, the packets the encoder made of it.
// The stage keeps a few of the encoder's own pictures that go round: the
// recorder writes the rows a picture lacks (those that changed since it
// was last given) straight into it, so nothing is copied after, and the
// encoder sees exactly the pictures it would have seen on the recorder's
// thread; the recorder hands the muxer the same packets in the same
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
    // Submissions that may be in flight at once. Pictures: a few whole
    // pictures of memory (each submission holds one of the stage's),
    // fewer for large pictures (picture_depth). Sound: a codec frame is a
    // few kilobytes, so its stage may fall a second behind (the sound's
    // encoder and the pictures' take turns being the slower one; neither
    // then waits for the other).
    static constexpr size_t PICTURE_DEPTH = 8;
    static constexpr size_t SOUND_DEPTH = 64;
    // The stage's pictures hold at most about this much: 8 of 640 x 480,
    // 2 of 2880 x 2160.
    static constexpr size_t PICTURE_BYTES_IN_FLIGHT = 32u << 20;
    static constexpr size_t picture_depth(size_t picture_bytes)
    {
        const size_t fits = picture_bytes ? PICTURE_BYTES_IN_FLIGHT / picture_bytes : PICTURE_DEPTH;
        return fits < 2 ? 2 : fits > PICTURE_DEPTH ? PICTURE_DEPTH : fits;
    }

    // The encoder is open, the file's header written (the stream's time
    // base is final). frame is what the encoder is given: for pictures,
    // width x height of YUV 4:2:0 or of 0RGB32, the first of the stage's
    // pictures (the others are made like it, as they are needed, and freed
    // with the stage); for sound, mono, 16-bit or planar float, with room
    // for a codec frame. The stage uses codec and frame only from its
    // thread until it is destroyed, apart from the pictures the recorder
    // is given to fill. depth: picture_depth() or SOUND_DEPTH. The
    // encoding libraries are loaded (av_library.h).
    EncoderStage(AVCodecContext* codec, AVFrame* frame, int stream_index, AVRational stream_time_base, size_t depth);
    // Stops the thread after the submission it is encoding; packets not
    // taken are freed.
    ~EncoderStage();
    EncoderStage(const EncoderStage&) = delete;
    EncoderStage& operator=(const EncoderStage&) = delete;

    void start();

    // The picture to submit next, to be brought up to date by the caller:
    // rows first .. last of the picture changed since the one submitted
    // before (first > last: none; the first picture is taken whole). The
    // picture returned lacks rows from .. to (from > to: none; those that
    // changed since it was last submitted, as one band): the caller writes
    // them, of the current picture, into its planes, and submits it. The
    // picture is writable; nullptr when no memory could be had for that.
    // Needs fewer than depth() submissions in flight (so do the three
    // below).
    AVFrame* picture_to_fill(int first, int last, int& from, int& to);
    // The picture picture_to_fill gave, brought up to date, at pts (the
    // codec's time base).
    void submit_picture(int64_t pts);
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
        AVFrame* picture = nullptr; // one of pictures_
        std::vector<int16_t> samples;
        std::vector<AVPacket*> packets;
        std::string error;
    };
    // One of the stage's pictures, and the rows it lacks of the current
    // picture (from > to: none).
    struct Picture {
        AVFrame* frame = nullptr;
        int from = 0, to = -1;
    };

    void queue();
    void run();
    bool fill_sound(Job& job);
    void encode(Job& job);

    AVCodecContext* codec_;
    AVFrame* frame_;
    const int stream_index_;
    const AVRational stream_time_base_;
    const bool picture_;
    bool failed_ = false;       // the stage's thread: the encoder stopped

    // The recorder's thread: the pictures, used in turn (a picture comes
    // round again only after the submission that held it was taken: fewer
    // than depth() are in flight), the first of them frame_.
    std::vector<Picture> pictures_;
    size_t next_picture_ = 0;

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
