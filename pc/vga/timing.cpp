/*
 * Turns the clock, sequencer and CRTC settings into tick lengths for characters, lines and frames,
 * and caches the beam's line. A register change reads the position under the old lengths, derives
 * new ones, then moves the frame start to keep the beam's place. Deriving drops the cached line,
 * whose tick position no longer holds.
 */
#include "pc/vga/timing.h"

#include <algorithm>

#include "hw.h"

namespace pc {

Timing::Timing()
{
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
    beam_line_ = NO_LINE;

    v_total_lines_ = static_cast<uint16_t>(crtc.v_total() + CRTC_V_TOTAL_EXTRA_LINES);
    v_display_lines_ = static_cast<uint16_t>(crtc.v_display_end() + 1);
    frame_ticks_ = line_ticks_ * v_total_lines_;

    const uint16_t start = crtc.v_retrace_start();
    // The width is a distance modulo V_RETRACE_END_MODULUS; equal low bits mean a full period, not
    // zero.
    uint16_t width = static_cast<uint16_t>((crtc.v_retrace_end_line() - start) & (V_RETRACE_END_MODULUS - 1));
    if (width == 0) width = V_RETRACE_END_MODULUS;
    v_retrace_start_ = std::min(start, v_total_lines_);
    v_retrace_end_ = static_cast<uint16_t>(std::min<uint32_t>(start + width, v_total_lines_));
    retrace_start_pos_ = v_retrace_start_ * line_ticks_;
    retrace_end_pos_ = v_retrace_end_ * line_ticks_;
}

void Timing::recompute(uint8_t misc_output, const Sequencer& seq, const Crtc& crtc, ticks_t now)
{
    // Must precede derive(), which overwrites the lengths used here.
    const ticks_t pos = position(now);
    const ticks_t line = pos / line_ticks_;
    const ticks_t in_line = pos % line_ticks_;
    derive(misc_output, seq, crtc);
    // A shorter frame clamps the line: 500 becomes 448 when the new total is 449.
    const ticks_t kept_line = std::min<ticks_t>(line, v_total_lines_ - 1u);
    const ticks_t kept = kept_line * line_ticks_ + std::min(in_line, line_ticks_ - 1);
    frame_start_ = kept <= now ? now - kept : 0;
}

void Timing::locate(ticks_t pos) const
{
    // Stepping one line spares the division, but needs pos beyond the cached line, since one
    // inside it passes too.
    if (beam_line_ != NO_LINE && pos >= beam_line_pos_ && pos - beam_line_pos_ < 2 * line_ticks_) {
        beam_line_ += 1;
        beam_line_pos_ += line_ticks_;
        return;
    }
    beam_line_ = pos / line_ticks_;
    beam_line_pos_ = beam_line_ * line_ticks_;
}

} // namespace pc
