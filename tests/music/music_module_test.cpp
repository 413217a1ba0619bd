// The embedded module: the layout the player and the intro rely on, the
// same bytes as the committed music.hsc, and what libadplug's HSC replay
// makes of it (24 positions, 11 patterns, the song's length, a plain loop
// back to the start with all nine voices in use).
#include "tests/music/module_provider.h"
#include "tests/music/key_watch.h"
#include "music/music_module.h"

#include <gtest/gtest.h>

#include <adplug/hsc.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr size_t INSTRUMENT_BYTES = 128 * 12;
constexpr size_t ORDERS = INSTRUMENT_BYTES;
constexpr size_t ORDER_BYTES = 51;
constexpr size_t PATTERNS = ORDERS + ORDER_BYTES;
constexpr size_t PATTERN_BYTES = 64 * 9 * 2;
constexpr size_t PATTERN_COUNT = 11;
constexpr size_t PADDING = PATTERNS + PATTERN_COUNT * PATTERN_BYTES;

TEST(MusicModule, HasTheLayoutOfTheIntrosModule)
{
    EXPECT_EQ(music_module_bytes, 14272);
    static_assert(PADDING == 14259);
    // 24 positions, each one of the 11 patterns, then the end mark; the
    // rest of the list is FFh too.
    std::set<uint8_t> used;
    for (size_t i = 0; i < 24; ++i) {
        const uint8_t p = music_module[ORDERS + i];
        EXPECT_LT(p, PATTERN_COUNT) << "position " << i;
        used.insert(p);
    }
    for (size_t i = 24; i < ORDER_BYTES; ++i) EXPECT_EQ(music_module[ORDERS + i], 0xFF) << "order byte " << i;
    EXPECT_EQ(used.size(), PATTERN_COUNT) << "every pattern is played";
    for (size_t i = PADDING; i < music_module_bytes; ++i) EXPECT_EQ(music_module[i], 0) << "padding byte " << i;
}

TEST(MusicModule, InstrumentsAndCellsAreInRange)
{
    for (size_t slot = 0; slot < 128; ++slot) {
        const uint8_t* ins = music_module + slot * 12;
        EXPECT_LE(ins[8], 0x0F) << "slot " << slot << ": feedback / connection";
        EXPECT_LE(ins[9], 3) << "slot " << slot << ": carrier waveform";
        EXPECT_LE(ins[10], 3) << "slot " << slot << ": modulator waveform";
        EXPECT_EQ(ins[11] & 0x0F, 0) << "slot " << slot << ": fine tune is the high nibble";
    }
    for (size_t p = 0; p < PATTERN_COUNT; ++p) {
        for (size_t cell = 0; cell < 64 * 9; ++cell) {
            const uint8_t note = music_module[PATTERNS + p * PATTERN_BYTES + 2 * cell];
            const uint8_t effect = music_module[PATTERNS + p * PATTERN_BYTES + 2 * cell + 1];
            const auto where = "pattern " + std::to_string(p) + " row " + std::to_string(cell / 9) + " channel " +
                               std::to_string(cell % 9);
            if (note & 0x80) {
                EXPECT_EQ(note, 0x80) << where;
                EXPECT_LT(effect, 0x70) << where << ": instrument number";
                continue;
            }
            EXPECT_TRUE(note <= 0x60 || note == 0x7F) << where << ": note " << int{note};
            // Effects the module may use: none, speed, slides, levels.
            const uint8_t kind = effect >> 4;
            EXPECT_TRUE(effect == 0 || kind == 0xF || kind == 0xA || kind == 0xB || kind == 0xC || kind == 1 ||
                        kind == 2)
                << where << ": effect " << int{effect};
        }
    }
}

TEST(MusicModule, IsTheCommittedModuleFile)
{
    std::ifstream in(std::string(PROJECT_SOURCE_DIR) + "/music/music.hsc", std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(file.size(), music_module_bytes);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), music_module));
}


TEST(MusicModule, PlaysAsTheIntrosSongInLibadplug)
{
    KeyWatch opl;
    ChscPlayer player(&opl);
    ModuleProvider file(music_module, music_module_bytes);
    ASSERT_TRUE(player.load("music.hsc", file));
    EXPECT_EQ(player.getorders(), 24u);
    EXPECT_EQ(player.getpatterns(), PATTERN_COUNT);
    EXPECT_EQ(player.getinstruments(), 10u);
    // 24 positions x 64 rows x 2 ticks, at 18.2 ticks a second.
    EXPECT_NEAR(static_cast<double>(player.songlength()) / 1000.0, 3072 / 18.2, 0.05);

    // One pass: every channel plays, and the song reports its end on the
    // tick that plays row 0 of the first position again (a plain loop, no
    // jump or break).
    player.rewind(0);
    int ticks = 0;
    while (player.update()) ++ticks;
    EXPECT_EQ(ticks, 3072);
    EXPECT_EQ(player.getorder(), 0u);
    EXPECT_EQ(player.getrow(), 1u);
    EXPECT_EQ(player.getspeed(), 2u);
    for (size_t c = 0; c < 9; ++c) EXPECT_TRUE(opl.keyed[c]) << "channel " << c << " never plays";
}

} // namespace
