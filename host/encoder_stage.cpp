// encoder_stage.cpp - an encoder and what it is given, on its thread.
#include "host/encoder_stage.h"

#include "host/av_library.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {

// Runs one encoder on a worker thread, fed through a ring of job slots. The submit methods fill a
// slot on the caller's thread and queue() publishes it; run() encodes the jobs in order, and
// take() hands back each one's packets or error. Slot contents are touched without the lock: the
// counters, compared under the mutex, decide which thread owns a slot. A failure is sticky, so
// later jobs complete with nothing in them.
std::string reason(int code, const char* what)
{
    return std::string(what) + ": " + av_error_text(code);
}

// A band of rows and another as one band: from the first's top to the
// last's bottom (from > to: none).
void add_rows(int& from, int& to, int first, int last)
{
    if (first > last) return;
    if (from > to) {
        from = first;
        to = last;
        return;
    }
    from = std::min(from, first);
    to = std::max(to, last);
}

} // namespace

EncoderStage::EncoderStage(AVCodecContext* codec, AVFrame* frame, int stream_index, AVRational stream_time_base,
                           size_t depth)
    : codec_(codec), frame_(frame), stream_index_(stream_index), stream_time_base_(stream_time_base),
      picture_(codec->codec_type == AVMEDIA_TYPE_VIDEO), to_stage_(depth), from_stage_(depth)
{
    if (!picture_) return;
    // Each picture lacks all its rows until it is first filled.
    pictures_.resize(to_stage_.capacity(), Picture{nullptr, 0, frame->height - 1});
    pictures_[0].frame = frame;
}

EncoderStage::~EncoderStage()
{
    stopping_.store(true, std::memory_order_relaxed);
    to_stage_.close();
    if (thread_.joinable()) thread_.join();
    const auto free_packets = [](Job& job) {
        for (AVPacket* p : job.packets) av().av_packet_free(&p);
        job.packets.clear();
    };
    while (from_stage_.try_receive(taken_)) free_packets(taken_);
    free_packets(taken_);
    free_packets(next_);
    // The first picture is the caller's.
    for (size_t i = 1; i < pictures_.size(); ++i) av().av_frame_free(&pictures_[i].frame);
}

void EncoderStage::start()
{
    thread_ = std::thread([this] { run(); });
}

AVFrame* EncoderStage::picture_to_fill(int first, int last, int& from, int& to)
{
    first = std::max(first, 0);
    last = std::min(last, frame_->height - 1);
    for (Picture& p : pictures_) add_rows(p.from, p.to, first, last);
    Picture& next = pictures_[next_picture_];
    from = next.from;
    to = next.to;
    if (!next.frame) {
        next.frame = av().av_frame_alloc();
        if (!next.frame) return nullptr;
        next.frame->format = frame_->format;
        next.frame->width = frame_->width;
        next.frame->height = frame_->height;
        if (av().av_frame_get_buffer(next.frame, 0) < 0) {
            av().av_frame_free(&next.frame);
            return nullptr;
        }
    }
    // The encoder may still hold a reference to the picture's buffer: then
    // the picture is given a buffer of its own (with the same rows).
    if (from <= to && av().av_frame_make_writable(next.frame) < 0) return nullptr;
    return next.frame;
}

void EncoderStage::submit_picture(int64_t pts)
{
    Picture& next = pictures_[next_picture_];
    next_picture_ = (next_picture_ + 1) % pictures_.size();
    next.from = 0;
    next.to = -1;
    Job& job = next_;
    job.end = false;
    job.pts = pts;
    job.picture = next.frame;
    queue();
}

void EncoderStage::submit_sound(const int16_t* samples, size_t count, int64_t pts)
{
    Job& job = next_;
    job.end = false;
    job.pts = pts;
    job.samples.assign(samples, samples + count);
    queue();
}

void EncoderStage::submit_end()
{
    next_.end = true;
    queue();
}

// The job filled in next_ goes to the stage's thread; next_ comes back
// as a spent job, its buffers to fill.
void EncoderStage::queue()
{
    to_stage_.send(next_); // never waits: fewer than depth() are in flight
    ++in_flight_;
}

bool EncoderStage::take(std::vector<AVPacket*>& packets, std::string& error, bool wait)
{
    if (in_flight_ == 0) return false;
    if (!(wait ? from_stage_.receive(taken_) : from_stage_.try_receive(taken_))) return false;
    packets.swap(taken_.packets);
    taken_.packets.clear();
    error.swap(taken_.error);
    taken_.error.clear();
    --in_flight_;
    return true;
}

void EncoderStage::run()
{
    Job job;
    while (to_stage_.receive(job) && !stopping_.load(std::memory_order_relaxed)) {
        encode(job);
        from_stage_.send(job); // never waits: no more than depth() are in flight
    }
}

// The job's samples as the encoder takes them: 16-bit as they are, or
// float in -1 .. 1.
bool EncoderStage::fill_sound(Job& job)
{
    const int made_writable = av().av_frame_make_writable(frame_);
    if (made_writable < 0) {
        job.error = reason(made_writable, "out of memory");
        return false;
    }
    const size_t count = job.samples.size();
    frame_->nb_samples = static_cast<int>(count);
    if (frame_->format == AV_SAMPLE_FMT_FLTP) {
        auto* out = reinterpret_cast<float*>(frame_->data[0]);
        // -32768 becomes -1.0 and 16384 becomes 0.5.
        for (size_t i = 0; i < count; ++i) out[i] = static_cast<float>(job.samples[i]) / 32768.0f;
    } else {
        std::memcpy(frame_->data[0], job.samples.data(), count * sizeof(int16_t));
    }
    frame_->pts = job.pts;
    return true;
}

void EncoderStage::encode(Job& job)
{
    if (failed_) return; // the encoder stopped: nothing more is made
    const AVFrame* frame = nullptr;
    if (!job.end) {
        if (picture_) {
            job.picture->pts = job.pts;
            frame = job.picture;
        } else if (fill_sound(job)) {
            frame = frame_;
        } else {
            failed_ = true;
            return;
        }
    }
    int code = av().avcodec_send_frame(codec_, frame);
    while (code >= 0) {
        AVPacket* packet = av().av_packet_alloc();
        if (!packet) {
            code = AVERROR(ENOMEM);
            break;
        }
        code = av().avcodec_receive_packet(codec_, packet);
        if (code < 0) {
            av().av_packet_free(&packet);
            break;
        }
        av().av_packet_rescale_ts(packet, codec_->time_base, stream_time_base_);
        packet->stream_index = stream_index_;
        job.packets.push_back(packet);
    }
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return;
    job.error = reason(code, "encoding failed");
    failed_ = true;
}

} // namespace host
