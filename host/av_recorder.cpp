#include "host/av_recorder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <vector>

namespace host {

namespace {

constexpr int MP4_CRF = 16;
constexpr const char* MP4_PRESET = "veryfast";
constexpr int64_t AAC_BIT_RATE = 192'000;
constexpr int FFV1_LEVEL = 3;
constexpr int FFV1_SLICES = 4;

std::string av_error_text(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

class AvRecorder : public FrameGrid {
public:
    explicit AvRecorder(const RecordSettings& settings) : FrameGrid(settings) {}
    ~AvRecorder() override { release(); }

protected:
    bool open_file(Size size, FrameRate rate, pc::ticks_t frame_ticks) override;
    bool write_picture(uint64_t n, const uint32_t* pixels) override;
    bool write_sound(const int16_t* samples, size_t count) override;
    bool close_file() override;

private:
    bool open_video(Size size, FrameRate rate);
    bool open_audio();
    bool encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame);
    bool send_sound_frame(size_t count);
    bool check(int code, const char* what);
    void release();

    bool mp4() const { return settings().kind == RecordKind::mp4; }

    AVFormatContext* format_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    AVStream* video_stream_ = nullptr;
    AVStream* audio_stream_ = nullptr;
    AVFrame* picture_ = nullptr;
    AVFrame* sound_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* convert_ = nullptr;
    Size size_;
    std::vector<int16_t> pending_; // samples not yet a whole codec frame
    int64_t samples_sent_ = 0;
    bool header_written_ = false;
};

bool AvRecorder::check(int code, const char* what)
{
    if (code >= 0 && !(format_ && format_->pb && format_->pb->error < 0)) return true;
    if (code >= 0) code = format_->pb->error;
    char at[32];
    std::snprintf(at, sizeof at, "%.1f", seconds_written());
    fail(path() + ": " + what + ": " + av_error_text(code) + " (recording stopped at " + at + " s)");
    return false;
}

bool AvRecorder::open_video(Size size, FrameRate rate)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(mp4() ? "libx264" : "ffv1");
    if (!codec) {
        fail(std::string("the ") + (mp4() ? "H.264 (libx264)" : "FFV1") + " encoder is not available");
        return false;
    }
    video_ = avcodec_alloc_context3(codec);
    video_->width = size.width;
    video_->height = size.height;
    video_->time_base = AVRational{static_cast<int>(rate.den), static_cast<int>(rate.num)};
    video_->framerate = AVRational{static_cast<int>(rate.num), static_cast<int>(rate.den)};
    video_->pix_fmt = mp4() ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_0RGB32;
    video_->thread_count = 0;
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* opts = nullptr;
    if (mp4()) {
        av_dict_set(&opts, "preset", MP4_PRESET, 0);
        av_dict_set_int(&opts, "crf", MP4_CRF, 0);
        // Full-range colour would shift levels on most players: limited
        // range, BT.601 as for standard-definition video.
        video_->color_range = AVCOL_RANGE_MPEG;
        video_->colorspace = AVCOL_SPC_SMPTE170M;
        video_->color_primaries = AVCOL_PRI_SMPTE170M;
        video_->color_trc = AVCOL_TRC_SMPTE170M;
    } else {
        av_dict_set_int(&opts, "level", FFV1_LEVEL, 0);
        av_dict_set_int(&opts, "slices", FFV1_SLICES, 0);
        av_dict_set_int(&opts, "slicecrc", 1, 0);
        video_->gop_size = 1;
    }
    const int opened = avcodec_open2(video_, codec, &opts);
    av_dict_free(&opts);
    if (!check(opened, "cannot open the video encoder")) return false;
    video_stream_ = avformat_new_stream(format_, nullptr);
    video_stream_->time_base = video_->time_base;
    video_stream_->avg_frame_rate = video_->framerate;
    video_stream_->r_frame_rate = video_->framerate;
    avcodec_parameters_from_context(video_stream_->codecpar, video_);

    picture_ = av_frame_alloc();
    picture_->format = video_->pix_fmt;
    picture_->width = size.width;
    picture_->height = size.height;
    if (!check(av_frame_get_buffer(picture_, 0), "out of memory")) return false;
    if (mp4()) {
        convert_ = sws_getContext(size.width, size.height, AV_PIX_FMT_0RGB32, size.width, size.height,
                                  AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!convert_) {
            fail("cannot set up the colour conversion");
            return false;
        }
        const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
        sws_setColorspaceDetails(convert_, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
    }
    return true;
}

bool AvRecorder::open_audio()
{
    const AVCodec* codec = avcodec_find_encoder(mp4() ? AV_CODEC_ID_AAC : AV_CODEC_ID_FLAC);
    if (!codec) {
        fail(std::string("the ") + (mp4() ? "AAC" : "FLAC") + " encoder is not available");
        return false;
    }
    audio_ = avcodec_alloc_context3(codec);
    audio_->sample_rate = static_cast<int>(settings().audio_rate_hz);
    audio_->time_base = AVRational{1, audio_->sample_rate};
    av_channel_layout_default(&audio_->ch_layout, 1);
    audio_->sample_fmt = mp4() ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
    if (mp4()) audio_->bit_rate = AAC_BIT_RATE;
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (!check(avcodec_open2(audio_, codec, nullptr), "cannot open the audio encoder")) return false;
    audio_stream_ = avformat_new_stream(format_, nullptr);
    audio_stream_->time_base = audio_->time_base;
    avcodec_parameters_from_context(audio_stream_->codecpar, audio_);
    sound_ = av_frame_alloc();
    sound_->format = audio_->sample_fmt;
    sound_->nb_samples = audio_->frame_size > 0 ? audio_->frame_size : 4096;
    sound_->sample_rate = audio_->sample_rate;
    av_channel_layout_copy(&sound_->ch_layout, &audio_->ch_layout);
    return check(av_frame_get_buffer(sound_, 0), "out of memory");
}

bool AvRecorder::open_file(Size size, FrameRate rate, pc::ticks_t)
{
    // The libraries' notes (encoder settings, statistics) are not for the
    // user's terminal; errors come back as codes and are reported here.
    av_log_set_level(AV_LOG_ERROR);
    size_ = size;
    const int made = avformat_alloc_output_context2(&format_, nullptr, mp4() ? "mp4" : "matroska", path().c_str());
    if (made < 0 || !format_) {
        fail(path() + ": " + av_error_text(made));
        return false;
    }
    packet_ = av_packet_alloc();
    if (!open_video(size, rate)) return false;
    if (settings().audio && !open_audio()) return false;
    if (!check(avio_open(&format_->pb, path().c_str(), AVIO_FLAG_WRITE), "cannot create the file")) return false;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "movflags", "+faststart", 0);
    const int written = avformat_write_header(format_, mp4() ? &opts : nullptr);
    av_dict_free(&opts);
    if (!check(written, "cannot write the header")) return false;
    header_written_ = true;
    return true;
}

bool AvRecorder::encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame)
{
    if (!check(avcodec_send_frame(codec, frame), "encoding failed")) return false;
    for (;;) {
        const int got = avcodec_receive_packet(codec, packet_);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
        if (!check(got, "encoding failed")) return false;
        av_packet_rescale_ts(packet_, codec->time_base, stream->time_base);
        packet_->stream_index = stream->index;
        if (!check(av_interleaved_write_frame(format_, packet_), "writing failed")) return false;
    }
}

bool AvRecorder::write_picture(uint64_t n, const uint32_t* pixels)
{
    if (failed()) return false;
    if (!check(av_frame_make_writable(picture_), "out of memory")) return false;
    if (convert_) {
        const uint8_t* planes[1] = {reinterpret_cast<const uint8_t*>(pixels)};
        const int strides[1] = {size_.width * 4};
        sws_scale(convert_, planes, strides, 0, size_.height, picture_->data, picture_->linesize);
    } else {
        for (int y = 0; y < size_.height; ++y)
            std::memcpy(picture_->data[0] + static_cast<size_t>(y) * picture_->linesize[0],
                        pixels + static_cast<size_t>(y) * size_.width, static_cast<size_t>(size_.width) * 4);
    }
    picture_->pts = static_cast<int64_t>(n);
    return encode(video_, video_stream_, picture_);
}

bool AvRecorder::send_sound_frame(size_t count)
{
    if (!check(av_frame_make_writable(sound_), "out of memory")) return false;
    sound_->nb_samples = static_cast<int>(count);
    if (audio_->sample_fmt == AV_SAMPLE_FMT_FLTP) {
        auto* out = reinterpret_cast<float*>(sound_->data[0]);
        for (size_t i = 0; i < count; ++i) out[i] = static_cast<float>(pending_[i]) / 32768.0f;
    } else {
        std::memcpy(sound_->data[0], pending_.data(), count * sizeof(int16_t));
    }
    sound_->pts = samples_sent_;
    samples_sent_ += static_cast<int64_t>(count);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
    return encode(audio_, audio_stream_, sound_);
}

bool AvRecorder::write_sound(const int16_t* samples, size_t count)
{
    if (failed() || !audio_) return !failed();
    pending_.insert(pending_.end(), samples, samples + count);
    const size_t frame = static_cast<size_t>(audio_->frame_size > 0 ? audio_->frame_size : 4096);
    while (pending_.size() >= frame)
        if (!send_sound_frame(frame)) return false;
    return true;
}

bool AvRecorder::close_file()
{
    if (!format_) return false;
    bool ok = !failed();
    if (ok && audio_ && !pending_.empty()) ok = send_sound_frame(pending_.size());
    if (ok && video_) ok = encode(video_, video_stream_, nullptr);
    if (ok && audio_) ok = encode(audio_, audio_stream_, nullptr);
    // The trailer makes the file playable; written even after a failure,
    // for what reached the file.
    if (header_written_) ok = check(av_write_trailer(format_), "finishing the file failed") && ok;
    if (format_->pb) {
        const int closed = avio_closep(&format_->pb);
        ok = ok && closed >= 0;
        if (closed < 0) fail(path() + ": " + av_error_text(closed));
    }
    release();
    return ok;
}

void AvRecorder::release()
{
    sws_freeContext(convert_);
    convert_ = nullptr;
    av_frame_free(&picture_);
    av_frame_free(&sound_);
    av_packet_free(&packet_);
    avcodec_free_context(&video_);
    avcodec_free_context(&audio_);
    if (format_) {
        if (format_->pb) avio_closep(&format_->pb);
        avformat_free_context(format_);
        format_ = nullptr;
    }
}

} // namespace

std::unique_ptr<Recorder> make_av_recorder(const RecordSettings& settings, std::string&)
{
    return std::make_unique<AvRecorder>(settings);
}

} // namespace host
