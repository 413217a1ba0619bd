// scanout.h - composing the picture the display memory and the
// registers describe, as the CRTC and the attribute controller scan it out.
//
// The frame has the mode's real resolution: CRTC 01h + 1 characters of 4
// pixels (8-bit pixel mode), 8 pixels (16-colour graphics) or 8/9 dots
// (text) per scanned line, and vertical-display-end lines; a 200-line mode
// that shows each row twice is 400 lines high. Pixels are 0x00RRGGBB.
//
// The scan-out is three parts: the line walker (line_walker.h) follows the
// CRTC down the frame, line by line (start address, row scan, doubling,
// line compare, addressing, panning); the line cache (line_cache.h) says
// which lines must be drawn, copied from the line above or kept from the
// buffer's earlier composition, and which rows changed; the renderers here
// turn one scanned line of memory into pixels.
//
// Colour paths:
// - 8-bit pixels (attribute 10h bit 6): the four planes at one offset are
//   four pixels, plane 0 leftmost; pixel AND PEL mask indexes the DAC.
//   Simplified: the palette registers are taken to hold the identity, as the
//   BIOS sets them and as the manual requires in this mode.
// - 16-colour graphics: bit 7 - i of the four plane bytes is pixel i's colour;
//   text: character in plane 0, attribute in plane 1, glyph rows in plane 2
//   (32 bytes a character, map by sequencer 03h and attribute bit 3), 9th dot
//   repeating the 8th for C0h-DFh when attribute 10h bit 2 is set, blink
//   (attribute 10h bit 3) 16 frames on and 16 off, the cursor (CRTC 0Ah,
//   0Bh, 0Eh, 0Fh) 8 on and 8 off, both from one frame counter (the cursor
//   its bit 3, the characters its bit 4, per the manual), the cursor lines
//   in the cell's foreground colour. Both go
//   through colour plane enable, palette registers, colour select, PEL mask
//   and DAC.
// - Sequencer 01h bit 5 (screen off) or attribute PAS = 0 gives black.
// Simplified: no overscan border, no underline, no cursor skew; the
// interleaved (CGA) shift mode is drawn as planar.
// Reference: IBM VGA Technical Reference, the attribute controller's colour
// path.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "pc/frame.h"
#include "pc/vga/attribute.h"
#include "pc/vga/crtc.h"
#include "pc/vga/dac.h"
#include "pc/vga/line_cache.h"
#include "pc/vga/line_walker.h"
#include "pc/vga/memory.h"
#include "pc/vga/sequencer.h"

namespace pc {

inline constexpr uint32_t BLINK_HALF_PERIOD_FRAMES = 16;  // blinking characters
inline constexpr uint32_t CURSOR_HALF_PERIOD_FRAMES = 8;  // the text cursor
inline constexpr int SCANOUT_MAX_CHARS = 256 + 1;          // CRTC 01h + 1, and one more for panning
inline constexpr int SCANOUT_MAX_DOTS = 9;                 // a character's widest

// What text rendering needs beyond the line: fonts, blink, cursor, colours.
struct TextSetup {
    const uint32_t* lut = nullptr;
    int dots = 0;
    uint16_t font_base_a = 0, font_base_b = 0;
    bool line_graphics = false;
    bool blink_enabled = false;
    bool blink_on = false;
    bool cursor_shown = false; // enabled, its blink phase on, start <= end
    uint16_t cursor_location = 0;
    uint8_t cursor_start = 0, cursor_end = 0;
};

// What the display side reads: the units as they stand when a line is
// drawn, the start address latched for the frame, the blink phase.
struct ScanoutState {
    const VideoMemory& memory;
    const Sequencer& seq;
    const Crtc& crtc;
    const AttributeController& attr;
    const Dac& dac;
    uint16_t start_address; // line 0's memory address, byte panning included
    uint32_t frame_count;   // frames since power-on: the blink phases
    // Versions (see line_cache.h): the one a line drawn now is stamped
    // with, and that of the last change to anything but the planes.
    uint64_t version;
    uint64_t display_version;
};

// The scan-out of one frame, line by line as the beam reaches them: begin
// at line 0, then draw_to as the beam moves on (every line before a line
// number, and optionally the first characters of that line), finish at the
// end of the display. Lines are drawn from the state passed in at each
// call, so a caller that calls draw_to before every change to what the
// picture shows gets each line (and each part of a line cut by a change)
// as the state stood when the beam drew it.
//
// The frame buffer is reused: a graphics line of the buffer's earlier
// picture is kept where nothing it shows has changed since it was drawn,
// and a line scanned as the one above is copied from it (line_cache.h).
// The frame's geometry (width, height, text) is that of the registers at
// line 0; should it change while the frame is drawn (a mode set), the
// frame is begun again, all of it drawn from the state then.
class Scanout {
public:
    // Line 0 of a new frame. since: the line versions of the frame handed
    // out before (empty: not known), against which changed rows are told.
    void begin(const ScanoutState& s, Frame& frame, const std::vector<uint64_t>* since);
    // Draws every line above line `line` that is not drawn yet, and, when
    // chars > 0, line `line`'s first chars character clocks of picture
    // (the part the beam has shown). Returns whether anything was drawn.
    bool draw_to(const ScanoutState& s, Frame& frame, int line, int chars);
    // Draws what is left of the frame and sets its changed rows.
    void finish(const ScanoutState& s, Frame& frame);

    // The next line to draw (the frame's height when done), and how many
    // pixels of it are drawn.
    int line() const { return y_; }
    int pixels_drawn() const { return x_; }
    int height() const { return lines_; }

private:
    struct Geometry {
        int chars = 0, lines = 0, cell = 0;
        bool text = false, eight_bit = false;
        bool operator==(const Geometry&) const = default;
    };
    static Geometry geometry(const ScanoutState& s);
    void restart(const ScanoutState& s, Frame& frame);
    // What every line a call of draw_to draws takes from the state, which
    // does not change during the call: worked out once a call.
    struct Pass {
        bool blank;        // screen off or the display disabled: black
        int shift;         // pixel panning, in pixels of the mode
        bool reset_panning_at_split;
        const uint64_t* emitted; // the line versions of the frame handed out before, or nullptr
    };
    Pass pass(const ScanoutState& s, const Frame& frame) const;
    // Whether every line from y_ to the frame's end shows what the buffer
    // holds (a still screen): each drawn whole at a version that no display
    // change and no store anywhere in video memory came after. Then they
    // are all kept at once; changed: and they may differ from the frame
    // handed out before.
    bool rest_unchanged(const ScanoutState& s, const Pass& p, const Frame& frame, bool& changed) const;
    // Draws pixels [x_, to) of line y_ (to = the width: all of what is left).
    void draw_line(const ScanoutState& s, const Pass& p, Frame& frame, int to);
    // Line y_'s pixels [x_, to) into dst, count characters of it fetched.
    [[gnu::noinline]] void render(const ScanoutState& s, int count, uint32_t* dst, int to) const;
    void refresh_colours(const ScanoutState& s);
    void setup_text(const ScanoutState& s);

    Geometry g_;
    bool scan_selects_line_ = false;
    int lines_ = 0;
    int y_ = 0; // the line being drawn
    int x_ = 0; // pixels of it drawn
    bool line_started_ = false;
    std::optional<LineWalker> walker_;
    LineKey above_key_{};      // the line above's, when it was drawn whole
    bool above_whole_ = false; // and it is a graphics line with a version
    const std::vector<uint64_t>* since_ = nullptr;
    int changed_first_ = 0, changed_last_ = -1; // the rows that may differ from since's
    uint64_t above_newest_ = 0;                 // the newest store the line above shows
    uint64_t colours_version_ = 0; // the display version the look-up below is for
    std::array<uint32_t, ATTR_PALETTE_COUNT> lut_{}; // 16-colour and text modes
    TextSetup text_;
};

// The whole picture as the units describe it now: begin and finish at once
// (for a screenshot of the present state and for tests).
void compose_frame(const ScanoutState& s, Frame& frame);

} // namespace pc
