// The examples in examples/, each run on a machine with Esc scripted: the
// picture moves from frame to frame, the music plays (key-on writes reach
// the card), and Esc ends the program in text mode with the timer hook
// given back and exit code 0.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "pc/adlib.h"
#include "hw.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/vga/adapter.h"
#include "tests/vga/library_fixture.h"

int plasma_main(int argc, char** argv);
int starfield_main(int argc, char** argv);
int sinescroll_main(int argc, char** argv);
int rasterbars_main(int argc, char** argv);
int splitscreen_main(int argc, char** argv);

namespace {

// Keeps a digest of some frames' pictures.
class FrameDigests : public pc::FrameSink {
public:
    void on_frame(const pc::Frame& f) override
    {
        if (f.text_mode || f.number % 20 != 0) return;
        size_t h = 1469598103934665603ull;
        bool lit = false;
        for (uint32_t p : f.pixels) {
            h = (h ^ p) * 1099511628211ull;
            lit = lit || p != 0;
        }
        digests.insert(h);
        if (lit) ++lit_frames;
    }
    std::set<size_t> digests;
    int lit_frames = 0;
};

TEST(Examples, MoveWithMusicAndEndInTextModeOnEsc)
{
    struct Case {
        const char* name;
        std::function<int(int, char**)> main;
    } cases[] = {
        {"plasma", plasma_main},
        {"starfield", starfield_main},
        {"sinescroll", sinescroll_main},
        {"rasterbars", rasterbars_main},
        {"splitscreen", splitscreen_main},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vgatest::reset_library_state();
        pc::Machine m;
        FrameDigests frames;
        m.add_frame_sink(&frames);
        int key_ons = 0;
        m.adlib()->set_write_observer([&](pc::ticks_t, uint8_t reg, uint8_t value) {
            if ((reg & 0xF0) == OPL_KEY_ON_BLOCK && (value & 0x20)) ++key_ons;
        });
        const far_ptr tick_vector = m.interrupts().vector(INT_USER_TICK);
        m.schedule(3 * pc::MASTER_HZ, [&m] { m.keyboard().press(pc::key::ESC); });
        EXPECT_EQ(m.run(c.main, {}, c.name), 0);
        m.remove_frame_sink(&frames);
        EXPECT_EQ(m.ended_by(), pc::EndedBy::program);
        EXPECT_GE(frames.lit_frames, 8) << "the screen stays dark";
        EXPECT_GE(frames.digests.size(), 8u) << "the picture does not move";
        EXPECT_GT(key_ons, 10) << "no music";
        EXPECT_TRUE(m.vga().text_mode());
        EXPECT_TRUE(m.interrupts().vector(INT_USER_TICK) == tick_vector);
        EXPECT_LT(pc::ticks_to_seconds(m.now()), 3.5) << "Esc was not taken at once";
    }
}

// A Ctrl-Break stops the music first and leaves text mode, as Esc does.
TEST(Examples, CtrlBreakStopsTheMusicAndEndsInTextMode)
{
    for (auto main : {plasma_main, starfield_main, sinescroll_main, rasterbars_main, splitscreen_main}) {
        vgatest::reset_library_state();
        pc::Machine m;
        const far_ptr tick_vector = m.interrupts().vector(INT_USER_TICK);
        m.schedule(2 * pc::MASTER_HZ, [&m] { m.request_break(); });
        m.run(main);
        EXPECT_EQ(m.ended_by(), pc::EndedBy::break_key);
        EXPECT_TRUE(m.vga().text_mode());
        EXPECT_TRUE(m.interrupts().vector(INT_USER_TICK) == tick_vector);
    }
}

// The two examples that race the beam, frame by frame: the raster bars give
// the background a colour of its own on many scan lines of one frame (its
// left column, outside the text), and the split screen's panel (colour 1,
// dark blue, at address 0) fills the bottom of every frame from a line
// that moves from frame to frame.
TEST(Examples, RacingTheBeamShowsInTheFrames)
{
    struct Lines : pc::FrameSink {
        std::vector<std::vector<uint32_t>> left_columns; // of the frames after the first second
        void on_frame(const pc::Frame& f) override
        {
            if (f.text_mode || f.number < 70) return;
            std::vector<uint32_t> column;
            for (int y = 0; y < f.height; ++y) column.push_back(f.pixels[static_cast<size_t>(y * f.width)]);
            left_columns.push_back(column);
        }
    };
    auto run = [](int (*main)(int, char**)) {
        vgatest::reset_library_state();
        pc::Machine m;
        Lines lines;
        m.add_frame_sink(&lines);
        m.schedule(2 * pc::MASTER_HZ, [&m] { m.keyboard().press(pc::key::ESC); });
        m.run(main);
        m.remove_frame_sink(&lines);
        return lines.left_columns;
    };
    const auto bars = run(rasterbars_main);
    ASSERT_GE(bars.size(), 10u);
    for (const auto& column : bars) EXPECT_GE(std::set<uint32_t>(column.begin(), column.end()).size(), 40u);

    const uint32_t panel = 4u << 18 | 6u << 10 | 20u << 2 | ((20u >> 4)); // DAC (4, 6, 20) widened
    const auto split = run(splitscreen_main);
    ASSERT_GE(split.size(), 10u);
    std::set<int> split_lines;
    for (const auto& column : split) {
        int first = static_cast<int>(column.size());
        while (first > 0 && column[static_cast<size_t>(first - 1)] == panel) --first;
        EXPECT_LT(first, static_cast<int>(column.size()) - 40) << "no panel at the bottom";
        split_lines.insert(first);
    }
    EXPECT_GE(split_lines.size(), 5u) << "the split does not move";
}

} // namespace
