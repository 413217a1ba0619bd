// picture_stage.h - the one stage between a composed frame and the sinks
// that show or write it: the window, F12 screenshots and every recorder.
//
// It owns what the picture looks like on its way out: its shape (scaled to
// the output's size by the sharp scaler, or by whole copies: scaler.h) and
// its look, made from the sharp picture row by row in the same pass. A sink
// says once a frame what it draws into (prepare: the frame's size and line
// structure, the output's shape) and then hands over the rows that changed;
// the stage redraws only the output rows that depend on them, and says when
// everything must be drawn again (a new size or shape, or other scan lines
// for the CRT look).
//
// The looks:
//   sharp  the scaled picture as it is (the default)
//   crt    the picture as the tube showed it: scan lines that follow the
//          mode's own lines (a 200-line mode's doubled lines are 200 beams,
//          a 400-line text mode has 400), each row's brightness the beam's
//          profile at its place in its line; a phosphor mask of red, green
//          and blue stripes across the columns; and a little bloom, the
//          light of a bright beam spreading into the gap beside it. CrtLook
//          holds every parameter.
#pragma once

#include <cstdint>
#include <vector>

#include "host/scaler.h"
#include "pc/frame.h"

namespace host {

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

// The shape a sink draws the picture at: its size, and whether its columns
// and rows are nearest-neighbour copies rather than sharp-scaled.
struct Shape {
    Size size;
    bool nearest_columns = false;
    bool nearest_rows = false;
    bool operator==(const Shape&) const = default;
};

// Where the window shows a frame of source (line_repeat scanned lines a
// line of the mode) in a box of pixels, and the shape it is drawn at: the
// largest 4:3 rectangle, or with integer_scaling the largest whose lines
// are whole rows (each line's rows one nearest copy, the columns sharp).
// A shape larger than max_side on a side (0: no limit) is shrunk to it,
// for a renderer that scales the last step itself.
struct Placement {
    Rect rect;
    Shape shape;
};
Placement window_placement(Size source, int line_repeat, Size box, bool integer_scaling, int max_side);

// The CRT look for one output size and one count of mode lines: each row's
// level (in 1/128) and bloom (in 1/256), each output byte's mask (1/256,
// per column and channel).
class CrtRows : public RowLook {
public:
    void configure(Size out, int mode_lines);
    void apply(const uint32_t* sharp, uint32_t* out, int y) const override;

private:
    int width_ = 0;
    std::vector<uint16_t> row_level_, row_bloom_, mask_;
};

class PictureStage {
public:
    explicit PictureStage(Look look = Look::sharp) : look_(look) {}
    Look look() const { return look_; }

    // Readies the stage for frames of source, line_repeat scanned lines to
    // a line of the mode (the CRT look's scan lines follow the mode's own
    // lines), drawn at shape. True when every output row must be drawn
    // again: the first time, and for a new source size, a new shape or (in
    // the CRT look) other mode lines.
    bool prepare(Size source, int line_repeat, const Shape& shape);
    const Shape& shape() const { return shape_; }

    // Draws the output rows that depend on the source rows first..last
    // (source: the frame's pixels, row by row) into out, pitch pixels a
    // row; returns the rows drawn as out_first..out_last (none: first >
    // last).
    void draw(const uint32_t* source, int first, int last, uint32_t* out, int pitch, int& out_first,
              int& out_last) const;
    // Draws all of it.
    void draw_all(const uint32_t* source, uint32_t* out, int pitch) const;

private:
    Look look_;
    bool prepared_ = false;
    Size source_;
    int mode_lines_ = 0;
    Shape shape_;
    bool look_active_ = false; // the CRT look is drawn (a look other than sharp, a picture to draw it on)
    Scaler scaler_;
    CrtRows crt_;
};

// A frame as a picture of the given size (aspect_size of the frame when
// dst is {0, 0}), sharp-scaled, in the look given: what F12 saves.
std::vector<uint32_t> scale_frame(const pc::Frame& frame, Size dst = {}, Look look = Look::sharp);

} // namespace host
