// The names a program uses for keys (dos/keys.h) and the register idioms
// (dos/vgaregs.h), checked against the machine: each key's name is what
// util_read_key and key_read return for it, and each idiom is the one
// 16-bit OUT that sets its register.
#include <gtest/gtest.h>

#include <vector>

#include "pc/keyboard.h"
#include "keys.h"
#include "pc/machine.h"
#include "pc/trace.h"
#include "pc/vga/adapter.h"
#include "vgaregs.h"
#include "vga/util/util.h"

namespace {

TEST(KeyNames, AreWhatTheProgramReadsForEachKey)
{
    struct Case {
        uint16_t bios_word; // the key as the keyboard BIOS stores it
        uint16_t name;      // its name in keys.h
    } cases[] = {
        {pc::key::ESC, KEY_ESC},     {pc::key::ENTER, KEY_ENTER}, {pc::key::SPACE, KEY_SPACE},
        {pc::key::TAB, KEY_TAB},     {pc::key::BACKSPACE, KEY_BACKSPACE},
        {pc::key::F1, KEY_F1},       {0x4400, KEY_F10},           {pc::key::F11, KEY_F11},
        {pc::key::F12, KEY_F12},     {pc::key::UP, KEY_UP},       {pc::key::DOWN, KEY_DOWN},
        {pc::key::LEFT, KEY_LEFT},   {pc::key::RIGHT, KEY_RIGHT}, {pc::key::HOME, KEY_HOME},
        {pc::key::END, KEY_END},     {pc::key::PGUP, KEY_PGUP},   {pc::key::PGDN, KEY_PGDN},
        {pc::key::INS, KEY_INS},     {pc::key::DEL, KEY_DEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bios_word);
        pc::Machine m;
        uint16_t read = 0;
        int first = -1, second = -1;
        m.run([&](int, char**) {
            m.keyboard().press(c.bios_word);
            read = util_read_key();
            m.keyboard().press(c.bios_word);
            first = key_read();
            if (first == 0) second = key_read();
            return 0;
        });
        EXPECT_EQ(read, c.name);
        if (c.name < 0x100) {
            EXPECT_EQ(first, c.name);
        } else {
            EXPECT_EQ(first, 0);
            EXPECT_EQ(second, SCAN_CODE(c.name));
        }
    }
    EXPECT_EQ(SCAN_ESC, pc::key::ESC >> 8);
    EXPECT_EQ(SCAN_ENTER, pc::key::ENTER >> 8);
    EXPECT_EQ(SCAN_SPACE, pc::key::SPACE >> 8);
    EXPECT_EQ(SCAN_TAB, pc::key::TAB >> 8);
    EXPECT_EQ(SCAN_BACKSPACE, pc::key::BACKSPACE >> 8);
}

TEST(RegisterIdioms, AreOneWordOutEachAndSetTheirRegister)
{
    pc::Machine m;
    m.trace().ports = true;
    uint8_t during = 0;
    m.run([&](int, char**) {
        set_map_mask(PLANE_BIT(6));
        set_read_map(3);
        set_bit_mask(0x5A);
        wait_vertical_retrace();
        during = in_vertical_retrace();
        return 0;
    });
    std::vector<pc::TraceRecord> outs;
    for (const pc::TraceRecord& r : m.trace().records())
        if (r.kind == pc::TraceKind::port_out16) outs.push_back(r);
    ASSERT_EQ(outs.size(), 3u);
    EXPECT_EQ(outs[0].address, SEQ_INDEX);
    EXPECT_EQ(outs[0].value, 0x0402); // plane 2 (column 6), index 02h
    EXPECT_EQ(outs[1].address, GC_INDEX);
    EXPECT_EQ(outs[1].value, 0x0304);
    EXPECT_EQ(outs[2].value, 0x5A08);
    EXPECT_EQ(m.vga().seq(SEQ_MAP_MASK), 0x04);
    EXPECT_EQ(m.vga().gc(GC_READ_MAP_SELECT), 3);
    EXPECT_EQ(m.vga().gc(GC_BIT_MASK), 0x5A);
    EXPECT_EQ(during, STATUS1_VERTICAL_RETRACE);
    EXPECT_EQ(far_linear(VGA_PIXEL_ADDRESS(0x1234)), 0xA1234u);
}

} // namespace
