// An encoder on its stage makes the same packets as the same encoder
// called in place: pictures given as the rows of their planes that changed
// (a band, none, all; 0RGB32 and 4:2:0) encode as the whole pictures
// would, and sound given a codec frame at a time (the last one short)
// encodes as it would; the packets come back in order with the stream's
// index and times. Lossless encoders (FFV1, FLAC), so any difference in
// what the encoder was given shows in the packets.
#include "host/encoder_stage.h"
#include "host/av_library.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using host::EncoderStage;

// A packet's content and times, to compare.
struct Packet {
    std::vector<uint8_t> data;
    int64_t pts, dts;
    int stream_index, flags;
    // Every field counts, so two lists of packets compare equal only when bytes, times, stream
    // index and flags agree packet by packet and in the same order.
    bool operator==(const Packet& o) const
    {
        return data == o.data && pts == o.pts && dts == o.dts && stream_index == o.stream_index && flags == o.flags;
    }
};

// Milliseconds. The encoders count in their own units, so picture 1 at 1/70 s becomes 1000 / 70,
// rounded to 14.
constexpr AVRational STREAM_TIME_BASE = {1, 1000};
constexpr int STREAM_INDEX = 3;

// Copies the bytes out, so the caller may unref or free the packet straight afterwards.
Packet keep(AVPacket* p)
{
    return Packet{std::vector<uint8_t>(p->data, p->data + p->size), p->pts, p->dts, p->stream_index, p->flags};
}

// A gop_size of 1 makes every picture a key frame, so each packet depends on its own picture
// alone. The staged and in-place encoders must both come from here, since differing settings would
// make the packets differ by themselves.
AVCodecContext* open_picture_encoder(int w, int h, AVPixelFormat format)
{
    AVCodecContext* c = avcodec_alloc_context3(avcodec_find_encoder_by_name("ffv1"));
    c->width = w;
    c->height = h;
    c->pix_fmt = format;
    c->time_base = AVRational{1, 70};
    c->thread_count = 1;
    c->gop_size = 1;
    EXPECT_EQ(avcodec_open2(c, c->codec, nullptr), 0);
    return c;
}

// Mono S16 matches the int16_t samples the test generates. Opening the encoder fills in
// frame_size, which sound_frame and the test read, so it has to be opened before either.
AVCodecContext* open_sound_encoder()
{
    AVCodecContext* c = avcodec_alloc_context3(avcodec_find_encoder_by_name("flac"));
    c->sample_rate = 48000;
    c->time_base = AVRational{1, 48000};
    c->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&c->ch_layout, 1);
    EXPECT_EQ(avcodec_open2(c, c->codec, nullptr), 0);
    return c;
}

// Format and size must be set before av_frame_get_buffer, which works out the planes from them. It
// may pad rows for alignment, so linesize can be larger than the bytes a row uses.
AVFrame* picture_frame(int w, int h, AVPixelFormat format)
{
    AVFrame* f = av_frame_alloc();
    f->format = format;
    f->width = w;
    f->height = h;
    EXPECT_EQ(av_frame_get_buffer(f, 0), 0);
    return f;
}

// The buffer holds one full codec frame. The short last frame reuses it with a smaller nb_samples.
AVFrame* sound_frame(const AVCodecContext* c)
{
    AVFrame* f = av_frame_alloc();
    f->format = c->sample_fmt;
    f->nb_samples = c->frame_size;
    f->sample_rate = c->sample_rate;
    av_channel_layout_copy(&f->ch_layout, &c->ch_layout);
    EXPECT_EQ(av_frame_get_buffer(f, 0), 0);
    return f;
}

// The reference: frame (nullptr: the end) encoded in place.
void encode_in_place(AVCodecContext* c, const AVFrame* frame, std::vector<Packet>& out)
{
    // A null frame puts the encoder in draining mode: the loop below then collects what it still
    // held, and it accepts no more frames.
    ASSERT_EQ(avcodec_send_frame(c, frame), 0);
    AVPacket* p = av_packet_alloc();
    while (avcodec_receive_packet(c, p) == 0) {
        // The encoder stamps packets in its own time base. They are moved to the stream's time
        // base and index here because the stage's packets are expected to carry those already.
        av_packet_rescale_ts(p, c->time_base, STREAM_TIME_BASE);
        p->stream_index = STREAM_INDEX;
        out.push_back(keep(p));
        av_packet_unref(p);
    }
    av_packet_free(&p);
}

// Everything the stage has in flight, in order.
void take_all(EncoderStage& stage, std::vector<Packet>& out)
{
    while (stage.in_flight() > 0) {
        std::vector<AVPacket*> packets;
        std::string error;
        ASSERT_TRUE(stage.take(packets, error, true));
        EXPECT_EQ(error, "");
        for (AVPacket*& p : packets) {
            // Packets handed out by the stage are the caller's to free; the reference lets
            // av_packet_free clear the list's own pointer.
            out.push_back(keep(p));
            av_packet_free(&p);
        }
    }
}

TEST(EncoderStage, PicturesGivenAsChangedRowsEncodeAsTheWholePictures)
{
    std::string error;
    ASSERT_TRUE(host::load_av_library(error)) << error;
    constexpr int W = 32, H = 24;
    struct Band { int first, last; };
    // The first picture whole; then bands (row pairs, as 4:2:0 is given),
    // a still picture (none), an out-of-range band, all rows.
    const Band bands[] = {{0, H - 1}, {4, 9}, {1, 0}, {0, 1}, {H - 2, H - 1}, {-4, 3}, {20, 41}, {1, 0}, {0, H - 1},
                          {10, 13}};
    // The stage's pictures go round: several times with the fewest, so a
    // picture lacks the rows of several bands at once.
    for (AVPixelFormat format : {AV_PIX_FMT_0RGB32, AV_PIX_FMT_YUV420P})
    for (size_t depth : {size_t{2}, EncoderStage::PICTURE_DEPTH}) {
        SCOPED_TRACE(format == AV_PIX_FMT_0RGB32 ? "0RGB32" : "4:2:0");
        SCOPED_TRACE(depth);
        const bool yuv = format == AV_PIX_FMT_YUV420P;
        const int plane_count = yuv ? 3 : 1;
        const int strides[3] = {yuv ? W : W * 4, W / 2, W / 2};
        AVCodecContext* staged = open_picture_encoder(W, H, format);
        AVCodecContext* in_place = open_picture_encoder(W, H, format);
        AVFrame* staged_frame = picture_frame(W, H, format);
        AVFrame* whole = picture_frame(W, H, format);
        std::vector<Packet> got, expected;
        {
            EncoderStage stage(staged, staged_frame, STREAM_INDEX, STREAM_TIME_BASE, depth);
            stage.start();
            std::mt19937 random(11);
            std::vector<uint8_t> planes[3];
            for (int p = 0; p < plane_count; ++p) planes[p].assign(static_cast<size_t>(strides[p]) * H, 0);
            int64_t pts = 0;
            for (const Band& b : bands) {
                for (int p = 0; p < plane_count && b.first <= b.last; ++p) {
                    const int shift = p == 0 ? 0 : 1;
                    for (int y = std::max(b.first, 0) >> shift; y <= std::min(b.last, H - 1) >> shift; ++y)
                        for (int x = 0; x < strides[p]; ++x)
                            planes[p][static_cast<size_t>(y) * strides[p] + x] = static_cast<uint8_t>(random());
                }
                if (stage.in_flight() == stage.depth()) take_all(stage, got);
                // The rows the stage's picture lacks, written as the
                // recorder writes them: straight into it.
                int from = 0, to = -1;
                AVFrame* given = stage.picture_to_fill(b.first, b.last, from, to);
                ASSERT_NE(given, nullptr);
                ASSERT_LE(0, from);
                ASSERT_LT(to, H);
                for (int p = 0; p < plane_count; ++p) {
                    const int shift = p == 0 ? 0 : 1;
                    for (int y = from >> shift; y <= to >> shift; ++y)
                        std::memcpy(given->data[p] + static_cast<size_t>(y) * given->linesize[p],
                                    planes[p].data() + static_cast<size_t>(y) * strides[p],
                                    static_cast<size_t>(strides[p]));
                }
                stage.submit_picture(pts);
                ASSERT_EQ(av_frame_make_writable(whole), 0);
                for (int p = 0; p < plane_count; ++p)
                    for (int y = 0; y < (p == 0 ? H : H / 2); ++y)
                        std::memcpy(whole->data[p] + static_cast<size_t>(y) * whole->linesize[p],
                                    planes[p].data() + static_cast<size_t>(y) * strides[p],
                                    static_cast<size_t>(strides[p]));
                whole->pts = pts++;
                encode_in_place(in_place, whole, expected);
            }
            stage.submit_end();
            encode_in_place(in_place, nullptr, expected);
            take_all(stage, got);
        }
        EXPECT_EQ(got.size(), std::size(bands));
        EXPECT_TRUE(got == expected);
        av_frame_free(&staged_frame);
        av_frame_free(&whole);
        avcodec_free_context(&staged);
        avcodec_free_context(&in_place);
    }
}

TEST(EncoderStage, SoundEncodesAsInPlaceAShortLastFrameToo)
{
    std::string error;
    ASSERT_TRUE(host::load_av_library(error)) << error;
    AVCodecContext* staged = open_sound_encoder();
    AVCodecContext* in_place = open_sound_encoder();
    AVFrame* staged_frame = sound_frame(staged);
    AVFrame* frame = sound_frame(in_place);
    const size_t frame_size = static_cast<size_t>(staged->frame_size);
    std::mt19937 random(5);
    // 70 full codec frames and a third of one, so the loop below submits 71 times.
    std::vector<int16_t> sound(frame_size * 70 + frame_size / 3);
    // The subtraction may wrap in unsigned arithmetic, and the cast brings it back: a remainder of
    // 5 gives -9995. Samples lie between -10000 and 9999.
    for (int16_t& s : sound) s = static_cast<int16_t>(random() % 20000 - 10000);
    std::vector<Packet> got, expected;
    {
        // More codec frames than the stage holds: the oldest are taken
        // back on the way.
        EncoderStage stage(staged, staged_frame, STREAM_INDEX, STREAM_TIME_BASE, EncoderStage::SOUND_DEPTH);
        stage.start();
        for (size_t at = 0; at < sound.size(); at += frame_size) {
            const size_t n = std::min(frame_size, sound.size() - at);
            if (stage.in_flight() == stage.depth()) take_all(stage, got);
            // With a time base of 1/48000 s, the index of a block's first sample is its pts.
            stage.submit_sound(sound.data() + at, n, static_cast<int64_t>(at));
            ASSERT_EQ(av_frame_make_writable(frame), 0);
            frame->nb_samples = static_cast<int>(n);
            std::memcpy(frame->data[0], sound.data() + at, n * sizeof(int16_t));
            frame->pts = static_cast<int64_t>(at);
            encode_in_place(in_place, frame, expected);
        }
        stage.submit_end();
        encode_in_place(in_place, nullptr, expected);
        take_all(stage, got);
    }
    // The lower bound keeps two empty lists from passing as equal.
    EXPECT_GE(got.size(), 70u);
    EXPECT_TRUE(got == expected);
    av_frame_free(&staged_frame);
    av_frame_free(&frame);
    avcodec_free_context(&staged);
    avcodec_free_context(&in_place);
}

} // namespace
