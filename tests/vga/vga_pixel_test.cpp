// Pixels, page clearing and the DAC: where a pixel lands, what else it
// leaves alone, and the exact port traffic of the DAC operations.
#include "vga/vga_pixel.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "pc/dos_kernel.h"
#include "tests/vga/library_fixture.h"
#include "vga/vga.h"

namespace vgatest {
namespace {

using PixelTest = LibraryTest;

// Holds a pixel and the place it must land, written out by hand so the test does not share the
// library's arithmetic. The plane is x mod 4 and the offset is page * 18,000 + y * 90 + x / 4, cut
// to 16 bits. Pixel 21,1 on page 0 gives 90 + 5 = 95 in plane 1.
struct PixelCase {
    uint16_t page, x, y;
    int plane;
    uint16_t offset;
};

// In the intro's mode (90 bytes a line, pages at 0, 18,000, 36,000). Each
// pixel is written over a patterned page and must change exactly one byte.
TEST_F(PixelTest, APixelChangesOneByteOfOnePlaneAndReadsBack)
{
    const PixelCase cases[] = {
        {0, 21, 1, 1, 95},     {0, 20, 1, 0, 95},      {0, 23, 1, 3, 95},
        {2, 0, 0, 0, 36000},   {1, 359, 199, 3, 35999}, {0, 0, 800, 0, 6464}, // 72,000 wraps
        {2, 0xFFFF, 0, 3, 52383},                                            // 36,000 + 16,383
    };
    run_in_intro_mode([&] {
        // The three pages cover offsets 0 to 53,999, so each offset in the table starts out as
        // 0x11 and a write of 0xC3 shows.
        for (uint16_t p = 0; p < 3; ++p) {
            vga_set_active_page(p);
            vga_clear_page(0x11);
        }
        for (const PixelCase& c : cases) {
            vga_set_active_page(c.page);
            // The snapshot holds all four planes, so a stray write anywhere fails the comparison,
            // not just one near the pixel.
            Planes expected = snapshot(m.vga());
            expected.at(c.plane, c.offset) = 0xC3;
            // Only the low byte of the colour counts: 0x7C3 is stored as 0xC3. The second argument
            // of traced brings memory writes into the trace beside the port accesses.
            const pc::Trace& t = traced([&] { vga_put_pixel(c.x, c.y, 0x7C3); }, true);
            EXPECT_EQ(accesses(t), (std::vector<Access>{
                                       out16(SEQ_INDEX, hilo(static_cast<uint8_t>(1 << c.plane), 0x02)),
                                       write8(0xA0000 + c.offset, 0xC3),
                                   }));
            EXPECT_TRUE(same_planes(expected, snapshot(m.vga())));
            // The map mask is left at the single plane, so code that writes video memory after a
            // pixel must set its own mask.
            EXPECT_EQ(m.vga().seq(SEQ_MAP_MASK), 1 << c.plane);

            const pc::Trace& r = traced([&] { EXPECT_EQ(vga_get_pixel(c.x, c.y), 0xC3); });
            // Read map select takes the plane's number, where the map mask takes a bit: plane 3 is
            // 3 here but 8 for the write.
            EXPECT_EQ(accesses(r), (std::vector<Access>{out16(GC_INDEX, hilo(static_cast<uint8_t>(c.plane), 0x04))}));
            EXPECT_EQ(m.vga().gc(GC_READ_MAP_SELECT), c.plane);
            vga_put_pixel(c.x, c.y, 0x11);
        }
    });
}

TEST_F(PixelTest, PagesAreSeparate)
{
    // The pixel is byte 50 * 90 + 25 = 4525 of its page, so it lies at 22,525 on page 1. The 0
    // read from page 0 depends on video memory being zero when the body starts, since nothing here
    // writes that page.
    run_in_intro_mode([] {
        vga_set_active_page(1);
        vga_put_pixel(100, 50, 9);
        vga_set_active_page(0);
        EXPECT_EQ(vga_get_pixel(100, 50), 0);
        vga_set_active_page(1);
        EXPECT_EQ(vga_get_pixel(100, 50), 9);
    });
}

TEST_F(PixelTest, ClearPageFillsOnlyTheActivePage)
{
    run_in_intro_mode([&] {
        vga_set_active_page(1);
        const pc::Trace& t = traced([] { vga_clear_page(0x107); });
        // One mask write opens all four planes, so each byte stored fills four pixels. The colour
        // 0x107 is cut to 7.
        EXPECT_EQ(accesses(t), (std::vector<Access>{out16(SEQ_INDEX, 0x0F02)}));
        Planes expected;
        for (int p = 0; p < 4; ++p)
            for (uint32_t o = 18000; o < 36000; ++o) expected.at(p, o) = 7;
        EXPECT_TRUE(same_planes(expected, snapshot(m.vga())));
        EXPECT_EQ(m.vga().seq(SEQ_MAP_MASK), 0x0F);
    });
}

// A single page of 65,536 bytes a plane has vga_page_size 0; it is filled
// whole.
TEST_F(PixelTest, ClearPageOfAFullPlanePageFillsAllOfIt)
{
    run([&] {
        // 1024 pixels take 256 bytes a line, and 256 lines make 65,536, which is 0 in 16 bits. A
        // fill that took the size as a plain count would write nothing.
        ASSERT_EQ(vga_set_tweaked_mode(0, 1024, 256, 1), -1);
        ASSERT_EQ(vga_page_size, 0);
        vga_clear_page(0xA5);
        Planes expected;
        for (auto& plane : expected.bytes) std::fill(plane.begin(), plane.end(), uint8_t{0xA5});
        EXPECT_TRUE(same_planes(expected, snapshot(m.vga())));
    });
}

TEST_F(PixelTest, SetAndGetDacOneEntry)
{
    run([&] {
        // The entry number and the components are cut to a byte, not to six bits: 70 reaches the
        // port unchanged and the DAC itself drops bit 6, while 0x13F arrives as 0x3F.
        const pc::Trace& t = traced([] { vga_set_dac(0x1FE, 70, 0x13F, 0x3F); });
        EXPECT_EQ(accesses(t), (std::vector<Access>{out8(DAC_WRITE_INDEX, 0xFE), out8(DAC_DATA, 70),
                                                    out8(DAC_DATA, 0x3F), out8(DAC_DATA, 0x3F)}));
        EXPECT_EQ(m.vga().dac(0xFE, 0), 6); // 70 has bit 6 set
        EXPECT_EQ(m.vga().dac(0xFE, 1), 63);
        // No DAC component can be -1, so a result the call failed to store would show.
        int16_t r = -1, g = -1, b = -1;
        const pc::Trace& q = traced([&] { vga_get_dac(0x2FE, &r, &g, &b); });
        EXPECT_EQ(accesses(q), (std::vector<Access>{out8(DAC_READ_INDEX, 0xFE), in8(DAC_DATA, 6),
                                                    in8(DAC_DATA, 63), in8(DAC_DATA, 63)}));
        EXPECT_EQ(r, 6);
        EXPECT_EQ(g, 63);
        EXPECT_EQ(b, 63);

        // A null pointer drops its component; the DAC is read all the same.
        g = -1;
        const pc::Trace& one = traced([&] { vga_get_dac(0xFE, nullptr, &g, nullptr); });
        EXPECT_EQ(accesses(one), accesses(q));
        EXPECT_EQ(g, 63);
        const pc::Trace& none = traced([&] { vga_get_dac(0xFE, nullptr, nullptr, nullptr); });
        EXPECT_EQ(accesses(none), accesses(q));
    });
}

// Before the first mode setting there is no page: the fill does nothing,
// above all not over the vectors, the BIOS data and DOS at 0000:0000.
TEST_F(PixelTest, ClearPageBeforeAnyModeTouchesNothing)
{
    run([&] {
        // Keeps a copy of memory from address 0, because with no mode set the active base is still
        // null and a careless fill would land there.
        const std::vector<uint8_t> low(m.bus().ram(), m.bus().ram() + PLANE_BYTES);
        Planes planes = snapshot(m.vga());
        const pc::Trace& t = traced([] { vga_clear_page(0x5A); }, true);
        EXPECT_TRUE(t.records().empty());
        EXPECT_TRUE(std::equal(low.begin(), low.end(), m.bus().ram()));
        EXPECT_TRUE(same_planes(planes, snapshot(m.vga())));
        // DOS must still work after the call: the newline coming out as CR LF shows that the write
        // really went through it.
        con_write("ok\n", 3);
        EXPECT_EQ(m.dos().stdout_bytes(), "ok\r\n");
    });
}

struct RangeCase {
    // Both ends are included and only their low bytes count, so bytes is 3 * (last - first + 1) on
    // those. 0x110 to 0x2FF means 16 to 255, which is 240 entries or 720 bytes.
    uint16_t first, last;
    uint16_t bytes; // 0: outside the contract, nothing happens
};
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.first << ".." << c.last; }


class DacRanges : public PixelTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(DacRanges, LoadThenReadBackTheRange)
{
    const RangeCase& c = GetParam();
    run([&] {
        std::vector<uint8_t> palette(768);
        // Many of these values exceed 63, so the test can tell the raw byte sent to the port from
        // the six bits the DAC keeps: byte 2 is 79 and reads back as 15.
        for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 37 + 5);
        far_ptr buffer = far_bytes(palette);
        far_ptr back = far_calloc(768);
        std::vector<uint8_t> dac_before(768);
        for (int i = 0; i < 768; ++i) dac_before[i] = m.vga().dac(static_cast<uint8_t>(i / 3), i % 3);

        // An empty range is asked to wait too: it must not.
        const pc::Trace& t = traced([&] { vga_load_dac(buffer, c.first, c.last, c.bytes == 0); });
        std::vector<Access> expected;
        if (c.bytes != 0) {
            expected.push_back(out8(DAC_WRITE_INDEX, lo(c.first)));
            // The buffer starts with the first entry loaded, not with entry 0: the range 17..17
            // sends palette bytes 0 to 2.
            for (uint16_t i = 0; i < c.bytes; ++i) expected.push_back(out8(DAC_DATA, palette[i]));
        }
        EXPECT_EQ(accesses(t, true), expected);

        for (int i = 0; i < 768; ++i) {
            int entry = i / 3;
            bool loaded = c.bytes != 0 && entry >= lo(c.first) && entry <= lo(c.last);
            uint8_t want = loaded ? palette[(entry - lo(c.first)) * 3 + i % 3] & 0x3F : dac_before[i];
            ASSERT_EQ(m.vga().dac(static_cast<uint8_t>(entry), i % 3), want) << i;
        }

        const pc::Trace& r = traced([&] { vga_read_dac(back, c.first, c.last); });
        // A read costs one index write and then one data read a byte, 769 accesses for the whole
        // DAC; an empty range makes none.
        EXPECT_EQ(r.records().size(), c.bytes == 0 ? 0u : c.bytes + 1u);
        for (uint16_t i = 0; i < c.bytes; ++i)
            ASSERT_EQ(peekb(far_add(back, i)), palette[i] & 0x3F) << i;
        // The buffer came zeroed, so a nonzero byte after the range means the read ran past its
        // end.
        for (uint16_t i = c.bytes; i < 768; ++i) ASSERT_EQ(peekb(far_add(back, i)), 0) << i;
    });
}

INSTANTIATE_TEST_SUITE_P(Table, DacRanges,
                         ::testing::Values(RangeCase{0, 255, 768}, RangeCase{17, 17, 3},
                                           RangeCase{0x110, 0x2FF, 720}, // low 8 bits: 10h..FFh
                                           RangeCase{200, 100, 0}, RangeCase{255, 255, 3}));

TEST_F(PixelTest, LoadDacWithWaitStartsRightAfterARetraceBegins)
{
    run([&] {
        std::vector<uint8_t> palette(768, 0x15);
        far_ptr buffer = far_bytes(palette);
        const pc::Trace& t = traced([&] { vga_load_dac(buffer, 0, 255, 1); });
        std::vector<Access> all = accesses(t, true);
        size_t index_write = 0;
        while (index_write < all.size() && all[index_write].address == INPUT_STATUS_1) ++index_write;
        ASSERT_GE(index_write, 1u);
        EXPECT_TRUE(all[index_write - 1].value & STATUS1_VERTICAL_RETRACE);
        // No status reads may come between the data writes: after the wait there is one index
        // write and then 256 * 3 bytes.
        ASSERT_EQ(all.size(), index_write + 1 + 768);
        EXPECT_EQ(all[index_write], out8(DAC_WRITE_INDEX, 0));
    });
}

} // namespace
} // namespace vgatest
