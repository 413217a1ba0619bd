// hw.h - hardware vocabulary shared by the program side and the machine side.
//
// Port numbers, register indices and bit names of the PC hardware this
// system drives (VGA, 8253/8254 timer, AdLib), with the names the IBM VGA
// Technical Reference and the AdLib programming notes use. Both sides say
// SEQ_MAP_MASK, never 2. Constants only: no code, no machine state.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// VGA ports (colour I/O addresses, miscellaneous output bit 0 set)
// ---------------------------------------------------------------------------
inline constexpr uint16_t ATTR_ADDRESS = 0x3C0;      // attribute index / data write (flip-flop)
inline constexpr uint16_t ATTR_DATA_READ = 0x3C1;    // attribute data read
inline constexpr uint16_t MISC_OUTPUT_WRITE = 0x3C2; // miscellaneous output (write)
inline constexpr uint16_t INPUT_STATUS_0 = 0x3C2;    // input status 0 (read)
inline constexpr uint16_t SEQ_INDEX = 0x3C4;         // sequencer index
inline constexpr uint16_t SEQ_DATA = 0x3C5;          // sequencer data
inline constexpr uint16_t DAC_PEL_MASK = 0x3C6;      // PEL mask
inline constexpr uint16_t DAC_READ_INDEX = 0x3C7;    // write: read index; read: DAC state
inline constexpr uint16_t DAC_WRITE_INDEX = 0x3C8;   // write index
inline constexpr uint16_t DAC_DATA = 0x3C9;          // data (R, G, B in turn)
inline constexpr uint16_t FEATURE_READ = 0x3CA;      // feature control (read)
inline constexpr uint16_t MISC_OUTPUT_READ = 0x3CC;  // miscellaneous output (read)
inline constexpr uint16_t GC_INDEX = 0x3CE;          // graphics controller index
inline constexpr uint16_t GC_DATA = 0x3CF;           // graphics controller data
inline constexpr uint16_t CRTC_INDEX = 0x3D4;        // CRT controller index (colour)
inline constexpr uint16_t CRTC_DATA = 0x3D5;         // CRT controller data (colour)
inline constexpr uint16_t INPUT_STATUS_1 = 0x3DA;    // input status 1 (read), feature control (write)
inline constexpr uint16_t CRTC_INDEX_MONO = 0x3B4;   // CRT controller index (mono I/O addresses)
inline constexpr uint16_t CRTC_DATA_MONO = 0x3B5;
inline constexpr uint16_t INPUT_STATUS_1_MONO = 0x3BA;

// Video memory window segments.
inline constexpr uint16_t VGA_GRAPHICS_SEGMENT = 0xA000;
inline constexpr uint16_t VGA_TEXT_SEGMENT = 0xB800;
// Each of the four planes behind the window holds 64 KB.
inline constexpr uint32_t PLANE_BYTES = 0x10000;

// ---------------------------------------------------------------------------
// Sequencer registers (index at 3C4h)
// ---------------------------------------------------------------------------
inline constexpr uint8_t SEQ_RESET = 0x00;
inline constexpr uint8_t SEQ_CLOCKING_MODE = 0x01;
inline constexpr uint8_t SEQ_MAP_MASK = 0x02;
inline constexpr uint8_t SEQ_CHARACTER_MAP_SELECT = 0x03;
inline constexpr uint8_t SEQ_MEMORY_MODE = 0x04;

inline constexpr uint8_t SEQ_RESET_ASYNC = 0x01;      // bit 0: 0 = asynchronous reset
inline constexpr uint8_t SEQ_RESET_SYNC = 0x02;       // bit 1: 0 = synchronous reset
inline constexpr uint8_t SEQ_CLOCK_8DOT = 0x01;       // clocking mode bit 0: 8-dot characters
inline constexpr uint8_t SEQ_CLOCK_HALF_DOT = 0x08;   // clocking mode bit 3: dot clock / 2
inline constexpr uint8_t SEQ_CLOCK_SCREEN_OFF = 0x20; // clocking mode bit 5: screen off
inline constexpr uint8_t SEQ_MEM_EXTENDED = 0x02;     // memory mode bit 1: more than 64 KB
inline constexpr uint8_t SEQ_MEM_ODD_EVEN_OFF = 0x04; // memory mode bit 2: sequential (odd/even off)
inline constexpr uint8_t SEQ_MEM_CHAIN4 = 0x08;       // memory mode bit 3: chain-4
inline constexpr uint8_t SEQ_MAP_MASK_PLANES = 0x0F;   // map mask bits 3-0: one per plane
// Character map select: map A (attribute bit 3 = 1) in bits 5, 3-2; map B
// (attribute bit 3 = 0) in bits 4, 1-0. The high bit picks the 8 KB half.
inline constexpr uint8_t SEQ_CHARMAP_LOW_MASK = 0x03;
inline constexpr uint8_t SEQ_CHARMAP_A_LOW_SHIFT = 2;
inline constexpr uint8_t SEQ_CHARMAP_A_HIGH = 0x20;
inline constexpr uint8_t SEQ_CHARMAP_B_HIGH = 0x10;
inline constexpr uint8_t MAP_MASK_ALL_PLANES = 0x0F;  // map mask: write all four planes

// ---------------------------------------------------------------------------
// Graphics controller registers (index at 3CEh)
// ---------------------------------------------------------------------------
inline constexpr uint8_t GC_SET_RESET = 0x00;
inline constexpr uint8_t GC_ENABLE_SET_RESET = 0x01;
inline constexpr uint8_t GC_COLOR_COMPARE = 0x02;
inline constexpr uint8_t GC_DATA_ROTATE = 0x03;
inline constexpr uint8_t GC_READ_MAP_SELECT = 0x04;
inline constexpr uint8_t GC_MODE = 0x05;
inline constexpr uint8_t GC_MISC = 0x06;
inline constexpr uint8_t GC_COLOR_DONT_CARE = 0x07;
inline constexpr uint8_t GC_BIT_MASK = 0x08;

inline constexpr uint8_t BIT_MASK_CPU = 0xFF;         // bit mask: every bit from the CPU's data
inline constexpr uint8_t BIT_MASK_LATCHES = 0x00;     // bit mask: every bit from the latches
inline constexpr uint8_t GC_MODE_WRITE_MODE = 0x03;   // bits 1-0
inline constexpr uint8_t GC_MODE_READ_MODE1 = 0x08;   // bit 3
inline constexpr uint8_t GC_MODE_HOST_ODD_EVEN = 0x10;
inline constexpr uint8_t GC_MODE_SHIFT_256 = 0x40;
inline constexpr uint8_t GC_MISC_GRAPHICS = 0x01;
inline constexpr uint8_t GC_MISC_CHAIN_ODD_EVEN = 0x02;
inline constexpr uint8_t GC_MISC_MEMORY_MAP = 0x0C;   // bits 3-2
inline constexpr uint8_t GC_MISC_MEMORY_MAP_SHIFT = 2;
inline constexpr uint8_t GC_PLANES_MASK = 0x0F;       // set/reset, enable, compare, don't care
inline constexpr uint8_t GC_ROTATE_COUNT = 0x07;      // data rotate bits 2-0
inline constexpr uint8_t GC_ROTATE_FUNCTION = 0x18;   // data rotate bits 4-3: logical function
inline constexpr uint8_t GC_ROTATE_FUNCTION_SHIFT = 3;
inline constexpr uint8_t GC_FUNCTION_REPLACE = 0;
inline constexpr uint8_t GC_FUNCTION_AND = 1;
inline constexpr uint8_t GC_FUNCTION_OR = 2;
inline constexpr uint8_t GC_FUNCTION_XOR = 3;
inline constexpr uint8_t GC_READ_MAP_MASK = 0x03;     // read map select bits 1-0
inline constexpr uint8_t GC_MODE_SHIFT_INTERLEAVED = 0x20;
inline constexpr uint8_t GC_MEMORY_MAP_A0000_128K = 0; // memory map values (misc bits 3-2)
inline constexpr uint8_t GC_MEMORY_MAP_A0000_64K = 1;
inline constexpr uint8_t GC_MEMORY_MAP_B0000_32K = 2;
inline constexpr uint8_t GC_MEMORY_MAP_B8000_32K = 3;

// ---------------------------------------------------------------------------
// CRT controller registers (index at 3D4h)
// ---------------------------------------------------------------------------
inline constexpr uint8_t CRTC_H_TOTAL = 0x00;
inline constexpr uint8_t CRTC_H_DISPLAY_END = 0x01;
inline constexpr uint8_t CRTC_H_BLANK_START = 0x02;
inline constexpr uint8_t CRTC_H_BLANK_END = 0x03;
inline constexpr uint8_t CRTC_H_RETRACE_START = 0x04;
inline constexpr uint8_t CRTC_H_RETRACE_END = 0x05;
inline constexpr uint8_t CRTC_V_TOTAL = 0x06;
inline constexpr uint8_t CRTC_OVERFLOW = 0x07;
inline constexpr uint8_t CRTC_PRESET_ROW_SCAN = 0x08;
inline constexpr uint8_t CRTC_MAX_SCAN_LINE = 0x09;
inline constexpr uint8_t CRTC_CURSOR_START = 0x0A;
inline constexpr uint8_t CRTC_CURSOR_END = 0x0B;
inline constexpr uint8_t CRTC_START_ADDRESS_HIGH = 0x0C;
inline constexpr uint8_t CRTC_START_ADDRESS_LOW = 0x0D;
inline constexpr uint8_t CRTC_CURSOR_LOCATION_HIGH = 0x0E;
inline constexpr uint8_t CRTC_CURSOR_LOCATION_LOW = 0x0F;
inline constexpr uint8_t CRTC_V_RETRACE_START = 0x10;
inline constexpr uint8_t CRTC_V_RETRACE_END = 0x11;
inline constexpr uint8_t CRTC_V_DISPLAY_END = 0x12;
inline constexpr uint8_t CRTC_OFFSET = 0x13;
inline constexpr uint8_t CRTC_UNDERLINE_LOCATION = 0x14;
inline constexpr uint8_t CRTC_V_BLANK_START = 0x15;
inline constexpr uint8_t CRTC_V_BLANK_END = 0x16;
inline constexpr uint8_t CRTC_MODE_CONTROL = 0x17;
inline constexpr uint8_t CRTC_LINE_COMPARE = 0x18;

inline constexpr uint8_t CRTC_V_RETRACE_END_PROTECT = 0x80; // 11h bit 7: protect 00h-07h
inline constexpr uint8_t CRTC_MAX_SCAN_DOUBLE = 0x80;       // 09h bit 7: scan doubling
inline constexpr uint8_t CRTC_UNDERLINE_DWORD = 0x40;       // 14h bit 6: doubleword addressing
inline constexpr uint8_t CRTC_MODE_BYTE = 0x40;             // 17h bit 6: byte addressing
inline constexpr uint8_t CRTC_REGISTER_COUNT = 0x19;        // 00h-18h

inline constexpr uint8_t CRTC_OVERFLOW_VT8 = 0x01;  // 07h bit 0: vertical total bit 8
inline constexpr uint8_t CRTC_OVERFLOW_VDE8 = 0x02; // bit 1: vertical display end bit 8
inline constexpr uint8_t CRTC_OVERFLOW_VRS8 = 0x04; // bit 2: vertical retrace start bit 8
inline constexpr uint8_t CRTC_OVERFLOW_VBS8 = 0x08; // bit 3: vertical blank start bit 8
inline constexpr uint8_t CRTC_OVERFLOW_LC8 = 0x10;  // bit 4: line compare bit 8
inline constexpr uint8_t CRTC_OVERFLOW_VT9 = 0x20;  // bit 5: vertical total bit 9
inline constexpr uint8_t CRTC_OVERFLOW_VDE9 = 0x40; // bit 6: vertical display end bit 9
inline constexpr uint8_t CRTC_OVERFLOW_VRS9 = 0x80; // bit 7: vertical retrace start bit 9
inline constexpr uint8_t CRTC_PRESET_ROW_SCAN_MASK = 0x1F;   // 08h bits 4-0
inline constexpr uint8_t CRTC_PRESET_BYTE_PANNING = 0x60;    // 08h bits 6-5
inline constexpr uint8_t CRTC_PRESET_BYTE_PANNING_SHIFT = 5;
inline constexpr uint8_t CRTC_MAX_SCAN_LINE_MASK = 0x1F;     // 09h bits 4-0: lines per row - 1
inline constexpr uint8_t CRTC_MAX_SCAN_VBS9 = 0x20;          // 09h bit 5: vertical blank start bit 9
inline constexpr uint8_t CRTC_MAX_SCAN_LC9 = 0x40;           // 09h bit 6: line compare bit 9
inline constexpr uint8_t CRTC_CURSOR_LINE_MASK = 0x1F;       // 0Ah/0Bh bits 4-0
inline constexpr uint8_t CRTC_CURSOR_DISABLE = 0x20;         // 0Ah bit 5
inline constexpr uint8_t CRTC_V_RETRACE_END_LINE = 0x0F;     // 11h bits 3-0
inline constexpr uint8_t CRTC_V_BLANK_END_LINE = 0x7F;       // 16h bits 6-0
inline constexpr uint8_t CRTC_UNDERLINE_COUNT4 = 0x20;       // 14h bit 5: count by 4
inline constexpr uint8_t CRTC_MODE_ROW_SCAN0_OFF = 0x01;     // 17h bit 0: 0 = row scan bit 0 on MA bit 13
inline constexpr uint8_t CRTC_MODE_ROW_SCAN1_OFF = 0x02;     // 17h bit 1: 0 = row scan bit 1 on MA bit 14
inline constexpr uint8_t CRTC_MODE_COUNT2 = 0x08;            // 17h bit 3: count by 2
inline constexpr uint8_t CRTC_MODE_ADDRESS_WRAP = 0x20;      // 17h bit 5: word mode takes MA bit 15

// ---------------------------------------------------------------------------
// Attribute controller (index/data at 3C0h)
// ---------------------------------------------------------------------------
inline constexpr uint8_t ATTR_PALETTE_FIRST = 0x00; // 00h-0Fh palette registers
inline constexpr uint8_t ATTR_MODE_CONTROL = 0x10;
inline constexpr uint8_t ATTR_OVERSCAN = 0x11;
inline constexpr uint8_t ATTR_COLOR_PLANE_ENABLE = 0x12;
inline constexpr uint8_t ATTR_H_PIXEL_PANNING = 0x13;
inline constexpr uint8_t ATTR_COLOR_SELECT = 0x14;

inline constexpr uint8_t ATTR_INDEX_MASK = 0x1F;
inline constexpr uint8_t ATTR_INDEX_PAS = 0x20; // palette address source: 1 = display on
inline constexpr uint8_t ATTR_REGISTER_COUNT = 0x15; // 00h-14h
inline constexpr uint8_t ATTR_PALETTE_COUNT = 16;
inline constexpr uint8_t ATTR_PALETTE_MASK = 0x3F;   // palette registers hold 6 bits
inline constexpr uint8_t ATTR_PANNING_MASK = 0x0F;   // 13h bits 3-0
inline constexpr uint8_t ATTR_PLANE_ENABLE_MASK = 0x0F; // 12h bits 3-0
inline constexpr uint8_t ATTR_COLOR_SELECT_P54 = 0x03;  // 14h bits 1-0: DAC bits 5-4 (10h bit 7)
inline constexpr uint8_t ATTR_COLOR_SELECT_P76 = 0x0C;  // 14h bits 3-2: DAC bits 7-6

inline constexpr uint8_t ATTR_MODE_GRAPHICS = 0x01;
inline constexpr uint8_t ATTR_MODE_MONO = 0x02;
inline constexpr uint8_t ATTR_MODE_LINE_GRAPHICS = 0x04;
inline constexpr uint8_t ATTR_MODE_BLINK = 0x08;
inline constexpr uint8_t ATTR_MODE_PAN_COMPAT = 0x20;
inline constexpr uint8_t ATTR_MODE_8BIT = 0x40;
inline constexpr uint8_t ATTR_MODE_P54_SELECT = 0x80;

// ---------------------------------------------------------------------------
// Miscellaneous output and input status bits
// ---------------------------------------------------------------------------
inline constexpr uint8_t MISC_IO_COLOR = 0x01;       // bit 0: CRTC at 3Dxh
inline constexpr uint8_t MISC_RAM_ENABLE = 0x02;     // bit 1
inline constexpr uint8_t MISC_CLOCK_SELECT = 0x0C;   // bits 3-2
inline constexpr uint8_t MISC_CLOCK_SHIFT = 2;
inline constexpr uint8_t MISC_ODD_EVEN_PAGE = 0x20;  // bit 5
inline constexpr uint8_t MISC_HSYNC_NEGATIVE = 0x40; // bit 6
inline constexpr uint8_t MISC_VSYNC_NEGATIVE = 0x80; // bit 7

inline constexpr uint8_t STATUS1_DISPLAY_DISABLED = 0x01; // bit 0: outside the active picture
inline constexpr uint8_t STATUS1_VERTICAL_RETRACE = 0x08; // bit 3: vertical retrace
inline constexpr uint16_t FEATURE_CONTROL_WRITE = 0x3DA;      // feature control (write), colour
inline constexpr uint16_t FEATURE_CONTROL_WRITE_MONO = 0x3BA;

// DAC
inline constexpr uint16_t DAC_ENTRIES = 256;
inline constexpr uint8_t DAC_COMPONENT_MASK = 0x3F;  // 6 bits per component
inline constexpr uint8_t DAC_STATE_WRITING = 0x00;   // 3C7h read after a 3C8h write
inline constexpr uint8_t DAC_STATE_READING = 0x03;   // 3C7h read after a 3C7h write

// Text mode: the attribute byte and the character generator in plane 2.
inline constexpr uint8_t TEXT_ATTR_FOREGROUND = 0x0F;
inline constexpr uint8_t TEXT_ATTR_BACKGROUND = 0x70; // bits 6-4 (bits 7-4 with blink off)
inline constexpr uint8_t TEXT_ATTR_BACKGROUND_SHIFT = 4;
inline constexpr uint8_t TEXT_ATTR_BLINK = 0x80;
inline constexpr uint8_t TEXT_ATTR_FONT_SELECT = 0x08; // 1: character map A
inline constexpr uint8_t TEXT_LINE_GRAPHICS_FIRST = 0xC0; // 9th column repeats the 8th
inline constexpr uint8_t TEXT_LINE_GRAPHICS_LAST = 0xDF;
inline constexpr uint16_t FONT_SLOT_BYTES = 32;        // plane 2 bytes per character
inline constexpr uint16_t FONT_MAP_BYTES = 0x4000;     // 16 KB between maps 0-3
inline constexpr uint16_t FONT_MAP_HALF_BYTES = 0x2000; // maps 4-7 sit 8 KB above 0-3

inline constexpr uint32_t VGA_DOT_CLOCK_25_HZ = 25'175'000;
inline constexpr uint32_t VGA_DOT_CLOCK_28_HZ = 28'322'000;

// ---------------------------------------------------------------------------
// Programmable interval timer (8253/8254) and interrupt controller
// ---------------------------------------------------------------------------
inline constexpr uint16_t PIT_CHANNEL0 = 0x40;
inline constexpr uint16_t PIT_CHANNEL2 = 0x42;
inline constexpr uint16_t PIT_MODE_COMMAND = 0x43;
inline constexpr uint16_t PIC1_COMMAND = 0x20;
inline constexpr uint16_t PIC1_DATA = 0x21;
inline constexpr uint8_t PIC_EOI = 0x20;
inline constexpr uint32_t PIT_INPUT_HZ = 1'193'182;

// ---------------------------------------------------------------------------
// AdLib (OPL2)
// ---------------------------------------------------------------------------
inline constexpr uint16_t ADLIB_INDEX = 0x388;  // write: register index; read: status
inline constexpr uint16_t ADLIB_STATUS = 0x388;
inline constexpr uint16_t ADLIB_DATA = 0x389;

inline constexpr uint8_t OPL_TEST = 0x01;
inline constexpr uint8_t OPL_TIMER1 = 0x02;
inline constexpr uint8_t OPL_TIMER2 = 0x03;
inline constexpr uint8_t OPL_TIMER_CONTROL = 0x04;

inline constexpr uint8_t OPL_CTRL_IRQ_RESET = 0x80; // 04h bit 7: reset flags
inline constexpr uint8_t OPL_CTRL_MASK_T1 = 0x40;
inline constexpr uint8_t OPL_CTRL_MASK_T2 = 0x20;
inline constexpr uint8_t OPL_CTRL_START_T2 = 0x02;
inline constexpr uint8_t OPL_CTRL_START_T1 = 0x01;

inline constexpr uint8_t OPL_STATUS_IRQ = 0x80;
inline constexpr uint8_t OPL_STATUS_T1 = 0x40;
inline constexpr uint8_t OPL_STATUS_T2 = 0x20;
inline constexpr uint8_t OPL_STATUS_OPL2_IDLE = 0x06; // an idle OPL2 reads 06h

inline constexpr uint8_t OPL_STATUS_TIMER_BITS = 0xE0; // IRQ, T1, T2: what detection tests

// Timer resolution: timer 1 counts every 80 us, timer 2 every 320 us, from
// the value in 02h / 03h up to overflow at 256.
inline constexpr uint32_t OPL_TIMER1_TICK_US = 80;
inline constexpr uint32_t OPL_TIMER2_TICK_US = 320;

// Register ranges beyond the timers (per operator or per channel blocks).
inline constexpr uint8_t OPL_FIRST_REGISTER = 0x01;
inline constexpr uint8_t OPL_LAST_REGISTER = 0xF5;  // last waveform-select register
inline constexpr uint8_t OPL_KEY_ON_BLOCK = 0xB0;   // B0h-B8h: key on, block, F-number high
inline constexpr uint8_t OPL_RHYTHM = 0xBD;         // depths, rhythm mode, drum keys
inline constexpr uint8_t OPL_CHANNELS = 9;

// Per-operator registers (base + operator offset) and per-channel ones
// (base + channel).
inline constexpr uint8_t OPL_CHARACTER = 0x20;      // AM, VIB, EG type, KSR, MULT
inline constexpr uint8_t OPL_LEVEL = 0x40;          // KSL (bits 7-6), total level (5-0)
inline constexpr uint8_t OPL_ATTACK_DECAY = 0x60;
inline constexpr uint8_t OPL_SUSTAIN_RELEASE = 0x80;
inline constexpr uint8_t OPL_FNUM_LOW = 0xA0;       // A0h-A8h: F-number bits 7-0
inline constexpr uint8_t OPL_FEEDBACK = 0xC0;       // C0h-C8h: feedback, connection
inline constexpr uint8_t OPL_WAVEFORM = 0xE0;
// The operator offset of each channel's modulator; its carrier is 3 above.
inline constexpr uint8_t OPL_CHANNEL_OPERATOR[OPL_CHANNELS] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
inline constexpr uint8_t OPL_CARRIER_OFFSET = 3;

// The write delays of the AdLib programming notes, as status reads
// (0.5 us each on the ISA bus): 3.3 us after an index write, 23 us after a
// data write.
inline constexpr int ADLIB_INDEX_DELAY_READS = 6;
inline constexpr int ADLIB_DATA_DELAY_READS = 35;

inline constexpr uint32_t OPL_NATIVE_HZ = 49'716;

// ---------------------------------------------------------------------------
// BIOS data area (segment 0040h) offsets
// ---------------------------------------------------------------------------
inline constexpr uint16_t BDA_SEGMENT = 0x0040;
inline constexpr uint16_t BDA_KEYBOARD_FLAGS = 0x0017;
inline constexpr uint16_t BDA_KEYBOARD_HEAD = 0x001A;
inline constexpr uint16_t BDA_KEYBOARD_TAIL = 0x001C;
inline constexpr uint16_t BDA_KEYBOARD_BUFFER = 0x001E; // 16 words, to 003Dh
inline constexpr uint16_t BDA_VIDEO_MODE = 0x0049;
inline constexpr uint16_t BDA_SCREEN_COLUMNS = 0x004A;
inline constexpr uint16_t BDA_PAGE_SIZE = 0x004C;
inline constexpr uint16_t BDA_PAGE_START = 0x004E;
inline constexpr uint16_t BDA_CURSOR_POS = 0x0050;      // 8 words, one per page: row << 8 | column
inline constexpr uint16_t BDA_CURSOR_SHAPE = 0x0060;
inline constexpr uint16_t BDA_ACTIVE_PAGE = 0x0062;
inline constexpr uint16_t BDA_CRTC_BASE = 0x0063;
inline constexpr uint16_t BDA_TIMER_COUNT = 0x006C;     // dword, ticks since midnight
inline constexpr uint16_t BDA_TIMER_ROLLOVER = 0x0070;
inline constexpr uint16_t BDA_BREAK_FLAG = 0x0071;      // bit 7: Ctrl-Break pressed
inline constexpr uint16_t BDA_KEYBOARD_START = 0x0080;
inline constexpr uint16_t BDA_KEYBOARD_END = 0x0082;
inline constexpr uint16_t BDA_ROWS_MINUS_ONE = 0x0084;
inline constexpr uint16_t BDA_CHARACTER_HEIGHT = 0x0085;
inline constexpr uint16_t BDA_VIDEO_CONTROL = 0x0087;

inline constexpr uint32_t BIOS_TICKS_PER_DAY = 0x1800B0;

// Interrupt vectors used by the system.
inline constexpr uint8_t INT_TIMER = 0x08;
inline constexpr uint8_t INT_VIDEO = 0x10;
inline constexpr uint8_t INT_KEYBOARD = 0x16;
inline constexpr uint8_t INT_CTRL_BREAK = 0x1B;
inline constexpr uint8_t INT_USER_TICK = 0x1C;
inline constexpr uint8_t INT_DOS = 0x21;
inline constexpr uint8_t INT_DOS_CTRL_C = 0x23;

// Service numbers (AH, and AL or BH where a service has subfunctions).
inline constexpr uint8_t VIDEO_SET_MODE = 0x00;         // int 10h: AL = mode
inline constexpr uint8_t VIDEO_FONT_SERVICES = 0x11;    // int 10h
inline constexpr uint8_t VIDEO_FONT_GET_INFO = 0x30;    //   AL: get font information
inline constexpr uint8_t VIDEO_FONT_8X8_LOW = 0x03;     //   BH: 8x8, characters 00h-7Fh
inline constexpr uint8_t VIDEO_FONT_8X8_HIGH = 0x04;    //   BH: 8x8, characters 80h-FFh
inline constexpr uint8_t VIDEO_MODE_TEXT_80X25 = 0x03;
inline constexpr uint8_t VIDEO_MODE_320X200X256 = 0x13;
inline constexpr uint8_t KBD_READ_KEY = 0x00;           // int 16h: wait and take
inline constexpr uint8_t KBD_KEY_STATUS = 0x01;         // int 16h: look, ZF = 1 when none
inline constexpr uint8_t DOS_WRITE_HANDLE = 0x40;       // int 21h: BX, DS:DX, CX
inline constexpr uint8_t DOS_SET_VECTOR = 0x25;         // int 21h: AL = vector, DS:DX = handler
inline constexpr uint8_t DOS_GET_VECTOR = 0x35;         // int 21h: AL = vector -> ES:BX
inline constexpr uint16_t DOS_HANDLE_STDOUT = 1;
