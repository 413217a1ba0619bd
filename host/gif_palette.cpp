// gif_palette.cpp - see gif_palette.h.
#include "host/gif_palette.h"

#include <algorithm>
#include <cstring>

#include "host/av_library.h"

namespace host {

namespace {

constexpr int GIF_COLOURS = 256;
constexpr uint32_t OPAQUE = 0xFF000000; // the filters' alpha: every pixel opaque
constexpr uint32_t RGB = 0x00FFFFFF;

// Each picture its own palette of up to 256 colours (none kept for
// transparency), and every pixel the nearest of them.
constexpr const char* PALETTE_FILTERS =
    "split[picture][stats];"
    "[stats]palettegen=max_colors=256:reserve_transparent=0:stats_mode=single[palette];"
    "[picture][palette]paletteuse=dither=none:new=1";

} // namespace

GifPalette::~GifPalette()
{
    release();
}

void GifPalette::release()
{
    if (graph_) av().avfilter_graph_free(&graph_);
    if (in_) av().av_frame_free(&in_);
    if (out_) av().av_frame_free(&out_);
    source_ = sink_ = nullptr;
    width_ = height_ = 0;
}

bool GifPalette::configure(int width, int height, std::string& error)
{
    if (graph_ && width == width_ && height == height_) return true;
    release();
    if (!load_av_filter_library(error)) return false;
    graph_ = av().avfilter_graph_alloc();
    in_ = av().av_frame_alloc();
    out_ = av().av_frame_alloc();
    if (!graph_ || !in_ || !out_) {
        error = "out of memory";
        return false;
    }
    // 0x00RRGGBB words with the alpha set are the filters' RGB32.
    char args[128];
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=1/100:pixel_aspect=1/1", width, height,
                  static_cast<int>(AV_PIX_FMT_RGB32));
    int code = av().avfilter_graph_create_filter(&source_, av().avfilter_get_by_name("buffer"), "in", args, nullptr,
                                                 graph_);
    if (code >= 0)
        code = av().avfilter_graph_create_filter(&sink_, av().avfilter_get_by_name("buffersink"), "out", nullptr,
                                                 nullptr, graph_);
    AVFilterInOut* outputs = av().avfilter_inout_alloc();
    AVFilterInOut* inputs = av().avfilter_inout_alloc();
    if (code >= 0 && outputs && inputs) {
        outputs->name = av().av_strdup("in");
        outputs->filter_ctx = source_;
        inputs->name = av().av_strdup("out");
        inputs->filter_ctx = sink_;
        code = av().avfilter_graph_parse_ptr(graph_, PALETTE_FILTERS, &inputs, &outputs, nullptr);
    }
    av().avfilter_inout_free(&inputs);
    av().avfilter_inout_free(&outputs);
    if (code >= 0) code = av().avfilter_graph_config(graph_, nullptr);
    if (code < 0) {
        error = "cannot set up the palette filters: " + av_error_text(code);
        release();
        return false;
    }
    in_->format = AV_PIX_FMT_RGB32;
    in_->width = width;
    in_->height = height;
    code = av().av_frame_get_buffer(in_, 0);
    if (code < 0) {
        error = "out of memory";
        release();
        return false;
    }
    width_ = width;
    height_ = height;
    return true;
}

bool GifPalette::make(const uint32_t* pixels, int pitch, int width, int height, std::vector<uint32_t>& colours,
                      std::vector<uint8_t>& indexes, std::string& error)
{
    if (!configure(width, height, error)) return false;
    int code = av().av_frame_make_writable(in_);
    for (int y = 0; code >= 0 && y < height; ++y) {
        const uint32_t* src = pixels + static_cast<size_t>(y) * pitch;
        auto* dst = reinterpret_cast<uint32_t*>(in_->data[0] + static_cast<size_t>(y) * in_->linesize[0]);
        for (int x = 0; x < width; ++x) dst[x] = src[x] | OPAQUE;
    }
    in_->pts = pts_++;
    if (code >= 0) code = av().av_buffersrc_add_frame_flags(source_, in_, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (code >= 0) code = av().av_buffersink_get_frame(sink_, out_);
    if (code < 0) {
        error = "the palette filters failed: " + av_error_text(code);
        return false;
    }
    const auto* palette = reinterpret_cast<const uint32_t*>(out_->data[1]);
    colours.resize(GIF_COLOURS);
    for (int i = 0; i < GIF_COLOURS; ++i) colours[i] = palette[i] & RGB;
    indexes.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        std::memcpy(indexes.data() + static_cast<size_t>(y) * width,
                    out_->data[0] + static_cast<size_t>(y) * out_->linesize[0], static_cast<size_t>(width));
    av().av_frame_unref(out_);
    return true;
}

} // namespace host
