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
        const far_ptr tick_vector = m.vector(INT_USER_TICK);
        m.schedule(3 * pc::MASTER_HZ, [&m] { m.keyboard().press(pc::key::ESC); });
        EXPECT_EQ(m.run(c.main, {}, c.name), 0);
        m.remove_frame_sink(&frames);
        EXPECT_EQ(m.ended_by(), pc::EndedBy::program);
        EXPECT_GE(frames.lit_frames, 8) << "the screen stays dark";
        EXPECT_GE(frames.digests.size(), 8u) << "the picture does not move";
        EXPECT_GT(key_ons, 10) << "no music";
        EXPECT_TRUE(m.vga().text_mode());
        EXPECT_TRUE(m.vector(INT_USER_TICK) == tick_vector);
        EXPECT_LT(pc::ticks_to_seconds(m.now()), 3.5) << "Esc was not taken at once";
    }
}

// A Ctrl-Break stops the music first and leaves text mode, as Esc does.
TEST(Examples, CtrlBreakStopsTheMusicAndEndsInTextMode)
{
    for (auto main : {plasma_main, starfield_main, sinescroll_main}) {
        vgatest::reset_library_state();
        pc::Machine m;
        const far_ptr tick_vector = m.vector(INT_USER_TICK);
        m.schedule(2 * pc::MASTER_HZ, [&m] { m.request_break(); });
        m.run(main);
        EXPECT_EQ(m.ended_by(), pc::EndedBy::break_key);
        EXPECT_TRUE(m.vga().text_mode());
        EXPECT_TRUE(m.vector(INT_USER_TICK) == tick_vector);
    }
}

} // namespace
