// The attribute controller's port protocol: the index/data flip-flop and
// its reset by input status 1, the PAS bit, the palette lock.
#include "pc/vga/attribute.h"

#include <gtest/gtest.h>

#include "pc/vga/adapter.h"
#include "tests/pc/vga/programming.h"

namespace {

using namespace vga_test;

// Writes to 3C0h alternate index, data, index, ...; a read of 3DAh puts the
// flip-flop back to "index" wherever it was. 3C0h reads the index byte, 3C1h
// the data, neither moving the flip-flop.
TEST(AttributeController, FlipFlopAlternatesAndInputStatusResetsIt)
{
    pc::Machine m;
    uint8_t index_byte = 0, data = 0;
    run(m, [&] {
        program_mode(MODE_13H);
        inb(INPUT_STATUS_1);
        outb(ATTR_ADDRESS, ATTR_OVERSCAN | ATTR_INDEX_PAS); // index
        inb(INPUT_STATUS_1);                                // back to index
        outb(ATTR_ADDRESS, ATTR_H_PIXEL_PANNING | ATTR_INDEX_PAS); // taken as index, not overscan data
        index_byte = inb(ATTR_ADDRESS);
        outb(ATTR_ADDRESS, 0x04);                           // data for 13h
        outb(ATTR_ADDRESS, ATTR_COLOR_SELECT | ATTR_INDEX_PAS); // index again
        data = inb(ATTR_DATA_READ);
        outb(ATTR_ADDRESS, 0x0C);                           // data for 14h
        outb(ATTR_ADDRESS, 0x1F | ATTR_INDEX_PAS);           // no register: data dropped
        outb(ATTR_ADDRESS, 0x3F);
    });
    EXPECT_EQ(m.vga().attr(ATTR_OVERSCAN), 0x00);
    EXPECT_EQ(m.vga().attr(ATTR_H_PIXEL_PANNING), 0x04);
    EXPECT_EQ(m.vga().attr(ATTR_COLOR_SELECT), 0x0C);
    EXPECT_EQ(index_byte, ATTR_H_PIXEL_PANNING | ATTR_INDEX_PAS);
    EXPECT_EQ(data, 0x00);
}

// Palette registers load only while PAS is 0, and PAS 0 blanks the picture.
TEST(AttributeController, PaletteLoadsWithDisplayOffOnly)
{
    pc::Machine m;
    m.set_want_frames(true);
    pc::Frame blanked, shown;
    run(m, [&] {
        program_mode(MODE_03H);
        attr_write(0x01, 0x22); // PAS set: ignored
        inb(INPUT_STATUS_1);
        outb(ATTR_ADDRESS, 0x02); // PAS clear: loads, display blanked
        outb(ATTR_ADDRESS, 0x33);
        wait_retrace_start();
        wait_retrace_start();
        blanked = m.last_frame();
        outb(ATTR_ADDRESS, ATTR_INDEX_PAS);
        wait_retrace_start();
        wait_retrace_start();
        shown = m.last_frame();
    });
    EXPECT_EQ(m.vga().attr(0x01), MODE_03H.attr[0x01]);
    EXPECT_EQ(m.vga().attr(0x02), 0x33);
    ASSERT_EQ(blanked.pixels.size(), 720u * 400u);
    EXPECT_TRUE(std::all_of(blanked.pixels.begin(), blanked.pixels.end(), [](uint32_t p) { return p == 0; }));
    EXPECT_FALSE(std::all_of(shown.pixels.begin(), shown.pixels.end(), [](uint32_t p) { return p == 0; }));
}

} // namespace
