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
// The look: sharp (above), or crt, the picture as the tube showed it, made
// from the sharp picture row by row in the same pass: scan lines that follow
// the mode's own lines (a 200-line mode's doubled lines are 200 beams, a
// 400-line text mode has 400), each row's brightness the beam's profile at
// its place in its line; a phosphor mask of red, green and blue stripes
// across the columns; and a little bloom, the light of a bright beam
// spreading into the gap beside it. CrtLook holds every parameter.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/frame.h"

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

enum class Look { sharp, crt };

// The CRT look's parameters, all of them. A row's brightness is
// GAP_LEVEL + (LINE_LEVEL - GAP_LEVEL) * p, p the beam's profile at the row's
// centre: 1 at its line's centre, 0 halfway to the next line, a raised
// cosine between. A row with p > 1/2 is lit, the others dark. The mask dims
// the two other colours of each column's stripe to MASK_LEVEL; LINE_LEVEL
// makes up for what the gaps and the mask take, so the picture keeps about
// its brightness (a channel at full stays full: the result is limited to
// 255). BLOOM: share of a pixel's light (blurred over its neighbours) a
// dark row adds, in proportion to its darkness.
struct CrtLook {
    static constexpr double GAP_LEVEL = 0.25;
    static constexpr double LINE_LEVEL = 1.45;
    static constexpr double MASK_LEVEL = 0.70;
    static constexpr int MASK_COLUMNS = 3; // one stripe a column: red, green, blue
    static constexpr double BLOOM = 0.45;
};
// A row's brightness in the CRT look (as above) for row y of a picture
// height rows high showing mode_lines lines, and whether it is lit.
double crt_row_level(int y, int height, int mode_lines);
bool crt_row_lit(int y, int height, int mode_lines);

class Scaler {
public:
    // Prepares the taps for src -> dst: sharp, or nearest neighbour.
    void configure(Size src, Size dst, bool nearest = false) { configure(src, dst, nearest, nearest); }
    void configure(Size src, Size dst, bool nearest_columns, bool nearest_rows);
    // The look of every picture scaled from now on; mode_lines: the mode's
    // own lines (the frame's height / line_repeat), which the CRT look's
    // scan lines follow.
    void set_look(Look look, int mode_lines);
    Size source() const { return src_; }
    Size target() const { return dst_; }

    // Scales the whole frame into out (dst.width x dst.height, 0x00RRGGBB,
    // rows of pitch_pixels).
    void scale(const uint32_t* src, uint32_t* out, int pitch_pixels) const;
    // Rescales only the output rows that depend on source rows in
    // [first_src_row, last_src_row]; returns the output rows touched as
    // [first, last] (first > last when none).
    void scale_rows(const uint32_t* src, uint32_t* out, int pitch_pixels, int first_src_row, int last_src_row,
                    int& first_out_row, int& last_out_row) const;

private:
    // One output column or row: src index i0 and i0 + 1, weight of i0 + 1
    // in 1/256 (0 for a pure copy of i0).
    struct Tap {
        int i0;
        uint16_t w1;
    };
    static std::vector<Tap> make_taps(int src, int dst, bool nearest);
    void scale_row(const uint32_t* a, const uint32_t* b, uint16_t wy, uint32_t* out) const;

    void look_row(const uint32_t* sharp, uint32_t* out, int y) const;
    void prepare_look();

    Size src_, dst_;
    bool nearest_columns_ = false, nearest_rows_ = false;
    std::vector<Tap> cols_, rows_;
    Look look_ = Look::sharp;
    int mode_lines_ = 0;
    // The CRT look, for dst_: each row's level (in 1/128) and bloom (in
    // 1/256), each output byte's mask (1/256, per column and channel), and
    // the sharp row before its look.
    std::vector<uint16_t> row_level_, row_bloom_, mask_;
    mutable std::vector<uint32_t> sharp_, sharp_previous_;
};

// Compares two frames row by row: the first and last source rows that
// differ (first > last when the pictures are equal). Frames of different
// sizes differ everywhere.
void changed_rows(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after, Size size, int& first,
                  int& last);

// A frame as a picture of the given size (aspect_size of the frame when
// dst is {0, 0}), sharp-scaled.
std::vector<uint32_t> scale_frame(const pc::Frame& frame, Size dst = {}, Look look = Look::sharp);

} // namespace host
