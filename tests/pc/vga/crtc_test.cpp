// The CRT controller's ports: write protection of 00h-07h, indices that
// select no register, and the move between the colour and mono addresses.
#include "pc/vga/crtc.h"

#include <gtest/gtest.h>

#include <vector>

#include "pc/vga/adapter.h"
#include "tests/pc/vga/programming.h"

namespace {

using namespace vga_test;

// With 11h bit 7 set, 00h-06h ignore writes and 07h takes only bit 4;
// clearing the bit makes them writable again.
TEST(Crtc, RetraceEndBit7WriteProtectsRegisters0To7)
{
    pc::Machine m;
    std::array<uint8_t, 8> protected_values{}, open_values{};
    run(m, [&] {
        program_mode(MODE_13H); // leaves 11h = 8Eh
        for (uint8_t i = 0; i <= CRTC_OVERFLOW; ++i) crtc_write(i, 0x00);
        for (uint8_t i = 0; i <= CRTC_OVERFLOW; ++i) {
            outb(CRTC_INDEX, i);
            protected_values[i] = inb(CRTC_DATA);
        }
        crtc_write(CRTC_V_RETRACE_END, 0x0E);
        for (uint8_t i = 0; i <= CRTC_OVERFLOW; ++i) crtc_write(i, static_cast<uint8_t>(0xA0 + i));
        for (uint8_t i = 0; i <= CRTC_OVERFLOW; ++i) open_values[i] = m.vga().crtc(i);
    });
    std::array<uint8_t, 8> expected_protected;
    for (int i = 0; i < 8; ++i) expected_protected[i] = MODE_13H.crtc[i];
    expected_protected[CRTC_OVERFLOW] = MODE_13H.crtc[CRTC_OVERFLOW] & ~CRTC_OVERFLOW_LC8;
    EXPECT_EQ(protected_values, expected_protected);
    EXPECT_EQ(open_values, (std::array<uint8_t, 8>{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}));
    // The timing followed the writes only once they were allowed.
    EXPECT_EQ(m.vga().timing().h_total_chars(), 0xA0 + 5);
}

// The index port reads back as written; an index of 19h or more selects no
// register: the data port reads FFh and a write changes nothing.
// Implemented bits only: reserved bits read 0.
TEST(Crtc, IndexDecodingAndRegisterWidths)
{
    pc::Machine m;
    std::vector<uint8_t> index_back, no_register;
    uint8_t preset = 0, mode_control = 0;
    run(m, [&] {
        program_mode(MODE_13H);
        for (uint8_t index : {uint8_t{0x19}, uint8_t{0x20}, uint8_t{0x33}, uint8_t{0xFF}}) {
            outb(CRTC_INDEX, index);
            outb(CRTC_DATA, 0x55);
            index_back.push_back(inb(CRTC_INDEX));
            no_register.push_back(inb(CRTC_DATA));
        }
        crtc_write(CRTC_PRESET_ROW_SCAN, 0xFF);
        preset = m.vga().crtc(CRTC_PRESET_ROW_SCAN);
        crtc_write(CRTC_MODE_CONTROL, 0xFF);
        mode_control = m.vga().crtc(CRTC_MODE_CONTROL);
    });
    EXPECT_EQ(index_back, (std::vector<uint8_t>{0x19, 0x20, 0x33, 0xFF}));
    EXPECT_EQ(no_register, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(preset, 0x7F);
    EXPECT_EQ(mode_control, 0xEF);
    for (uint8_t i = 0; i < CRTC_REGISTER_COUNT; ++i) {
        if (i != CRTC_PRESET_ROW_SCAN && i != CRTC_MODE_CONTROL) {
            EXPECT_EQ(m.vga().crtc(i), MODE_13H.crtc[i]) << int(i);
        }
    }
}

// Miscellaneous output bit 0 moves the CRTC and input status 1 between
// 3Dxh and 3Bxh; the set not selected reads FFh and ignores writes.
TEST(Crtc, ColourAndMonoAddresses)
{
    struct Access {
        uint16_t index, data, status;
        bool answers;
    };
    pc::Machine m;
    run(m, [&] {
        program_mode(MODE_13H);
        for (uint8_t misc : {uint8_t{0x63}, uint8_t{0x62}}) {
            outb(MISC_OUTPUT_WRITE, misc);
            const bool colour = misc & MISC_IO_COLOR;
            const Access sets[] = {{CRTC_INDEX, CRTC_DATA, INPUT_STATUS_1, colour},
                                   {CRTC_INDEX_MONO, CRTC_DATA_MONO, INPUT_STATUS_1_MONO, !colour}};
            for (const Access& a : sets) {
                outb(a.index, CRTC_OFFSET);
                outb(a.data, 0x2D);
                EXPECT_EQ(inb(a.data), a.answers ? 0x2D : 0xFF) << std::hex << a.data;
                EXPECT_EQ(inb(a.index), a.answers ? CRTC_OFFSET : 0xFF) << std::hex << a.index;
                EXPECT_EQ(inb(a.status) & 0xF6, a.answers ? 0x00 : 0xF6) << std::hex << a.status;
                crtc_write(CRTC_OFFSET, 0x28);
                outb(CRTC_INDEX_MONO, CRTC_OFFSET);
                outb(CRTC_DATA_MONO, 0x28);
            }
        }
    });
}

} // namespace
