// scaler.h - machine frames to pictures of the right shape.
//
// A VGA monitor shows every mode on the same 4:3 tube: a frame of 320 x 400
// scanned lines (a 200-line mode, each line doubled) fills the same screen
// as 720 x 400 text or 360 x 480, so its pixels are not square (a 320 x 200
// picture's pixels are 1.2 times taller than wide). Everything the host
// shows or writes (the window, F12 screenshots, recordings) goes through
// here to get that shape.
//
// Scaling is "sharp": each source pixel is first repeated a whole number of
// times in each direction (the smallest factors that reach the target size),
// then that picture is resized linearly to the target. Edges stay crisp;
// only one output pixel at each source-pixel border is a blend, so pixels
// keep an even size instead of the 2-3-2 pattern of plain nearest scaling.
// Both steps are folded into one table of taps per column and per row,
// computed once for a pair of sizes. Fixed-point weights (8 bits), no
// floating point per pixel.
//
// With nearest set the picture is scaled by nearest neighbour alone (no
// blends, so no colours that the frame does not have): by whole factors
// when the target is a multiple of the source; an animated GIF uses it at
// any size. Columns and rows can be chosen apart: the window's
// --integer-scaling takes nearest rows (a whole number of rows for each of
// the mode's lines) and sharp columns.
//
// The picture's look (picture_stage.h) is applied to each scaled row as it
// is made, through a RowLook.
#pragma once

#include <cstdint>
#include <vector>


namespace host {

// The display shape every frame is shown at.
inline constexpr int DISPLAY_ASPECT_X = 4;
inline constexpr int DISPLAY_ASPECT_Y = 3;

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

// The picture size for saving a frame of src: its width times the smallest
// whole factor that makes the picture at least as wide as a 4:3 one of the
// frame's height, and the height that makes it 4:3 (320 x 400 -> 640 x 480,
// 720 x 400 -> 720 x 540, 360 x 480 -> 720 x 540, 640 x 480 unchanged).
Size aspect_size(Size src);

// The largest 4:3 rectangle inside box (centred; the rest is border).
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};
Rect fit_4_3(Size box);
// The window's --integer-scaling: the largest 4:3 rectangle inside box
// whose height is a whole multiple of the mode's own lines (src.height /
// line_repeat: 200 for a 200-line mode, whose 400 scanned lines repeat each
// line twice), so that every line of the picture is the same number of rows.
// Each line's rows are one nearest-neighbour copy; the columns are
// sharp-scaled to the 4:3 width (whole copies too where that width is a
// multiple, as for square-pixel modes). fit_4_3 when not even one row a
// line fits.
Rect fit_whole_lines(Size src, int line_repeat, Size box);
// Whether fit_whole_lines found whole lines (rather than falling back).
bool whole_lines(Size src, int line_repeat, const Rect& rect);

// What a look does to the picture (picture_stage.h): output row y from the
// sharp row it is made from.
class RowLook {
public:
    virtual ~RowLook() = default;
    virtual void apply(const uint32_t* sharp, uint32_t* out, int y) const = 0;
};

class Scaler {
public:
    // Prepares the taps for src -> dst: sharp, or nearest neighbour.
    void configure(Size src, Size dst, bool nearest = false) { configure(src, dst, nearest, nearest); }
    void configure(Size src, Size dst, bool nearest_columns, bool nearest_rows);
    Size source() const { return src_; }
    Size target() const { return dst_; }

    // Scales the whole frame into out (dst.width x dst.height, 0x00RRGGBB,
    // rows of pitch_pixels).
    void scale(const uint32_t* src, uint32_t* out, int pitch_pixels) const;
    // Rescales only the output rows that depend on source rows in
    // [first_src_row, last_src_row]; returns the output rows touched as
    // [first, last] (first > last when none). With a look, each row is
    // scaled sharp first and the look makes the output row from it.
    void scale_rows(const uint32_t* src, uint32_t* out, int pitch_pixels, int first_src_row, int last_src_row,
                    int& first_out_row, int& last_out_row, const RowLook* look = nullptr) const;

private:
    // One output column or row: src index i0 and i0 + 1, weight of i0 + 1
    // in 1/256 (0 for a pure copy of i0).
    struct Tap {
        int i0;
        uint16_t w1;
    };
    static std::vector<Tap> make_taps(int src, int dst, bool nearest);
    void scale_row(const uint32_t* a, const uint32_t* b, uint16_t wy, uint32_t* out) const;

    Size src_, dst_;
    bool nearest_columns_ = false, nearest_rows_ = false;
    std::vector<Tap> cols_, rows_;
    // With a look: the sharp row before its look, and the one before it.
    mutable std::vector<uint32_t> sharp_, sharp_previous_;
};

// Compares two frames row by row: the first and last source rows that
// differ (first > last when the pictures are equal). Frames of different
// sizes differ everywhere.
void changed_rows(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after, Size size, int& first,
                  int& last);

} // namespace host
