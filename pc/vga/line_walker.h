// line_walker.h - the CRT controller's walk down one frame: for each
// scanned line, the memory address its first character is read from, its
// row scan and its pixel panning, and how its character addresses become
// plane offsets.
//
// Per scanned line, as the CRTC does it:
// - line 0 starts at the latched start address (CRTC 0Ch/0Dh plus the byte
//   panning of 08h bits 6-5) with the row scan counter at the preset row
//   scan (08h bits 4-0);
// - each line shows the characters at memory address MA = row start + 0, 1,
//   2, ...; MA becomes a plane offset by doubleword addressing (14h bit 6:
//   MA rotated left by two bits), byte addressing (17h bit 6: MA itself) or
//   word addressing (MA shifted left by one, bit 0 from MA bit 15 if 17h
//   bit 5 is set, else bit 13), with row scan bits 0/1 put on address bits
//   13/14 where 17h bits 0/1 are clear. The doubleword rotate matches the
//   processor's chain-4 offset (address AND FFFCh): mode 13h byte 320y + x
//   is pixel (x, y) all the way down;
// - after the last line of a character row (09h bits 4-0; with 09h bit 7
//   every line is sent twice first) the row start moves on by 2 x CRTC 13h;
// - on the line after the one that matches the line compare value (18h,
//   07h bit 4, 09h bit 6) the address and row scan restart at 0, and the
//   pixel panning is dropped there if attribute 10h bit 5 is set, to the
//   end of the frame.
// The walk reads the CRTC's registers as it goes, line by line (the row
// length, the row's lines, doubling, the line compare value), as the
// CRTC's counters compare with them on every line: a change made while the
// beam draws shows from the next line on.
// Pixel panning (attribute 13h) in pixels: 8-bit mode 0, 2, 4, 6 = 0-3
// pixels; 9-dot text 8 = none, 0-7 = 1-8 dots; otherwise 0-7 pixels.
// Simplified: no count-by-2/4.
// Reference: IBM VGA Technical Reference, CRT controller addressing.
#pragma once

#include <cstdint>

#include "pc/vga/crtc.h"
#include "pc/vga/memory.h"

namespace pc {

// How the CRTC turns a character's memory address MA into a plane offset on
// one scanned line: the addressing mode, and row scan bits put on address
// bits 13/14.
struct LineAddressing {
    static constexpr int DWORD_SHIFT = 2;
    static constexpr int DWORD_HIGH_SHIFT = 14; // MA bits 15-14 -> address bits 1-0: a 16-bit rotate
    static constexpr uint32_t DWORD_HIGH_MASK = 0x3;
    static constexpr uint32_t MA13 = 0x2000;
    static constexpr uint32_t MA14 = 0x4000;
    static constexpr int MA13_SHIFT = 13;
    static constexpr int MA15_SHIFT = 15;
    static constexpr uint32_t ADDRESS_MASK = 0xFFFF;

    enum class Mode : uint8_t { byte, word, dword } mode;
    int wrap_bit;       // word mode: MA bit that becomes address bit 0
    uint32_t keep;      // address bits MA supplies
    uint32_t scan_bits; // address bits the row scan supplies
    // Characters in one aligned run of MA whose offsets share a change
    // granule: a granule is 64 offsets, MA steps them by 1, 2 or 4.
    int granule_chars;

    uint16_t offset(uint16_t ma) const
    {
        uint32_t a = ma;
        if (mode == Mode::dword) a = a << DWORD_SHIFT | ((a >> DWORD_HIGH_SHIFT) & DWORD_HIGH_MASK);
        else if (mode == Mode::word) a = a << 1 | ((a >> wrap_bit) & 1);
        return static_cast<uint16_t>((a & keep) | scan_bits);
    }
};

// The addressing of a line scanned at row_scan (inline: the scan-out asks
// for it on every line it draws).
inline LineAddressing line_addressing(const Crtc& crtc, uint8_t row_scan)
{
    LineAddressing l{};
    l.keep = LineAddressing::ADDRESS_MASK;
    if (crtc.row_scan0_on_ma13()) {
        l.keep &= ~LineAddressing::MA13;
        l.scan_bits |= static_cast<uint32_t>(row_scan & 1) << LineAddressing::MA13_SHIFT;
    }
    if (crtc.row_scan1_on_ma14()) {
        l.keep &= ~LineAddressing::MA14;
        l.scan_bits |= static_cast<uint32_t>((row_scan >> 1) & 1) << (LineAddressing::MA13_SHIFT + 1);
    }
    constexpr int GRANULE_OFFSETS = 1 << VideoMemory::GRANULE_SHIFT;
    if (crtc.doubleword_mode()) {
        l.mode = LineAddressing::Mode::dword;
        l.granule_chars = GRANULE_OFFSETS >> LineAddressing::DWORD_SHIFT;
    } else if (crtc.byte_mode()) {
        l.mode = LineAddressing::Mode::byte;
        l.granule_chars = GRANULE_OFFSETS;
    } else {
        l.mode = LineAddressing::Mode::word;
        l.wrap_bit = crtc.address_wrap() ? LineAddressing::MA15_SHIFT : LineAddressing::MA13_SHIFT;
        l.granule_chars = GRANULE_OFFSETS >> 1;
    }
    return l;
}

// Attribute 13h's pixel panning as the pixels a line is shifted left by
// (inline: taken at every line's start).
inline int panning_shift(uint8_t pixel_panning, bool eight_bit_pixels, bool nine_dot_text)
{
    constexpr uint8_t PAN_8BIT_SHIFT = 1; // 8-bit mode pans in steps of two dots
    constexpr uint8_t PAN_DOTS_MASK = 0x07;
    constexpr uint8_t PAN_9DOT_NONE = 8;
    if (eight_bit_pixels) return (pixel_panning & PAN_DOTS_MASK) >> PAN_8BIT_SHIFT;
    if (nine_dot_text) return pixel_panning >= PAN_9DOT_NONE ? 0 : pixel_panning + 1;
    return pixel_panning & PAN_DOTS_MASK;
}

class LineWalker {
public:
    static constexpr uint8_t ROW_SCAN_MASK = 0x1F;

    // Line 0 of a frame: start_address as latched at its start (byte
    // panning included), shift from its latched pixel panning;
    // reset_panning_at_split is attribute 10h bit 5.
    LineWalker(const Crtc& crtc, uint16_t start_address, int shift, bool reset_panning_at_split)
        : row_start_(start_address), row_scan_(crtc.preset_row_scan()), shift_(shift),
          repeat_pending_(crtc.scan_doubling()), reset_panning_(reset_panning_at_split), crtc_(crtc)
    {
    }

    int y() const { return y_; }
    uint16_t start() const { return row_start_; } // MA of the line's first character
    uint8_t row_scan() const { return row_scan_; }
    int shift() const { return shift_; }
    LineAddressing addressing() const { return line_addressing(crtc_, row_scan_); }
    // The line's pixel panning as the attribute controller takes it at the
    // line's start (reset_panning_at_split: attribute 10h bit 5 then); below
    // a split that drops the panning it stays 0.
    void take_panning(int shift, bool reset_panning_at_split)
    {
        reset_panning_ = reset_panning_at_split;
        shift_ = below_split_ && reset_panning_ ? 0 : shift;
    }

    // On to the next scanned line.
    void next()
    {
        const bool doubling = crtc_.scan_doubling();
        if (y_ == crtc_.line_compare()) {
            row_start_ = 0;
            row_scan_ = 0;
            repeat_pending_ = doubling;
            below_split_ = true;
            if (reset_panning_) shift_ = 0;
        } else if (repeat_pending_) {
            repeat_pending_ = false;
        } else {
            repeat_pending_ = doubling;
            if (row_scan_ == crtc_.max_scan_line()) {
                row_scan_ = 0;
                row_start_ = static_cast<uint16_t>(row_start_ + 2 * crtc_.offset());
            } else {
                row_scan_ = static_cast<uint8_t>((row_scan_ + 1) & ROW_SCAN_MASK);
            }
        }
        ++y_;
    }

private:
    int y_ = 0;
    uint16_t row_start_;
    uint8_t row_scan_;
    int shift_;
    bool repeat_pending_; // the line is sent again before the row scan moves
    bool reset_panning_;
    bool below_split_ = false;
    const Crtc& crtc_;
};

} // namespace pc
