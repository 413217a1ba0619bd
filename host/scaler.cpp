#include "host/scaler.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {

constexpr uint32_t WEIGHT_ONE = 256; // fixed-point 1.0 of the blend weights
constexpr uint32_t RED_BLUE = 0xFF00FF;
constexpr uint32_t GREEN = 0x00FF00;

uint32_t blend(uint32_t c0, uint32_t c1, uint32_t w1)
{
    const uint32_t w0 = WEIGHT_ONE - w1;
    const uint32_t rb = (((c0 & RED_BLUE) * w0 + (c1 & RED_BLUE) * w1) >> 8) & RED_BLUE;
    const uint32_t g = (((c0 & GREEN) * w0 + (c1 & GREEN) * w1) >> 8) & GREEN;
    return rb | g;
}

int ceil_div(int a, int b)
{
    return (a + b - 1) / b;
}

} // namespace

Size aspect_size(Size src)
{
    if (src.width <= 0 || src.height <= 0) return {};
    // Width of a 4:3 picture as tall as the frame, rounded up.
    const int wanted = ceil_div(src.height * DISPLAY_ASPECT_X, DISPLAY_ASPECT_Y);
    const int factor = std::max(1, ceil_div(wanted, src.width));
    const int width = src.width * factor;
    return {width, width * DISPLAY_ASPECT_Y / DISPLAY_ASPECT_X};
}

Rect fit_4_3(Size box)
{
    Rect r;
    if (box.width * DISPLAY_ASPECT_Y <= box.height * DISPLAY_ASPECT_X) {
        r.width = box.width;
        r.height = box.width * DISPLAY_ASPECT_Y / DISPLAY_ASPECT_X;
    } else {
        r.height = box.height;
        r.width = box.height * DISPLAY_ASPECT_X / DISPLAY_ASPECT_Y;
    }
    r.x = (box.width - r.width) / 2;
    r.y = (box.height - r.height) / 2;
    return r;
}

Rect fit_whole_lines(Size src, int line_repeat, Size box)
{
    const int lines = line_repeat > 0 ? src.height / line_repeat : 0;
    if (lines <= 0 || box.width <= 0 || box.height <= 0) return fit_4_3(box);
    // Rows per line: as many as the box's height allows, and its width for
    // the 4:3 picture that height makes.
    const int by_height = box.height / lines;
    const int by_width = box.width * DISPLAY_ASPECT_Y / DISPLAY_ASPECT_X / lines;
    const int rows_per_line = std::min(by_height, by_width);
    if (rows_per_line < 1) return fit_4_3(box);
    Rect r;
    r.height = lines * rows_per_line;
    r.width = std::min(box.width, r.height * DISPLAY_ASPECT_X / DISPLAY_ASPECT_Y);
    r.x = (box.width - r.width) / 2;
    r.y = (box.height - r.height) / 2;
    return r;
}

bool whole_lines(Size src, int line_repeat, const Rect& rect)
{
    const int lines = line_repeat > 0 ? src.height / line_repeat : 0;
    return lines > 0 && rect.height >= lines && rect.height % lines == 0;
}

std::vector<Scaler::Tap> Scaler::make_taps(int src, int dst, bool nearest)
{
    std::vector<Tap> taps(static_cast<size_t>(std::max(dst, 0)));
    if (src <= 0 || dst <= 0) return taps;
    if (nearest) { // nearest: whole repeats when dst is a multiple of src
        for (int j = 0; j < dst; ++j)
            taps[j] = Tap{static_cast<int>(static_cast<int64_t>(j) * src / dst), 0};
        return taps;
    }
    // Repeat each pixel k times (k the smallest factor reaching dst), then
    // sample that picture linearly at the centres of the dst pixels: centre
    // of output j at prescaled position ((2j + 1) P - dst) / 2 dst.
    const int k = std::max(1, ceil_div(dst, src));
    const int64_t prescaled = static_cast<int64_t>(src) * k;
    const int64_t denominator = 2 * static_cast<int64_t>(dst);
    for (int j = 0; j < dst; ++j) {
        const int64_t numerator = std::max<int64_t>(0, (2 * static_cast<int64_t>(j) + 1) * prescaled - dst);
        int64_t p0 = numerator / denominator;
        int64_t rest = numerator % denominator;
        if (p0 >= prescaled - 1) {
            p0 = prescaled - 1;
            rest = 0;
        }
        const int s0 = static_cast<int>(p0 / k);
        const int s1 = static_cast<int>((p0 + 1) / k);
        uint16_t w = 0;
        if (s1 != s0) w = static_cast<uint16_t>((rest * WEIGHT_ONE + denominator / 2) / denominator);
        if (w >= WEIGHT_ONE) taps[j] = Tap{s1, 0};
        else taps[j] = Tap{s0, w};
    }
    return taps;
}

void Scaler::configure(Size src, Size dst, bool nearest_columns, bool nearest_rows)
{
    if (src == src_ && dst == dst_ && nearest_columns == nearest_columns_ && nearest_rows == nearest_rows_ &&
        !cols_.empty())
        return;
    nearest_columns_ = nearest_columns;
    nearest_rows_ = nearest_rows;
    src_ = src;
    dst_ = dst;
    cols_ = make_taps(src.width, dst.width, nearest_columns);
    rows_ = make_taps(src.height, dst.height, nearest_rows);
    sharp_.assign(static_cast<size_t>(std::max(dst.width, 0)), 0);
    sharp_previous_.assign(sharp_.size(), 0);
}

void Scaler::scale_row(const uint32_t* a, const uint32_t* b, uint16_t wy, uint32_t* out) const
{
    const int n = dst_.width;
    if (wy == 0) {
        for (int x = 0; x < n; ++x) {
            const Tap& t = cols_[x];
            out[x] = t.w1 == 0 ? a[t.i0] : blend(a[t.i0], a[t.i0 + 1], t.w1);
        }
        return;
    }
    for (int x = 0; x < n; ++x) {
        const Tap& t = cols_[x];
        const uint32_t top = t.w1 == 0 ? a[t.i0] : blend(a[t.i0], a[t.i0 + 1], t.w1);
        const uint32_t bottom = t.w1 == 0 ? b[t.i0] : blend(b[t.i0], b[t.i0 + 1], t.w1);
        out[x] = blend(top, bottom, wy);
    }
}

void Scaler::scale(const uint32_t* src, uint32_t* out, int pitch_pixels) const
{
    int first = 0, last = 0;
    scale_rows(src, out, pitch_pixels, 0, src_.height - 1, first, last);
}

void Scaler::scale_rows(const uint32_t* src, uint32_t* out, int pitch_pixels, int first_src_row,
                        int last_src_row, int& first_out_row, int& last_out_row, const RowLook* look) const
{
    first_out_row = dst_.height;
    last_out_row = -1;
    const size_t width = static_cast<size_t>(src_.width);
    const uint32_t* previous_source = nullptr;
    uint16_t previous_weight = 0;
    const uint32_t* previous_out = nullptr;
    for (int y = 0; y < dst_.height; ++y) {
        const Tap& t = rows_[y];
        const int r1 = t.w1 == 0 ? t.i0 : t.i0 + 1;
        if (r1 < first_src_row || t.i0 > last_src_row) continue;
        uint32_t* row = out + static_cast<size_t>(y) * pitch_pixels;
        const uint32_t* a = src + static_cast<size_t>(t.i0) * width;
        if (look) {
            // The sharp row first (the same as the row before's when made
            // from the same source), then the look on it.
            const bool same = previous_source == a && previous_weight == t.w1 && previous_out;
            if (!same) scale_row(a, t.w1 == 0 ? a : a + width, t.w1, sharp_.data());
            else std::swap(sharp_, sharp_previous_);
            look->apply(sharp_.data(), row, y);
            std::swap(sharp_, sharp_previous_);
            previous_source = a;
            previous_weight = t.w1;
            previous_out = row;
            first_out_row = std::min(first_out_row, y);
            last_out_row = y;
            continue;
        }
        // Rows made from the same source rows with the same weight are
        // equal: copy instead of scaling again (repeats, and the lines a
        // 200-line mode sends twice, which are equal rows of the frame).
        const bool same_source =
            previous_source == a ||
            (previous_source && t.w1 == 0 && std::memcmp(previous_source, a, width * sizeof(uint32_t)) == 0);
        if (previous_out && same_source && previous_weight == t.w1) {
            std::memcpy(row, previous_out, static_cast<size_t>(dst_.width) * sizeof(uint32_t));
        } else {
            scale_row(a, t.w1 == 0 ? a : a + width, t.w1, row);
        }
        previous_source = a;
        previous_weight = t.w1;
        previous_out = row;
        first_out_row = std::min(first_out_row, y);
        last_out_row = y;
    }
}

void changed_rows(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after, Size size, int& first,
                  int& last)
{
    const size_t n = static_cast<size_t>(size.width) * size.height;
    if (before.size() != n || after.size() != n) {
        first = 0;
        last = size.height - 1;
        return;
    }
    first = size.height;
    last = -1;
    const size_t row_bytes = static_cast<size_t>(size.width) * sizeof(uint32_t);
    for (int y = 0; y < size.height; ++y) {
        if (std::memcmp(before.data() + static_cast<size_t>(y) * size.width,
                        after.data() + static_cast<size_t>(y) * size.width, row_bytes) != 0) {
            first = std::min(first, y);
            last = y;
        }
    }
}

} // namespace host
