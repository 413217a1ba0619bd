// DOS: write to handle on a console and redirected, the far heap, the
// vector services, exit from anywhere.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "pc/dos.h"
#include "pc/dos_kernel.h"
#include "pc/hw.h"
#include "pc/machine.h"
#include "pc/text_screen.h"

namespace {

std::string read_all(FILE* f)
{
    std::fflush(f);
    std::rewind(f);
    std::string s;
    int c;
    while ((c = std::fgetc(f)) != EOF) s += static_cast<char>(c);
    return s;
}

TEST(Dos, ConsoleOutputGoesOnTheTextScreenAndToTheTerminal)
{
    FILE* terminal = std::tmpfile();
    pc::MachineConfig cfg;
    cfg.stdout_is_console = true;
    cfg.console_out = terminal;
    pc::Machine m(cfg);
    m.run([](int, char**) {
        con_printf("\n%s", "\xC9\xCD\xBB hello");
        con_write("\nsecond", 7);
        return 0;
    });
    const auto lines = pc::text_screen_lines(m);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "╔═╗ hello");
    EXPECT_EQ(lines[2], "second");
    EXPECT_EQ(read_all(terminal), "\r\n╔═╗ hello\r\nsecond");
    EXPECT_EQ(m.dos().stdout_bytes(), "\r\n\xC9\xCD\xBB hello\r\nsecond");
    std::fclose(terminal);
}

TEST(Dos, RedirectedOutputGoesToTheFileAndTheScreenStaysEmpty)
{
    for (bool raw : {false, true}) {
        FILE* file = std::tmpfile();
        pc::MachineConfig cfg;
        cfg.stdout_is_console = false;
        cfg.stdout_file = file;
        cfg.raw_stdout = raw;
        pc::Machine m(cfg);
        m.run([](int, char**) {
            con_puts("\xBA box \xBA");
            return 0;
        });
        for (const std::string& line : pc::text_screen_lines(m)) EXPECT_EQ(line, "");
        EXPECT_EQ(read_all(file), raw ? std::string("\xBA box \xBA\r\n") : std::string("║ box ║\n"));
        std::fclose(file);
    }
}

TEST(Dos, GraphicsModeConsoleOutputReachesTheTerminalOnly)
{
    FILE* terminal = std::tmpfile();
    pc::MachineConfig cfg;
    cfg.console_out = terminal;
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
    EXPECT_EQ(read_all(terminal), "Adlib not detected! Sorry, no music!\r\n");
    std::fclose(terminal);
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
