// The second example board's module (examples/boards/ember-signal/tallow.hsc,
// made by tools/make_music.py --piece tallow) as libadplug's HSC replay
// plays it: 12 positions of 48-row patterns, each ended by its break, three
// ticks a row, every channel in use, and a plain loop back to the start.
#include <gtest/gtest.h>

#include <adplug/hsc.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/music/module_provider.h"
#include "tests/music/key_watch.h"

namespace {

TEST(SecondPiece, PlaysItsFormAndLoopsInLibadplug)
{
    std::ifstream in(std::string(PROJECT_SOURCE_DIR) + "/examples/boards/ember-signal/tallow.hsc", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 1536u + 51u + 9u * 1152u) << "instruments, order list, nine patterns";

    KeyWatch opl;
    ChscPlayer player(&opl);
    ModuleProvider file(bytes.data(), bytes.size());
    ASSERT_TRUE(player.load("tallow.hsc", file));
    EXPECT_EQ(player.getorders(), 12u);
    EXPECT_EQ(player.getpatterns(), 9u);

    // 12 positions x 48 rows x 3 ticks; the song's end is reported on the
    // tick that plays row 0 of the first position again.
    int ticks = 0;
    while (player.update()) ++ticks;
    EXPECT_EQ(ticks, 12 * 48 * 3);
    EXPECT_EQ(player.getorder(), 0u);
    EXPECT_EQ(player.getspeed(), 3u);
    for (size_t c = 0; c < 9; ++c) EXPECT_TRUE(opl.keyed[c]) << "channel " << c << " never plays";
}

} // namespace
