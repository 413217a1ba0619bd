// picture_stage.cpp - see picture_stage.h.
#include "host/picture_stage.h"

#include <algorithm>
#include <cmath>

namespace host {

double crt_row_level(int y, int height, int mode_lines)
{
    // Sampled at the row's top: with two rows a line, one is its centre and
    // the other its edge.
    const double place = static_cast<double>(y) * mode_lines / height;
    const double f = place - std::floor(place); // 0..1 across the line, its centre at 1/2
    const double p = 0.5 + 0.5 * std::cos(2 * M_PI * (f - 0.5));
    return CrtLook::GAP_LEVEL + (CrtLook::LINE_LEVEL - CrtLook::GAP_LEVEL) * p;
}

bool crt_row_lit(int y, int height, int mode_lines)
{
    return crt_row_level(y, height, mode_lines) > (CrtLook::GAP_LEVEL + CrtLook::LINE_LEVEL) / 2;
}

Placement window_placement(Size source, int line_repeat, Size box, bool integer_scaling, int max_side)
{
    Placement p;
    p.rect = integer_scaling ? fit_whole_lines(source, line_repeat, box) : fit_4_3(box);
    Size size{p.rect.width, p.rect.height};
    if (max_side > 0 && (size.width > max_side || size.height > max_side)) {
        const double shrink = std::min(static_cast<double>(max_side) / size.width,
                                       static_cast<double>(max_side) / size.height);
        size = {static_cast<int>(size.width * shrink), static_cast<int>(size.height * shrink)};
    }
    p.shape.size = size;
    // Whole lines: each line of the mode is the same number of rows, one
    // copy of it (nearest), the columns sharp. Not when shrunk: the
    // renderer's last step would blend the rows anyway.
    p.shape.nearest_rows =
        integer_scaling && size.height == p.rect.height && whole_lines(source, line_repeat, p.rect);
    return p;
}

void CrtRows::configure(Size out, int mode_lines)
{
    width_ = out.width;
    row_level_.clear();
    row_bloom_.clear();
    mask_.clear();
    const auto fixed = [](double v) { return static_cast<uint16_t>(std::lround(v * 256)); };
    for (int y = 0; y < out.height; ++y) {
        const double level = crt_row_level(y, out.height, mode_lines);
        const double darkness = (CrtLook::LINE_LEVEL - level) / (CrtLook::LINE_LEVEL - CrtLook::GAP_LEVEL);
        row_level_.push_back(static_cast<uint16_t>(std::lround(level * 128)));
        row_bloom_.push_back(fixed(CrtLook::BLOOM * darkness));
    }
    // Bytes of a 0x00RRGGBB pixel in memory (little-endian): blue, green,
    // red, unused. Column x's stripe is red, green, blue in turn.
    for (int x = 0; x < out.width; ++x) {
        const int stripe = x % CrtLook::MASK_COLUMNS; // 0 red, 1 green, 2 blue
        const int channel_of_byte[4] = {2, 1, 0, -1};
        for (int b = 0; b < 4; ++b)
            mask_.push_back(channel_of_byte[b] == stripe ? fixed(1) : fixed(CrtLook::MASK_LEVEL));
    }
}

// One row of the CRT look from its sharp row: each byte times the column's
// mask and the row's level, plus the bloom of a dark row, limited to 255.
// Byte by byte in 16 bits (the level in 1/128), a loop the compiler turns
// into wide vector code when it vectorises (asked for here, since the
// build's optimisation level alone does not).
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("O3")))
#endif
void CrtRows::apply(const uint32_t* sharp, uint32_t* out, int y) const
{
    const size_t bytes = static_cast<size_t>(width_) * 4;
    const auto* in = reinterpret_cast<const uint8_t*>(sharp);
    auto* o = reinterpret_cast<uint8_t*>(out);
    const uint16_t level = row_level_[y], bloom = row_bloom_[y];
    const uint16_t* mask = mask_.data();
    if (bloom == 0) {
        for (size_t i = 0; i < bytes; ++i) {
            const uint16_t masked = static_cast<uint16_t>(in[i] * mask[i] >> 8);
            const uint16_t v = static_cast<uint16_t>(masked * level >> 7);
            o[i] = static_cast<uint8_t>(v > 255 ? 255 : v);
        }
        return;
    }
    // The first and last pixel take their own light for the missing
    // neighbour; the loop between them reads straight on.
    const auto one = [&](size_t i, uint16_t left, uint16_t right) {
        const uint16_t blur = static_cast<uint16_t>((left + 2 * in[i] + right) >> 2);
        const uint16_t masked = static_cast<uint16_t>(in[i] * mask[i] >> 8);
        const uint16_t v = static_cast<uint16_t>((masked * level >> 7) + (blur * bloom >> 8));
        o[i] = static_cast<uint8_t>(v > 255 ? 255 : v);
    };
    if (bytes < 8) {
        for (size_t i = 0; i < bytes; ++i) one(i, in[i], in[i]);
        return;
    }
    for (size_t i = 0; i < 4; ++i) one(i, in[i], in[i + 4]);
    for (size_t i = 4; i < bytes - 4; ++i) {
        const uint16_t blur = static_cast<uint16_t>((in[i - 4] + 2 * in[i] + in[i + 4]) >> 2);
        const uint16_t masked = static_cast<uint16_t>(in[i] * mask[i] >> 8);
        const uint16_t v = static_cast<uint16_t>((masked * level >> 7) + (blur * bloom >> 8));
        o[i] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
    for (size_t i = bytes - 4; i < bytes; ++i) one(i, in[i - 4], in[i]);
}

bool PictureStage::prepare(Size source, int line_repeat, const Shape& shape)
{
    const int mode_lines = source.height / std::max(line_repeat, 1);
    bool again = !prepared_ || !(source == source_) || !(shape == shape_);
    const bool crt = look_ == Look::crt && shape.size.width > 0 && shape.size.height > 0 && mode_lines > 0;
    if (crt && (again || mode_lines != mode_lines_)) {
        crt_.configure(shape.size, mode_lines);
        again = true; // other scan lines: every row again
    }
    scaler_.configure(source, shape.size, shape.nearest_columns, shape.nearest_rows);
    prepared_ = true;
    source_ = source;
    shape_ = shape;
    mode_lines_ = mode_lines;
    look_active_ = crt;
    return again;
}

void PictureStage::draw(const uint32_t* source, int first, int last, uint32_t* out, int pitch, int& out_first,
                        int& out_last) const
{
    scaler_.scale_rows(source, out, pitch, first, last, out_first, out_last, look_active_ ? &crt_ : nullptr);
}

void PictureStage::draw_all(const uint32_t* source, uint32_t* out, int pitch) const
{
    int first = 0, last = 0;
    draw(source, 0, source_.height - 1, out, pitch, first, last);
}

std::vector<uint32_t> scale_frame(const pc::Frame& frame, Size dst, Look look)
{
    const Size src{frame.width, frame.height};
    if (dst.width == 0 || dst.height == 0) dst = aspect_size(src);
    std::vector<uint32_t> out(static_cast<size_t>(dst.width) * dst.height);
    if (src.width <= 0 || src.height <= 0) return out;
    PictureStage stage(look);
    stage.prepare(src, frame.line_repeat, Shape{dst});
    stage.draw_all(frame.pixels.data(), out.data(), dst.width);
    return out;
}

} // namespace host
