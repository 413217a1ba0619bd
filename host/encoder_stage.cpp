// encoder_stage.cpp - an encoder and what it is given, on its thread.
#include "host/encoder_stage.h"

#include "host/av_library.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {

std::string reason(int code, const char* what)
{
    return std::string(what) + ": " + av_error_text(code);
}

} // namespace

EncoderStage::EncoderStage(AVCodecContext* codec, AVFrame* frame, int stream_index, AVRational stream_time_base,
                           size_t depth)
    : codec_(codec), frame_(frame), stream_index_(stream_index), stream_time_base_(stream_time_base),
      picture_(codec->codec_type == AVMEDIA_TYPE_VIDEO),
      planes_(picture_ && frame->format == AV_PIX_FMT_YUV420P ? 3 : 1), to_stage_(depth), from_stage_(depth)
{
    if (!picture_) return;
    height_ = frame->height;
    const size_t width = static_cast<size_t>(frame->width);
    if (planes_ == 3) {
        row_bytes_[0] = width;
        row_bytes_[1] = row_bytes_[2] = width / 2;
    } else {
        row_bytes_[0] = width * 4;
    }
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
}

void EncoderStage::start()
{
    thread_ = std::thread([this] { run(); });
}

void EncoderStage::submit_picture(const uint8_t* const planes[], const int strides[], int first, int last,
                                  int64_t pts)
{
    Job& job = next_;
    job.end = false;
    job.pts = pts;
    first = std::max(first, 0);
    last = std::min(last, height_ - 1);
    job.first = first;
    job.rows = std::max(last - first + 1, 0);
    for (int p = 0; p < planes_; ++p) {
        const int shift = p == 0 ? 0 : 1;
        const int rows = job.rows >> shift;
        std::vector<uint8_t>& out = job.planes[p];
        out.resize(static_cast<size_t>(rows) * row_bytes_[p]);
        for (int y = 0; y < rows; ++y)
            std::memcpy(out.data() + static_cast<size_t>(y) * row_bytes_[p],
                        planes[p] + static_cast<ptrdiff_t>((first >> shift) + y) * strides[p], row_bytes_[p]);
    }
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

// The picture with the job's rows laid on: the frame keeps the rest of
// the picture before, and a still picture goes to the encoder again as it
// is.
bool EncoderStage::fill_picture(Job& job)
{
    if (job.rows > 0) {
        const int made_writable = av().av_frame_make_writable(frame_);
        if (made_writable < 0) {
            job.error = reason(made_writable, "out of memory");
            return false;
        }
        for (int p = 0; p < planes_; ++p) {
            const int shift = p == 0 ? 0 : 1;
            const int rows = job.rows >> shift;
            for (int y = 0; y < rows; ++y)
                std::memcpy(frame_->data[p] + static_cast<ptrdiff_t>((job.first >> shift) + y) * frame_->linesize[p],
                            job.planes[p].data() + static_cast<size_t>(y) * row_bytes_[p], row_bytes_[p]);
        }
    }
    frame_->pts = job.pts;
    return true;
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
        if (!(picture_ ? fill_picture(job) : fill_sound(job))) {
            failed_ = true;
            return;
        }
        frame = frame_;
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
