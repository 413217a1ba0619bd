// yuv_rows.cpp - banded RGB to YUV 4:2:0 through libswscale.
#include "host/yuv_rows.h"

#include "host/av_library.h"

#include <algorithm>
#include <cstring>

namespace host {

YuvRows::~YuvRows()
{
    for (auto& [rows, c] : contexts_) av().sws_freeContext(c);
}

bool YuvRows::configure(int width, int height)
{
    if (width <= 0 || height <= 0 || (width & 1) || (height & 1)) return false;
    if (width == width_ && height == height_) return true;
    std::string unused; // the recorder reports a missing library
    if (!load_av_library(unused)) return false;
    for (auto& [rows, c] : contexts_) av().sws_freeContext(c);
    contexts_.clear();
    width_ = width;
    height_ = height;
    return context(height) != nullptr;
}

SwsContext* YuvRows::context(int rows)
{
    auto it = contexts_.find(rows);
    if (it != contexts_.end()) return it->second;
    SwsContext* c = av().sws_getContext(width_, rows, AV_PIX_FMT_0RGB32, width_, rows, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                                   nullptr, nullptr, nullptr);
    if (!c) return nullptr;
    // Full-range RGB in, limited-range BT.601 out: full-range video would
    // shift levels on most players.
    const int* coefficients = av().sws_getCoefficients(SWS_CS_ITU601);
    av().sws_setColorspaceDetails(c, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
    contexts_.emplace(rows, c);
    return c;
}

void YuvRows::made_rows(int first, int last, int& from, int& to) const
{
    from = 0;
    to = -1;
    if (first > last || width_ == 0) return;
    // A changed row moves the chroma of the row pairs the filter reaches
    // from it, so those are made anew too.
    from = std::max(first - MARGIN_ROWS, 0) & ~1;
    to = std::min(last + MARGIN_ROWS, height_ - 1) | 1;
    // A band whose filter rows reach both edges is made as the whole
    // picture, all of whose rows are then written.
    if (from - MARGIN_ROWS <= 0 && to + MARGIN_ROWS >= height_ - 1) {
        from = 0;
        to = height_ - 1;
    }
}

bool YuvRows::convert(const uint32_t* rgb, int first, int last, uint8_t* const dst[3], const int dst_stride[3])
{
    const int changed_first = first, changed_last = last;
    made_rows(changed_first, changed_last, first, last);
    if (first > last) return true;
    // Each made row needs the rows the filter reaches from it in turn.
    const int src_stride[1] = {width_ * 4};
    const int top = std::max(first - MARGIN_ROWS, 0);
    const int bottom = std::min(last + MARGIN_ROWS, height_ - 1);
    const int rows = bottom - top + 1;
    SwsContext* c = context(rows);
    if (!c) return false;
    const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(rgb + static_cast<size_t>(top) * width_)};
    if (rows == height_) {
        // The whole picture: straight into the planes.
        return av().sws_scale(c, src, src_stride, 0, rows, dst, dst_stride) == rows;
    }
    const int chroma_width = width_ / 2;
    const int band_stride[3] = {width_, chroma_width, chroma_width};
    band_[0].resize(static_cast<size_t>(width_) * rows);
    band_[1].resize(static_cast<size_t>(chroma_width) * (rows / 2));
    band_[2].resize(static_cast<size_t>(chroma_width) * (rows / 2));
    uint8_t* band[3] = {band_[0].data(), band_[1].data(), band_[2].data()};
    if (av().sws_scale(c, src, src_stride, 0, rows, band, band_stride) != rows) return false;
    // Keep the band's own rows; the margins only fed the chroma filter.
    for (int plane = 0; plane < 3; ++plane) {
        const int shift = plane == 0 ? 0 : 1;
        const int bytes = plane == 0 ? width_ : chroma_width;
        for (int y = first >> shift; y <= last >> shift; ++y)
            std::memcpy(dst[plane] + static_cast<size_t>(y) * dst_stride[plane],
                        band[plane] + static_cast<size_t>(y - (top >> shift)) * band_stride[plane],
                        static_cast<size_t>(bytes));
    }
    return true;
}

} // namespace host
