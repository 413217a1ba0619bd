// timing.h - the frame's timeline, derived from the registers, and the
// beam position on the master clock.
//
// Derived values (recompute(), called on every write to a register named
// here; nothing comes from a table of modes):
//   dot clock      miscellaneous output bits 3-2: 00 = 25.175 MHz, any other
//                  value 28.322 MHz (01 selects it; 10/11 are the feature
//                  connector's clock, taken as 28.322 MHz)
//   character      sequencer 01h bit 0: 8 dots (1) or 9 dots (0); bit 3
//                  halves the dot clock, so a character lasts twice as long
//   line           CRTC 00h + 5 characters; the picture is CRTC 01h + 1 of them
//   frame          vertical total + 2 lines (CRTC 06h and 07h bits 0, 5);
//                  lines shown: vertical display end + 1 (12h, 07h bits 1, 6)
//   retrace        from line CRTC 10h (07h bits 2, 7) to the first later line
//                  whose low 4 bits equal CRTC 11h bits 3-0: (end - start) mod
//                  16 lines, 0 meaning 16; cut short at the vertical total
// All in master ticks (pc/clock.h), which every dot clock divides exactly.
//
// Input status 1 from the beam position (never toggled):
//   bit 3  vertical retrace: the line is one of the retrace lines
//   bit 0  display disabled: the character is at or past the display end
//          (h >= CRTC 01h + 1) or the line is (v >= vertical display end)
//
// The beam: the tick at which the current frame's line 0 began. When the
// timing changes mid-frame, the beam keeps its line number (clamped to the
// new total) and its tick within the line (clamped to the new line length),
// and goes on at the new line length. Simplified: at the very start of time,
// where that would put line 0 before tick 0, the frame starts at tick 0.
// Reference: IBM VGA Technical Reference, CRT controller timing registers
// and input status register 1; the +5 and +2 as measured on the hardware.
#pragma once

#include <algorithm>
#include <cstdint>

#include "pc/clock.h"
#include "hw.h"
#include "pc/vga/crtc.h"
#include "pc/vga/sequencer.h"

namespace pc {

inline constexpr uint16_t CRTC_H_TOTAL_EXTRA_CHARS = 5; // horizontal total = 00h + 5
inline constexpr uint16_t CRTC_V_TOTAL_EXTRA_LINES = 2; // vertical total = 06h (+ overflow) + 2
inline constexpr uint16_t V_RETRACE_END_MODULUS = 16;   // the end compares 4 bits

class Timing {
public:
    Timing();

    void recompute(uint8_t misc_output, const Sequencer& seq, const Crtc& crtc, ticks_t now);

    // The beam.
    void start_frame(ticks_t t)
    {
        frame_start_ = t;
        beam_line_ = NO_LINE;
    }
    ticks_t frame_start() const { return frame_start_; }
    // Ticks since line 0 of the frame the beam is in (< frame_ticks()).
    ticks_t position(ticks_t now) const
    {
        const ticks_t pos = now - frame_start_;
        // Past the frame's end only until the machine runs the frame-start event.
        return pos < frame_ticks_ ? pos : pos % frame_ticks_;
    }
    uint16_t line_at(ticks_t now) const { return static_cast<uint16_t>(position(now) / line_ticks_); }
    uint8_t status(ticks_t now) const
    {
        ticks_t next = 0;
        return status(now, next);
    }
    // Input status 1 at now, and in next the first tick after now at which
    // it may differ (> now). Made for polling: kept inline, and the beam's
    // line is remembered from the last look.
    uint8_t status(ticks_t now, ticks_t& next) const
    {
        const ticks_t pos = position(now);
        if (beam_line_ == NO_LINE || pos < beam_line_pos_ || pos - beam_line_pos_ >= line_ticks_) locate(pos);
        const ticks_t line = beam_line_;
        const ticks_t in_line = pos - beam_line_pos_;
        uint8_t s = 0;
        ticks_t change = frame_ticks_; // below the picture bit 0 stays set to the frame's end
        if (line < v_display_lines_) {
            // Bit 0: set from the display end to the line's end.
            if (in_line >= display_end_ticks_) s |= STATUS1_DISPLAY_DISABLED;
            change = in_line < display_end_ticks_ && display_end_ticks_ < line_ticks_
                         ? beam_line_pos_ + display_end_ticks_
                         : beam_line_pos_ + line_ticks_;
        } else {
            s |= STATUS1_DISPLAY_DISABLED;
        }
        // Bit 3: from the retrace's first line to the line after its last.
        if (has_retrace() && line < v_retrace_start_) {
            change = std::min(change, retrace_start_pos_);
        } else if (has_retrace() && line < v_retrace_end_) {
            s |= STATUS1_VERTICAL_RETRACE;
            change = std::min(change, retrace_end_pos_);
        }
        next = now - pos + change;
        return s;
    }
    // This frame's events.
    bool has_retrace() const { return v_retrace_start_ < v_retrace_end_; }
    ticks_t retrace_start_time() const
    {
        return has_retrace() ? frame_start_ + v_retrace_start_ * line_ticks_ : NEVER;
    }
    ticks_t frame_end_time() const { return frame_start_ + frame_ticks_; }

    // Derived values.
    ticks_t dot_ticks() const { return dot_ticks_; }
    ticks_t char_ticks() const { return char_ticks_; }
    ticks_t line_ticks() const { return line_ticks_; }
    ticks_t display_end_ticks() const { return display_end_ticks_; } // from a line's start
    ticks_t frame_ticks() const { return frame_ticks_; }
    uint16_t h_total_chars() const { return h_total_chars_; }
    uint16_t h_display_chars() const { return h_display_chars_; }
    uint16_t v_total_lines() const { return v_total_lines_; }
    uint16_t v_display_lines() const { return v_display_lines_; }
    uint16_t v_retrace_start() const { return v_retrace_start_; }
    uint16_t v_retrace_end() const { return v_retrace_end_; } // first line after the retrace
    double refresh_hz() const { return static_cast<double>(MASTER_HZ) / static_cast<double>(frame_ticks_); }

private:
    void derive(uint8_t misc_output, const Sequencer& seq, const Crtc& crtc);
    // The line the beam is on at now, and where in the frame it starts.
    // Remembered from the last look: a polling program looks again within
    // the same line or the next, which then costs no division.
    void locate(ticks_t pos) const;
    static constexpr ticks_t NO_LINE = UINT64_MAX;
    mutable ticks_t beam_line_ = NO_LINE;
    mutable ticks_t beam_line_pos_ = 0;
    ticks_t display_end_ticks_ = 0; // from a line's start to its display end
    ticks_t retrace_start_pos_ = 0; // the retrace's lines, from line 0
    ticks_t retrace_end_pos_ = 0;

    ticks_t dot_ticks_ = 0;
    ticks_t char_ticks_ = 0;
    ticks_t line_ticks_ = 0;
    ticks_t frame_ticks_ = 0;
    uint16_t h_total_chars_ = 0;
    uint16_t h_display_chars_ = 0;
    uint16_t v_total_lines_ = 0;
    uint16_t v_display_lines_ = 0;
    uint16_t v_retrace_start_ = 0;
    uint16_t v_retrace_end_ = 0;

    ticks_t frame_start_ = 0;
};

} // namespace pc
