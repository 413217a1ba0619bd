// The text screen as UTF-8 lines: code page 437 conversion, trimming, and
// the page the CRT controller shows.
#include "pc/text_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "dos.h"
#include "hw.h"
#include "pc/machine.h"

namespace {

void put_text(uint16_t row, uint16_t column, const std::string& text, uint8_t attribute = 0x07)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const auto off = static_cast<uint16_t>((row * 80 + column + i) * 2);
        pokeb(VGA_TEXT_SEGMENT, off, static_cast<uint8_t>(text[i]));
        pokeb(VGA_TEXT_SEGMENT, static_cast<uint16_t>(off + 1), attribute);
    }
}

TEST(TextScreen, LinesAreUtf8WithTrailingBlanksRemoved)
{
    pc::Machine m; // power-on: cleared 80 x 25 text
    m.run([&](int, char**) {
        put_text(0, 0, "\xC9\xCD\xBB Caf\x82 ");
        put_text(1, 3, "x  y", 0x1F);
        put_text(2, 0, std::string("ab\0\0", 4));  // 00h cells read as blanks
        put_text(3, 78, "\xFF\xDB");               // the last column is kept
        put_text(24, 0, "\x01 bottom");
        return 0;
    });
    const std::vector<std::string> lines = pc::text_screen_lines(m.vga());
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[0], "\u2554\u2550\u2557 Caf\u00E9");
    EXPECT_EQ(lines[1], "   x  y");
    EXPECT_EQ(lines[2], "ab");
    EXPECT_EQ(lines[3], std::string(78, ' ') + "\u00A0\u2588");
    EXPECT_EQ(lines[24], "\u263A bottom");
    for (int i = 4; i < 24; ++i) EXPECT_EQ(lines[i], "") << "line " << i;
}

// With the start address moved on by one line (80 cells), the dump shows
// what the monitor shows: screen line 0 is memory line 1.
TEST(TextScreen, FollowsTheCrtcStartAddress)
{
    pc::Machine m;
    m.run([&](int, char**) {
        put_text(0, 0, "first");
        put_text(1, 0, "second");
        put_text(25, 0, "below");
        outw(CRTC_INDEX, hilo(0, CRTC_START_ADDRESS_HIGH));
        outw(CRTC_INDEX, hilo(80, CRTC_START_ADDRESS_LOW));
        return 0;
    });
    const std::vector<std::string> lines = pc::text_screen_lines(m.vga());
    EXPECT_EQ(lines[0], "second");
    EXPECT_EQ(lines[24], "below");
}

} // namespace
