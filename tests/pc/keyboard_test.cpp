// The keyboard BIOS: the ring buffer in the BIOS data area, int 16h, the
// DOS character input built on it, and the names of the command line.
#include <gtest/gtest.h>

#include <vector>

#include "dos.h"
#include "hw.h"
#include "pc/keyboard.h"
#include "pc/machine.h"

namespace {

// Calls int 16h with the service number in AH and returns AX: scan code in the high byte,
// character in the low byte.
uint16_t bios_read_key(uint8_t service = 0x00)
{
    regs16 r;
    r.ax = hilo(service, 0);
    intcall(INT_KEYBOARD, r);
    return r.ax;
}

// The BIOS tick count, read without bus time.
uint32_t bios_ticks(pc::Machine& m)
{
    const uint8_t* count = m.bus().ram() + (BDA_SEGMENT << 4) + BDA_TIMER_COUNT;
    return static_cast<uint32_t>(count[0] | count[1] << 8 | count[2] << 16 | count[3] << 24);
}

TEST(Keyboard, BufferKeepsOrderAndHoldsFifteenKeys)
{
    pc::Machine m;
    // The ring has 16 words, and one stays free so that a full buffer differs from an empty one.
    // Of 17 keys, 'a' to 'o' are kept and the last two are dropped.
    for (int i = 0; i < 17; ++i) m.keyboard().press(hilo(0x10, static_cast<uint8_t>('a' + i)));
    EXPECT_EQ(m.keyboard().buffered(), 15);
    EXPECT_EQ(m.keyboard().dropped(), 2u);
    std::vector<uint16_t> got;
    m.run([&](int, char**) {
        while (key_waiting()) got.push_back(bios_read_key());
        return 0;
    });
    ASSERT_EQ(got.size(), 15u);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(lo(got[i]), 'a' + i) << i;
}

TEST(Keyboard, RingBufferWrapsAroundItsEnd)
{
    pc::Machine m;
    std::vector<int> got;
    m.run([&](int, char**) {
        // Three rounds of ten keys move head and tail past the end twice.
        for (int round = 0; round < 3; ++round) {
            // Ten keys fit, so none is dropped, and the buffer is emptied before the next round.
            // Thirty keys in 16 words can only pass through if slots are reused in order.
            for (int i = 0; i < 10; ++i) m.keyboard().press(hilo(0x02, static_cast<uint8_t>('0' + i)));
            while (key_waiting()) got.push_back(key_read());
        }
        return 0;
    });
    ASSERT_EQ(got.size(), 30u);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(got[i], '0' + i % 10);
}

TEST(Keyboard, ServicesReturnCodesAsTheBiosDoes)
{
    struct Case {
        uint16_t pressed;
        uint8_t service;
        uint16_t expected;
    };
    const Case cases[] = {
        {pc::key::ESC, 0x00, 0x011B},
        {pc::key::F1, 0x00, 0x3B00},
        {pc::key::UP, 0x00, 0x4800},   // grey key: plain service drops the E0h
        {pc::key::UP, 0x10, 0x48E0},   // enhanced service keeps it
        {pc::key::ENTER, 0x01, 0x1C0D}, // peek
    };
    for (const Case& c : cases) {
        // A new machine for each case, because the peek service leaves its key in the buffer.
        pc::Machine m;
        m.keyboard().press(c.pressed);
        uint16_t got = 0;
        m.run([&](int, char**) {
            got = bios_read_key(c.service);
            return 0;
        });
        EXPECT_EQ(got, c.expected) << std::hex << c.pressed << " service " << int(c.service);
    }
}

TEST(Keyboard, StatusServiceSetsZeroFlagWhenEmpty)
{
    pc::Machine m;
    m.run([&](int, char**) {
        regs16 r;
        r.ax = hilo(0x01, 0);
        intcall(INT_KEYBOARD, r);
        // The zero flag is how service 01h answers: set means no key, clear means AX holds the
        // next one.
        EXPECT_TRUE(r.flags & FLAG_ZERO);
        m.keyboard().press(pc::key::SPACE);
        r.ax = hilo(0x01, 0);
        intcall(INT_KEYBOARD, r);
        EXPECT_FALSE(r.flags & FLAG_ZERO);
        EXPECT_EQ(r.ax, pc::key::SPACE);
        EXPECT_EQ(m.keyboard().buffered(), 1); // looked at, not taken
        return 0;
    });
}

// F1 is the word 3B00h. Its character byte is 0, so the first read gives 0 and the second gives
// the scan code 3Bh; 'a' takes a single read.
TEST(Keyboard, DosInputGivesZeroThenScanCodeForKeysWithoutCharacter)
{
    pc::Machine m;
    m.keyboard().press(pc::key::F1);
    m.keyboard().press(hilo(0x1E, 'a'));
    std::vector<int> got;
    m.run([&](int, char**) {
        EXPECT_TRUE(key_waiting());
        got.push_back(key_read());
        EXPECT_TRUE(key_waiting()); // the scan code is still to come
        got.push_back(key_read());
        got.push_back(key_read());
        EXPECT_FALSE(key_waiting());
        return 0;
    });
    EXPECT_EQ(got, (std::vector<int>{0, 0x3B, 'a'}));
}

TEST(Keyboard, WaitingReadTakesAScriptedKeyAtItsTime)
{
    pc::Machine m;
    const pc::ticks_t when = pc::MASTER_HZ / 2;
    // Nothing is buffered when the program starts to read, so key_read has to let machine time
    // advance until this event presses Esc.
    m.schedule(when, [&] { m.keyboard().press(pc::key::ESC); });
    pc::ticks_t read_at = 0;
    m.run([&](int, char**) {
        key_read();
        read_at = m.now();
        return 0;
    });
    EXPECT_GE(read_at, when);
    EXPECT_LT(read_at, when + pc::MASTER_HZ / 50); // within one event step
}

TEST(Keyboard, CtrlBreakLeavesOnlyAZeroWordAndSetsTheFlag)
{
    pc::Machine m;
    m.keyboard().press(hilo(0x1E, 'a'));
    m.keyboard().press(hilo(0x30, 'b'));
    // Ctrl-Break discards the two keys already waiting and leaves one word, 0000h, in their place.
    m.keyboard().ctrl_break();
    EXPECT_EQ(m.keyboard().buffered(), 1);
    // Starts as 1 so that the 0 expected below must have come from the buffer.
    uint16_t word = 1;
    EXPECT_TRUE(m.keyboard().take(word, false));
    EXPECT_EQ(word, 0x0000);
    // Bit 7 of the break flag is the mark. The RAM index is the linear address, segment * 16 +
    // offset.
    EXPECT_EQ(m.bus().ram()[(BDA_SEGMENT << 4) + BDA_BREAK_FLAG] & 0x80, 0x80);
}

// Pause holds a program that polls the keyboard until the next key, which
// is thrown away; all the while the frames are scanned out and the timer's
// interrupts run (the BIOS tick count goes on). Ctrl-Break ends a hold and
// breaks.
TEST(Keyboard, PauseHoldsTheProgramUntilTheNextKey)
{
    struct Count : pc::FrameSink {
        int frames = 0;
        void on_frame(const pc::Frame&) override { ++frames; }
    } count;
    const pc::ticks_t pause_at = pc::MASTER_HZ / 2, resume_at = pc::MASTER_HZ * 3 / 2;
    for (const bool by_break : {false, true}) {
        pc::Machine m;
        m.add_frame_sink(&count);
        count.frames = 0;
        m.schedule(pause_at, [&] { m.keyboard().press(pc::key::PAUSE); });
        m.schedule(pause_at + pc::MASTER_HZ / 4, [&] { m.keyboard().press(pc::key::PAUSE); }); // does not end it
        m.schedule(resume_at, [&] {
            if (by_break) m.request_break();
            else m.keyboard().press(hilo(0x1E, 'a'));
        });
        m.schedule(resume_at + pc::MASTER_HZ / 10, [&] { m.keyboard().press(hilo(0x30, 'b')); });
        // The program's last look before the longest gap between two of
        // its looks, and where the machine stood then.
        struct Look {
            pc::ticks_t at = 0;
            int frames = 0;
            uint32_t bios_ticks = 0;
        };
        const auto look = [&] { return Look{m.now(), count.frames, bios_ticks(m)}; };
        Look before, after, last;
        std::vector<uint16_t> keys;
        m.run([&](int, char**) {
            last = look();
            while (keys.empty()) {
                if (key_waiting()) keys.push_back(bios_read_key());
                const Look now = look();
                if (now.at - last.at > after.at - before.at) {
                    before = last;
                    after = now;
                }
                last = now;
            }
            return 0;
        });
        if (by_break) { // the program never looks again: the run's end is the gap's
            before = last;
            after = look();
        }
        if (by_break) {
            EXPECT_EQ(m.ended_by(), pc::EndedBy::break_key);
            EXPECT_TRUE(keys.empty());
        } else {
            EXPECT_EQ(keys, std::vector<uint16_t>{hilo(0x30, 'b')}); // 'a' ended the hold
        }
        EXPECT_FALSE(m.keyboard().held());
        EXPECT_LE(before.at, pause_at + pc::MASTER_HZ / 1000) << by_break; // within a poll
        EXPECT_GE(after.at, resume_at) << by_break;
        EXPECT_LT(after.at, resume_at + pc::MASTER_HZ / 100) << by_break;
        EXPECT_GE(after.frames - before.frames, 65) << by_break;         // a second at 70 Hz
        EXPECT_GE(after.bios_ticks - before.bios_ticks, 17u) << by_break; // and at 18.2 Hz
    }
}

TEST(Keyboard, NamesOfTheCommandLine)
{
    struct Case {
        const char* name;
        uint16_t word;
    };
    const Case cases[] = {
        {"esc", 0x011B}, {"enter", 0x1C0D}, {"space", 0x3920}, {"a", 0x1E61}, {"A", 0x1E41},
        {"1", 0x0231},   {"!", 0x0221},     {"f1", 0x3B00},    {"f10", 0x4400}, {"f12", 0x8600},
        {"left", 0x4BE0}, {"pgdn", 0x51E0}, {"ESC", 0x011B},   {"ctrl-break", 0x0000}, {"pause", 0xFFFF},
    };
    for (const Case& c : cases) {
        const auto w = pc::key_from_name(c.name);
        ASSERT_TRUE(w.has_value()) << c.name;
        EXPECT_EQ(*w, c.word) << c.name;
    }
    EXPECT_FALSE(pc::key_from_name("f13").has_value());
    EXPECT_FALSE(pc::key_from_name("shift").has_value());
    EXPECT_FALSE(pc::key_from_name("").has_value());
}

} // namespace
