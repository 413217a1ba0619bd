// The exit panel: where it stands on the text screen, that it is written
// while nothing shows and then faded in, and where it goes when standard
// output is redirected.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "intro/data/intro_data.h"
#include "intro/intro.h"
#include "pc/cp437.h"
#include "pc/dos_kernel.h"
#include "hw.h"
#include "pc/machine.h"
#include "pc/text_screen.h"
#include "pc/trace.h"
#include "pc/vga/adapter.h"
#include "tests/intro/intro_harness.h"
#include "vga/vga.h"

namespace {

using namespace intro_test;

// The exit screen as the intro reaches it: from the graphics mode.
int from_graphics(int, char**)
{
    vga_set_tweaked_mode(INTRO_MODE, INTRO_VIRTUAL_WIDTH, INTRO_VIRTUAL_HEIGHT, INTRO_PAGES);
    show_exit_screen();
    return 0;
}

size_t columns(const std::string& utf8)
{
    size_t n = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) n++;
    return n;
}

// Text mode keeps each cell's attribute byte in plane 1, at the offset of
// its character in plane 0.
constexpr int TEXT_ATTRIBUTE_PLANE = 1;
constexpr uint8_t LIGHT_GREY_ON_BLACK = 0x07;

struct Cursor {
    int row, column;
};
Cursor bios_cursor(pc::Machine& m)
{
    const uint8_t* bda = m.bus().ram() + (BDA_SEGMENT << 4);
    return {bda[BDA_CURSOR_POS + 1], bda[BDA_CURSOR_POS]};
}

// The standard text palette, as a text-mode switch leaves it.
std::vector<uint8_t> standard_text_palette()
{
    pc::Machine m;
    m.run([](int, char**) {
        vga_set_mode(0);
        text_mode();
        return 0;
    });
    std::vector<uint8_t> dac;
    for (int i = 0; i < 256; i++)
        for (int c = 0; c < 3; c++) dac.push_back(m.vga().dac(static_cast<uint8_t>(i), c));
    return dac;
}

std::vector<uint8_t> dac_of(pc::Machine& m)
{
    std::vector<uint8_t> dac;
    for (int i = 0; i < 256; i++)
        for (int c = 0; c < 3; c++) dac.push_back(m.vga().dac(static_cast<uint8_t>(i), c));
    return dac;
}

// Line 0 empty, the 21 records on lines 1 to 21 from column 0, no line
// wider than 33 columns, nothing scrolled, the cursor at the start of
// line 22, every cell in light grey on black (attribute 07h: the intro
// sets no colours of its own), and the standard palette in the DAC at the
// end.
TEST(ExitScreen, PanelStandsOnLinesOneToTwentyOne)
{
    pc::Machine m;
    m.run(from_graphics);

    EXPECT_TRUE(m.vga().text_mode());
    const std::vector<std::string> lines = pc::text_screen_lines(m.vga());
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[0], "");
    for (int i = 0; i < 21; i++) {
        SCOPED_TRACE(::testing::Message() << "record " << i);
        EXPECT_EQ(lines[1 + i], pc::utf8_from_cp437(exit_screen[i]));
        EXPECT_EQ(lines[1 + i].substr(0, 1), " ");
        EXPECT_LE(columns(lines[1 + i]), 33u);
    }
    EXPECT_EQ(lines[1].substr(0, 4), " \u2554");
    EXPECT_EQ(lines[21].substr(0, 4), " \u255A");
    for (int row = 22; row < 25; row++) EXPECT_EQ(lines[row], "") << "line " << row;
    for (int cell = 0; cell < pc::TEXT_SCREEN_ROWS * pc::TEXT_SCREEN_COLUMNS; cell++)
        ASSERT_EQ(m.vga().plane(TEXT_ATTRIBUTE_PLANE, static_cast<uint16_t>(cell * 2)), LIGHT_GREY_ON_BLACK)
            << "line " << cell / pc::TEXT_SCREEN_COLUMNS << ", column " << cell % pc::TEXT_SCREEN_COLUMNS;

    const Cursor c = bios_cursor(m);
    EXPECT_EQ(c.row, 22);
    EXPECT_EQ(c.column, 0);
    EXPECT_EQ(dac_of(m), standard_text_palette());
}

// Every record goes out as "\n%s": with standard output redirected the
// file holds exactly that (line ends as CR LF), and the screen stays
// empty from the mode switch to the end of the fade.
TEST(ExitScreen, RedirectedPanelGoesToTheFileAndTheScreenStaysEmpty)
{
    std::string written;
    pc::MachineConfig config;
    config.stdout_is_console = false;
    config.stdout_file = [&written](const char* bytes, size_t count) { written.append(bytes, count); };
    config.raw_stdout = true;
    pc::Machine m(config);
    FrameLog log;
    int nonempty_screens = 0, text_frames = 0;
    log.on_each = [&](const pc::Frame& f) {
        if (!f.text_mode) return;
        text_frames++;
        for (const std::string& line : pc::text_screen_lines(m.vga()))
            if (!line.empty()) {
                nonempty_screens++;
                break;
            }
    };
    m.add_frame_sink(&log);
    m.run(from_graphics);
    m.remove_frame_sink(&log);

    std::string expected;
    for (int i = 0; i < EXIT_RECORDS; i++) expected += std::string("\r\n") + exit_screen[i];
    EXPECT_EQ(written, expected);
    EXPECT_EQ(m.dos().stdout_bytes(), expected);
    EXPECT_GE(text_frames, 130);
    EXPECT_EQ(nonempty_screens, 0);
}

// The panel is written between the black palette and the fade, so no
// frame shows it until the fade begins; the fade takes 130 retraces and
// ends with the panel at full brightness.
TEST(ExitScreen, PanelIsWrittenInTheDarkAndFadedInOverOneHundredThirtyRetraces)
{
    pc::Machine m;
    FrameLog log;
    m.add_frame_sink(&log);
    m.trace().ports = true;
    m.trace().interrupts = true;
    m.run(from_graphics);

    const TraceView t(m.trace().records());
    ASSERT_EQ(t.dac_writes.size(), static_cast<size_t>(PALETTE_DAC_WRITES + FADE_DAC_WRITES));
    const pc::ticks_t dark = t.dac_write_time(PALETTE_DAC_WRITES - 1);
    const pc::ticks_t fade = t.fade_start(PALETTE_DAC_WRITES);
    const pc::ticks_t end = t.fade_end(PALETTE_DAC_WRITES);

    // All 22 writes to standard output fall between the two.
    int writes = 0;
    for (const pc::TraceRecord& r : m.trace().records()) {
        if (r.kind != pc::TraceKind::interrupt || r.address != INT_DOS || hi(r.value) != DOS_WRITE_HANDLE) continue;
        writes++;
        EXPECT_GT(r.time, dark);
        EXPECT_LT(r.time, fade);
    }
    EXPECT_GE(writes, EXIT_RECORDS);

    for (const FrameInfo& f : log.between(dark, fade)) EXPECT_TRUE(f.black) << "frame " << f.number;
    EXPECT_EQ(log.count_between(fade, end), 130u);
    EXPECT_FALSE(log.frames.back().black);
}

} // namespace
