// gif_palette.h - a picture of more colours than a GIF holds made into one
// it does: a palette of 256 colours made for the picture itself and each
// pixel's entry in it, by the filter library's palette generation and use
// (libavfilter's palettegen, stats_mode=single, and paletteuse; loaded on
// first use, av_library.h). No dithering: a pixel's entry depends on its
// colour and the palette alone, so a picture of few colours keeps them
// exactly and the scan lines of the CRT look stay lines instead of a
// pattern of dots.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AVFilterGraph;
struct AVFilterContext;
struct AVFrame;

namespace host {

class GifPalette {
public:
    GifPalette() = default;
    ~GifPalette();
    GifPalette(const GifPalette&) = delete;
    GifPalette& operator=(const GifPalette&) = delete;

    // The palette for width x height pixels (0x00RRGGBB, pitch pixels a
    // row): colours gets its entries (0x00RRGGBB, at most 256), indexes each
    // pixel's entry, row by row, width a row. False with the reason.
    bool make(const uint32_t* pixels, int pitch, int width, int height, std::vector<uint32_t>& colours,
              std::vector<uint8_t>& indexes, std::string& error);

private:
    bool configure(int width, int height, std::string& error);
    void release();

    AVFilterGraph* graph_ = nullptr;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    AVFrame* in_ = nullptr;
    AVFrame* out_ = nullptr;
    int width_ = 0, height_ = 0;
    int64_t pts_ = 0;
};

} // namespace host
