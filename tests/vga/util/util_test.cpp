// The utility routines: their DOS and BIOS calls on the machine, the
// generator's sums, the square root for every input, and the tick count.
#include "vga/util/util.h"

#include <gtest/gtest.h>

#include <cmath>

#include "pc/dos_kernel.h"
#include "pc/keyboard.h"
#include "tests/vga/library_fixture.h"
#include "vga/vga.h"

namespace vgatest {
namespace {

class UtilTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        reset_generators();
    }

    // The generator states as the program starts with them.
    static void reset_generators()
    {
        util_random_state[0] = 0x1CE5;
        util_random_state[1] = 0x7307;
        util_random_state[2] = 0x0322;
    }

    // The interrupts a step raises, as (vector, AX) pairs. The runtime's
    // own far heap calls (placing the line end in conventional memory at its
    // first use) are left out.
    std::vector<Access> interrupts_of(const std::function<void()>& step)
    {
        const pc::Trace& t = traced(step, false, true);
        std::vector<Access> out;
        for (const Access& a : accesses(t))
            if (a.kind == pc::TraceKind::interrupt && !(a.address == INT_DOS && hi(a.value) == 0x48))
                out.push_back(a);
        return out;
    }

    // Puts a BIOS key word in the keyboard buffer, as the keyboard handler
    // does (also the word 0000h that only Ctrl-Break stores).
    void buffer_key(uint16_t word)
    {
        uint8_t* bda = m.bus().ram() + (BDA_SEGMENT << 4);
        uint16_t tail = static_cast<uint16_t>(bda[BDA_KEYBOARD_TAIL] | bda[BDA_KEYBOARD_TAIL + 1] << 8);
        bda[tail] = lo(word);
        bda[tail + 1] = hi(word);
        tail = static_cast<uint16_t>(tail + 2 >= BDA_KEYBOARD_BUFFER + 32 ? BDA_KEYBOARD_BUFFER : tail + 2);
        bda[BDA_KEYBOARD_TAIL] = lo(tail);
        bda[BDA_KEYBOARD_TAIL + 1] = hi(tail);
    }

    void set_ticks(uint32_t ticks)
    {
        uint8_t* bda = m.bus().ram() + (BDA_SEGMENT << 4);
        for (int i = 0; i < 4; ++i) bda[BDA_TIMER_COUNT + i] = static_cast<uint8_t>(ticks >> (8 * i));
    }
};

TEST_F(UtilTest, PrintWritesTheTextAndPrintLineAddsCrLfInASecondCall)
{
    struct Case {
        const char* text;
        bool line;
        size_t calls;
        const char* out;
    };
    const Case cases[] = {
        {"", false, 0, ""},
        {"", true, 1, "\r\n"},
        {"Hello", false, 1, "Hello"},
        {"Hello", true, 2, "Hello\r\n"},
        {"a\nb", false, 1, "a\nb"}, // bytes as they are: no translation
    };
    run([&] {
        for (const Case& c : cases) {
            std::string s(c.text);
            std::vector<uint8_t> bytes(s.begin(), s.end());
            bytes.push_back(0);
            far_ptr text = far_bytes(bytes);
            size_t before = m.dos().stdout_bytes().size();
            auto calls = interrupts_of([&] {
                if (c.line)
                    util_print_line(text);
                else
                    util_print(text);
            });
            EXPECT_EQ(calls.size(), c.calls) << c.text;
            for (const Access& a : calls) EXPECT_EQ(a, interrupt(INT_DOS, 0x4000));
            EXPECT_EQ(m.dos().stdout_bytes().substr(before), c.out);
        }
    });
}

TEST_F(UtilTest, PrintLineWorksAgainOnAFreshMachine)
{
    std::vector<uint8_t> hi_text = {'h', 'i', 0};
    for (int pass = 0; pass < 2; ++pass) {
        pc::Machine fresh;
        fresh.run([&](int, char**) {
            util_print_line(far_static(hi_text.data(), hi_text.size()));
            util_print_line(far_static(hi_text.data(), hi_text.size()));
            return 0;
        });
        EXPECT_EQ(fresh.dos().stdout_bytes(), "hi\r\nhi\r\n");
    }
}

// With conventional memory full the line end cannot be placed; it is
// written all the same, never two bytes from 0000:0000.
TEST_F(UtilTest, PrintLineEndsTheLineWithMemoryFull)
{
    std::vector<uint8_t> hi_text = {'h', 'i', 0};
    pc::Machine fresh;
    fresh.run([&](int, char**) {
        far_ptr text = far_static(hi_text.data(), hi_text.size());
        for (uint32_t n = 0x80000; n >= 16;) // powers of two, down to one paragraph
            if (far_is_null(far_calloc(n))) n /= 2;
        EXPECT_TRUE(far_is_null(far_calloc(16)));
        util_print_line(text);
        util_print_line(text);
        return 0;
    });
    EXPECT_EQ(fresh.dos().stdout_bytes(), "hi\r\nhi\r\n");
}

TEST_F(UtilTest, SetVideoModeCallsTheBiosAndLeavesTheLibraryAlone)
{
    run([&] {
        ASSERT_EQ(vga_set_tweaked_mode(0, 360, 200, 3), -1);
        vga_set_active_page(2);
        LibraryState before = library_state();
        EXPECT_EQ(interrupts_of([] { util_set_video_mode(0x103); }), (std::vector<Access>{interrupt(INT_VIDEO, 0x0003)}));
        EXPECT_TRUE(m.vga().text_mode());
        EXPECT_EQ(library_state(), before);
    });
}

TEST_F(UtilTest, ReadKeyNeverWaitsAndSplitsCharacterAndScanCodes)
{
    struct Case {
        uint16_t word;
        uint16_t result;
    };
    const Case cases[] = {
        {pc::key::ESC, 27}, {0x1E61, 'a'}, {pc::key::F1, 0x3B00}, {pc::key::F12, 0x8600},
        {pc::key::UP, 0x4800}, // grey arrow: its E0h character becomes 0
        {0x0000, 0},           // Ctrl-Break's word: taken, reads as none
    };
    run([&] {
        pc::ticks_t t0 = m.now();
        EXPECT_EQ(util_read_key(), 0);
        EXPECT_LT(m.now() - t0, pc::TICKS_PER_MICROSECOND * 100); // no waiting
        for (const Case& c : cases) {
            buffer_key(c.word);
            ASSERT_EQ(m.keyboard().buffered(), 1);
            EXPECT_EQ(util_read_key(), c.result) << std::hex << c.word;
            EXPECT_EQ(m.keyboard().buffered(), 0);
        }
        buffer_key('x');
        EXPECT_EQ(interrupts_of([] { util_read_key(); }),
                  (std::vector<Access>{interrupt(INT_KEYBOARD, 0x0100), interrupt(INT_KEYBOARD, 0x0000)}));
        EXPECT_EQ(interrupts_of([] { util_read_key(); }), (std::vector<Access>{interrupt(INT_KEYBOARD, 0x0100)}));
    });
}

TEST_F(UtilTest, RandomSumsWithoutSeeding)
{
    const uint16_t sums[] = {41100, 45770, 42057, 24393, 9574};
    for (uint16_t s : sums) EXPECT_EQ(util_random(0), s); // range 0: the sum itself

    reset_generators();
    const uint16_t thousand[] = {100, 770, 57, 393, 574};
    for (uint16_t r : thousand) EXPECT_EQ(util_random(1000), r);

    reset_generators();
    EXPECT_EQ(util_random(1), 0);
    EXPECT_EQ(util_random(0), 45770); // range 1 advanced all three states too
}

TEST_F(UtilTest, RandomStaysInRangeAndAZeroStateStaysZero)
{
    for (uint16_t range : std::initializer_list<uint16_t>{2, 3, 7, 100, 32771, 65535})
        for (int i = 0; i < 200; ++i) ASSERT_LT(util_random(range), range);

    util_random_state[0] = 0;
    for (int i = 0; i < 50; ++i) {
        uint16_t s1 = util_random_state[1], s2 = util_random_state[2];
        uint16_t sum = util_random(0);
        EXPECT_EQ(util_random_state[0], 0);
        EXPECT_EQ(sum, static_cast<uint16_t>(uint32_t{s1} * 183 % 32779 + uint32_t{s2} * 182 % 32783));
    }
}

TEST_F(UtilTest, SeedMixesTheLowTickWordIntoGeneratorZeroOnly)
{
    run([&] {
        set_ticks(0x00051234);
        util_seed_random();
        EXPECT_EQ(util_random_state[0], 0x1CE5 ^ 0x1234);
        EXPECT_EQ(util_random_state[1], 0x7307);
        EXPECT_EQ(util_random_state[2], 0x0322);
        // Larger than its modulus: the next step reduces it.
        set_ticks(0xFFFF);
        util_seed_random();
        EXPECT_EQ(util_random_state[0], 0x1CE5 ^ 0x1234 ^ 0xFFFF);
        util_random(1);
        EXPECT_LT(util_random_state[0], 32771);
        // A count equal to the state zeroes generator 0.
        set_ticks(util_random_state[0]);
        util_seed_random();
        EXPECT_EQ(util_random_state[0], 0);
    });
}

TEST_F(UtilTest, IsqrtValues)
{
    struct Case {
        uint16_t value, bias, root;
    };
    const Case cases[] = {{0, 0, 0},         {15, 0, 3},         {15, 128, 4},       {16, 0, 4},
                          {65280, 128, 255}, {65535, 0, 255},    {65535, 128, 256},  {2, 128, 1},
                          {3, 128, 2},       {65535, 65535, 511}, {0, 65535, 255}};
    for (const Case& c : cases) EXPECT_EQ(util_isqrt(c.value, c.bias), c.root) << c.value << "," << c.bias;
}

// Every 16-bit value against floor(256 * sqrt(value)), found exactly with
// integers: r is the largest with r * r <= value * 65,536.
TEST_F(UtilTest, IsqrtIsExactForEveryValue)
{
    for (uint32_t v = 0; v <= 0xFFFF; ++v) {
        uint64_t n = uint64_t{v} << 16;
        auto r = static_cast<uint64_t>(std::sqrt(static_cast<double>(n)));
        while (r * r > n) --r;
        while ((r + 1) * (r + 1) <= n) ++r;
        ASSERT_EQ(util_isqrt(static_cast<uint16_t>(v), 0), r >> 8) << v;
        ASSERT_EQ(util_isqrt(static_cast<uint16_t>(v), 128), (r + 128) >> 8) << v;
    }
}

TEST_F(UtilTest, TicksReadBothHalvesAndFollowTheTimer)
{
    run([&] {
        set_ticks(0x0012FFFF);
        EXPECT_EQ(util_get_ticks(), 0x0012FFFFu);
        set_ticks(1000);
        uint32_t before = util_get_ticks();
        for (int frame = 0; frame < 70; ++frame) vga_wait_retrace(); // about one second
        uint32_t after = util_get_ticks();
        EXPECT_GE(after - before, 18u);
        EXPECT_LE(after - before, 19u);
    });
}

} // namespace
} // namespace vgatest
