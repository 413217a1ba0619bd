// line_cache.h - which lines of a frame buffer the scan-out must draw.
//
// Versions: the adapter counts every change to what the picture shows. A
// change to anything but the planes (a register, the DAC, the latched
// start address) takes a new version, the display version; every pass of
// the scan-out that draws takes one too, and video memory stamps each
// 64-byte granule of the planes with the version current at its last
// store. A drawn line remembers the version it was drawn at (0: none that
// can be trusted, such as a line cut in parts by a change made while the
// beam drew it, or a text line, which blink and cursor change with no
// store).
//
// A line drawn at version v still shows what the beam would draw now if
// nothing it depends on changed since: no display change after v and no
// store newer than v in the granules it shows. From this the cache decides,
// line by line, whether a scanned line is kept as the buffer holds it,
// copied from the line above (scanned from the same memory the same way: a
// doubled line) or drawn, and whether it may differ from the frame handed
// out before.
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

// Whether a line drawn at version drawn shows true now; newest: the newest
// store among the granules it shows.
inline bool still_true(uint64_t drawn, uint64_t newest, uint64_t display_version)
{
    return drawn != 0 && display_version <= drawn && newest <= drawn;
}

// held: the version of the buffer's line (0: none); above: that of the
// line above in this frame when it is scanned with the same key (0
// otherwise).
inline LineAction line_action(uint64_t held, uint64_t above, uint64_t newest, uint64_t display_version)
{
    if (still_true(held, newest, display_version)) return LineAction::keep;
    if (still_true(above, newest, display_version)) return LineAction::copy_above;
    return LineAction::draw;
}

} // namespace pc
