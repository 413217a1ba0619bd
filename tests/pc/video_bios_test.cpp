// The video BIOS: the ROM fonts, mode 03h and 13h as the BIOS leaves the
// adapter (registers, palettes, memory, font, data area, refresh rate),
// cursor and teletype output, font information, and a box-drawing screen
// as the adapter shows it.
#include "pc/video_bios.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos.h"
#include "hw.h"
#include "pc/machine.h"
#include "pc/rom_fonts.h"
#include "pc/text_screen.h"
#include "pc/vga/adapter.h"

namespace {

constexpr uint32_t BDA = BDA_SEGMENT << 4;

uint8_t bda8(pc::Machine& m, uint16_t off) { return m.bus().ram()[BDA + off]; }
uint16_t bda16(pc::Machine& m, uint16_t off)
{
    return static_cast<uint16_t>(bda8(m, off) | bda8(m, static_cast<uint16_t>(off + 1)) << 8);
}

void set_mode(uint8_t mode)
{
    regs16 r;
    r.ax = hilo(VIDEO_SET_MODE, mode);
    intcall(INT_VIDEO, r);
}

void teletype(const std::string& text, uint8_t colour = 0)
{
    for (char c : text) {
        regs16 r;
        r.ax = hilo(pc::VIDEO_TELETYPE, static_cast<uint8_t>(c));
        r.bx = colour;
        intcall(INT_VIDEO, r);
    }
}

regs16 font_information(uint8_t selector)
{
    regs16 r;
    r.ax = hilo(VIDEO_FONT_SERVICES, VIDEO_FONT_GET_INFO);
    r.bx = hilo(selector, 0);
    intcall(INT_VIDEO, r);
    return r;
}

uint16_t hardware_cursor(pc::Machine& m)
{
    return static_cast<uint16_t>(m.vga().crtc(CRTC_CURSOR_LOCATION_HIGH) << 8 |
                                 m.vga().crtc(CRTC_CURSOR_LOCATION_LOW));
}

const uint8_t* glyph(const uint8_t* font, int height, int c) { return font + c * height; }

// ---------------------------------------------------------------------------
// ROM fonts
// ---------------------------------------------------------------------------

struct FontView {
    const char* name;
    const uint8_t* bytes;
    int height;
};
const FontView rom_fonts[] = {
    {"8x8", pc::rom_font_8x8, 8},
    {"8x14", pc::rom_font_8x14, 14},
    {"8x16", pc::rom_font_8x16, 16},
};

TEST(RomFonts, KnownGlyphs)
{
    // 'A' of the VGA's text font, row by row.
    const uint8_t a_8x16[16] = {0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE,
                                0xC6, 0xC6, 0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(a_8x16, a_8x16 + 16),
              std::vector<uint8_t>(glyph(pc::rom_font_8x16, 16, 'A'), glyph(pc::rom_font_8x16, 16, 'A') + 16));

    for (const FontView& f : rom_fonts) {
        SCOPED_TRACE(f.name);
        for (int row = 0; row < f.height; ++row) {
            EXPECT_EQ(glyph(f.bytes, f.height, 0xDB)[row], 0xFF) << "full block, row " << row;
            EXPECT_EQ(glyph(f.bytes, f.height, ' ')[row], 0x00) << "space, row " << row;
            EXPECT_EQ(glyph(f.bytes, f.height, 0x00)[row], 0x00) << "character 0, row " << row;
        }
        // C4h: one horizontal stroke across the whole cell, nothing else.
        int stroke_rows = 0;
        for (int row = 0; row < f.height; ++row) {
            const uint8_t b = glyph(f.bytes, f.height, 0xC4)[row];
            EXPECT_TRUE(b == 0x00 || b == 0xFF) << "row " << row;
            stroke_rows += b == 0xFF;
        }
        EXPECT_GE(stroke_rows, 1);
        EXPECT_LE(stroke_rows, 2);
        // BAh (double vertical) has its two strokes in every row.
        for (int row = 0; row < f.height; ++row) EXPECT_NE(glyph(f.bytes, f.height, 0xBA)[row], 0);
        // 'A' has a crossbar row where its two legs' row does not.
        bool crossbar = false;
        for (int row = 0; row < f.height; ++row) crossbar |= glyph(f.bytes, f.height, 'A')[row] == 0xFE;
        EXPECT_TRUE(crossbar);
    }
}

// A glyph missing from every source would come out empty: only the blanks
// may be.
TEST(RomFonts, EveryVisibleCharacterHasInk)
{
    for (const FontView& f : rom_fonts) {
        SCOPED_TRACE(f.name);
        for (int c = 1; c < 256; ++c) {
            if (c == ' ' || c == 0xFF) continue;
            int ink = 0;
            for (int row = 0; row < f.height; ++row) ink |= glyph(f.bytes, f.height, c)[row];
            EXPECT_NE(ink, 0) << "character " << std::hex << c;
        }
    }
}

// The single- and double-line box characters must differ (a font that
// shows the double ones with the single-line glyphs draws the wrong frame).
TEST(RomFonts, DoubleLinesAreNotSingleLines)
{
    const int pairs[][2] = {{0xC4, 0xCD}, {0xB3, 0xBA}, {0xDA, 0xC9}, {0xBF, 0xBB}, {0xC0, 0xC8}, {0xD9, 0xBC}};
    for (const FontView& f : rom_fonts)
        for (const auto& p : pairs)
            EXPECT_NE(std::vector<uint8_t>(glyph(f.bytes, f.height, p[0]), glyph(f.bytes, f.height, p[0]) + f.height),
                      std::vector<uint8_t>(glyph(f.bytes, f.height, p[1]), glyph(f.bytes, f.height, p[1]) + f.height))
                << f.name << " " << std::hex << p[0] << " vs " << p[1];
}

// ---------------------------------------------------------------------------
// Font information
// ---------------------------------------------------------------------------

TEST(VideoBios, FontInformationPointsAtTheRomFonts)
{
    pc::Machine m;
    struct Case {
        uint8_t selector;
        const uint8_t* font; // nullptr: a vector's value, checked below
        uint32_t bytes;
    };
    const Case cases[] = {
        {VIDEO_FONT_8X8_LOW, pc::rom_font_8x8, 1024},
        {VIDEO_FONT_8X8_HIGH, pc::rom_font_8x8 + 1024, 1024},
        {pc::VIDEO_FONT_8X14, pc::rom_font_8x14, 256 * 14},
        {pc::VIDEO_FONT_8X16, pc::rom_font_8x16, 256 * 16},
        {pc::VIDEO_FONT_VECTOR_1F, pc::rom_font_8x8 + 1024, 1024},
        {pc::VIDEO_FONT_VECTOR_43, pc::rom_font_8x8, 1024},
    };
    m.run([&](int, char**) {
        for (uint8_t mode : {VIDEO_MODE_TEXT_80X25, VIDEO_MODE_320X200X256}) {
            set_mode(mode);
            const bool text = mode == VIDEO_MODE_TEXT_80X25;
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " selector " << int(c.selector));
                const regs16 r = font_information(c.selector);
                EXPECT_EQ(r.cx, text ? 16 : 8);
                EXPECT_EQ(lo(r.dx), 24);
                std::vector<uint8_t> seen(c.bytes);
                far_read(seen.data(), far_ptr{r.bp, r.es}, c.bytes);
                EXPECT_EQ(seen, std::vector<uint8_t>(c.font, c.font + c.bytes));
            }
            const regs16 low = font_information(VIDEO_FONT_8X8_LOW);
            const regs16 high = font_information(VIDEO_FONT_8X8_HIGH);
            EXPECT_EQ(high.es, low.es);
            EXPECT_EQ(high.bp, low.bp + 0x400);
            EXPECT_EQ(low.es, pc::VIDEO_ROM_SEGMENT);
        }
        return 0;
    });
}

TEST(VideoBios, RomIsReadOnlyToPrograms)
{
    pc::Machine m;
    m.run([&](int, char**) {
        const far_ptr a = far_add(m.video_bios().font_8x8_low(), 'A' * 8);
        const uint8_t before = peekb(a);
        pokeb(a, static_cast<uint8_t>(~before));
        EXPECT_EQ(peekb(a), before);
        EXPECT_EQ(peekw(pc::VIDEO_ROM_SEGMENT, 0), 0xAA55);
        return 0;
    });
}

// ---------------------------------------------------------------------------
// Mode set: registers
// ---------------------------------------------------------------------------

struct ModeRegisters {
    uint8_t mode;
    uint8_t misc;
    std::vector<uint8_t> seq;  // 01h-04h
    std::vector<uint8_t> crtc; // 00h-18h
    std::vector<uint8_t> gc;   // 00h-08h
    std::vector<uint8_t> attr; // 00h-14h
};
const ModeRegisters mode_registers[] = {
    {0x03, 0x67, {0x00, 0x03, 0x00, 0x02},
     {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
      0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
     {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
      0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00}},
    {0x13, 0x63, {0x01, 0x0F, 0x00, 0x0E},
     {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
     {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
      0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x41, 0x00, 0x0F, 0x00, 0x00}},
};

// Each mode is set from the other one, so that every register is written.
TEST(VideoBios, ModeSetProgramsTheFullRegisterSet)
{
    for (const ModeRegisters& want : mode_registers) {
        SCOPED_TRACE(testing::Message() << "mode " << std::hex << int(want.mode));
        pc::Machine m;
        m.run([&](int, char**) {
            set_mode(want.mode == 0x03 ? 0x13 : 0x03);
            set_mode(want.mode);
            return 0;
        });
        const pc::Vga& v = m.vga();
        EXPECT_EQ(v.misc_output(), want.misc);
        EXPECT_EQ(v.seq(SEQ_RESET) & (SEQ_RESET_ASYNC | SEQ_RESET_SYNC), SEQ_RESET_ASYNC | SEQ_RESET_SYNC);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(v.seq(static_cast<uint8_t>(i + 1)), want.seq[i]) << "seq " << i + 1;
        for (int i = 0; i < 25; ++i) EXPECT_EQ(v.crtc(static_cast<uint8_t>(i)), want.crtc[i]) << "crtc " << i;
        for (int i = 0; i < 9; ++i) EXPECT_EQ(v.gc(static_cast<uint8_t>(i)), want.gc[i]) << "gc " << i;
        for (int i = 0; i < 21; ++i) EXPECT_EQ(v.attr(static_cast<uint8_t>(i)), want.attr[i]) << "attr " << i;
        EXPECT_EQ(v.text_mode(), want.mode == 0x03);
    }
}

TEST(VideoBios, RefreshRateFollowsFromTheRegisters)
{
    struct Case {
        uint8_t mode;
        double hz;
    };
    for (const Case c : {Case{0x03, 70.087}, Case{0x13, 70.086}}) {
        pc::Machine m;
        m.run([&](int, char**) {
            set_mode(c.mode);
            return 0;
        });
        EXPECT_NEAR(m.vga().refresh_hz(), c.hz, 0.0005) << "mode " << int(c.mode);
    }
}

// The attribute controller is left blanking the picture until the mode set
// is complete, so no frame shows a half-programmed adapter. Here the screen
// is kept (AL bit 7) and full of white blocks, so a frame that the display
// showed during the set would be white.
TEST(VideoBios, DisplayIsBlankedWhileTheModeIsSet)
{
    struct Recorder : pc::FrameSink {
        std::vector<pc::Frame> frames;
        void on_frame(const pc::Frame& f) override { frames.push_back(f); }
    } recorder;
    pc::Machine m;
    m.add_frame_sink(&recorder);
    pc::ticks_t start = 0, end = 0;
    int start_line = 0;
    m.run([&](int, char**) {
        for (uint16_t off = 0; off < 4000; off += 2) pokew(VGA_TEXT_SEGMENT, off, 0x0FDB);
        // Start a millisecond before a retrace; the set (its font load
        // alone takes 2 ms) then spans it.
        while (inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE) {}
        while (!(inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE)) {}
        const pc::ticks_t next_retrace = m.now() + m.vga().frame_ticks();
        while (m.now() < next_retrace - pc::TICKS_PER_MICROSECOND * 1000) inb(INPUT_STATUS_1);
        start = m.now();
        start_line = m.vga().beam_line();
        set_mode(VIDEO_MODE_TEXT_80X25 | pc::VIDEO_MODE_KEEP_MEMORY);
        end = m.now();
        // A frame after the set shows the blocks again.
        while (inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE) {}
        while (!(inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE)) {}
        return 0;
    });
    m.remove_frame_sink(&recorder);
    // Lit pixels from line first on.
    const auto lit = [](const pc::Frame& f, int first) {
        int n = 0;
        for (size_t i = static_cast<size_t>(first) * f.width; i < f.pixels.size(); ++i) n += f.pixels[i] != 0;
        return n;
    };
    int during = 0;
    for (const pc::Frame& f : recorder.frames) {
        if (f.time <= start || f.time > end) continue;
        ++during;
        // The beam showed the blocks down to where the set began, then black.
        EXPECT_GT(lit(f, 0) - lit(f, start_line), 0) << "frame " << f.number;
        EXPECT_EQ(lit(f, start_line + 2), 0) << "frame " << f.number; // blanked within its first accesses
    }
    EXPECT_EQ(during, 1);
    ASSERT_FALSE(recorder.frames.empty());
    EXPECT_GT(recorder.frames.back().time, end);
    EXPECT_GT(lit(recorder.frames.back(), 0), 720 * 400 / 2);
}

TEST(VideoBios, OtherModesAreRefused)
{
    pc::Machine m;
    m.run([&](int, char**) {
        set_mode(VIDEO_MODE_320X200X256);
        for (const uint8_t mode : std::vector<uint8_t>{0x00, 0x07, 0x12, 0x14, 0x7F}) {
            set_mode(mode);
            regs16 r;
            r.ax = hilo(pc::VIDEO_GET_MODE, 0);
            intcall(INT_VIDEO, r);
            EXPECT_EQ(lo(r.ax), VIDEO_MODE_320X200X256) << "mode " << int(mode);
        }
        return 0;
    });
    EXPECT_EQ(m.vga().misc_output(), 0x63);
    EXPECT_FALSE(m.vga().text_mode());
}

// ---------------------------------------------------------------------------
// Mode set: palettes
// ---------------------------------------------------------------------------

struct DacEntry {
    int index;
    uint8_t r, g, b;
};

TEST(VideoBios, Mode13hDefaultPalette)
{
    const DacEntry entries[] = {
        // the 16 CGA colours
        {0, 0x00, 0x00, 0x00}, {1, 0x00, 0x00, 0x2A}, {2, 0x00, 0x2A, 0x00}, {3, 0x00, 0x2A, 0x2A},
        {4, 0x2A, 0x00, 0x00}, {5, 0x2A, 0x00, 0x2A}, {6, 0x2A, 0x15, 0x00}, {7, 0x2A, 0x2A, 0x2A},
        {8, 0x15, 0x15, 0x15}, {9, 0x15, 0x15, 0x3F}, {10, 0x15, 0x3F, 0x15}, {11, 0x15, 0x3F, 0x3F},
        {12, 0x3F, 0x15, 0x15}, {13, 0x3F, 0x15, 0x3F}, {14, 0x3F, 0x3F, 0x15}, {15, 0x3F, 0x3F, 0x3F},
        // greys
        {16, 0x00, 0x00, 0x00}, {17, 0x05, 0x05, 0x05}, {23, 0x18, 0x18, 0x18}, {28, 0x2D, 0x2D, 0x2D},
        {31, 0x3F, 0x3F, 0x3F},
        // block 1: the colour wheel at full brightness and saturation
        {32, 0x00, 0x00, 0x3F}, {33, 0x10, 0x00, 0x3F}, {35, 0x2F, 0x00, 0x3F}, {36, 0x3F, 0x00, 0x3F},
        {37, 0x3F, 0x00, 0x2F}, {40, 0x3F, 0x00, 0x00}, {42, 0x3F, 0x1F, 0x00}, {44, 0x3F, 0x3F, 0x00},
        {45, 0x2F, 0x3F, 0x00}, {48, 0x00, 0x3F, 0x00}, {51, 0x00, 0x3F, 0x2F}, {52, 0x00, 0x3F, 0x3F},
        {55, 0x00, 0x10, 0x3F},
        // block 2 (pale), block 3 (paler)
        {56, 0x1F, 0x1F, 0x3F}, {57, 0x27, 0x1F, 0x3F}, {66, 0x3F, 0x2F, 0x1F}, {80, 0x2D, 0x2D, 0x3F},
        {103, 0x2D, 0x31, 0x3F},
        // blocks 4-6 (hi 1Ch), 7-9 (hi 10h)
        {104, 0x00, 0x00, 0x1C}, {106, 0x0E, 0x00, 0x1C}, {130, 0x15, 0x0E, 0x1C}, {152, 0x14, 0x14, 0x1C},
        {176, 0x00, 0x00, 0x10}, {188, 0x10, 0x10, 0x00}, {200, 0x08, 0x08, 0x10}, {224, 0x0B, 0x0B, 0x10},
        {246, 0x0B, 0x0D, 0x10}, {247, 0x0B, 0x0C, 0x10},
        // the last eight are black
        {248, 0, 0, 0}, {251, 0, 0, 0}, {255, 0, 0, 0},
    };
    pc::Machine m;
    m.run([&](int, char**) {
        // Disturb the DAC first: the mode set must load every entry.
        outb(DAC_WRITE_INDEX, 0);
        for (int i = 0; i < 768; ++i) outb(DAC_DATA, 0x3F);
        outb(DAC_PEL_MASK, 0x0F);
        set_mode(VIDEO_MODE_320X200X256);
        EXPECT_EQ(inb(DAC_PEL_MASK), 0xFF);
        return 0;
    });
    for (const DacEntry& e : entries) {
        const auto i = static_cast<uint8_t>(e.index);
        EXPECT_EQ(m.vga().dac(i, 0), e.r) << "entry " << e.index;
        EXPECT_EQ(m.vga().dac(i, 1), e.g) << "entry " << e.index;
        EXPECT_EQ(m.vga().dac(i, 2), e.b) << "entry " << e.index;
    }
}

TEST(VideoBios, TextModePaletteIsTheEgaSetAndBlackAbove)
{
    pc::Machine m;
    m.run([&](int, char**) {
        set_mode(VIDEO_MODE_320X200X256); // entries 64-255 hold colours now
        set_mode(VIDEO_MODE_TEXT_80X25);
        return 0;
    });
    for (int i = 0; i < 256; ++i) {
        const auto entry = static_cast<uint8_t>(i);
        uint8_t want[3] = {0, 0, 0};
        if (i < 64) {
            want[0] = static_cast<uint8_t>(((i >> 2) & 1) * 0x2A + ((i >> 5) & 1) * 0x15);
            want[1] = static_cast<uint8_t>(((i >> 1) & 1) * 0x2A + ((i >> 4) & 1) * 0x15);
            want[2] = static_cast<uint8_t>((i & 1) * 0x2A + ((i >> 3) & 1) * 0x15);
        }
        for (int c = 0; c < 3; ++c) EXPECT_EQ(m.vga().dac(entry, c), want[c]) << "entry " << i << " component " << c;
    }
    // Through the attribute palette the 16 text colours are the CGA set:
    // brown (6) and bright white (15).
    EXPECT_EQ(m.vga().dac(m.vga().attr(6), 1), 0x15);
    EXPECT_EQ(m.vga().dac(m.vga().attr(15), 0), 0x3F);
}

// ---------------------------------------------------------------------------
// Mode set: memory, font and data area
// ---------------------------------------------------------------------------

TEST(VideoBios, TextModeClearsTheScreenAndLoadsTheFont)
{
    pc::Machine m;
    m.run([&](int, char**) {
        set_mode(VIDEO_MODE_320X200X256);
        for (uint16_t off = 0; off < 64000; off += 7) pokeb(VGA_GRAPHICS_SEGMENT, off, 0x5A);
        set_mode(VIDEO_MODE_TEXT_80X25);
        return 0;
    });
    int bad_cells = 0;
    for (uint32_t cell = 0; cell < 0x4000; ++cell) {
        const auto off = static_cast<uint16_t>(cell * 2);
        bad_cells += m.vga().plane(0, off) != 0x20 || m.vga().plane(1, off) != 0x07;
    }
    EXPECT_EQ(bad_cells, 0) << "cells of the 32 KB text area not 0720h";

    int bad_font_bytes = 0;
    for (int c = 0; c < 256; ++c)
        for (int row = 0; row < 32; ++row) {
            const uint8_t want = row < 16 ? pc::rom_font_8x16[c * 16 + row] : 0;
            bad_font_bytes += m.vga().plane(2, static_cast<uint16_t>(c * 32 + row)) != want;
        }
    EXPECT_EQ(bad_font_bytes, 0);
    EXPECT_EQ(m.vga().seq(SEQ_MAP_MASK), 0x03); // the font load put the text access back
    EXPECT_EQ(m.vga().gc(GC_MISC), 0x0E);
}

TEST(VideoBios, Mode13hClearsAllFourPlanes)
{
    pc::Machine m; // text mode: planes 0, 1 hold 0720h, plane 2 the font
    m.run([&](int, char**) {
        set_mode(VIDEO_MODE_320X200X256);
        return 0;
    });
    int nonzero = 0;
    for (int p = 0; p < 4; ++p)
        for (uint32_t off = 0; off < 0x10000; ++off) nonzero += m.vga().plane(p, static_cast<uint16_t>(off)) != 0;
    EXPECT_EQ(nonzero, 0);
    EXPECT_EQ(m.vga().seq(SEQ_MEMORY_MODE), 0x0E);
    EXPECT_EQ(m.vga().seq(SEQ_MAP_MASK), 0x0F);
}

TEST(VideoBios, KeepMemoryBitSkipsTheClearAndIsRecorded)
{
    pc::Machine m;
    m.run([&](int, char**) {
        pokew(VGA_TEXT_SEGMENT, 0, 0x1F41);
        set_mode(VIDEO_MODE_TEXT_80X25 | pc::VIDEO_MODE_KEEP_MEMORY);
        EXPECT_EQ(peekw(VGA_TEXT_SEGMENT, 0), 0x1F41);
        EXPECT_EQ(bda8(m, BDA_VIDEO_CONTROL), 0xE0);
        regs16 r;
        r.ax = hilo(pc::VIDEO_GET_MODE, 0);
        intcall(INT_VIDEO, r);
        EXPECT_EQ(lo(r.ax), 0x83);
        set_mode(VIDEO_MODE_TEXT_80X25);
        EXPECT_EQ(peekw(VGA_TEXT_SEGMENT, 0), 0x0720);
        EXPECT_EQ(bda8(m, BDA_VIDEO_CONTROL), 0x60);
        return 0;
    });
}

TEST(VideoBios, DataAreaAfterModeSet)
{
    struct Field {
        uint16_t offset;
        int bytes;
        uint16_t text, graphics; // after mode 03h, after mode 13h
    };
    const Field fields[] = {
        {BDA_VIDEO_MODE, 1, 0x03, 0x13},       {BDA_SCREEN_COLUMNS, 2, 80, 40},
        {BDA_PAGE_SIZE, 2, 0x1000, 0xFA00},    {BDA_PAGE_START, 2, 0, 0},
        {BDA_CURSOR_POS, 2, 0, 0},             {BDA_CURSOR_POS + 14, 2, 0, 0},
        {BDA_CURSOR_SHAPE, 2, 0x0607, 0x0000}, {BDA_ACTIVE_PAGE, 1, 0, 0},
        {BDA_CRTC_BASE, 2, 0x3D4, 0x3D4},      {BDA_ROWS_MINUS_ONE, 1, 24, 24},
        {BDA_CHARACTER_HEIGHT, 2, 16, 8},      {BDA_VIDEO_CONTROL, 1, 0x60, 0x60},
    };
    for (uint8_t mode : {VIDEO_MODE_TEXT_80X25, VIDEO_MODE_320X200X256}) {
        pc::Machine m;
        m.run([&](int, char**) {
            teletype("dirty\r\n"); // moves the cursor of page 0
            set_mode(mode == VIDEO_MODE_TEXT_80X25 ? VIDEO_MODE_320X200X256 : VIDEO_MODE_TEXT_80X25);
            set_mode(mode);
            return 0;
        });
        const bool text = mode == VIDEO_MODE_TEXT_80X25;
        for (const Field& f : fields) {
            const uint16_t got = f.bytes == 1 ? bda8(m, f.offset) : bda16(m, f.offset);
            EXPECT_EQ(got, text ? f.text : f.graphics) << "mode " << int(mode) << " field " << std::hex << f.offset;
        }
        EXPECT_EQ(m.interrupts().vector(pc::INT_GRAPHICS_FONT), m.video_bios().font_8x8_low());
        if (text) {
            // Lines 13-14 of the 16-line cell, at the top left.
            EXPECT_EQ(m.vga().crtc(CRTC_CURSOR_START), 0x0D);
            EXPECT_EQ(m.vga().crtc(CRTC_CURSOR_END), 0x0E);
            EXPECT_EQ(hardware_cursor(m), 0);
        }
    }
}

// ---------------------------------------------------------------------------
// Cursor and teletype
// ---------------------------------------------------------------------------

TEST(VideoBios, CursorPositionIsStoredPerPageAndShownForTheActiveOne)
{
    pc::Machine m;
    m.run([&](int, char**) {
        regs16 r;
        r.ax = hilo(pc::VIDEO_SET_CURSOR_POSITION, 0);
        r.dx = hilo(12, 34);
        intcall(INT_VIDEO, r);
        r = regs16{};
        r.ax = hilo(pc::VIDEO_SET_CURSOR_POSITION, 0);
        r.bx = hilo(3, 0);
        r.dx = hilo(5, 6);
        intcall(INT_VIDEO, r);

        r = regs16{};
        r.ax = hilo(pc::VIDEO_GET_CURSOR_POSITION, 0);
        intcall(INT_VIDEO, r);
        EXPECT_EQ(r.dx, hilo(12, 34));
        EXPECT_EQ(r.cx, 0x0607);
        r = regs16{};
        r.ax = hilo(pc::VIDEO_GET_CURSOR_POSITION, 0);
        r.bx = hilo(3, 0);
        intcall(INT_VIDEO, r);
        EXPECT_EQ(r.dx, hilo(5, 6));
        return 0;
    });
    EXPECT_EQ(hardware_cursor(m), 12 * 80 + 34); // page 3 is not shown
    EXPECT_EQ(bda16(m, BDA_CURSOR_POS + 6), hilo(5, 6));
}

TEST(VideoBios, GetModeReportsModeColumnsAndPage)
{
    pc::Machine m;
    m.run([&](int, char**) {
        for (uint8_t mode : {VIDEO_MODE_320X200X256, VIDEO_MODE_TEXT_80X25}) {
            set_mode(mode);
            regs16 r;
            r.ax = hilo(pc::VIDEO_GET_MODE, 0);
            r.bx = 0xFFFF;
            intcall(INT_VIDEO, r);
            EXPECT_EQ(r.ax, hilo(mode == VIDEO_MODE_TEXT_80X25 ? 80 : 40, mode));
            EXPECT_EQ(hi(r.bx), 0);
        }
        return 0;
    });
}

struct TeletypeCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines; // the first lines of the screen; the rest blank
    uint8_t row, column;            // the cursor afterwards
};

std::string repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }

std::string numbered_lines(int first, int count)
{
    std::string s;
    for (int i = first; i < first + count; ++i) s += "L" + std::to_string(i) + "\r\n";
    return s;
}

const TeletypeCase teletype_cases[] = {
    {"carriage return overwrites", "AB\rC", {"CB"}, 0, 1},
    {"line feed keeps the column", "AB\nC", {"AB", "  C"}, 1, 3},
    {"backspace steps back without erasing", "ABC\b\bX", {"AXC"}, 0, 2},
    {"backspace stops at column 0", "\b\bA\r\b", {"A"}, 0, 0},
    {"bell neither prints nor moves", "A\aB", {"AB"}, 0, 2},
    {"wrap at column 80", repeat('a', 80) + "b", {repeat('a', 80), "b"}, 1, 1},
    {"wrap exactly at the end of a line", repeat('a', 80), {repeat('a', 80)}, 1, 0},
    {"control bytes other than these are glyphs", "\x01\x1B\x7F", {"\u263A\u2190\u2302"}, 0, 3},
};

TEST(VideoBios, TeletypeControlsAndWrap)
{
    for (const TeletypeCase& c : teletype_cases) {
        SCOPED_TRACE(c.name);
        pc::Machine m;
        m.run([&](int, char**) {
            teletype(c.text);
            return 0;
        });
        const std::vector<std::string> lines = pc::text_screen_lines(m.vga());
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i], i < c.lines.size() ? c.lines[i] : "") << "line " << i;
        EXPECT_EQ(bda16(m, BDA_CURSOR_POS), hilo(c.row, c.column));
        EXPECT_EQ(hardware_cursor(m), c.row * 80 + c.column);
    }
}

TEST(VideoBios, TeletypeScrollsAtTheBottom)
{
    struct Case {
        int lines_written; // "Ln\r\n" lines
        int first_shown;   // the number on screen line 0
    };
    for (const Case c : {Case{24, 0}, Case{25, 1}, Case{30, 6}}) {
        SCOPED_TRACE(c.lines_written);
        pc::Machine m;
        m.run([&](int, char**) {
            teletype(numbered_lines(0, c.lines_written));
            return 0;
        });
        const std::vector<std::string> lines = pc::text_screen_lines(m.vga());
        ASSERT_EQ(lines.size(), 25u);
        const int shown = c.lines_written - c.first_shown;
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(lines[i], i < shown ? "L" + std::to_string(c.first_shown + i) : "") << "line " << i;
        EXPECT_EQ(bda16(m, BDA_CURSOR_POS), hilo(static_cast<uint8_t>(std::min(c.lines_written, 24)), 0));
    }
}

TEST(VideoBios, TeletypeKeepsAttributesAndScrollsInBlankGreyCells)
{
    pc::Machine m;
    m.run([&](int, char**) {
        for (uint16_t col = 0; col < 80; ++col) {
            pokeb(VGA_TEXT_SEGMENT, static_cast<uint16_t>(160 + col * 2 + 1), 0x1E); // line 1: yellow on blue
            pokeb(VGA_TEXT_SEGMENT, static_cast<uint16_t>(24 * 160 + col * 2 + 1), 0x4F);
        }
        regs16 r;
        r.ax = hilo(pc::VIDEO_SET_CURSOR_POSITION, 0);
        r.dx = hilo(1, 0);
        intcall(INT_VIDEO, r);
        teletype("Hi", 0x0C); // the colour counts in graphics modes only
        EXPECT_EQ(peekw(VGA_TEXT_SEGMENT, 160), 0x1E00 | 'H');
        r.ax = hilo(pc::VIDEO_SET_CURSOR_POSITION, 0);
        r.dx = hilo(24, 0);
        intcall(INT_VIDEO, r);
        teletype("\n");
        EXPECT_EQ(peekw(VGA_TEXT_SEGMENT, 0), 0x1E00 | 'H'); // line 1 moved up
        EXPECT_EQ(peekb(VGA_TEXT_SEGMENT, 23 * 160 + 1), 0x4F);
        for (uint16_t col = 0; col < 80; ++col)
            EXPECT_EQ(peekw(VGA_TEXT_SEGMENT, static_cast<uint16_t>(24 * 160 + col * 2)), 0x0720) << col;
        return 0;
    });
}

TEST(VideoBios, TeletypeInMode13hDrawsGlyphsInTheColour)
{
    pc::Machine m;
    m.run([&](int, char**) {
        set_mode(VIDEO_MODE_320X200X256);
        teletype("\r\nA", 0x2C);
        // 'A' in cell (row 1, column 0): pixels 0-7 of lines 8-15.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool set = (pc::rom_font_8x8['A' * 8 + y] << x) & 0x80;
                EXPECT_EQ(peekb(VGA_GRAPHICS_SEGMENT, static_cast<uint16_t>((8 + y) * 320 + x)), set ? 0x2C : 0)
                    << x << "," << y;
            }
        EXPECT_EQ(bda16(m, BDA_CURSOR_POS), hilo(1, 1));
        // Scrolling moves the picture up by one text line (8 pixel lines).
        regs16 r;
        r.ax = hilo(pc::VIDEO_SET_CURSOR_POSITION, 0);
        r.dx = hilo(24, 0);
        intcall(INT_VIDEO, r);
        teletype("\n", 0x2C);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool set = (pc::rom_font_8x8['A' * 8 + y] << x) & 0x80;
                EXPECT_EQ(peekb(VGA_GRAPHICS_SEGMENT, static_cast<uint16_t>(y * 320 + x)), set ? 0x2C : 0);
            }
        return 0;
    });
}

// ---------------------------------------------------------------------------
// What the adapter shows
// ---------------------------------------------------------------------------

// A frame drawn with the double-line box characters: in 9-dot text the
// ninth column of C0h-DFh repeats the eighth, so the lines run unbroken
// from cell to cell.
TEST(VideoBios, BoxDrawingLinesJoinAcrossTheNinthColumn)
{
    pc::Machine m;
    m.run([&](int, char**) {
        teletype("\xC9\xCD\xCD\xCD\xBB\r\n\xBA   \xBA\r\n\xC8\xCD\xCD\xCD\xBC\r\n\xB1");
        // Into the next frame: panning and start address take effect at
        // frame boundaries.
        for (int edge = 0; edge < 2; ++edge) {
            while (inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE) {}
            while (!(inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE)) {}
        }
        return 0;
    });
    EXPECT_EQ(pc::text_screen_lines(m.vga())[0], "\u2554\u2550\u2550\u2550\u2557");
    const pc::Frame f = m.vga().compose();
    ASSERT_EQ(f.width, 720);
    ASSERT_EQ(f.height, 400);
    const auto pixel = [&](int x, int y) { return f.pixels[static_cast<size_t>(y * f.width + x)]; };
    const uint32_t background = pixel(700, 300);

    // Every scan line of every box cell: column 8 equals column 7.
    const int box_cells[][2] = {{0, 0}, {0, 1}, {0, 4}, {1, 0}, {1, 4}, {2, 0}, {2, 2}, {2, 4}};
    for (const auto& cell : box_cells)
        for (int line = 0; line < 16; ++line) {
            const int y = cell[0] * 16 + line;
            EXPECT_EQ(pixel(cell[1] * 9 + 8, y), pixel(cell[1] * 9 + 7, y)) << "cell " << cell[0] << "," << cell[1];
        }
    // The two strokes of the top edge run unbroken from the corner to the
    // corner.
    int stroke_lines = 0;
    for (int y = 0; y < 16; ++y) {
        bool full = true;
        for (int x = 9; x < 4 * 9; ++x) full = full && pixel(x, y) != background;
        stroke_lines += full;
    }
    EXPECT_EQ(stroke_lines, 2);
    // B1h is not a line-graphics character: its ninth column is background.
    for (int line = 0; line < 16; ++line) EXPECT_EQ(pixel(8, 3 * 16 + line), background) << line;
}

} // namespace
