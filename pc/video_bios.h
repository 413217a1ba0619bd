// video_bios.h - the video BIOS: interrupt 10h and the ROM fonts.
//
// Models the services of a VGA's BIOS that DOS programs of the period rely
// on, for the two standard modes this system uses. The BIOS programs the
// adapter through the bus, port by port, as a ROM would; its accesses are
// timed but are not listed in the program's bus trace. References: the IBM
// VGA register values of the two modes and the BIOS data area layout of the
// PC technical references.
//
// Services (AH):
//   00h  set video mode (AL; bit 7 set: keep video memory). 03h (80x25
//        colour text) and 13h (320x200x256) are supported, each with its
//        full register set, default palette, memory clear and BIOS data
//        area update. Any other mode number is refused: nothing changes.
//   02h  set cursor position: DH row, DL column, BH page
//   03h  get cursor position and shape: BH page -> DH row, DL column,
//        CH start line, CL end line (the BIOS data area's shape word)
//   0Eh  teletype output: AL character, BL colour (graphics modes only).
//        BEL is counted (bell_count), not sounded; BS steps back within the
//        line; CR, LF; other bytes are written at the cursor (text: the
//        character byte only; mode 13h: the 8x8 glyph in colour BL on 0),
//        then the cursor advances, wrapping at the last column; past the
//        last row the page scrolls up, the new line blank (text: 0720h;
//        mode 13h: colour 0). The hardware cursor and the data area follow
//        every character.
//   0Fh  get video mode: AL mode (bit 7 as the last mode set left it),
//        AH columns, BH active page
//   11h  AL=30h get font information: ES:BP the table BH selects (below),
//        CX the character height in use, DL rows - 1
// Other services are ignored and leave the registers as they were.
//
// Font information selectors (BH for AX=1130h):
//   00h  the int 1Fh vector (the 8x8 characters 80h-FFh, at power-on)
//   01h  the int 43h vector (the 8x8 characters 00h-7Fh after a mode set)
//   02h  8x14      03h  8x8, 00h-7Fh      04h  8x8, 80h-FFh (03h + 400h)
//   05h  9x14 alternate glyphs (an empty list)      06h  8x16
//   07h  9x16 alternate glyphs (an empty list)
//   others: ES:BP unchanged
//
// Video ROM, segment C000h (read-only to programs):
//   0000h  ROM header: 55h AAh, length 40h (32 KB in 512-byte blocks)
//   0100h  8x8 font, characters 00h-7Fh    1,024 bytes
//   0500h  8x8 font, characters 80h-FFh    1,024 bytes
//   0900h  8x14 font                       3,584 bytes
//   1700h  8x16 font                       4,096 bytes
//   2700h  9x14 alternate glyph list       one 00h byte (the end mark)
//   2701h  9x16 alternate glyph list       one 00h byte
//
// BIOS data area (segment 0040h) fields kept here:
//   0049h byte  mode                      004Ah word  columns
//   004Ch word  page size in bytes        004Eh word  active page start
//   0050h 8 words cursor row << 8 | column, per page
//   0060h word  cursor shape, start line << 8 | end line, in the CGA's
//               8-line terms (0607h in text mode; 0 in graphics modes)
//   0062h byte  active page               0063h word  CRTC index port
//   0084h byte  rows - 1                  0085h word  character height
//   0087h byte  video control: 60h, bit 7 set when the last mode set kept
//               video memory
//
// The fonts are code page 437 glyphs made at build time from Debian's
// console fonts (pc/rom_fonts.h).
#pragma once

#include <cstdint>
#include <vector>

#include "dos.h"

namespace pc {

class Bus;
class Interrupts;
struct VideoModeParameters;

inline constexpr uint16_t VIDEO_ROM_SEGMENT = 0xC000;

// Offsets in the video ROM segment (see the map above).
inline constexpr uint16_t VIDEO_ROM_FONT_8X8_LOW = 0x0100;
inline constexpr uint16_t VIDEO_ROM_FONT_8X8_HIGH = 0x0500;
inline constexpr uint16_t VIDEO_ROM_FONT_8X14 = 0x0900;
inline constexpr uint16_t VIDEO_ROM_FONT_8X16 = 0x1700;
inline constexpr uint16_t VIDEO_ROM_ALTERNATE_9X14 = 0x2700;
inline constexpr uint16_t VIDEO_ROM_ALTERNATE_9X16 = 0x2701;

// Service numbers (AH) beyond those the program side names in dos/hw.h.
inline constexpr uint8_t VIDEO_SET_CURSOR_POSITION = 0x02;
inline constexpr uint8_t VIDEO_GET_CURSOR_POSITION = 0x03;
inline constexpr uint8_t VIDEO_TELETYPE = 0x0E;
inline constexpr uint8_t VIDEO_GET_MODE = 0x0F;

// AX=1130h selectors (BH) beyond 03h and 04h.
inline constexpr uint8_t VIDEO_FONT_VECTOR_1F = 0x00;
inline constexpr uint8_t VIDEO_FONT_VECTOR_43 = 0x01;
inline constexpr uint8_t VIDEO_FONT_8X14 = 0x02;
inline constexpr uint8_t VIDEO_FONT_9X14_ALTERNATE = 0x05;
inline constexpr uint8_t VIDEO_FONT_8X16 = 0x06;
inline constexpr uint8_t VIDEO_FONT_9X16_ALTERNATE = 0x07;

inline constexpr uint8_t VIDEO_MODE_KEEP_MEMORY = 0x80; // AH=00h: AL bit 7

// The font vectors: 1Fh points at the 8x8 characters 80h-FFh, 43h at the
// graphics modes' characters 00h-7Fh.
inline constexpr uint8_t INT_GRAPHICS_FONT_HIGH = 0x1F;
inline constexpr uint8_t INT_GRAPHICS_FONT = 0x43;

class VideoBios {
public:
    // Copies the fonts into the video ROM and answers int 10h.
    // rom_fonts: the 8x8, 8x14 and 8x16 fonts to put in the ROM instead of
    // the built-in ones (MachineConfig::rom_fonts; empty: the built-in).
    VideoBios(Bus& bus, Interrupts& interrupts, const std::vector<uint8_t>& rom_fonts);

    // INT 10h.
    void service(regs16& r);

    // AH=00h with AL = mode (bit 7: keep video memory). Used by the
    // machine's power-on (mode 03h) too.
    void set_mode(uint8_t mode);
    // AH=0Eh: one character on the active page; colour is used in
    // graphics modes only. Used by DOS's console device too.
    void teletype(uint8_t ch, uint8_t colour);

    // Far addresses of the ROM fonts.
    far_ptr font_8x8_low() const;
    far_ptr font_8x8_high() const;
    far_ptr font_8x14() const;
    far_ptr font_8x16() const;

    // BEL characters the teletype has received (it does not sound them).
    uint64_t bell_count() const { return bell_count_; }

private:
    const uint8_t* rom_font(uint16_t offset) const;
    using ModeParameters = VideoModeParameters;

    void program_registers(const ModeParameters& p);
    void load_palette(const ModeParameters& p);
    void clear_memory(const ModeParameters& p);
    void load_text_font(const ModeParameters& p);
    void reset_data_area(const ModeParameters& p, bool kept_memory);
    void font_information(regs16& r);

    void set_cursor(uint8_t page, uint8_t row, uint8_t column);
    void put_character(uint8_t page, uint8_t row, uint8_t column, uint8_t ch, uint8_t colour);
    void scroll_page_up(uint8_t page);
    bool graphics_mode();

    void out_indexed(uint16_t index_port, uint8_t index, uint8_t value);
    uint8_t bda_read8(uint16_t offset);
    uint16_t bda_read16(uint16_t offset);
    void bda_write8(uint16_t offset, uint8_t value);
    void bda_write16(uint16_t offset, uint16_t value);

    Bus& bus_;
    Interrupts& interrupts_;
    uint64_t bell_count_ = 0;
};

} // namespace pc
