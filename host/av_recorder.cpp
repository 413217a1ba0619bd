#include "host/av_recorder.h"

#include "host/encoder_stage.h"
#include "host/yuv_rows.h"

#include "host/av_library.h"
#include "host/recording_cut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

namespace host {

namespace {

// The video time base has at least this many steps a second, so that
// frames of another refresh than the first one's fall on their own time.
constexpr uint64_t MIN_TIME_STEPS_PER_SECOND = 100'000;
constexpr int64_t FRAGMENT_MICROSECONDS = 1'000'000; // MP4: a complete fragment a second
constexpr int64_t CLUSTER_MILLISECONDS = 1'000;      // MKV: a cluster a second

// The MP4's encoders for each RecordQuality, chosen by measuring the
// whole intro (README, bench/x264_table.sh): pixel art, a still picture,
// one moving line. Against the frames the encoder was given, fast gives
// SSIM 0.997 and PSNR 52 dB, best SSIM 0.997 and 50.7 dB in 40 % of the
// size; the threshold for "cannot tell from lossless" was SSIM 0.99 and
// 45 dB. AAC: the fast coder takes an eighth of the default one's time.
// Threads: at ultrafast x264's frames are so quick that more than four
// frame threads only wait on each other (measured on 15 cores: the whole
// intro in 6-9 s with 4, 15 s with 8, 17-19 s with 15).
struct Mp4Settings {
    const char* preset;
    const char* tune; // nullptr: none
    int crf;
    const char* aac_coder;
    unsigned max_threads;
};
constexpr Mp4Settings MP4_FAST = {"ultrafast", nullptr, 20, "fast", 4};
constexpr Mp4Settings MP4_BEST = {"medium", "animation", 16, "twoloop", 8};
constexpr int64_t AAC_BIT_RATE = 192'000;
constexpr int FFV1_LEVEL = 3;
constexpr int FFV1_SLICES = 4;

// The WebM's VP9 for each RecordQuality: libvpx at constant quality (no
// bit rate), its rows encoded in parallel. Measured on the intro's first
// 20 s at 640 x 480 against the frames the encoder was given: fast (its
// real-time mode at its quickest) SSIM 0.995; best (its good-quality mode)
// SSIM 0.997 in 83 % of the size, for about ten times the encoder's time.
// Opus at a rate where mono music keeps every detail.
struct Vp9Settings {
    const char* deadline;
    int cpu_used;
    int crf;
    unsigned max_threads;
};
constexpr Vp9Settings VP9_FAST = {"realtime", 8, 24, 8};
constexpr Vp9Settings VP9_BEST = {"good", 4, 20, 8};
constexpr int64_t OPUS_BIT_RATE = 128'000;

// Full-range colour would shift levels on most players: a 4:2:0 picture
// is limited range, BT.601 as for standard-definition video.
void set_standard_definition_colour(AVCodecContext* video)
{
    video->color_range = AVCOL_RANGE_MPEG;
    video->colorspace = AVCOL_SPC_SMPTE170M;
    video->color_primaries = AVCOL_PRI_SMPTE170M;
    video->color_trc = AVCOL_TRC_SMPTE170M;
}

// Each encoder's options for the quality; returns the most threads it
// uses. x264 makes 1.5 a core, each with its own frames, capped so that
// memory stays within a modest machine's at the largest size (and at the
// quality's own limit); FFV1 works on its slices in parallel, one thread
// each; VP9 on its rows.
unsigned h264_options(AVCodecContext* video, RecordQuality quality, AVDictionary** opts)
{
    const Mp4Settings& x264 = quality == RecordQuality::best ? MP4_BEST : MP4_FAST;
    av().av_dict_set(opts, "preset", x264.preset, 0);
    if (x264.tune) av().av_dict_set(opts, "tune", x264.tune, 0);
    av().av_dict_set_int(opts, "crf", x264.crf, 0);
    set_standard_definition_colour(video);
    return x264.max_threads;
}

unsigned ffv1_options(AVCodecContext* video, RecordQuality, AVDictionary** opts)
{
    av().av_dict_set_int(opts, "level", FFV1_LEVEL, 0);
    av().av_dict_set_int(opts, "slices", FFV1_SLICES, 0);
    av().av_dict_set_int(opts, "slicecrc", 1, 0);
    video->gop_size = 1;
    return FFV1_SLICES;
}

unsigned vp9_options(AVCodecContext* video, RecordQuality quality, AVDictionary** opts)
{
    const Vp9Settings& vp9 = quality == RecordQuality::best ? VP9_BEST : VP9_FAST;
    av().av_dict_set(opts, "deadline", vp9.deadline, 0);
    av().av_dict_set_int(opts, "cpu-used", vp9.cpu_used, 0);
    av().av_dict_set_int(opts, "crf", vp9.crf, 0);
    av().av_dict_set_int(opts, "row-mt", 1, 0);
    set_standard_definition_colour(video);
    return vp9.max_threads;
}

void aac_options(RecordQuality quality, AVDictionary** opts)
{
    av().av_dict_set(opts, "aac_coder", (quality == RecordQuality::best ? MP4_BEST : MP4_FAST).aac_coder, 0);
}

void no_options(RecordQuality, AVDictionary**) {}

// Fragmented: a moov without samples up front, then a complete fragment a
// second, so a file cut short plays up to the cut.
void mp4_muxer_options(AVDictionary** opts)
{
    av().av_dict_set(opts, "movflags", "+delay_moov+default_base_moof", 0);
    av().av_dict_set_int(opts, "frag_duration", FRAGMENT_MICROSECONDS, 0);
}

void matroska_muxer_options(AVDictionary** opts)
{
    av().av_dict_set_int(opts, "cluster_time_limit", CLUSTER_MILLISECONDS, 0);
}

// One kind of video file: everything in which the kinds differ, so that a
// new container is one row.
struct AvProfile {
    RecordKind kind;
    const char* muxer;           // the container, by libavformat's name
    const char* video_encoder;   // the encoders, by libavcodec's names
    const char* audio_encoder;
    const char* video_label;     // the codecs, for messages
    const char* audio_label;
    // The sound's name in the message for a rate its encoder does not
    // take; nullptr: it takes any rate the machine makes.
    const char* limited_rates_sound;
    // YUV420P: converted to 4:2:0 row by changed row on the recorder's
    // thread (yuv_rows.h); 0RGB32: the pixels as the machine made them.
    AVPixelFormat pixel_format;
    AVSampleFormat sample_format;
    int64_t audio_bit_rate;      // 0: lossless, none to set
    unsigned (*video_options)(AVCodecContext*, RecordQuality, AVDictionary**);
    void (*audio_options)(RecordQuality, AVDictionary**);
    void (*muxer_options)(AVDictionary**);
    // After a failed write (recording_cut.h): the bytes that play, the name
    // of the piece they end on, and the duration written into the file
    // (nullptr: the container needs none written).
    std::optional<uint64_t> (*whole_length)(int fd);
    const char* piece;
    bool (*set_duration)(int fd, double seconds);
};

constexpr AvProfile AV_PROFILES[] = {
    {RecordKind::mp4, "mp4", "libx264", "aac", "H.264 (libx264)", "AAC", "an .mp4 recording's AAC sound",
     AV_PIX_FMT_YUV420P, AV_SAMPLE_FMT_FLTP,
     AAC_BIT_RATE, h264_options, aac_options, mp4_muxer_options, mp4_whole_length, "fragment", nullptr},
    {RecordKind::mkv, "matroska", "ffv1", "flac", "FFV1", "FLAC", nullptr, AV_PIX_FMT_0RGB32, AV_SAMPLE_FMT_S16, 0,
     ffv1_options, no_options, matroska_muxer_options, mkv_whole_length, "cluster", mkv_set_duration},
    {RecordKind::webm, "webm", "libvpx-vp9", "libopus", "VP9 (libvpx)", "Opus (libopus)",
     "a .webm recording's Opus sound", AV_PIX_FMT_YUV420P,
     AV_SAMPLE_FMT_S16, OPUS_BIT_RATE, vp9_options, no_options, matroska_muxer_options, mkv_whole_length, "cluster",
     mkv_set_duration},
};

// The row of a kind; nullptr for a kind this recorder does not make.
const AvProfile* av_profile(RecordKind kind)
{
    for (const AvProfile& p : AV_PROFILES)
        if (p.kind == kind) return &p;
    return nullptr;
}

// The seconds a file plays, read back: the end of its last video frame
// (0 when it cannot be read).
double playing_seconds(const std::string& path)
{
    AVFormatContext* in = nullptr;
    if (av().avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0) return 0;
    int video = -1;
    for (unsigned i = 0; i < in->nb_streams; ++i)
        if (in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) video = static_cast<int>(i);
    AVPacket* packet = av().av_packet_alloc();
    int64_t end = 0;
    while (video >= 0 && packet && av().av_read_frame(in, packet) >= 0) {
        if (packet->stream_index == video && packet->pts != AV_NOPTS_VALUE)
            end = std::max(end, packet->pts + packet->duration);
        av().av_packet_unref(packet);
    }
    const double seconds = video >= 0 ? static_cast<double>(end) * av_q2d(in->streams[video]->time_base) : 0;
    av().av_packet_free(&packet);
    av().avformat_close_input(&in);
    take_av_message(); // what it said of the file is not the recording's failure
    return seconds;
}

class AvRecorder : public FrameGrid {
public:
    AvRecorder(const RecordSettings& settings, const AvProfile& profile) : FrameGrid(settings), profile_(profile) {}
    ~AvRecorder() override
    {
        if (unfinished()) discard_file();
        else release();
    }

protected:
    bool create_file() override;
    bool open_file(Size size, FrameRate rate, pc::ticks_t frame_ticks) override;
    bool write_picture(const VideoFrame& frame, const uint32_t* pixels) override;
    bool write_sound(const int16_t* samples, size_t count) override;
    bool close_file(pc::ticks_t end) override;
    void discard_file() override;

private:
    bool open_video(Size size, FrameRate rate);
    bool make_picture(Size size);
    bool open_audio();
    bool start_stages();
    bool submit(EncoderStage& stage);
    void send_sound_frame(size_t count);
    bool write_packets(std::vector<AVPacket*>& packets);
    bool collect(const EncoderStage* wait_for);
    bool drain(bool wait);
    bool check(int code, const char* what);
    void keep_what_plays();
    void fail_at(std::string reason);
    void release();

    bool yuv() const { return profile_.pixel_format == AV_PIX_FMT_YUV420P; }
    // A whole picture as the pictures' stage holds it: 4:2:0 or 0RGB32.
    size_t picture_bytes() const
    {
        const size_t pixels = static_cast<size_t>(picture_->width) * static_cast<size_t>(picture_->height);
        return yuv() ? pixels * 3 / 2 : pixels * 4;
    }

    const AvProfile& profile_;

    AVFormatContext* format_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    AVStream* video_stream_ = nullptr;
    AVStream* audio_stream_ = nullptr;
    AVFrame* picture_ = nullptr; // the pictures' stage's first
    // 4:2:0: the pictures converted row by changed row.
    YuvRows convert_;
    AVFrame* sound_ = nullptr;
    // The encoders, each on its thread: the pictures' and the sound's.
    std::unique_ptr<EncoderStage> video_stage_;
    std::unique_ptr<EncoderStage> audio_stage_;
    // What goes to the muxer, in the order a recorder encoding on one
    // thread would write it: each submission, in the order they were made,
    // with the stage it went to and, once the stage is done with it, its
    // packets. Each stage gives its packets back in the order of its
    // submissions; they are taken back as soon as they are done (so one
    // stage never waits for room while the other is behind) and written
    // once everything before them is. So the file is the same, byte for
    // byte, however fast the threads are.
    struct MuxItem {
        EncoderStage* stage = nullptr;
        bool done = false;
        std::vector<AVPacket*> packets;
        std::string error;
    };
    std::deque<MuxItem> mux_;
    uint64_t time_steps_ = 0;          // the video time base: 1 / time_steps_ s
    int64_t last_stream_pts_ = INT64_MIN; // the last picture's time in the stream's own base
    std::vector<int16_t> pending_; // samples not yet a whole codec frame
    int64_t samples_sent_ = 0;
    bool header_written_ = false;
};

bool AvRecorder::check(int code, const char* what)
{
    if (code >= 0 && !(format_ && format_->pb && format_->pb->error < 0)) return true;
    if (code >= 0) code = format_->pb->error;
    fail_at(std::string(what) + ": " + av_error_text(code));
    return false;
}

// A failure: the file, the reason, what the libraries said, and how far
// the recording got.
void AvRecorder::fail_at(std::string reason)
{
    reason = path() + ": " + reason;
    const std::string said = take_av_message();
    if (!said.empty()) reason += " (" + said + ")";
    if (header_written_) {
        char at[64];
        std::snprintf(at, sizeof at, " (recording stopped at %.1f s)", seconds_written());
        reason += at;
    }
    fail(reason);
}

bool AvRecorder::open_video(Size size, FrameRate rate)
{
    const AVCodec* codec = av().avcodec_find_encoder_by_name(profile_.video_encoder);
    if (!codec) {
        fail(std::string("the ") + profile_.video_label + " encoder is not available");
        return false;
    }
    video_ = av().avcodec_alloc_context3(codec);
    video_->width = size.width;
    video_->height = size.height;
    // Constant runs step exactly rate.den / rate.num; frames of another
    // refresh fall on their own time, rounded to a step.
    time_steps_ = rate.num * ((MIN_TIME_STEPS_PER_SECOND + rate.num - 1) / rate.num);
    video_->time_base = AVRational{1, static_cast<int>(time_steps_)};
    video_->framerate = AVRational{static_cast<int>(rate.num), static_cast<int>(rate.den)};
    video_->pix_fmt = profile_.pixel_format;
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* opts = nullptr;
    const unsigned max_threads = profile_.video_options(video_, settings().quality, &opts);
    video_->thread_count =
        static_cast<int>(std::min(std::max(std::thread::hardware_concurrency(), 1u), max_threads));
    const int opened = av().avcodec_open2(video_, codec, &opts);
    av().av_dict_free(&opts);
    if (!check(opened, "cannot open the video encoder")) return false;
    video_stream_ = av().avformat_new_stream(format_, nullptr);
    video_stream_->time_base = video_->time_base;
    video_stream_->avg_frame_rate = video_->framerate;
    video_stream_->r_frame_rate = video_->framerate;
    av().avcodec_parameters_from_context(video_stream_->codecpar, video_);
    return make_picture(size);
}

// The first of the pictures' stage's pictures, and for a 4:2:0 profile
// the conversion that fills them.
bool AvRecorder::make_picture(Size size)
{
    picture_ = av().av_frame_alloc();
    picture_->format = video_->pix_fmt;
    picture_->width = size.width;
    picture_->height = size.height;
    if (!check(av().av_frame_get_buffer(picture_, 0), "out of memory")) return false;
    if (yuv()) {
        if (!convert_.configure(size.width, size.height)) {
            fail("cannot set up the colour conversion");
            return false;
        }
    }
    return true;
}

bool AvRecorder::open_audio()
{
    const AVCodec* codec = av().avcodec_find_encoder_by_name(profile_.audio_encoder);
    if (!codec) {
        fail(std::string("the ") + profile_.audio_label + " encoder is not available");
        return false;
    }
    audio_ = av().avcodec_alloc_context3(codec);
    audio_->sample_rate = static_cast<int>(settings().audio_rate_hz);
    audio_->time_base = AVRational{1, audio_->sample_rate};
    av().av_channel_layout_default(&audio_->ch_layout, 1);
    audio_->sample_fmt = profile_.sample_format;
    if (profile_.audio_bit_rate) audio_->bit_rate = profile_.audio_bit_rate;
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* opts = nullptr;
    profile_.audio_options(settings().quality, &opts);
    const int opened = av().avcodec_open2(audio_, codec, &opts);
    av().av_dict_free(&opts);
    if (!check(opened, "cannot open the audio encoder")) return false;
    audio_stream_ = av().avformat_new_stream(format_, nullptr);
    audio_stream_->time_base = audio_->time_base;
    av().avcodec_parameters_from_context(audio_stream_->codecpar, audio_);
    sound_ = av().av_frame_alloc();
    sound_->format = audio_->sample_fmt;
    sound_->nb_samples = audio_->frame_size > 0 ? audio_->frame_size : 4096;
    sound_->sample_rate = audio_->sample_rate;
    av().av_channel_layout_copy(&sound_->ch_layout, &audio_->ch_layout);
    return check(av().av_frame_get_buffer(sound_, 0), "out of memory");
}

// The file is created at once; the streams follow with the first frame.
bool AvRecorder::create_file()
{
    // The libraries' notes (encoder settings, statistics) are not for the
    // user's terminal; errors come back as codes and are reported here.
    av().av_log_set_level(AV_LOG_ERROR);
    for (const char* name : {profile_.video_encoder, profile_.audio_encoder})
        if (!av().avcodec_find_encoder_by_name(name)) {
            fail(path() + ": the " + name + " encoder is not available");
            return false;
        }
    const int made = av().avformat_alloc_output_context2(&format_, nullptr, profile_.muxer, path().c_str());
    if (made < 0 || !format_) {
        fail(path() + ": " + av_error_text(made));
        return false;
    }
    if (!check(av().avio_open(&format_->pb, path().c_str(), AVIO_FLAG_WRITE), "cannot create the file")) return false;
    return true;
}

bool AvRecorder::open_file(Size size, FrameRate rate, pc::ticks_t)
{
    if (!open_video(size, rate)) return false;
    // Silence for a machine without a card: the track players expect.
    if (!open_audio()) return false;
    AVDictionary* opts = nullptr;
    profile_.muxer_options(&opts);
    const int written = av().avformat_write_header(format_, &opts);
    av().av_dict_free(&opts);
    if (!check(written, "cannot write the header")) return false;
    header_written_ = true;
    return start_stages();
}

// The streams' time bases are final once the header is written.
bool AvRecorder::start_stages()
{
    video_stage_ = std::make_unique<EncoderStage>(video_, picture_, video_stream_->index, video_stream_->time_base,
                                                  EncoderStage::picture_depth(picture_bytes()));
    audio_stage_ = std::make_unique<EncoderStage>(audio_, sound_, audio_stream_->index, audio_stream_->time_base,
                                                  EncoderStage::SOUND_DEPTH);
    video_stage_->start();
    audio_stage_->start();
    return true;
}

// Makes room on the stage for a submission (writing what is done before
// it) and notes the submission's place in the file's order.
bool AvRecorder::submit(EncoderStage& stage)
{
    if (stage.in_flight() >= stage.depth() && !collect(&stage)) return false;
    mux_.push_back(MuxItem{&stage, false, {}, {}});
    return drain(false);
}

// Takes back what the stages are done with, in each stage's order; waits
// for the oldest submission to wait_for (if any) to be done.
bool AvRecorder::collect(const EncoderStage* wait_for)
{
    bool blocked_video = false, blocked_audio = false;
    for (MuxItem& item : mux_) {
        if (item.done) continue;
        bool& blocked = item.stage == video_stage_.get() ? blocked_video : blocked_audio;
        if (blocked) continue;
        const bool wait = item.stage == wait_for;
        if (wait) wait_for = nullptr; // only the oldest
        if (item.stage->take(item.packets, item.error, wait)) item.done = true;
        else blocked = true;
        if (blocked_video && blocked_audio && !wait_for) break;
    }
    return !failed();
}

// Writes the packets (and frees them, written or not).
bool AvRecorder::write_packets(std::vector<AVPacket*>& packets)
{
    bool ok = !failed();
    for (AVPacket*& p : packets) {
        if (ok) ok = check(av().av_interleaved_write_frame(format_, p), "writing failed");
        av().av_packet_free(&p);
    }
    packets.clear();
    return ok;
}

// Hands the muxer what is done from the front of mux_: up to the first
// submission not done yet, or (wait) all of it.
bool AvRecorder::drain(bool wait)
{
    collect(nullptr);
    while (!mux_.empty()) {
        MuxItem& item = mux_.front();
        if (!item.done) {
            if (!wait) break;
            collect(item.stage); // the oldest submission is its stage's oldest too
        }
        if (!item.error.empty() && !failed()) fail_at(item.error);
        write_packets(item.packets); // after a failure they are only freed
        mux_.pop_front();
    }
    return !failed();
}

bool AvRecorder::write_picture(const VideoFrame& frame, const uint32_t* pixels)
{
    if (failed()) return false;
    // The frame's time in steps; later than the one before in the stream's
    // own base (Matroska's is a millisecond), or it would be refused.
    int64_t pts = static_cast<int64_t>(
        (static_cast<pc::wide_t>(frame.start) * time_steps_ + pc::MASTER_HZ / 2) / pc::MASTER_HZ);
    if (av().av_rescale_q(pts, video_->time_base, video_stream_->time_base) <= last_stream_pts_)
        pts = av().av_rescale_q_rnd(last_stream_pts_ + 1, video_stream_->time_base, video_->time_base, AV_ROUND_UP);
    last_stream_pts_ = av().av_rescale_q(pts, video_->time_base, video_stream_->time_base);
    // The stage's picture lacks only the rows that changed since it was
    // last given; those are converted (or, 0RGB32, copied) straight into
    // it, and a still picture goes to the encoder again as it is.
    if (!submit(*video_stage_)) return false;
    int from = 0, to = -1;
    AVFrame* picture = video_stage_->picture_to_fill(frame.changed_first, frame.changed_last, from, to);
    if (!picture) {
        fail_at("out of memory");
        return false;
    }
    if (yuv()) {
        if (!convert_.convert(pixels, from, to, picture->data, picture->linesize)) {
            fail(path() + ": the colour conversion failed");
            return false;
        }
    } else {
        const size_t row_bytes = static_cast<size_t>(picture_->width) * 4;
        for (int y = from; y <= to; ++y)
            std::memcpy(picture->data[0] + static_cast<ptrdiff_t>(y) * picture->linesize[0],
                        pixels + static_cast<size_t>(y) * static_cast<size_t>(picture_->width), row_bytes);
    }
    video_stage_->submit_picture(pts);
    return true;
}

void AvRecorder::send_sound_frame(size_t count)
{
    audio_stage_->submit_sound(pending_.data(), count, samples_sent_);
    samples_sent_ += static_cast<int64_t>(count);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
}

bool AvRecorder::write_sound(const int16_t* samples, size_t count)
{
    if (failed() || !audio_) return !failed();
    pending_.insert(pending_.end(), samples, samples + count);
    const size_t frame = static_cast<size_t>(audio_->frame_size > 0 ? audio_->frame_size : 4096);
    while (pending_.size() >= frame) {
        if (!submit(*audio_stage_)) return false;
        send_sound_frame(frame);
    }
    return true;
}

bool AvRecorder::close_file(pc::ticks_t)
{
    if (!format_) return false;
    bool ok = !failed();
    // The sound's last part, then both encoders give up what they hold
    // back: the order a recorder on one thread would write them in.
    if (ok && video_stage_ && audio_stage_) {
        if (!pending_.empty()) {
            ok = submit(*audio_stage_);
            if (ok) send_sound_frame(pending_.size());
        }
        ok = ok && submit(*video_stage_);
        if (ok) video_stage_->submit_end();
        ok = ok && submit(*audio_stage_);
        if (ok) audio_stage_->submit_end();
    }
    ok = drain(true) && ok;
    // The trailer makes the file playable; written even after a failure,
    // for what reached the file.
    if (header_written_) ok = check(av().av_write_trailer(format_), "finishing the file failed") && ok;
    if (format_->pb) {
        const int closed = av().avio_closep(&format_->pb);
        ok = ok && closed >= 0;
        if (closed < 0) fail(path() + ": " + av_error_text(closed));
    }
    release();
    if (!ok && header_written_) keep_what_plays();
    return ok;
}

// After a failed write: the file cut back to its last whole fragment
// (MP4) or cluster (MKV), the MKV given its duration, and the message
// saying what plays; a file of which nothing plays is removed.
void AvRecorder::keep_what_plays()
{
    const int fd = ::open(path().c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st{};
    const auto length = fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
                            ? profile_.whole_length(fd)
                            : std::nullopt;
    if (!length) {
        ::close(fd);
        return;
    }
    if (*length == 0 || ftruncate(fd, static_cast<off_t>(*length)) != 0) {
        ::close(fd);
        remove_made_file(path());
        amend_failure(std::string("; nothing of it plays: no ") + profile_.piece +
                      " reached the file whole, and it was removed");
        return;
    }
    const double seconds = playing_seconds(path());
    const bool dated = !profile_.set_duration || profile_.set_duration(fd, seconds);
    ::close(fd);
    kept_seconds_ = seconds;
    char text[160];
    std::snprintf(text, sizeof text, "; cut back to its last whole %s, the file plays %.1f s%s",
                  profile_.piece, seconds, dated ? "" : " (its duration could not be written)");
    amend_failure(text);
}

void AvRecorder::discard_file()
{
    release();
    remove_made_file(path());
}

void AvRecorder::release()
{
    // The stages first: they use the encoders and frames until they stop.
    video_stage_.reset();
    audio_stage_.reset();
    for (MuxItem& item : mux_)
        for (AVPacket*& p : item.packets) av().av_packet_free(&p);
    mux_.clear();
    av().av_frame_free(&picture_);
    av().av_frame_free(&sound_);
    av().avcodec_free_context(&video_);
    av().avcodec_free_context(&audio_);
    if (format_) {
        if (format_->pb) av().avio_closep(&format_->pb);
        av().avformat_free_context(format_);
        format_ = nullptr;
    }
}

} // namespace

const int* av_sound_rates(RecordKind kind, std::string& sound)
{
    const AvProfile* profile = av_profile(kind);
    if (!profile || !profile->limited_rates_sound) return nullptr;
    std::string unused; // a missing library is reported when the recording opens
    if (!load_av_library(unused)) return nullptr;
    const AVCodec* codec = av().avcodec_find_encoder_by_name(profile->audio_encoder);
    if (!codec) return nullptr;
    sound = profile->limited_rates_sound;
    return codec->supported_samplerates;
}

std::unique_ptr<Recorder> make_av_recorder(const RecordSettings& settings, std::string& error)
{
    std::string why;
    if (!load_av_library(why)) {
        error = settings.path + ": " + why;
        return nullptr;
    }
    const AvProfile* profile = av_profile(settings.kind);
    if (!profile) {
        error = settings.path + ": not a kind of video file";
        return nullptr;
    }
    auto recorder = std::make_unique<AvRecorder>(settings, *profile);
    if (!recorder->create(error)) return nullptr;
    return recorder;
}

} // namespace host
