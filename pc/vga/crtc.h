// crtc.h - the VGA CRT controller: the registers that shape the frame
// and address the display memory.
//
// Register map (index at 3D4h, data at 3D5h; 3B4h/3B5h with miscellaneous
// output bit 0 clear; reset value 00h, programmed by the video BIOS):
//
//   index  name                        bits
//   00h    Horizontal Total            chars - 5
//   01h    Horizontal Display End      chars shown - 1
//   02h    Start Horizontal Blanking   char
//   03h    End Horizontal Blanking     7 compatible read  6-5 skew  4-0 end (bit 5 in 05h)
//   04h    Start Horizontal Retrace    char
//   05h    End Horizontal Retrace      7 blank end bit 5  6-5 skew  4-0 end
//   06h    Vertical Total              lines - 2, bits 7-0 (8, 9 in 07h)
//   07h    Overflow                    7 VRS9 6 VDE9 5 VT9 4 LC8 3 VBS8 2 VRS8 1 VDE8 0 VT8
//   08h    Preset Row Scan             6-5 byte panning  4-0 row scan at frame start
//   09h    Maximum Scan Line           7 scan doubling  6 LC9  5 VBS9  4-0 lines per row - 1
//   0Ah    Cursor Start                5 cursor off  4-0 first line
//   0Bh    Cursor End                  6-5 skew  4-0 last line
//   0Ch    Start Address High          MA 15-8
//   0Dh    Start Address Low           MA 7-0
//   0Eh    Cursor Location High
//   0Fh    Cursor Location Low
//   10h    Vertical Retrace Start      bits 7-0 (8, 9 in 07h)
//   11h    Vertical Retrace End        7 protect 00h-07h  5 no vertical interrupt
//                                      4 clear interrupt  3-0 end line (low 4 bits)
//   12h    Vertical Display End        lines shown - 1, bits 7-0 (8, 9 in 07h)
//   13h    Offset                      row pitch / 2, in memory-address units
//   14h    Underline Location          6 doubleword addressing  5 count by 4  4-0 line
//   15h    Start Vertical Blanking     bits 7-0 (8 in 07h, 9 in 09h)
//   16h    End Vertical Blanking       6-0 end line (low 7 bits)
//   17h    Mode Control                7 sync on  6 byte addressing  5 address wrap
//                                      3 count by 2  1 row scan 1 on MA 14 (0)  0 row scan 0 on MA 13 (0)
//   18h    Line Compare                bits 7-0 (8 in 07h, 9 in 09h)
//
// Write protection (per the manual): while 11h bit 7 is set, writes to 00h-06h
// are ignored and of 07h only bit 4 (line compare bit 8) changes.
// Values that span several registers are put together by the accessors
// below; the timing unit and the scan-out read only these.
// Reference: IBM VGA Technical Reference, CRT controller registers.
#pragma once

#include <cstdint>

#include "hw.h"
#include "pc/vga/registers.h"

namespace pc {

class Crtc {
public:
    static constexpr uint8_t REGISTER_COUNT = CRTC_REGISTER_COUNT;

    Crtc();

    // Port interface.
    uint8_t read_index() const { return regs_.index(); }
    void write_index(uint8_t value) { regs_.write_index(value); }
    uint8_t read_data() const { return regs_.read_data(); }
    void write_data(uint8_t value);
    uint8_t selected() const { return regs_.index(); }

    uint8_t reg(uint8_t index) const { return index < REGISTER_COUNT ? regs_.get(index) : OPEN_BUS; }

    // Horizontal, in character clocks (register values as stored).
    uint8_t h_total() const { return r(CRTC_H_TOTAL); }
    uint8_t h_display_end() const { return r(CRTC_H_DISPLAY_END); }

    // Vertical, in lines: the 10-bit register values put together.
    uint16_t v_total() const { return ten_bits(r(CRTC_V_TOTAL), CRTC_OVERFLOW_VT8, CRTC_OVERFLOW_VT9); }
    uint16_t v_display_end() const
    {
        return ten_bits(r(CRTC_V_DISPLAY_END), CRTC_OVERFLOW_VDE8, CRTC_OVERFLOW_VDE9);
    }
    uint16_t v_retrace_start() const
    {
        return ten_bits(r(CRTC_V_RETRACE_START), CRTC_OVERFLOW_VRS8, CRTC_OVERFLOW_VRS9);
    }
    uint8_t v_retrace_end_line() const { return r(CRTC_V_RETRACE_END) & CRTC_V_RETRACE_END_LINE; }
    uint16_t line_compare() const // read on every scanned line
    {
        return static_cast<uint16_t>(r(CRTC_LINE_COMPARE) | ((r(CRTC_OVERFLOW) & CRTC_OVERFLOW_LC8) ? 0x100 : 0) |
                                     ((r(CRTC_MAX_SCAN_LINE) & CRTC_MAX_SCAN_LC9) ? 0x200 : 0));
    }

    // Rows and addressing.
    uint8_t preset_row_scan() const { return r(CRTC_PRESET_ROW_SCAN) & CRTC_PRESET_ROW_SCAN_MASK; }
    uint8_t byte_panning() const
    {
        return static_cast<uint8_t>((r(CRTC_PRESET_ROW_SCAN) & CRTC_PRESET_BYTE_PANNING) >>
                                    CRTC_PRESET_BYTE_PANNING_SHIFT);
    }
    uint8_t max_scan_line() const { return r(CRTC_MAX_SCAN_LINE) & CRTC_MAX_SCAN_LINE_MASK; }
    bool scan_doubling() const { return r(CRTC_MAX_SCAN_LINE) & CRTC_MAX_SCAN_DOUBLE; }
    uint16_t start_address() const { return pair(CRTC_START_ADDRESS_HIGH, CRTC_START_ADDRESS_LOW); }
    uint16_t offset() const { return r(CRTC_OFFSET); }
    bool doubleword_mode() const { return r(CRTC_UNDERLINE_LOCATION) & CRTC_UNDERLINE_DWORD; }
    bool byte_mode() const { return r(CRTC_MODE_CONTROL) & CRTC_MODE_BYTE; }
    bool address_wrap() const { return r(CRTC_MODE_CONTROL) & CRTC_MODE_ADDRESS_WRAP; }
    // Row scan bits substituted for memory address bits 13 and 14.
    bool row_scan0_on_ma13() const { return !(r(CRTC_MODE_CONTROL) & CRTC_MODE_ROW_SCAN0_OFF); }
    bool row_scan1_on_ma14() const { return !(r(CRTC_MODE_CONTROL) & CRTC_MODE_ROW_SCAN1_OFF); }

    // Text cursor.
    bool cursor_disabled() const { return r(CRTC_CURSOR_START) & CRTC_CURSOR_DISABLE; }
    uint8_t cursor_start() const { return r(CRTC_CURSOR_START) & CRTC_CURSOR_LINE_MASK; }
    uint8_t cursor_end() const { return r(CRTC_CURSOR_END) & CRTC_CURSOR_LINE_MASK; }
    uint16_t cursor_location() const { return pair(CRTC_CURSOR_LOCATION_HIGH, CRTC_CURSOR_LOCATION_LOW); }

    bool write_protected() const { return r(CRTC_V_RETRACE_END) & CRTC_V_RETRACE_END_PROTECT; }

    // True for the registers whose value changes the frame timing.
    static bool affects_timing(uint8_t index);

private:
    uint8_t r(uint8_t index) const { return regs_.get(index); }
    uint16_t pair(uint8_t high, uint8_t low) const { return static_cast<uint16_t>(r(high) << 8 | r(low)); }
    uint16_t ten_bits(uint8_t low, uint8_t bit8, uint8_t bit9) const
    {
        const uint8_t overflow = r(CRTC_OVERFLOW);
        return static_cast<uint16_t>(low | ((overflow & bit8) ? 0x100 : 0) | ((overflow & bit9) ? 0x200 : 0));
    }
    void apply_protection();

    IndexedRegisters<REGISTER_COUNT> regs_;
};

} // namespace pc
