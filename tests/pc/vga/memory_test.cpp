// The processor's way to the planes: latches, the write modes and the
// logical functions, read modes, chain-4 and odd/even addressing, and the
// memory window, all through the ports and the A000h/B800h windows.
#include "pc/vga/memory.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "pc/vga/adapter.h"
#include "tests/pc/vga/programming.h"

namespace {

using namespace vga_test;
using Planes = std::array<uint8_t, 4>;

constexpr uint16_t OFFSET = 0x1234;
const far_ptr AT = mk_far(VGA_GRAPHICS_SEGMENT, OFFSET);

// The planes at OFFSET, stored one plane at a time through the map mask.
void store_planes(const Planes& p)
{
    for (uint8_t i = 0; i < 4; ++i) {
        seq_write(SEQ_MAP_MASK, static_cast<uint8_t>(1 << i));
        pokeb(AT, p[i]);
    }
}

Planes read_planes(pc::Machine& m, uint16_t offset = OFFSET)
{
    Planes p;
    for (int i = 0; i < 4; ++i) p[i] = m.vga().plane(i, offset);
    return p;
}

class VgaMemory : public ::testing::Test {
protected:
    // Unchained 256-colour set-up: planar addressing, write mode 0, plain.
    void in_planar_mode(const std::function<void()>& body)
    {
        run(m, [&] {
            program_unchained(0x41, 0x28);
            body();
        });
    }
    pc::Machine m;
};

// A read loads the latches; a write with bit mask 00h stores them: four
// pixels copied with one read and one write.
TEST_F(VgaMemory, ReadThenWriteWithBitMaskZeroCopiesFourPlanes)
{
    in_planar_mode([&] {
        store_planes({0x11, 0x22, 0x33, 0x44});
        seq_write(SEQ_MAP_MASK, SEQ_MAP_MASK_PLANES);
        peekb(AT);
        gc_write(GC_BIT_MASK, 0x00);
        pokeb(mk_far(VGA_GRAPHICS_SEGMENT, 0x0010), 0xEE);
        gc_write(GC_BIT_MASK, 0xFF);
    });
    EXPECT_EQ(read_planes(m, 0x0010), (Planes{0x11, 0x22, 0x33, 0x44}));
    for (int p = 0; p < 4; ++p) EXPECT_EQ(m.vga().latch(p), 0x11 * (p + 1));
}

struct WriteCase {
    std::string name;
    Planes before;          // planes at the address, loaded into the latches by a read
    uint8_t write_mode;
    uint8_t rotate;         // GC 03h: function and rotate count
    uint8_t set_reset, enable_set_reset;
    uint8_t bit_mask;
    uint8_t map_mask;
    uint8_t cpu;
    Planes after;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

const WriteCase WRITE_CASES[] = {
    {"mode0_replace", {0xF0, 0x0F, 0xFF, 0x00}, 0, 0x00, 0x0, 0x0, 0xFF, 0xF, 0x5A, {0x5A, 0x5A, 0x5A, 0x5A}},
    {"mode0_rotate3", {0xF0, 0x0F, 0xFF, 0x00}, 0, 0x03, 0x0, 0x0, 0xFF, 0xF, 0x81, {0x30, 0x30, 0x30, 0x30}},
    {"mode0_set_reset", {0xF0, 0x0F, 0xFF, 0x00}, 0, 0x00, 0x5, 0x3, 0xFF, 0xF, 0x5A, {0xFF, 0x00, 0x5A, 0x5A}},
    {"mode0_and", {0xF0, 0x0F, 0xFF, 0x00}, 0, 0x08, 0x0, 0x0, 0xFF, 0xF, 0x3C, {0x30, 0x0C, 0x3C, 0x00}},
    {"mode0_or", {0xF0, 0x0F, 0xFF, 0x00}, 0, 0x10, 0x0, 0x0, 0xFF, 0xF, 0x3C, {0xFC, 0x3F, 0xFF, 0x3C}},
    {"mode0_xor", {0xF0, 0x0F, 0xFF, 0x00}, 0, 0x18, 0x0, 0x0, 0xFF, 0xF, 0x3C, {0xCC, 0x33, 0xC3, 0x3C}},
    {"mode0_xor_rotated", {0xF0, 0x0F, 0xFF, 0x00}, 0, 0x1C, 0x0, 0x0, 0xFF, 0xF, 0x3C, {0x33, 0xCC, 0x3C, 0xC3}},
    {"mode0_bit_mask", {0xF0, 0x0F, 0xFF, 0x00}, 0, 0x00, 0x0, 0x0, 0x0F, 0xF, 0x3C, {0xFC, 0x0C, 0xFC, 0x0C}},
    {"mode0_map_mask", {0xF0, 0x0F, 0xFF, 0x00}, 0, 0x00, 0x0, 0x0, 0xFF, 0x5, 0x5A, {0x5A, 0x0F, 0x5A, 0x00}},
    {"mode1_latches", {0xF0, 0x0F, 0xFF, 0x00}, 1, 0x18, 0xF, 0xF, 0x00, 0xF, 0x99, {0xF0, 0x0F, 0xFF, 0x00}},
    {"mode2_colour", {0xF0, 0x0F, 0xFF, 0x00}, 2, 0x00, 0x0, 0x0, 0xFF, 0xF, 0x0A, {0x00, 0xFF, 0x00, 0xFF}},
    {"mode2_bit_mask", {0xF0, 0x0F, 0xFF, 0x00}, 2, 0x00, 0x0, 0x0, 0xC3, 0xF, 0x0A, {0x30, 0xCF, 0x3C, 0xC3}},
    {"mode2_or", {0xF0, 0x0F, 0xFF, 0x00}, 2, 0x10, 0x0, 0x0, 0xFF, 0xF, 0x05, {0xFF, 0x0F, 0xFF, 0x00}},
    {"mode3_mask_from_data", {0xF0, 0x0F, 0xFF, 0x00}, 3, 0x00, 0x9, 0x0, 0x3C, 0xF, 0xF0, {0xF0, 0x0F, 0xCF, 0x30}},
    {"mode3_rotated", {0x00, 0x00, 0x00, 0x00}, 3, 0x04, 0xF, 0x0, 0xFF, 0xF, 0x0F, {0xF0, 0xF0, 0xF0, 0xF0}},
};

class WriteModes : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteModes, CombineCpuDataLatchesAndMasks)
{
    const WriteCase& c = GetParam();
    pc::Machine m;
    run(m, [&] {
        program_unchained(0x41, 0x28);
        store_planes(c.before);
        peekb(AT); // latches <- planes
        seq_write(SEQ_MAP_MASK, c.map_mask);
        gc_write(GC_MODE, static_cast<uint8_t>(MODE_13H.gc[GC_MODE] | c.write_mode));
        gc_write(GC_DATA_ROTATE, c.rotate);
        gc_write(GC_SET_RESET, c.set_reset);
        gc_write(GC_ENABLE_SET_RESET, c.enable_set_reset);
        gc_write(GC_BIT_MASK, c.bit_mask);
        pokeb(AT, c.cpu);
    });
    EXPECT_EQ(read_planes(m), c.after);
}

INSTANTIATE_TEST_SUITE_P(Table, WriteModes, ::testing::ValuesIn(WRITE_CASES),
                         [](const auto& p) { return p.param.name; });

// Read mode 0 returns the plane read map select names; read mode 1 a bit
// per pixel that is 1 where the compared planes all match the colour.
TEST_F(VgaMemory, ReadModes)
{
    struct ReadCase {
        uint8_t mode_bits; // GC 05h bit 3
        uint8_t read_map, compare, dont_care;
        uint8_t expected;
    };
    const ReadCase cases[] = {
        {0x00, 0, 0, 0, 0xF0},      {0x00, 1, 0, 0, 0xCC},   {0x00, 3, 0, 0, 0x00},
        {0x08, 0, 0x3, 0x3, 0xC0},  {0x08, 0, 0x0, 0xF, 0x01}, {0x08, 0, 0x5, 0x5, 0xA0},
        {0x08, 0, 0x7, 0x0, 0xFF},  {0x08, 0, 0x7, 0xF, 0x80},
    };
    in_planar_mode([&] {
        store_planes({0xF0, 0xCC, 0xAA, 0x00});
        for (const ReadCase& c : cases) {
            gc_write(GC_MODE, static_cast<uint8_t>(MODE_13H.gc[GC_MODE] | c.mode_bits));
            gc_write(GC_READ_MAP_SELECT, c.read_map);
            gc_write(GC_COLOR_COMPARE, c.compare);
            gc_write(GC_COLOR_DONT_CARE, c.dont_care);
            EXPECT_EQ(peekb(AT), c.expected) << int(c.mode_bits) << " map " << int(c.read_map) << " compare "
                                             << int(c.compare) << " care " << int(c.dont_care);
        }
    });
}

// Chain-4 (mode 13h): plane = address & 3, plane offset = address & FFFCh;
// the map mask still gates the plane.
TEST_F(VgaMemory, ChainFourAddressing)
{
    uint8_t back = 0, masked = 0;
    run(m, [&] {
        program_mode(MODE_13H);
        pokeb(mk_far(VGA_GRAPHICS_SEGMENT, 0x1235), 0x77);
        pokeb(mk_far(VGA_GRAPHICS_SEGMENT, 0x1236), 0x66);
        back = peekb(mk_far(VGA_GRAPHICS_SEGMENT, 0x1235));
        pokeb(mk_far(VGA_GRAPHICS_SEGMENT, 0x1239), 0x99);
        seq_write(SEQ_MAP_MASK, 0x0D);
        pokeb(mk_far(VGA_GRAPHICS_SEGMENT, 0x1239), 0x55); // plane 1: masked off
        pokeb(mk_far(VGA_GRAPHICS_SEGMENT, 0x123B), 0x44); // plane 3
        masked = peekb(mk_far(VGA_GRAPHICS_SEGMENT, 0x1239));
    });
    EXPECT_EQ(back, 0x77);
    EXPECT_EQ(m.vga().plane(1, 0x1234), 0x77);
    EXPECT_EQ(m.vga().plane(2, 0x1234), 0x66);
    EXPECT_EQ(m.vga().plane(1, 0x1238), 0x99);
    EXPECT_EQ(masked, 0x99);
    EXPECT_EQ(m.vga().plane(3, 0x1238), 0x44);
    EXPECT_NE(m.vga().plane(1, 0x1235), 0x77); // nothing lands at the unaligned offset
}

// Odd/even (text): even addresses to plane 0, odd to plane 1, offset with
// bit 0 cleared; reads follow the same rule.
TEST_F(VgaMemory, OddEvenAddressingInTextMode)
{
    uint8_t ch = 0, at = 0;
    run(m, [&] {
        program_mode(MODE_03H);
        pokeb(mk_far(VGA_TEXT_SEGMENT, 0x00A0), 'A');
        pokeb(mk_far(VGA_TEXT_SEGMENT, 0x00A1), 0x1E);
        ch = peekb(mk_far(VGA_TEXT_SEGMENT, 0x00A0));
        at = peekb(mk_far(VGA_TEXT_SEGMENT, 0x00A1));
    });
    EXPECT_EQ(m.vga().plane(0, 0x00A0), 'A');
    EXPECT_EQ(m.vga().plane(1, 0x00A0), 0x1E);
    EXPECT_EQ(m.vga().plane(0, 0x00A1), 0x00);
    EXPECT_EQ(m.vga().plane(1, 0x00A1), 0x00);
    EXPECT_EQ(ch, 'A');
    EXPECT_EQ(at, 0x1E);
}

// The memory map decides which window answers; the rest reads FFh and
// drops writes. Miscellaneous output bit 1 clear disables the memory.
TEST_F(VgaMemory, WindowAndRamEnable)
{
    struct WindowCase {
        uint8_t map;                        // GC 06h bits 3-2
        uint16_t segment;
        bool answers;
    };
    const WindowCase cases[] = {
        {0, 0xA000, true}, {0, 0xB800, true},  {1, 0xA000, true},  {1, 0xB000, false},
        {2, 0xB000, true}, {2, 0xA000, false}, {3, 0xB800, true},  {3, 0xB000, false},
    };
    in_planar_mode([&] {
        for (const WindowCase& c : cases) {
            gc_write(GC_MISC, static_cast<uint8_t>(GC_MISC_GRAPHICS | c.map << GC_MISC_MEMORY_MAP_SHIFT));
            const far_ptr p = mk_far(c.segment, 0x0100);
            pokeb(p, 0x3C);
            EXPECT_EQ(peekb(p), c.answers ? 0x3C : 0xFF) << "map " << int(c.map) << " segment " << c.segment;
            pokeb(p, 0x00);
        }
        gc_write(GC_MISC, MODE_13H.gc[GC_MISC]);
        pokeb(AT, 0x12);
        outb(MISC_OUTPUT_WRITE, MODE_13H.misc & ~MISC_RAM_ENABLE);
        EXPECT_EQ(peekb(AT), 0xFF);
        pokeb(AT, 0x34);
        outb(MISC_OUTPUT_WRITE, MODE_13H.misc);
        EXPECT_EQ(peekb(AT), 0x12);
    });
}

// Inspection neither loads the latches nor changes the planes.
TEST_F(VgaMemory, InspectionHasNoSideEffects)
{
    in_planar_mode([&] {
        store_planes({0x01, 0x02, 0x03, 0x04});
        peekb(AT);
        store_planes({0x0A, 0x0B, 0x0C, 0x0D});
        gc_write(GC_READ_MAP_SELECT, 2);
    });
    EXPECT_EQ(m.vga().mem_inspect(0xA0000 + OFFSET), 0x0C);
    EXPECT_EQ(m.bus().inspect8(0xA0000 + OFFSET), 0x0C);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(m.vga().latch(p), p + 1);
}

} // namespace
