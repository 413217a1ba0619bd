// The DAC's ports: auto-increment, commit on the third byte, 6-bit values,
// reading after a write index, the state register.
#include "pc/vga/dac.h"

#include <gtest/gtest.h>

#include <vector>

#include "pc/vga/adapter.h"
#include "tests/pc/vga/programming.h"

namespace {

using namespace vga_test;

std::array<uint8_t, 3> entry(pc::Machine& m, uint8_t i)
{
    return {m.vga().dac(i, 0), m.vga().dac(i, 1), m.vga().dac(i, 2)};
}

// An entry changes only when its blue byte arrives; then the index moves on,
// wrapping from 255 to 0. Bits 7-6 are dropped.
TEST(Dac, WritesCommitOnTheThirdByteAndAutoIncrement)
{
    pc::Machine m;
    std::array<uint8_t, 3> after_two{}, after_three{};
    run(m, [&] {
        set_dac(0x10, 0x01, 0x02, 0x03);
        outb(DAC_WRITE_INDEX, 0x10);
        outb(DAC_DATA, 0x3F);
        outb(DAC_DATA, 0x7E);
        after_two = entry(m, 0x10);
        outb(DAC_DATA, 0xC1);
        after_three = entry(m, 0x10);
        outb(DAC_DATA, 0x04); // entry 11h
        outb(DAC_DATA, 0x05);
        outb(DAC_DATA, 0x06);
        outb(DAC_WRITE_INDEX, 0xFF);
        for (int v : {0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C}) outb(DAC_DATA, static_cast<uint8_t>(v)); // FFh, 00h
    });
    EXPECT_EQ(after_two, (std::array<uint8_t, 3>{0x01, 0x02, 0x03}));
    EXPECT_EQ(after_three, (std::array<uint8_t, 3>{0x3F, 0x3E, 0x01}));
    EXPECT_EQ(entry(m, 0x11), (std::array<uint8_t, 3>{0x04, 0x05, 0x06}));
    EXPECT_EQ(entry(m, 0xFF), (std::array<uint8_t, 3>{0x07, 0x08, 0x09}));
    EXPECT_EQ(entry(m, 0x00), (std::array<uint8_t, 3>{0x0A, 0x0B, 0x0C}));
}

// Reads after a read index of N return N, N + 1, ...; after a write index
// of N the first read returns entry N - 1. The state port tells which index
// was written last; 3C8h reads the write index, which is N + 1 after a read
// index of N.
TEST(Dac, ReadIndexWriteIndexAndState)
{
    pc::Machine m;
    std::vector<uint8_t> reads, after_write_index;
    uint8_t state_after_write = 0xAA, state_after_read = 0xAA, write_index = 0;
    run(m, [&] {
        for (uint8_t i = 0; i < 8; ++i) set_dac(i, i, static_cast<uint8_t>(0x10 + i), static_cast<uint8_t>(0x20 + i));
        state_after_write = inb(DAC_READ_INDEX);
        outb(DAC_READ_INDEX, 2);
        state_after_read = inb(DAC_READ_INDEX);
        for (int k = 0; k < 6; ++k) reads.push_back(inb(DAC_DATA));
        write_index = inb(DAC_WRITE_INDEX);
        outb(DAC_DATA, 0x31); // the write goes to entry 3 (read index 2 + 1)
        outb(DAC_DATA, 0x32);
        outb(DAC_DATA, 0x33);
        outb(DAC_WRITE_INDEX, 6);
        for (int k = 0; k < 3; ++k) after_write_index.push_back(inb(DAC_DATA));
    });
    EXPECT_EQ(state_after_write, DAC_STATE_WRITING);
    EXPECT_EQ(state_after_read, DAC_STATE_READING);
    EXPECT_EQ(reads, (std::vector<uint8_t>{0x02, 0x12, 0x22, 0x03, 0x13, 0x23}));
    EXPECT_EQ(write_index, 3);
    EXPECT_EQ(entry(m, 3), (std::array<uint8_t, 3>{0x31, 0x32, 0x33}));
    EXPECT_EQ(after_write_index, (std::vector<uint8_t>{0x05, 0x15, 0x25}));
}

// String output of a whole palette, then string input of it: the bytes come
// back reduced to 6 bits, as the DAC keeps them.
TEST(Dac, BlockLoadAndReadBack)
{
    pc::Machine m;
    std::vector<uint8_t> back(768);
    run(m, [&] {
        std::vector<uint8_t> palette(768);
        for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 7);
        const far_ptr src = far_static(palette.data(), palette.size());
        const far_ptr dst = far_calloc(768);
        outb(DAC_WRITE_INDEX, 0);
        outsb(DAC_DATA, src, 768);
        outb(DAC_READ_INDEX, 0);
        insb(DAC_DATA, dst, 768);
        far_read(back.data(), dst, back.size());
    });
    for (size_t i = 0; i < back.size(); ++i) ASSERT_EQ(back[i], (i * 7) & 0x3F) << i;
    EXPECT_EQ(m.vga().dac(0x80, 1), (0x181 * 7) & 0x3F);
}

} // namespace
