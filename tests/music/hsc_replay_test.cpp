// The replay against its oracle (libadplug's HSC player), write for write
// and tick for tick, on a table of made modules: every note, every effect
// byte, instruments of every byte value, slides past the F-number's range,
// levels, fade-in, rhythm mode, and the song's flow (order jumps, end marks,
// breaks, Dx, the wrap after position 49, entries the start turns into end
// marks), and random modules the rules take.
#include "music/hsc_replay.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/music/oracle.h"

namespace {

// A module made cell by cell: instruments zero, every order byte FFh.
struct Module {
    std::vector<uint8_t> bytes;
    explicit Module(int patterns, size_t trailing_bytes = 0)
        : bytes(HSC_PATTERN_OFFSET + static_cast<size_t>(patterns) * HSC_PATTERN_BYTES + trailing_bytes, 0)
    {
        for (int i = 0; i < HSC_ORDER_BYTES; ++i) bytes[HSC_ORDER_OFFSET + i] = 0xFF;
    }
    Module& orders(std::initializer_list<uint8_t> list)
    {
        int i = 0;
        for (uint8_t v : list) bytes[HSC_ORDER_OFFSET + i++] = v;
        return *this;
    }
    Module& instrument(int n, const std::array<uint8_t, 12>& b)
    {
        for (int i = 0; i < 12; ++i) bytes[static_cast<size_t>(n * 12 + i)] = b[static_cast<size_t>(i)];
        return *this;
    }
    Module& cell(int pattern, int row, int channel, uint8_t note, uint8_t effect)
    {
        const size_t at = HSC_PATTERN_OFFSET + static_cast<size_t>(pattern) * HSC_PATTERN_BYTES +
                          static_cast<size_t>(row * 9 + channel) * 2;
        bytes[at] = note;
        bytes[at + 1] = effect;
        return *this;
    }
};

// Instruments for the nine channels: FM and additive, KSL bits in every
// combination (the load-time flip), fine tunes, feedback.
void nine_instruments(Module& m)
{
    const std::array<uint8_t, 12> sounds[9] = {
        {0x21, 0x21, 0x00, 0x17, 0xF3, 0xF5, 0x28, 0x68, 0x0A, 0x00, 0x00, 0x00},
        {0x61, 0x61, 0x4A, 0x9E, 0x92, 0x83, 0x27, 0x37, 0x07, 0x01, 0x02, 0x30},
        {0x02, 0x07, 0xCC, 0x62, 0xF5, 0xF6, 0x76, 0x86, 0x05, 0x03, 0x00, 0xF7},
        {0x01, 0x02, 0x80, 0x4A, 0xF7, 0xFA, 0xF8, 0xF9, 0x06, 0x00, 0x01, 0x20},
        {0x02, 0x0E, 0x43, 0xC0, 0xF8, 0xF8, 0xF8, 0xF8, 0x0F, 0x02, 0x03, 0x1F},
        {0x0F, 0x0F, 0x0A, 0x00, 0xFB, 0xFA, 0xFB, 0xFA, 0x0E, 0x00, 0x00, 0x80},
        {0x61, 0x62, 0xC4, 0xAC, 0x81, 0x72, 0x16, 0x26, 0x03, 0x01, 0x01, 0x50},
        {0x31, 0x21, 0x1C, 0x7F, 0xA3, 0xB5, 0x11, 0x22, 0x0B, 0x02, 0x02, 0xA0},
        {0xA1, 0x21, 0x3F, 0x3F, 0xF1, 0xF1, 0x0F, 0x0F, 0x01, 0x03, 0x03, 0xFF},
    };
    for (int i = 0; i < 9; ++i) m.instrument(i, sounds[i]);
}

Module every_note()
{
    Module m(2);
    nine_instruments(m);
    m.orders({0, 1, 0xFF});
    for (int row = 0; row < 64; ++row) {
        for (int c = 0; c < 9; ++c) {
            // Notes 1-96 over the channels, then 97-127 (releases) and 0.
            const int n = (row * 9 + c) % 128;
            m.cell(0, row, c, static_cast<uint8_t>(n), 0);
            m.cell(1, row, c, static_cast<uint8_t>(row % 2 ? 0x7F : 1 + (row * 7 + c * 11) % 96), 0);
        }
    }
    return m;
}

// Every effect byte but the song's flow (01, Dx), with a note and without.
Module every_effect()
{
    Module m(5);
    nine_instruments(m);
    m.orders({0, 1, 2, 3, 4, 0xFF});
    int e = 0;
    for (int p = 0; p < 4; ++p) {
        for (int row = 0; row < 64; ++row, ++e) {
            auto effect = static_cast<uint8_t>(e);
            if (effect == HSC_EFFECT_BREAK || (effect & 0xF0) == HSC_EFFECT_POSITION) effect = 0;
            if ((effect & 0xF0) == 0xF0) effect = 0xF0; // keep the song short
            m.cell(p, row, row % 9, static_cast<uint8_t>(30 + row % 40), effect);
            m.cell(p, row, (row + 4) % 9, 0, effect);
            m.cell(p, row, 8 - row % 3, row % 5 == 0 ? uint8_t{0x7F} : uint8_t{0}, static_cast<uint8_t>(0xA0 | (e & 15)));
        }
    }
    // Speeds, each for a row.
    for (int row = 0; row < 16; ++row) m.cell(4, row * 4, 0, 40, static_cast<uint8_t>(0xF0 | row));
    return m;
}

// 128 instruments of random bytes, each loaded on every channel in turn,
// then played and its levels set.
Module every_instrument()
{
    Module m(4);
    std::mt19937 rng(7);
    for (int n = 0; n < 128; ++n) {
        std::array<uint8_t, 12> b{};
        for (uint8_t& v : b) v = static_cast<uint8_t>(rng());
        m.instrument(n, b);
    }
    m.orders({0, 1, 2, 3, 0xFF});
    for (int i = 0; i < 128; ++i) {
        const int p = i / 32, row = (i % 32) * 2, c = i % 9;
        m.cell(p, row, c, 0x80 | static_cast<uint8_t>(i & 0x7F), static_cast<uint8_t>(i));
        m.cell(p, row + 1, c, static_cast<uint8_t>(1 + i % 96), static_cast<uint8_t>(0xA0 + i % 48));
        m.cell(p, row + 1, (c + 1) % 9, static_cast<uint8_t>(1 + (i * 5) % 96), static_cast<uint8_t>(3 * (i % 2)));
    }
    return m;
}

Module slides()
{
    Module m(2);
    nine_instruments(m);
    m.orders({0, 1, 0xFF});
    m.cell(0, 0, 0, 96, 0x1F).cell(0, 0, 1, 1, 0x2F).cell(0, 0, 3, 50, 0);
    for (int row = 1; row < 64; ++row) {
        m.cell(0, row, 0, 0, 0x1F);      // up past 1023
        m.cell(0, row, 1, 0, 0x2F);      // down past 0
        m.cell(0, row, 2, 0, 0x13);      // a channel that never had a note
        m.cell(0, row, 3, row == 10 ? uint8_t{0x7F} : uint8_t{0}, 0x21); // after a release
        m.cell(0, row, 4, static_cast<uint8_t>(row % 3 ? 0 : 40), static_cast<uint8_t>(0x10 | row % 16)); // note + slide
        m.cell(1, row, 0, 0, 0x2F);      // and back
    }
    m.cell(1, 0, 0, 0x80, 5).cell(1, 1, 1, 20, 0);
    return m;
}

Module levels_and_fade()
{
    Module m(3);
    nine_instruments(m);
    m.orders({0, 1, 2, 0xFF});
    for (int row = 0; row < 64; ++row) {
        for (int c = 0; c < 9; ++c) {
            const auto x = static_cast<uint8_t>((row + c) % 16);
            const uint8_t kinds[3] = {0xA0, 0xB0, 0xC0};
            m.cell(0, row, c, static_cast<uint8_t>(row % 4 ? 0 : 40 + c), static_cast<uint8_t>(kinds[(row + c) % 3] | x));
        }
    }
    // A fade from row 2 on channel 4: channels before it that row are not
    // faded yet. Instrument changes and notes during it, and a second fade.
    m.cell(1, 2, 4, 40, 0x03);
    for (int row = 3; row < 64; row += 3) m.cell(1, row, row % 9, static_cast<uint8_t>(row % 2 ? 0x80 : 50), 3);
    m.cell(1, 20, 0, 0, 0x03);
    m.cell(2, 0, 8, 0, 0x03).cell(2, 1, 1, 0x80, 8).cell(2, 2, 1, 60, 0xC3);
    return m;
}

Module rhythm()
{
    Module m(2);
    nine_instruments(m);
    m.orders({0, 1, 0xFF});
    for (int row = 0; row < 64; ++row) {
        m.cell(0, row, 6 + row % 3, static_cast<uint8_t>(20 + row), 0);
        m.cell(1, row, 6 + row % 3, static_cast<uint8_t>(row % 4 == 3 ? 0x7F : 30 + row), static_cast<uint8_t>(row % 7 == 0 ? 0x12 : 0));
    }
    m.cell(0, 8, 0, 0, 0x05);     // on
    m.cell(0, 30, 2, 0, 0x06);    // off
    m.cell(0, 40, 8, 0, 0x05);    // on again, set by a rhythm channel
    m.cell(1, 5, 7, 0x80, 3).cell(1, 6, 7, 50, 0);
    m.cell(1, 10, 3, 0, 0x06).cell(1, 10, 6, 44, 0x05); // off and on in one row
    return m;
}

// The song's flow. Five patterns whose rows say where they are.
Module flow(std::initializer_list<uint8_t> orders, size_t trailing = 0)
{
    Module m(5, trailing);
    nine_instruments(m);
    m.orders(orders);
    for (int p = 0; p < 5; ++p)
        for (int row = 0; row < 64; ++row) m.cell(p, row, p, static_cast<uint8_t>(1 + p * 12 + row % 12), 0);
    m.cell(1, 10, 2, 0, 0x01);                       // a break
    m.cell(2, 5, 3, 0, 0xD0);                        // on to position 1
    m.cell(2, 5, 6, 0, 0xD2);                        // the last channel's jump wins: 3
    m.cell(3, 7, 0, 0, 0xF4).cell(3, 7, 5, 0, 0xF0); // and its speed
    m.cell(3, 9, 1, 0, 0x01).cell(3, 9, 2, 0, 0xD4); // break and Dx in one row: 5
    return m;
}

// No end mark: 51 plain entries, patterns that break after a few rows at
// one tick a row, so that the song runs off position 49 and wraps.
Module wrap()
{
    Module m(2);
    nine_instruments(m);
    for (int i = 0; i < HSC_ORDER_BYTES; ++i) m.bytes[HSC_ORDER_OFFSET + i] = static_cast<uint8_t>(i % 2);
    m.cell(0, 0, 0, 40, 0xF0).cell(0, 1, 1, 50, 0).cell(0, 3, 2, 60, 0x01);
    m.cell(1, 0, 3, 45, 0).cell(1, 2, 4, 55, 0x01);
    return m;
}

// A random module the rules take: any instrument bytes, cells of every
// kind, an order list of patterns, jumps and end marks.
std::vector<uint8_t> random_module(std::mt19937& rng)
{
    for (;;) {
        const int patterns = 1 + static_cast<int>(rng() % 6);
        Module m(patterns, rng() % 3 == 0 ? rng() % 1152 : 0);
        for (int i = 0; i < 128 * 12; ++i) m.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(rng());
        for (int i = 0; i < 51; ++i) {
            const auto r = static_cast<uint32_t>(rng() % 16);
            m.bytes[HSC_ORDER_OFFSET + i] = r < 11 ? static_cast<uint8_t>(rng() % patterns)
                                            : r < 13 ? static_cast<uint8_t>(0x80 | rng() % patterns)
                                            : r < 15 ? uint8_t{0xFF} : static_cast<uint8_t>(rng());
        }
        for (int p = 0; p < patterns; ++p)
            for (int row = 0; row < 64; ++row)
                for (int c = 0; c < 9; ++c) {
                    const auto r = static_cast<uint32_t>(rng() % 10);
                    if (r < 4) continue;
                    uint8_t note = static_cast<uint8_t>(rng() % 128), effect = static_cast<uint8_t>(rng());
                    if (r == 9) note = static_cast<uint8_t>(0x80 | rng()), effect = static_cast<uint8_t>(rng() % 128);
                    if ((effect & 0xF0) == 0xD0 && rng() % 4) effect = 0;
                    if (effect == 1 && rng() % 4) effect = 0;
                    m.cell(p, row, c, note, effect);
                }
        if (hsc_check_bytes(m.bytes.data(), static_cast<uint32_t>(m.bytes.size()), nullptr) == HSC_OK) return m.bytes;
    }
}

std::vector<RegWrite>* recording = nullptr;
uint32_t recording_tick = 0;
void record(uint8_t reg, uint8_t value) { recording->push_back({recording_tick, reg, value}); }
uint8_t read_plain(const void* m, uint16_t offset) { return static_cast<const uint8_t*>(m)[offset]; }

std::vector<RegWrite> replay_writes(const std::vector<uint8_t>& module, uint32_t ticks)
{
    std::vector<RegWrite> writes;
    recording = &writes;
    recording_tick = 0;
    hsc_replay_start(read_plain, module.data(), static_cast<uint16_t>(module.size()), record);
    for (recording_tick = 1; recording_tick <= ticks; ++recording_tick) hsc_replay_tick();
    recording = nullptr;
    return writes;
}

TEST(HscReplay, WritesWhatTheOracleWritesTickForTick)
{
    struct Case {
        std::string name;
        std::vector<uint8_t> module;
    };
    std::vector<Case> cases = {
        {"every note", every_note().bytes},
        {"every effect", every_effect().bytes},
        {"every instrument", every_instrument().bytes},
        {"slides", slides().bytes},
        {"levels and fade-in", levels_and_fade().bytes},
        {"rhythm mode", rhythm().bytes},
        {"jumps, breaks, Dx, end", flow({0, 1, 2, 0x80 | 4, 3, 4, 0xFF}).bytes},
        {"no end mark: the wrap after 49", wrap().bytes},
        {"entries the start makes end marks", flow({0, 4, 0x32, 1, 5, 0xB5, 0x7F}).bytes},
        {"a jump back to a jump at 0", flow({0x82, 0, 1, 0x81}).bytes},
        {"trailing bytes", flow({0, 3, 0xFE}, 1151).bytes},
    };
    std::mt19937 rng(1);
    for (int i = 0; i < 200; ++i) cases.push_back({"random module " + std::to_string(i), random_module(rng)});

    uint64_t total_ticks = 0, total_writes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(hsc_check_bytes(c.module.data(), static_cast<uint32_t>(c.module.size()), nullptr), HSC_OK);
        const uint32_t ticks = 3 * std::max<uint32_t>(oracle_pass_ticks(c.module, 6000), 1000) + 1;
        const std::vector<RegWrite> theirs = oracle_writes(c.module, ticks);
        const std::vector<RegWrite> ours = replay_writes(c.module, ticks);
        EXPECT_EQ(first_difference(ours, theirs), "");
        EXPECT_GT(theirs.size(), 100u);
        total_ticks += ticks;
        total_writes += theirs.size();
        if (c.name.rfind("random", 0) != 0)
            RecordProperty(c.name, std::to_string(ticks) + " ticks, " + std::to_string(theirs.size()) + " writes");
    }
    RecordProperty("all " + std::to_string(cases.size()) + " modules",
                   std::to_string(total_ticks) + " ticks, " + std::to_string(total_writes) + " writes");
}

} // namespace
