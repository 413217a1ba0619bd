// line_cache.h - which lines of a frame buffer the scan-out must draw.
//
// A frame buffer remembers which composition its pixels hold (its stamp);
// video memory stamps each 64-byte granule of the planes with the
// composition that follows its last store, and the adapter stamps every
// other change to what the picture shows (registers, DAC, the latched start
// and panning) as one display stamp. From these the cache decides, line by
// line, whether a scanned line is drawn, copied from the line above (it is
// scanned from the same memory the same way: a doubled line) or kept as the
// buffer holds it (a graphics line whose memory is older than the held
// composition, with the display unchanged since). Text is always drawn:
// blink and cursor change it with no store.
//
// It also tells which rows may differ from the composition handed out
// before (since): only rows that show newer stores, when the display is
// unchanged since then; all rows otherwise.
#pragma once

#include <cstdint>

namespace pc {

// What a line's pixels depend on besides the memory it shows.
struct LineKey {
    uint16_t start;   // MA of its first character
    uint8_t row_scan; // as far as it selects memory or glyph rows
    int shift;        // pixel panning
    bool operator==(const LineKey&) const = default;
};

enum class LineAction { draw, copy_above, keep };

class LineCache {
public:
    // held: the composition the buffer holds (0: none); fits: the buffer
    // has this picture's size and holds graphics; display_stamp: the last
    // change to anything but the planes; since: the composition handed out
    // before this one (0: none).
    LineCache(uint32_t held, bool fits, bool text, uint32_t display_stamp, uint32_t since, int lines)
        : held_(held), reuse_(held != 0 && fits && !text && display_stamp <= held),
          display_unchanged_(since != 0 && display_stamp <= since), band_known_(display_unchanged_ && !text),
          since_(since), first_(band_known_ ? lines : 0), last_(band_known_ ? -1 : lines - 1), lines_(lines)
    {
    }

    // Whether decide needs the newest stamp among the granules a line shows.
    bool needs_stamp() const { return reuse_ || band_known_; }

    // Whether line y is scanned as the line before it was.
    bool repeats(const LineKey& key) const { return have_prev_ && key == prev_; }
    // Line y repeats the one before: copy that, or keep it where that was
    // kept too.
    LineAction repeat(int y)
    {
        note(y);
        return prev_kept_ ? LineAction::keep : LineAction::copy_above;
    }
    // Line y is scanned anew; newest: its newest granule stamp (0 unless
    // needs_stamp()).
    LineAction decide(int y, const LineKey& key, uint32_t newest)
    {
        const bool draw = !reuse_ || newest > held_;
        prev_kept_ = !draw;
        prev_changed_ = newest > since_;
        have_prev_ = true;
        prev_ = key;
        note(y);
        return draw ? LineAction::draw : LineAction::keep;
    }

    // The frame is black (screen off, display disabled): nothing of it is
    // kept, and it differs from the one before unless that was black too.
    void black()
    {
        first_ = display_unchanged_ ? lines_ : 0;
        last_ = display_unchanged_ ? -1 : lines_ - 1;
    }

    // The rows that may differ from composition since (first > last: none).
    int changed_first() const { return first_; }
    int changed_last() const { return last_; }

private:
    void note(int y)
    {
        if (band_known_ && prev_changed_) {
            if (y < first_) first_ = y;
            last_ = y;
        }
    }

    uint32_t held_;
    bool reuse_;             // the buffer's lines may be kept
    bool display_unchanged_; // since since, nothing but the planes changed
    bool band_known_;        // the changed rows can be told from the stamps
    uint32_t since_;
    int first_, last_, lines_;

    bool have_prev_ = false;
    bool prev_kept_ = false;    // the line above was left as it was
    bool prev_changed_ = false; // the line above may differ from since's
    LineKey prev_{};
};

} // namespace pc
