/*
 * Turns register values into tick lengths and line numbers, then answers status queries by
 * locating the beam within the frame. derive() fills the derived fields, which the queries only
 * read; recompute() wraps it to carry the beam over to the new timing. Queries reduce a time to a
 * frame-relative position and find its line through locate(), which keeps a one-line cache that
 * derive() invalidates.
 */
#include "pc/vga_timing.h"

#include <algorithm>

#include "pc/hw.h"

namespace pc {

Timing::Timing()
{
    // Nonzero line and frame lengths must exist before the first recompute(), which divides by the
    // old ones.
    derive(0, Sequencer{}, Crtc{});
}

void Timing::derive(uint8_t misc_output, const Sequencer& seq, const Crtc& crtc)
{
    const uint8_t clock = static_cast<uint8_t>((misc_output & MISC_CLOCK_SELECT) >> MISC_CLOCK_SHIFT);
    dot_ticks_ = clock == 0 ? TICKS_PER_DOT_25 : TICKS_PER_DOT_28;
    char_ticks_ = dot_ticks_ * seq.dots_per_char() * (seq.half_dot_clock() ? 2 : 1);

    h_total_chars_ = static_cast<uint16_t>(crtc.h_total() + CRTC_H_TOTAL_EXTRA_CHARS);
    h_display_chars_ = static_cast<uint16_t>(crtc.h_display_end() + 1);
    line_ticks_ = char_ticks_ * h_total_chars_;
    display_end_ticks_ = char_ticks_ * h_display_chars_;
    // The remembered line start was measured in the old line length.
    beam_line_ = NO_LINE;

    v_total_lines_ = static_cast<uint16_t>(crtc.v_total() + CRTC_V_TOTAL_EXTRA_LINES);
    v_display_lines_ = static_cast<uint16_t>(crtc.v_display_end() + 1);
    frame_ticks_ = line_ticks_ * v_total_lines_;

    const uint16_t start = crtc.v_retrace_start();
    // The mask also handles wrap-around: start 412 (low bits 12) with end 14 gives 2 lines; low
    // bits 14 with end 1 give -13 & 15 = 3.
    uint16_t width = static_cast<uint16_t>((crtc.v_retrace_end_line() - start) & (V_RETRACE_END_MODULUS - 1));
    if (width == 0) width = V_RETRACE_END_MODULUS;
    // A start at or past the total makes both bounds equal the total, an empty range that
    // has_retrace() reports as no retrace.
    v_retrace_start_ = std::min(start, v_total_lines_);
    v_retrace_end_ = static_cast<uint16_t>(std::min<uint32_t>(start + width, v_total_lines_));
}

void Timing::recompute(uint8_t misc_output, const Sequencer& seq, const Crtc& crtc, ticks_t now)
{
    // Must be read before derive() overwrites the old line and frame lengths.
    const ticks_t pos = position(now);
    const ticks_t line = pos / line_ticks_;
    const ticks_t in_line = pos % line_ticks_;
    derive(misc_output, seq, crtc);
    const ticks_t kept_line = std::min<ticks_t>(line, v_total_lines_ - 1u);
    const ticks_t kept = kept_line * line_ticks_ + std::min(in_line, line_ticks_ - 1);
    // Ticks are unsigned, so now - kept would wrap if kept were larger.
    frame_start_ = kept <= now ? now - kept : 0;
}

ticks_t Timing::position(ticks_t now) const
{
    const ticks_t pos = now - frame_start_;
    // Past the frame's end only until the machine runs the frame-start event.
    return pos < frame_ticks_ ? pos : pos % frame_ticks_;
}

void Timing::locate(ticks_t now, ticks_t& line, ticks_t& line_pos) const
{
    const ticks_t pos = position(now);
    if (beam_line_ != NO_LINE && pos >= beam_line_pos_) {
        if (pos - beam_line_pos_ < line_ticks_) {
            line = beam_line_;
            line_pos = beam_line_pos_;
            return;
        }
        // One line further on: step the cache by addition; longer jumps and backward moves fall
        // through to the division.
        if (pos - beam_line_pos_ < 2 * line_ticks_) {
            beam_line_ += 1;
            beam_line_pos_ += line_ticks_;
            line = beam_line_;
            line_pos = beam_line_pos_;
            return;
        }
    }
    beam_line_ = pos / line_ticks_;
    beam_line_pos_ = beam_line_ * line_ticks_;
    line = beam_line_;
    line_pos = beam_line_pos_;
}

uint8_t Timing::status(ticks_t now) const
{
    ticks_t line = 0, line_pos = 0;
    locate(now, line, line_pos);
    uint8_t s = 0;
    if (position(now) - line_pos >= display_end_ticks_ || line >= v_display_lines_) s |= STATUS1_DISPLAY_DISABLED;
    if (line >= v_retrace_start_ && line < v_retrace_end_) s |= STATUS1_VERTICAL_RETRACE;
    return s;
}

ticks_t Timing::next_status_change(ticks_t now) const
{
    const ticks_t pos = position(now);
    ticks_t line = 0, line_start = 0;
    locate(now, line, line_start);
    const ticks_t display_end = display_end_ticks_;

    // Bit 0: the display end within a shown line, else the next line; below
    // the picture, the next frame.
    ticks_t next = frame_ticks_;
    // After the last shown line the bit stays set, so this may name a tick where nothing changes,
    // but never one too late.
    if (line < v_display_lines_)
        next = pos - line_start < display_end && display_end < line_ticks_ ? line_start + display_end
                                                                           : line_start + line_ticks_;
    // Bit 3: the retrace's first line, then the line after its last.
    if (has_retrace()) {
        if (line < v_retrace_start_) next = std::min(next, v_retrace_start_ * line_ticks_);
        else if (line < v_retrace_end_) next = std::min(next, v_retrace_end_ * line_ticks_);
    }
    // now - pos is the start of the frame holding now, even when position() wrapped.
    return now - pos + next;
}

} // namespace pc
