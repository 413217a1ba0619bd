// video_bios.cpp - interrupt 10h: mode setting, cursor, teletype, font
// information; the video ROM's contents.
//
// Mode set, in the order a VGA BIOS programs the adapter:
//   1. sequencer held in synchronous reset around the clock change:
//      reset 01h, miscellaneous output, sequencer 01h-04h, reset 03h
//   2. CRTC: the write protect of 00h-07h (11h bit 7) cleared, then
//      00h-18h in order (11h sets the protect again, as the mode's value
//      has it)
//   3. attribute controller: flip-flop reset by a read of input status 1,
//      00h-14h as index/data pairs; the index is left without bit 5, so
//      the display stays blanked until step 9
//   4. graphics controller 00h-08h
//   5. DAC: PEL mask FFh, 256 entries from entry 0
//   6. video memory cleared (unless AL bit 7): text mode fills the 32 KB
//      at B800h with 0720h; mode 13h clears all four planes completely
//      (64 KB each, written unchained with all planes enabled), not only
//      the 64 KB the chained window reaches, so that a program that
//      unchains afterwards finds no leftovers
//   7. text mode: the 8x16 font into plane 2, 32 bytes per character
//   8. the BIOS data area and the font vector 43h
//   9. attribute index 20h: the palette goes back to the display, which
//      shows the new mode
#include "pc/video_bios.h"

#include <algorithm>
#include <array>

#include "pc/bus.h"
#include "hw.h"
#include "pc/interrupts.h"
#include "pc/rom_fonts.h"

namespace pc {

namespace {

constexpr uint8_t ROM_SIGNATURE_LOW = 0x55;
constexpr uint8_t ROM_SIGNATURE_HIGH = 0xAA;
constexpr uint32_t ROM_BLOCK_BYTES = 512;
constexpr uint8_t ROM_LENGTH_BLOCKS = (VIDEO_ROM_END - VIDEO_ROM_START) / ROM_BLOCK_BYTES;
constexpr uint16_t ROM_FONT_HALF_BYTES = ROM_FONT_8X8_BYTES / 2;
constexpr uint8_t ALTERNATE_LIST_END = 0x00;

constexpr uint32_t linear(uint16_t segment, uint16_t offset)
{
    return (static_cast<uint32_t>(segment) << 4) + offset;
}

// Text cells and attributes.
constexpr uint8_t TEXT_ATTRIBUTE_NORMAL = 0x07; // light grey on black
constexpr uint16_t TEXT_BLANK_CELL = TEXT_ATTRIBUTE_NORMAL << 8 | ' ';
constexpr uint16_t TEXT_CELL_BYTES = 2;
constexpr uint16_t TEXT_MEMORY_BYTES = 0x8000;
constexpr uint16_t GRAPHICS_BACKGROUND = 0x00;
constexpr uint8_t DAC_PEL_MASK_ALL = 0xFF;
constexpr int GLYPH_WIDTH = 8;
constexpr uint8_t GLYPH_LEFT_PIXEL = 0x80; // bit 7 is the leftmost pixel

// The 8x16 font in plane 2, FONT_SLOT_BYTES (hw.h) reserved per character.
constexpr int FONT_8X16_HEIGHT = 16;
constexpr int FONT_8X8_HEIGHT = 8;
constexpr uint8_t PLANE_2_MASK = 0x04;
constexpr uint8_t PLANE_2 = 2;
constexpr uint8_t ALL_PLANES = 0x0F;
// Graphics controller misc for the font load: A000h 64 KB, no odd/even,
// alphanumeric (the memory map bits, 01b, shifted into place).
constexpr uint8_t GC_MISC_FONT_ACCESS = 1 << GC_MISC_MEMORY_MAP_SHIFT;
constexpr uint8_t SEQ_MEM_FONT_ACCESS = SEQ_MEM_EXTENDED | SEQ_MEM_ODD_EVEN_OFF;
constexpr uint8_t SEQ_RUNNING = SEQ_RESET_ASYNC | SEQ_RESET_SYNC;
constexpr uint8_t SEQ_IN_SYNC_RESET = SEQ_RESET_ASYNC; // bit 1 clear: synchronous reset

// BIOS data area values.
constexpr uint16_t CURSOR_SHAPE_TEXT = 0x0607; // CGA terms, shown as 0Dh-0Eh of 16
constexpr uint16_t CURSOR_SHAPE_GRAPHICS = 0x0000;
constexpr uint8_t VIDEO_CONTROL_DEFAULT = 0x60;
constexpr uint8_t VIDEO_CONTROL_KEPT_MEMORY = 0x80;
constexpr int CURSOR_PAGES = 8;
constexpr uint8_t PAGE_MASK = CURSOR_PAGES - 1;

constexpr uint8_t CHAR_BEL = 0x07;
constexpr uint8_t CHAR_BS = 0x08;
constexpr uint8_t CHAR_LF = 0x0A;
constexpr uint8_t CHAR_CR = 0x0D;

constexpr int CRTC_REGISTERS = 0x19;
constexpr int ATTR_REGISTERS = 0x15;
constexpr int GC_REGISTERS = 0x09;
constexpr int SEQ_REGISTERS = 0x05;
constexpr int DAC_ENTRIES = 256;

// ---------------------------------------------------------------------------
// Default palettes
// ---------------------------------------------------------------------------

using Palette = std::array<uint8_t, DAC_ENTRIES * 3>;

// Mode 13h: the 16 CGA colours, 16 greys, then nine blocks of 24 hues (three
// brightnesses times three saturations), then 8 black entries.
constexpr uint8_t CGA_COLOURS[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0x2A}, {0x00, 0x2A, 0x00}, {0x00, 0x2A, 0x2A},
    {0x2A, 0x00, 0x00}, {0x2A, 0x00, 0x2A}, {0x2A, 0x15, 0x00}, {0x2A, 0x2A, 0x2A},
    {0x15, 0x15, 0x15}, {0x15, 0x15, 0x3F}, {0x15, 0x3F, 0x15}, {0x15, 0x3F, 0x3F},
    {0x3F, 0x15, 0x15}, {0x3F, 0x15, 0x3F}, {0x3F, 0x3F, 0x15}, {0x3F, 0x3F, 0x3F},
};
constexpr uint8_t GREY_LEVELS[16] = {
    0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18, 0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F,
};
// Per hue block: lo, a, b, c, hi.
constexpr uint8_t HUE_BLOCK_LEVELS[9][5] = {
    {0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F}, {0x2D, 0x31, 0x36, 0x3A, 0x3F},
    {0x00, 0x07, 0x0E, 0x15, 0x1C}, {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C},
    {0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10}, {0x0B, 0x0C, 0x0D, 0x0F, 0x10},
};
constexpr int HUE_FIRST_ENTRY = 32;
constexpr int HUE_BLOCK_ENTRIES = 24;
constexpr int HUE_STEPS = 4; // entries per sixth of the colour wheel

// One block walks the wheel blue -> magenta -> red -> yellow -> green ->
// cyan: in each sixth one component ramps up (lo, a, b, c) or down
// (hi, c, b, a) while the other two stay at lo or hi.
enum Level : uint8_t { LO, UP, DOWN, HI };
constexpr Level HUE_WHEEL[6][3] = {
    {UP, LO, HI}, {HI, LO, DOWN}, {HI, UP, LO}, {DOWN, HI, LO}, {LO, HI, UP}, {LO, DOWN, HI},
};

constexpr Palette make_mode_13h_palette()
{
    Palette p{};
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) p[i * 3 + c] = CGA_COLOURS[i][c];
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) p[(16 + i) * 3 + c] = GREY_LEVELS[i];
    for (int block = 0; block < 9; ++block) {
        const uint8_t* v = HUE_BLOCK_LEVELS[block];
        for (int k = 0; k < HUE_BLOCK_ENTRIES; ++k) {
            const int step = k % HUE_STEPS;
            const int entry = HUE_FIRST_ENTRY + block * HUE_BLOCK_ENTRIES + k;
            for (int c = 0; c < 3; ++c) {
                uint8_t value = 0;
                switch (HUE_WHEEL[k / HUE_STEPS][c]) {
                case LO: value = v[0]; break;
                case UP: value = v[step]; break;
                case DOWN: value = v[4 - step]; break;
                case HI: value = v[4]; break;
                }
                p[entry * 3 + c] = value;
            }
        }
    }
    return p; // 248-255 stay black
}

// Text mode: the EGA's 64 colours in entries 0-63, bits 0-2 the two-thirds
// blue, green and red, bits 3-5 the one-third ones; the rest black.
constexpr uint8_t EGA_TWO_THIRDS = 0x2A;
constexpr uint8_t EGA_ONE_THIRD = 0x15;
constexpr int EGA_COLOURS = 64;

constexpr Palette make_ega_palette()
{
    Palette p{};
    for (int i = 0; i < EGA_COLOURS; ++i) {
        const auto level = [i](int two_thirds_bit, int one_third_bit) {
            return static_cast<uint8_t>(((i >> two_thirds_bit) & 1) * EGA_TWO_THIRDS +
                                        ((i >> one_third_bit) & 1) * EGA_ONE_THIRD);
        };
        p[i * 3 + 0] = level(2, 5);
        p[i * 3 + 1] = level(1, 4);
        p[i * 3 + 2] = level(0, 3);
    }
    return p;
}

constexpr Palette MODE_13H_PALETTE = make_mode_13h_palette();
constexpr Palette EGA_PALETTE = make_ega_palette();

} // namespace

// ---------------------------------------------------------------------------
// The modes
// ---------------------------------------------------------------------------

// One mode's register set and BIOS data area values.
struct VideoModeParameters {
    uint8_t mode;
    bool graphics;
    uint8_t misc_output;
    std::array<uint8_t, SEQ_REGISTERS> seq; // index 0 unused: the reset is sequenced apart
    std::array<uint8_t, CRTC_REGISTERS> crtc;
    std::array<uint8_t, ATTR_REGISTERS> attr;
    std::array<uint8_t, GC_REGISTERS> gc;
    const Palette* palette;
    uint16_t columns;
    uint8_t rows;
    uint8_t character_height;
    uint16_t page_bytes;
};

namespace {

using ModeParameters = VideoModeParameters;

const ModeParameters MODE_TABLE[] = {
    {
        VIDEO_MODE_TEXT_80X25,
        false,
        0x67,
        {0x00, 0x00, 0x03, 0x00, 0x02},
        {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
         0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
        {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
         0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00},
        {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
        &EGA_PALETTE,
        80,
        25,
        16,
        0x1000,
    },
    {
        VIDEO_MODE_320X200X256,
        true,
        0x63,
        {0x00, 0x01, 0x0F, 0x00, 0x0E},
        {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
         0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
        {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
         0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x41, 0x00, 0x0F, 0x00, 0x00},
        {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
        &MODE_13H_PALETTE,
        40,
        25,
        8,
        0xFA00,
    },
};

const ModeParameters* find_mode(uint8_t mode)
{
    for (const ModeParameters& p : MODE_TABLE)
        if (p.mode == mode) return &p;
    return nullptr;
}

uint16_t graphics_pixels_per_line(const ModeParameters& p)
{
    return static_cast<uint16_t>(p.columns * GLYPH_WIDTH);
}

} // namespace

// ---------------------------------------------------------------------------
// Power-on
// ---------------------------------------------------------------------------

VideoBios::VideoBios(Bus& bus, Interrupts& interrupts, const std::vector<uint8_t>& rom_fonts)
    : bus_(bus), interrupts_(interrupts)
{
    // ROM contents are placed directly: the bus does not write ROM.
    uint8_t* rom = bus_.ram() + VIDEO_ROM_START;
    rom[0] = ROM_SIGNATURE_LOW;
    rom[1] = ROM_SIGNATURE_HIGH;
    rom[2] = ROM_LENGTH_BLOCKS;
    std::copy(rom_font_8x8, rom_font_8x8 + ROM_FONT_8X8_BYTES, rom + VIDEO_ROM_FONT_8X8_LOW);
    std::copy(rom_font_8x14, rom_font_8x14 + ROM_FONT_8X14_BYTES, rom + VIDEO_ROM_FONT_8X14);
    std::copy(rom_font_8x16, rom_font_8x16 + ROM_FONT_8X16_BYTES, rom + VIDEO_ROM_FONT_8X16);
    if (rom_fonts.size() == ROM_FONTS_BYTES) {
        const uint8_t* f = rom_fonts.data();
        std::copy(f, f + ROM_FONT_8X8_BYTES, rom + VIDEO_ROM_FONT_8X8_LOW);
        f += ROM_FONT_8X8_BYTES;
        std::copy(f, f + ROM_FONT_8X14_BYTES, rom + VIDEO_ROM_FONT_8X14);
        f += ROM_FONT_8X14_BYTES;
        std::copy(f, f + ROM_FONT_8X16_BYTES, rom + VIDEO_ROM_FONT_8X16);
    }
    rom[VIDEO_ROM_ALTERNATE_9X14] = ALTERNATE_LIST_END;
    rom[VIDEO_ROM_ALTERNATE_9X16] = ALTERNATE_LIST_END;

    interrupts_.set_vector(INT_GRAPHICS_FONT_HIGH, font_8x8_high());
    interrupts_.set_vector(INT_GRAPHICS_FONT, font_8x8_low());
    interrupts_.set_builtin(INT_VIDEO, [this](regs16& r) { service(r); });
}

// A font in the ROM, as power-on placed it (the bus never writes ROM).
const uint8_t* VideoBios::rom_font(uint16_t offset) const
{
    return bus_.ram() + VIDEO_ROM_START + offset;
}

far_ptr VideoBios::font_8x8_low() const { return mk_far(VIDEO_ROM_SEGMENT, VIDEO_ROM_FONT_8X8_LOW); }
far_ptr VideoBios::font_8x8_high() const { return mk_far(VIDEO_ROM_SEGMENT, VIDEO_ROM_FONT_8X8_HIGH); }
far_ptr VideoBios::font_8x14() const { return mk_far(VIDEO_ROM_SEGMENT, VIDEO_ROM_FONT_8X14); }
far_ptr VideoBios::font_8x16() const { return mk_far(VIDEO_ROM_SEGMENT, VIDEO_ROM_FONT_8X16); }

static_assert(VIDEO_ROM_FONT_8X8_HIGH == VIDEO_ROM_FONT_8X8_LOW + ROM_FONT_HALF_BYTES,
              "the 8x8 halves must be contiguous: BH=04h is BH=03h + 400h");
static_assert(VIDEO_ROM_FONT_8X14 >= VIDEO_ROM_FONT_8X8_LOW + ROM_FONT_8X8_BYTES);
static_assert(VIDEO_ROM_FONT_8X16 >= VIDEO_ROM_FONT_8X14 + ROM_FONT_8X14_BYTES);
static_assert(VIDEO_ROM_ALTERNATE_9X14 >= VIDEO_ROM_FONT_8X16 + ROM_FONT_8X16_BYTES);
static_assert(VIDEO_ROM_START + VIDEO_ROM_ALTERNATE_9X16 < VIDEO_ROM_END);

// ---------------------------------------------------------------------------
// Interrupt 10h
// ---------------------------------------------------------------------------

void VideoBios::service(regs16& r)
{
    switch (hi(r.ax)) {
    case VIDEO_SET_MODE:
        set_mode(lo(r.ax));
        break;
    case VIDEO_SET_CURSOR_POSITION:
        set_cursor(hi(r.bx) & PAGE_MASK, hi(r.dx), lo(r.dx));
        break;
    case VIDEO_GET_CURSOR_POSITION:
        r.dx = bda_read16(static_cast<uint16_t>(BDA_CURSOR_POS + 2 * (hi(r.bx) & PAGE_MASK)));
        r.cx = bda_read16(BDA_CURSOR_SHAPE);
        break;
    case VIDEO_TELETYPE:
        teletype(lo(r.ax), lo(r.bx));
        break;
    case VIDEO_GET_MODE:
        r.ax = hilo(lo(bda_read16(BDA_SCREEN_COLUMNS)),
                    static_cast<uint8_t>(bda_read8(BDA_VIDEO_MODE) |
                                         (bda_read8(BDA_VIDEO_CONTROL) & VIDEO_CONTROL_KEPT_MEMORY)));
        set_hi(r.bx, bda_read8(BDA_ACTIVE_PAGE));
        break;
    case VIDEO_FONT_SERVICES:
        if (lo(r.ax) == VIDEO_FONT_GET_INFO) font_information(r);
        break;
    default:
        break;
    }
}

void VideoBios::font_information(regs16& r)
{
    far_ptr table{r.bp, r.es};
    switch (hi(r.bx)) {
    case VIDEO_FONT_VECTOR_1F: table = interrupts_.vector(INT_GRAPHICS_FONT_HIGH); break;
    case VIDEO_FONT_VECTOR_43: table = interrupts_.vector(INT_GRAPHICS_FONT); break;
    case VIDEO_FONT_8X14: table = font_8x14(); break;
    case VIDEO_FONT_8X8_LOW: table = font_8x8_low(); break;
    case VIDEO_FONT_8X8_HIGH: table = font_8x8_high(); break;
    case VIDEO_FONT_9X14_ALTERNATE: table = mk_far(VIDEO_ROM_SEGMENT, VIDEO_ROM_ALTERNATE_9X14); break;
    case VIDEO_FONT_8X16: table = font_8x16(); break;
    case VIDEO_FONT_9X16_ALTERNATE: table = mk_far(VIDEO_ROM_SEGMENT, VIDEO_ROM_ALTERNATE_9X16); break;
    default: break;
    }
    r.es = table.seg;
    r.bp = table.off;
    r.cx = bda_read16(BDA_CHARACTER_HEIGHT);
    set_lo(r.dx, bda_read8(BDA_ROWS_MINUS_ONE));
}

// ---------------------------------------------------------------------------
// Mode set
// ---------------------------------------------------------------------------

void VideoBios::set_mode(uint8_t mode)
{
    const ModeParameters* p = find_mode(static_cast<uint8_t>(mode & ~VIDEO_MODE_KEEP_MEMORY));
    if (!p) return;
    const bool keep_memory = (mode & VIDEO_MODE_KEEP_MEMORY) != 0;
    program_registers(*p);
    load_palette(*p);
    if (!keep_memory) clear_memory(*p);
    if (!p->graphics) load_text_font(*p);
    reset_data_area(*p, keep_memory);
    bus_.out8(ATTR_ADDRESS, ATTR_INDEX_PAS);
}

void VideoBios::program_registers(const ModeParameters& p)
{

    out_indexed(SEQ_INDEX, SEQ_RESET, SEQ_IN_SYNC_RESET);
    bus_.out8(MISC_OUTPUT_WRITE, p.misc_output);
    for (uint8_t i = SEQ_CLOCKING_MODE; i <= SEQ_MEMORY_MODE; ++i) out_indexed(SEQ_INDEX, i, p.seq[i]);
    out_indexed(SEQ_INDEX, SEQ_RESET, SEQ_RUNNING);

    out_indexed(CRTC_INDEX, CRTC_V_RETRACE_END,
                static_cast<uint8_t>(p.crtc[CRTC_V_RETRACE_END] & ~CRTC_V_RETRACE_END_PROTECT));
    for (uint8_t i = 0; i < CRTC_REGISTERS; ++i) out_indexed(CRTC_INDEX, i, p.crtc[i]);

    bus_.in8(INPUT_STATUS_1);
    for (uint8_t i = 0; i < ATTR_REGISTERS; ++i) {
        bus_.out8(ATTR_ADDRESS, i);
        bus_.out8(ATTR_ADDRESS, p.attr[i]);
    }

    for (uint8_t i = 0; i < GC_REGISTERS; ++i) out_indexed(GC_INDEX, i, p.gc[i]);
}

void VideoBios::load_palette(const ModeParameters& p)
{
    bus_.out8(DAC_PEL_MASK, DAC_PEL_MASK_ALL);
    bus_.out8(DAC_WRITE_INDEX, 0);
    for (uint8_t component : *p.palette) bus_.out8(DAC_DATA, component);
}

void VideoBios::clear_memory(const ModeParameters& p)
{
    if (!p.graphics) {
        for (uint32_t off = 0; off < TEXT_MEMORY_BYTES; off += TEXT_CELL_BYTES)
            bus_.write16(linear(VGA_TEXT_SEGMENT, 0), static_cast<uint16_t>(off), TEXT_BLANK_CELL);
        return;
    }
    // Unchained, every CPU address reaches the same offset in all four
    // planes: 64 KB of writes clear the whole 256 KB.
    out_indexed(SEQ_INDEX, SEQ_MAP_MASK, ALL_PLANES);
    out_indexed(SEQ_INDEX, SEQ_MEMORY_MODE, static_cast<uint8_t>(p.seq[SEQ_MEMORY_MODE] & ~SEQ_MEM_CHAIN4));
    for (uint32_t off = 0; off < PLANE_BYTES; off += 2)
        bus_.write16(linear(VGA_GRAPHICS_SEGMENT, 0), static_cast<uint16_t>(off), 0);
    out_indexed(SEQ_INDEX, SEQ_MEMORY_MODE, p.seq[SEQ_MEMORY_MODE]);
    out_indexed(SEQ_INDEX, SEQ_MAP_MASK, p.seq[SEQ_MAP_MASK]);
}

void VideoBios::load_text_font(const ModeParameters& p)
{
    // Plane 2 alone, sequential, at A000h.
    out_indexed(SEQ_INDEX, SEQ_MAP_MASK, PLANE_2_MASK);
    out_indexed(SEQ_INDEX, SEQ_MEMORY_MODE, SEQ_MEM_FONT_ACCESS);
    out_indexed(GC_INDEX, GC_READ_MAP_SELECT, PLANE_2);
    out_indexed(GC_INDEX, GC_MODE, 0);
    out_indexed(GC_INDEX, GC_MISC, GC_MISC_FONT_ACCESS);

    for (int c = 0; c < ROM_FONT_CHARACTERS; ++c) {
        const uint8_t* glyph = rom_font(VIDEO_ROM_FONT_8X16) + c * FONT_8X16_HEIGHT;
        for (int row = 0; row < FONT_SLOT_BYTES; ++row) {
            const auto off = static_cast<uint16_t>(c * FONT_SLOT_BYTES + row);
            bus_.write8(linear(VGA_GRAPHICS_SEGMENT, off), row < FONT_8X16_HEIGHT ? glyph[row] : 0);
        }
    }

    out_indexed(SEQ_INDEX, SEQ_MAP_MASK, p.seq[SEQ_MAP_MASK]);
    out_indexed(SEQ_INDEX, SEQ_MEMORY_MODE, p.seq[SEQ_MEMORY_MODE]);
    out_indexed(GC_INDEX, GC_READ_MAP_SELECT, p.gc[GC_READ_MAP_SELECT]);
    out_indexed(GC_INDEX, GC_MODE, p.gc[GC_MODE]);
    out_indexed(GC_INDEX, GC_MISC, p.gc[GC_MISC]);
}

void VideoBios::reset_data_area(const ModeParameters& p, bool kept_memory)
{
    bda_write8(BDA_VIDEO_MODE, p.mode);
    bda_write16(BDA_SCREEN_COLUMNS, p.columns);
    bda_write16(BDA_PAGE_SIZE, p.page_bytes);
    bda_write16(BDA_PAGE_START, 0);
    for (int page = 0; page < CURSOR_PAGES; ++page)
        bda_write16(static_cast<uint16_t>(BDA_CURSOR_POS + 2 * page), 0);
    bda_write16(BDA_CURSOR_SHAPE, p.graphics ? CURSOR_SHAPE_GRAPHICS : CURSOR_SHAPE_TEXT);
    bda_write8(BDA_ACTIVE_PAGE, 0);
    bda_write16(BDA_CRTC_BASE, CRTC_INDEX);
    bda_write8(BDA_ROWS_MINUS_ONE, static_cast<uint8_t>(p.rows - 1));
    bda_write16(BDA_CHARACTER_HEIGHT, p.character_height);
    bda_write8(BDA_VIDEO_CONTROL,
               static_cast<uint8_t>(VIDEO_CONTROL_DEFAULT | (kept_memory ? VIDEO_CONTROL_KEPT_MEMORY : 0)));
    interrupts_.set_vector(INT_GRAPHICS_FONT, font_8x8_low());
}

// ---------------------------------------------------------------------------
// Cursor and teletype
// ---------------------------------------------------------------------------

bool VideoBios::graphics_mode()
{
    const ModeParameters* p = find_mode(bda_read8(BDA_VIDEO_MODE));
    return p && p->graphics;
}

void VideoBios::set_cursor(uint8_t page, uint8_t row, uint8_t column)
{
    bda_write16(static_cast<uint16_t>(BDA_CURSOR_POS + 2 * page), hilo(row, column));
    if (page != bda_read8(BDA_ACTIVE_PAGE)) return;
    // The CRTC counts cells from the start of video memory.
    const uint16_t columns = bda_read16(BDA_SCREEN_COLUMNS);
    const auto cell = static_cast<uint16_t>(bda_read16(BDA_PAGE_START) / TEXT_CELL_BYTES + row * columns + column);
    const uint16_t crtc = bda_read16(BDA_CRTC_BASE);
    out_indexed(crtc, CRTC_CURSOR_LOCATION_HIGH, hi(cell));
    out_indexed(crtc, CRTC_CURSOR_LOCATION_LOW, lo(cell));
}

void VideoBios::teletype(uint8_t ch, uint8_t colour)
{
    const uint8_t page = bda_read8(BDA_ACTIVE_PAGE) & PAGE_MASK;
    const uint16_t position = bda_read16(static_cast<uint16_t>(BDA_CURSOR_POS + 2 * page));
    int row = hi(position);
    int column = lo(position);
    const int columns = bda_read16(BDA_SCREEN_COLUMNS);
    const int rows = bda_read8(BDA_ROWS_MINUS_ONE) + 1;

    switch (ch) {
    case CHAR_BEL:
        ++bell_count_;
        return;
    case CHAR_BS:
        if (column > 0) --column;
        break;
    case CHAR_CR:
        column = 0;
        break;
    case CHAR_LF:
        ++row;
        break;
    default:
        put_character(page, static_cast<uint8_t>(row), static_cast<uint8_t>(column), ch, colour);
        if (++column >= columns) {
            column = 0;
            ++row;
        }
        break;
    }
    if (row >= rows) {
        scroll_page_up(page);
        row = rows - 1;
    }
    set_cursor(page, static_cast<uint8_t>(row), static_cast<uint8_t>(column));
}

void VideoBios::put_character(uint8_t page, uint8_t row, uint8_t column, uint8_t ch, uint8_t colour)
{
    const uint16_t columns = bda_read16(BDA_SCREEN_COLUMNS);
    if (!graphics_mode()) {
        // The character byte only: the cell keeps its attribute.
        const auto off = static_cast<uint16_t>(page * bda_read16(BDA_PAGE_SIZE) +
                                               (row * columns + column) * TEXT_CELL_BYTES);
        bus_.write8(linear(VGA_TEXT_SEGMENT, off), ch);
        return;
    }
    const ModeParameters& p = *find_mode(bda_read8(BDA_VIDEO_MODE));
    const uint16_t pitch = graphics_pixels_per_line(p);
    const uint8_t* glyph = rom_font(VIDEO_ROM_FONT_8X8_LOW) + ch * FONT_8X8_HEIGHT;
    for (int y = 0; y < FONT_8X8_HEIGHT; ++y) {
        const auto line = static_cast<uint16_t>((row * FONT_8X8_HEIGHT + y) * pitch + column * GLYPH_WIDTH);
        for (int x = 0; x < GLYPH_WIDTH; ++x) {
            const bool set = (glyph[y] << x) & GLYPH_LEFT_PIXEL;
            bus_.write8(linear(VGA_GRAPHICS_SEGMENT, static_cast<uint16_t>(line + x)),
                       set ? colour : GRAPHICS_BACKGROUND);
        }
    }
}

void VideoBios::scroll_page_up(uint8_t page)
{
    const uint16_t columns = bda_read16(BDA_SCREEN_COLUMNS);
    const int rows = bda_read8(BDA_ROWS_MINUS_ONE) + 1;
    if (!graphics_mode()) {
        const uint32_t base = linear(VGA_TEXT_SEGMENT, static_cast<uint16_t>(page * bda_read16(BDA_PAGE_SIZE)));
        const uint32_t line_bytes = columns * TEXT_CELL_BYTES;
        for (uint32_t off = line_bytes; off < rows * line_bytes; ++off)
            bus_.write8(base + off - line_bytes, bus_.read8(base + off));
        for (uint32_t off = (rows - 1) * line_bytes; off < rows * line_bytes; off += TEXT_CELL_BYTES) {
            bus_.write8(base + off, lo(TEXT_BLANK_CELL));
            bus_.write8(base + off + 1, hi(TEXT_BLANK_CELL));
        }
        return;
    }
    const ModeParameters& p = *find_mode(bda_read8(BDA_VIDEO_MODE));
    const uint32_t base = linear(VGA_GRAPHICS_SEGMENT, 0);
    const uint32_t text_line_bytes = graphics_pixels_per_line(p) * FONT_8X8_HEIGHT;
    for (uint32_t off = text_line_bytes; off < rows * text_line_bytes; ++off)
        bus_.write8(base + off - text_line_bytes, bus_.read8(base + off));
    for (uint32_t off = (rows - 1) * text_line_bytes; off < rows * text_line_bytes; ++off)
        bus_.write8(base + off, GRAPHICS_BACKGROUND);
}

// ---------------------------------------------------------------------------
// Bus helpers
// ---------------------------------------------------------------------------

void VideoBios::out_indexed(uint16_t index_port, uint8_t index, uint8_t value)
{
    bus_.out16(index_port, hilo(value, index));
}

uint8_t VideoBios::bda_read8(uint16_t offset) { return bus_.read8(linear(BDA_SEGMENT, offset)); }

uint16_t VideoBios::bda_read16(uint16_t offset)
{
    return hilo(bda_read8(static_cast<uint16_t>(offset + 1)), bda_read8(offset));
}

void VideoBios::bda_write8(uint16_t offset, uint8_t value)
{
    bus_.write8(linear(BDA_SEGMENT, offset), value);
}

void VideoBios::bda_write16(uint16_t offset, uint16_t value)
{
    bda_write8(offset, lo(value));
    bda_write8(static_cast<uint16_t>(offset + 1), hi(value));
}

} // namespace pc
