// yuv_rows.h - RGB pictures to YUV 4:2:0 (BT.601, limited range, as
// standard-definition video), converting only the rows that changed.
//
// A recording's pictures mostly stand still; converting all of each one
// (about 1 ms for 640 x 480) is most of the cost before the encoder. This
// keeps the converted planes and makes anew only a band of rows. The
// conversion is libswscale's, bilinear, with the same result as
// converting the whole picture: the chroma of the row pairs the filter
// reaches from a changed row is made anew too, from a band with a margin of
// rows above and below, wider than the filter reaches, and only the rows
// made anew are kept (a test compares the two, byte for byte).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

struct SwsContext;

namespace host {

class YuvRows {
public:
    YuvRows() = default;
    ~YuvRows();
    YuvRows(const YuvRows&) = delete;
    YuvRows& operator=(const YuvRows&) = delete;

    // Pictures of width x height pixels (both even).
    bool configure(int width, int height);
    // Makes rows first .. last of rgb (0x00RRGGBB, row by row) anew in the
    // planes dst (Y, U, V with their strides), widened to whole pairs of
    // rows; first > last: nothing. False when libswscale fails.
    bool convert(const uint32_t* rgb, int first, int last, uint8_t* const dst[3], const int dst_stride[3]);
    // The rows convert(first, last) makes anew, from .. to (from > to:
    // none): first and last widened by the chroma filter's reach to whole
    // pairs of rows, within the picture.
    void made_rows(int first, int last, int& from, int& to) const;

    // How far the bilinear chroma filter is taken to reach, in rows: it
    // reaches 3 rows beyond a row pair (measured); this is more than enough.
    static constexpr int MARGIN_ROWS = 8;

private:
    SwsContext* context(int rows);

    int width_ = 0, height_ = 0;
    std::map<int, SwsContext*> contexts_; // by the band's height in rows
    std::vector<uint8_t> band_[3];        // a band's planes with its margins
};

} // namespace host
