// video_stage.cpp - the picture's conversion and encoding on their thread.
#include "host/video_stage.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <cstring>

namespace host {

namespace {

std::string av_error_text(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

} // namespace

VideoStage::VideoStage(AVCodecContext* codec, AVFrame* picture, int stream_index, AVRational stream_time_base)
    : codec_(codec), picture_(picture), stream_index_(stream_index), stream_time_base_(stream_time_base),
      yuv_(picture->format == AV_PIX_FMT_YUV420P), width_(picture->width), height_(picture->height), slots_(DEPTH)
{
}

VideoStage::~VideoStage()
{
    // Not joinable when start was never called or failed; then there is no thread to stop.
    if (thread_.joinable()) {
        {
            // Set under the mutex, so the thread cannot test stop_ and then fall asleep after
            // missing the notification.
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        work_ready_.notify_one();
        thread_.join();
    }
    // The thread has ended, so the slots can be read without the lock. Packets already taken were
    // swapped out and are not freed here.
    for (Job& job : slots_)
        for (AVPacket* p : job.packets) av_packet_free(&p);
}

bool VideoStage::start()
{
    if (yuv_) {
        if (!convert_.configure(width_, height_)) return false;
        rgb_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0);
    }
    thread_ = std::thread([this] { run(); });
    return true;
}

void VideoStage::submit(const uint32_t* pixels, int first, int last, int64_t pts)
{
    // The slot is reused without a check: submission 8 lands in slot 0, which must have been taken
    // back by then.
    Job& job = slots_[submitted_ % DEPTH];
    job.end = false;
    job.pts = pts;
    first = std::max(first, 0);
    last = std::min(last, height_ - 1);
    job.first = first;
    // An unchanged picture (first > last) gets 0 rows: no pixels are copied, but it is still
    // encoded at its own pts.
    job.rows = std::max(last - first + 1, 0);
    const size_t w = static_cast<size_t>(width_);
    // A copy, so the caller may change its pixels as soon as submit returns.
    job.pixels.assign(pixels + static_cast<size_t>(first) * w,
                      pixels + static_cast<size_t>(first + job.rows) * w);
    ++submitted_;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Raised only after the slot is filled: this count, under the mutex, is what hands the
        // slot to the thread.
        ++queued_;
    }
    work_ready_.notify_one();
}

void VideoStage::submit_end()
{
    Job& job = slots_[submitted_ % DEPTH];
    // The slot's old pts and pixels may stay, since encode does not read them for an end job.
    job.end = true;
    job.rows = 0;
    ++submitted_;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++queued_;
    }
    work_ready_.notify_one();
}

bool VideoStage::take(std::vector<AVPacket*>& packets, std::string& error, bool wait)
{
    if (in_flight() == 0) return false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (done_ <= taken_) {
            if (!wait) return false;
            // Set under the same lock that run takes to raise done_, so either this wait sees the
            // job done or run sees that it must notify.
            waiting_ = true;
            job_done_.wait(lock, [this] { return done_ > taken_; });
            waiting_ = false;
        }
    }
    Job& job = slots_[taken_ % DEPTH];
    // The caller's vector goes into the slot and is cleared there without freeing, so it must not
    // come in holding packets still owned. A failed job also returns true; a non-empty error tells
    // it apart.
    packets.swap(job.packets);
    job.packets.clear();
    error.swap(job.error);
    job.error.clear();
    ++taken_;
    return true;
}

void VideoStage::run()
{
    uint64_t next = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            work_ready_.wait(lock, [&] { return stop_ || queued_ > next; });
            // Tested before the queue, so jobs still waiting at destruction are not encoded.
            if (stop_) return;
        }
        // Runs without the lock, so the recorder can go on submitting and taking during a long
        // encode; the slot belongs to this thread until done_ passes it.
        encode(slots_[next % DEPTH]);
        ++next;
        bool wake;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = next;
            wake = waiting_;
        }
        if (wake) job_done_.notify_one();
    }
}

std::string VideoStage::reason(int code, const char* what) const
{
    return std::string(what) + ": " + av_error_text(code);
}

void VideoStage::encode(Job& job)
{
    // Later jobs still complete, without packets or error, so take does not hang; the reason is
    // only in the job that failed.
    if (failed_) return; // the encoder stopped: nothing more is made
    const AVFrame* frame = nullptr;
    if (!job.end) {
        if (job.rows > 0) {
            // The encoder may still hold a reference to the last picture's buffers. This then
            // copies them, so the rows not rewritten below keep their contents.
            const int made_writable = av_frame_make_writable(picture_);
            if (made_writable < 0) {
                job.error = reason(made_writable, "out of memory");
                failed_ = true;
                return;
            }
            const size_t w = static_cast<size_t>(width_);
            const int last = job.first + job.rows - 1;
            if (yuv_) {
                // The picture keeps the planes converted before: only the
                // changed rows (and the chroma they reach) are made anew.
                std::memcpy(rgb_.data() + static_cast<size_t>(job.first) * w, job.pixels.data(),
                            job.pixels.size() * sizeof(uint32_t));
                if (!convert_.convert(rgb_.data(), job.first, last, picture_->data, picture_->linesize)) {
                    job.error = "the colour conversion failed";
                    failed_ = true;
                    return;
                }
            } else {
                // Copied row by row because linesize is in bytes and may be wider than the
                // picture's own row.
                for (int y = job.first; y <= last; ++y)
                    std::memcpy(picture_->data[0] + static_cast<size_t>(y) * picture_->linesize[0],
                                job.pixels.data() + static_cast<size_t>(y - job.first) * w, w * 4);
            }
        }
        picture_->pts = job.pts;
        frame = picture_;
    }
    // For an end job frame is null, which tells the encoder to drain the pictures it holds back.
    int code = avcodec_send_frame(codec_, frame);
    // One picture may yield no packet or several, so packets are drawn until the encoder returns
    // an error code.
    while (code >= 0) {
        AVPacket* packet = av_packet_alloc();
        if (!packet) {
            code = AVERROR(ENOMEM);
            break;
        }
        code = avcodec_receive_packet(codec_, packet);
        if (code < 0) {
            av_packet_free(&packet);
            break;
        }
        // Codec time becomes stream time: pts 3 at 1/60 s is 50 at 1/1000 s.
        av_packet_rescale_ts(packet, codec_->time_base, stream_time_base_);
        packet->stream_index = stream_index_;
        job.packets.push_back(packet);
    }
    // These two are the normal ends of the loop: more input is needed, or the drain is complete.
    // Other codes stop the stage, though packets already drawn stay in the job.
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return;
    job.error = reason(code, "encoding failed");
    failed_ = true;
}

} // namespace host
