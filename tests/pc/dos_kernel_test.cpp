// DOS: write to handle on a console and redirected, the far heap, the
// vector services, exit from anywhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos.h"
#include "pc/dos_kernel.h"
#include "hw.h"
#include "pc/machine.h"
#include "pc/text_screen.h"
#include "pc/vga/adapter.h"

namespace {

// A writer that collects what the machine hands the host.
pc::TextOut into(std::string& text)
{
    return [&text](const char* bytes, size_t count) { text.append(bytes, count); };
}

TEST(Dos, ConsoleOutputGoesOnTheTextScreenAndToTheTerminal)
{
    std::string terminal;
    pc::MachineConfig cfg;
    cfg.stdout_is_console = true;
    cfg.console_out = into(terminal);
    pc::Machine m(cfg);
    m.run([](int, char**) {
        con_printf("\n%s", "\xC9\xCD\xBB hello");
        con_write("\nsecond", 7);
        return 0;
    });
    const auto lines = pc::text_screen_lines(m.vga());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "╔═╗ hello");
    EXPECT_EQ(lines[2], "second");
    EXPECT_EQ(terminal, "\r\n╔═╗ hello\r\nsecond");
    EXPECT_EQ(m.dos().stdout_bytes(), "\r\n\xC9\xCD\xBB hello\r\nsecond");
}

TEST(Dos, RedirectedOutputGoesToTheFileAndTheScreenStaysEmpty)
{
    for (bool raw : {false, true}) {
        std::string file;
        pc::MachineConfig cfg;
        cfg.stdout_is_console = false;
        cfg.stdout_file = into(file);
        cfg.raw_stdout = raw;
        pc::Machine m(cfg);
        m.run([](int, char**) {
            con_puts("\xBA box \xBA");
            return 0;
        });
        for (const std::string& line : pc::text_screen_lines(m.vga())) EXPECT_EQ(line, "");
        EXPECT_EQ(file, raw ? std::string("\xBA box \xBA\r\n") : std::string("║ box ║\n"));
    }
}

TEST(Dos, GraphicsModeConsoleOutputReachesTheTerminalOnly)
{
    std::string terminal;
    pc::MachineConfig cfg;
    cfg.console_out = into(terminal);
    pc::Machine m(cfg);
    m.run([&](int, char**) {
        regs16 r;
        r.ax = 0x0013;
        intcall(INT_VIDEO, r);
        uint8_t before[64];
        for (int i = 0; i < 64; ++i) before[i] = peekb(VGA_GRAPHICS_SEGMENT, static_cast<uint16_t>(i));
        con_puts("Adlib not detected! Sorry, no music!");
        for (int i = 0; i < 64; ++i) EXPECT_EQ(peekb(VGA_GRAPHICS_SEGMENT, static_cast<uint16_t>(i)), before[i]);
        return 0;
    });
    EXPECT_EQ(terminal, "Adlib not detected! Sorry, no music!\r\n");
}

// The screen a program starts from: the text on the screen, the cursor
// after it (in the data area and the CRT controller), no bus time and no
// trace records.
TEST(Dos, StartScreenShowsThePromptBeforeTheProgramAtNoCost)
{
    const std::string long_line(85, 'x');
    std::string many_lines;
    for (int i = 0; i < 30; ++i) many_lines += "line " + std::to_string(i) + "\n";
    struct Case {
        std::string text;
        std::vector<std::string> lines; // the first lines of the screen
        uint8_t row, column;            // the cursor
    } cases[] = {
        {"C:\\>INTRO\n", {"C:\\>INTRO", ""}, 1, 0},
        {"C:\\>GALLERY 5", {"C:\\>GALLERY 5"}, 0, 13},
        {"D:\\BBS>intro\r\n\nC:\\>", {"D:\\BBS>intro", "", "C:\\>"}, 2, 4},
        {"\xE2\x95\x94\xE2\x95\x90 caf\xC3\xA9 \xE2\x82\xAC\xFF", {"╔═ café ??"}, 0, 10},
        {long_line, {std::string(80, 'x'), "xxxxx"}, 1, 5},
        {many_lines, {"line 6", "line 7"}, 24, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        pc::MachineConfig cfg;
        cfg.start_screen = c.text;
        pc::Machine m(cfg);
        m.trace().ports = true;
        m.trace().video_memory = true;
        pc::ticks_t start = 0, after = 1;
        uint16_t cursor = 0, crtc_cursor = 0;
        uint8_t crtc_index = 0;
        m.run([&](int, char**) {
            start = m.now();
            cursor = peekw(BDA_SEGMENT, BDA_CURSOR_POS);
            crtc_index = inb(CRTC_INDEX);
            after = m.now();
            return 0;
        });
        crtc_cursor = static_cast<uint16_t>(m.vga().crtc(CRTC_CURSOR_LOCATION_HIGH) << 8 |
                                            m.vga().crtc(CRTC_CURSOR_LOCATION_LOW));
        const auto lines = pc::text_screen_lines(m.vga());
        for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(lines[i], c.lines[i]) << "line " << i;
        EXPECT_EQ(cursor, hilo(c.row, c.column));
        EXPECT_EQ(crtc_cursor, c.row * 80 + c.column);
        // The CRTC index is where power-on left it, and the program's first
        // access is its own: the prompt took no time and left no records.
        pc::Machine fresh;
        uint8_t fresh_index = 0;
        pc::ticks_t fresh_start = 1;
        fresh.run([&](int, char**) {
            fresh_start = fresh.now();
            fresh_index = inb(CRTC_INDEX);
            return 0;
        });
        EXPECT_EQ(crtc_index, fresh_index);
        EXPECT_EQ(start, fresh_start);
        ASSERT_EQ(m.trace().records().size(), 1u);
        EXPECT_GT(after, start);
    }
}

TEST(Dos, StartScreenIsBlankWithoutTextAndUntouchedInAGraphicsMode)
{
    pc::Machine blank;
    blank.run([](int, char**) { return 0; });
    for (const std::string& line : pc::text_screen_lines(blank.vga())) EXPECT_EQ(line, "");

    pc::MachineConfig cfg;
    cfg.start_screen = "C:\\>INTRO\n";
    pc::Machine m(cfg);
    m.run([](int, char**) {
        regs16 r;
        r.ax = 0x0013;
        intcall(0x10, r);
        return 0;
    });
    // A second run starts in mode 13h: nothing is written into the planes.
    m.run([](int, char**) { return 0; });
    for (uint16_t off = 0; off < 16; ++off) EXPECT_EQ(m.vga().plane(0, off), 0) << off;
}

TEST(Dos, FarHeapAllocatesZeroFilledBlocksAndTakesThemBack)
{
    pc::Machine m;
    m.run([&](int, char**) {
        far_ptr blocks[44];
        for (far_ptr& b : blocks) {
            b = far_calloc(270);
            EXPECT_FALSE(far_is_null(b));
            EXPECT_EQ(b.off, 0);
            for (uint16_t i = 0; i < 270; i += 37) EXPECT_EQ(peekb(far_add(b, i)), 0);
            pokeb(far_add(b, 269), 0x5A); // dirty it for the next user
        }
        for (int i = 1; i < 44; ++i) EXPECT_GE(blocks[i].seg, blocks[i - 1].seg + 17);
        for (far_ptr b : blocks) far_free(b);
        const far_ptr again = far_calloc(270);
        EXPECT_EQ(again.seg, blocks[0].seg);
        EXPECT_EQ(peekb(far_add(again, 269)), 0);
        return 0;
    });
}

TEST(Dos, AllocationFailureAndBadFreeAreReported)
{
    pc::Machine m;
    m.run([&](int, char**) {
        regs16 r;
        r.ax = hilo(0x48, 0);
        r.bx = 0xFFFF; // more than conventional memory
        intcall(INT_DOS, r);
        EXPECT_TRUE(r.flags & FLAG_CARRY);
        EXPECT_EQ(r.ax, 8);
        EXPECT_GT(r.bx, 0x9000); // the largest block there is
        EXPECT_TRUE(far_is_null(far_calloc(700u * 1024u)));

        r.ax = hilo(0x49, 0);
        r.es = 0x1234; // not a block
        intcall(INT_DOS, r);
        EXPECT_TRUE(r.flags & FLAG_CARRY);
        return 0;
    });
}

TEST(Dos, ExitFromANestedCallEndsTheProgramWithItsCode)
{
    pc::Machine m;
    bool after = false;
    const int rc = m.run([&](int, char**) {
        [] { dos_exit(42); }();
        after = true;
        return 0;
    });
    EXPECT_EQ(rc, 42);
    EXPECT_FALSE(after);
    EXPECT_EQ(m.ended_by(), pc::EndedBy::program);
}

} // namespace
