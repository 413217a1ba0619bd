// The whole run of the intro on the machine, headless and on the virtual
// clock: the stages and their timing as the port trace and the frames show
// them, the keys, the sound card's absence, Ctrl-Break, running out of
// memory, and screenshots at fixed times.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "intro/data/intro_data.h"
#include "intro/intro.h"
#include "dos.h"
#include "pc/cp437.h"
#include "pc/dos_kernel.h"
#include "hw.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/text_screen.h"
#include "pc/trace.h"
#include "pc/vga/adapter.h"
#include "tests/intro/intro_harness.h"

namespace {

using namespace intro_test;

constexpr double EARLY = 0.5; // seconds: during the opening fade
// Frames of one pass of the scroller: 15 a character of the text (761 in
// the project's own intro).
const int PASS_FRAMES = static_cast<int>(std::strlen(scroll_text)) * 15;
constexpr const char* NO_CARD_MESSAGE = "Adlib not detected! Sorry, no music!\r\n";

// Where the stages of a finished run lie in time.
struct Timeline {
    explicit Timeline(IntroRun& run) : t(run.trace())
    {
        opening_start = t.fade_start(RunStages::opening_fade);
        opening_end = t.fade_end(RunStages::opening_fade);
        fade_in_start = t.fade_start(RunStages::backdrop_fade_in);
        fade_in_end = t.fade_end(RunStages::backdrop_fade_in);
        closing_start = t.fade_start(RunStages::closing_fade);
        closing_end = t.fade_end(RunStages::closing_fade);
        exit_start = t.fade_start(RunStages::exit_fade_in);
        exit_end = t.fade_end(RunStages::exit_fade_in);
    }
    TraceView t;
    pc::ticks_t opening_start, opening_end, fade_in_start, fade_in_end;
    pc::ticks_t closing_start, closing_end, exit_start, exit_end;
};

// Map-mask writes are how a drawing routine shows itself in the trace.
size_t drawing_between(const TraceView& t, pc::ticks_t from, pc::ticks_t to)
{
    size_t n = 0;
    for (const pc::TraceRecord& r : t.records)
        if (r.kind == pc::TraceKind::port_out16 && r.address == SEQ_INDEX && lo(r.value) == SEQ_MAP_MASK &&
            r.time > from && r.time < to)
            n++;
    return n;
}

// The intro with Esc typed during its opening fade, run once for the
// tests that read it.
class EarlyEsc : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        run_ = new IntroRun;
        run_->press_at(EARLY, pc::key::ESC);
        run_->run();
        timeline_ = new Timeline(*run_);
    }
    static void TearDownTestSuite()
    {
        delete timeline_;
        delete run_;
    }
    static IntroRun* run_;
    static Timeline* timeline_;
};
IntroRun* EarlyEsc::run_ = nullptr;
Timeline* EarlyEsc::timeline_ = nullptr;

// Every stage writes the DAC as it should, in order, and the run ends
// normally with the panel on the text screen.
TEST_F(EarlyEsc, RunsEveryStageOnceAndEndsWithThePanel)
{
    EXPECT_EQ(run_->rc, INTRO_EXIT_OK);
    EXPECT_EQ(run_->m.ended_by(), pc::EndedBy::program);
    EXPECT_EQ(timeline_->t.dac_writes.size(), RunStages::total);
    EXPECT_TRUE(run_->m.vga().text_mode());
    const std::vector<std::string> lines = pc::text_screen_lines(run_->m.vga());
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], pc::utf8_from_cp437(exit_screen[0]));
    EXPECT_EQ(lines[21], pc::utf8_from_cp437(exit_screen[20]));
    EXPECT_EQ(run_->m.dos().stdout_bytes().find("Adlib"), std::string::npos);
}

TEST_F(EarlyEsc, EveryFadeTakesOneHundredThirtyRetraces)
{
    const Timeline& tl = *timeline_;
    const FrameLog& log = run_->log;
    EXPECT_EQ(log.count_between(tl.opening_start, tl.opening_end), 130u);
    EXPECT_EQ(log.count_between(tl.fade_in_start, tl.fade_in_end), 130u);
    EXPECT_EQ(log.count_between(tl.closing_start, tl.closing_end), 130u);
    EXPECT_EQ(log.count_between(tl.exit_start, tl.exit_end), 130u);
}

// The caller's screen shows until the opening fade has ended; from then
// until the backdrop's fade-in begins every frame is black, through the
// mode switch and all the loading; the fade-in's first step shows.
TEST_F(EarlyEsc, ScreenIsBlackFromTheFirstFadeUntilTheBackdropFadesIn)
{
    const Timeline& tl = *timeline_;
    const FrameLog& log = run_->log;
    ASSERT_FALSE(log.frames.empty());
    EXPECT_FALSE(log.frames.front().black) << "the caller's screen";
    const std::vector<FrameInfo> dark = log.between(tl.opening_end, tl.fade_in_start);
    EXPECT_GT(dark.size(), 0u);
    for (const FrameInfo& f : dark) EXPECT_TRUE(f.black) << "frame " << f.number;
    const std::vector<FrameInfo> fading = log.between(tl.fade_in_start, tl.fade_in_end);
    ASSERT_FALSE(fading.empty());
    EXPECT_FALSE(fading.front().black);
}

// The Esc waited in the queue since the opening fade: the first character
// step reads it, so the closing fade follows the fade-in at once, with no
// frame of the scroller drawn.
TEST_F(EarlyEsc, GoesStraightFromTheFadeInToTheClosingFade)
{
    const Timeline& tl = *timeline_;
    EXPECT_EQ(run_->log.count_between(tl.fade_in_end, tl.closing_start), 0u);
    EXPECT_EQ(drawing_between(tl.t, tl.fade_in_end, tl.closing_start), 0u);
}

// Keys before the Esc are read one a character step and dropped; a key
// with no character code (F1) reads as two.
TEST(KeysBeforeTheScroller, EachDelaysTheEscByOneCharacterStep)
{
    struct Case {
        const char* name;
        std::vector<uint16_t> keys;
        size_t frames;
    };
    const Case cases[] = {
        {"a", {0x1E61}, 15},
        {"F1", {pc::key::F1}, 30},
        {"three keys", {0x1E61, pc::key::SPACE, pc::key::ENTER}, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntroRun run;
        for (uint16_t k : c.keys) run.press_at(0.4, k);
        run.press_at(EARLY, pc::key::ESC);
        run.run();
        const Timeline tl(run);
        EXPECT_EQ(run.log.count_between(tl.fade_in_end, tl.closing_start), c.frames);
        EXPECT_EQ(run.rc, INTRO_EXIT_OK);
    }
}

// Frames of each stage of a finished run, and the pictures from the
// backdrop's fade-in to the end of the closing fade.
struct StageFrames {
    explicit StageFrames(IntroRun& run)
    {
        const Timeline tl(run);
        const FrameLog& log = run.log;
        counts = {log.count_between(0, tl.opening_start),
                  log.count_between(tl.opening_start, tl.opening_end),
                  log.count_between(tl.opening_end, tl.fade_in_start),
                  log.count_between(tl.fade_in_start, tl.fade_in_end),
                  log.count_between(tl.fade_in_end, tl.closing_start),
                  log.count_between(tl.closing_start, tl.closing_end),
                  log.count_between(tl.closing_end, tl.exit_start),
                  log.count_between(tl.exit_start, tl.exit_end)};
        for (const FrameInfo& f : log.between(tl.fade_in_start, tl.closing_end)) pictures.push_back(f.hash);
    }
    enum { before, opening, dark, fade_in, scroller, closing, teardown, exit_fade };
    std::array<size_t, 8> counts;
    std::vector<uint64_t> pictures;
};

// Without a card (the message goes to standard output, not to the black
// screen) and with words on the command line, every stage takes the same
// frames and the graphics part shows the same pictures frame for frame.
// Keys typed early keep the scroller going for a fixed number of frames.
// The card's own set-up and silencing are bus traffic that takes time, so
// the two stretches around them (the dark set-up before the fade-in, the
// teardown before the exit panel) may end later with a card: the set-up,
// which also reads the module through memory a cycle a byte, up to two
// retraces, the silencing one.
TEST(Variations, NoCardAndArgumentsKeepTheStageTiming)
{
    auto scripted = [](IntroRun& run) {
        for (int k = 0; k < 6; k++) run.press_at(0.4, 0x1E61);
        run.press_at(EARLY, pc::key::ESC);
    };
    IntroRun reference;
    scripted(reference);
    reference.run();

    IntroRun silent(no_card());
    scripted(silent);
    silent.run();

    IntroRun with_args;
    scripted(with_args);
    with_args.run({"/fast", "nosound", "x.hsc"});

    const StageFrames ref(reference);
    EXPECT_EQ(ref.counts[StageFrames::scroller], 90u) << "six keys, six character steps";
    for (int s : {StageFrames::opening, StageFrames::fade_in, StageFrames::closing, StageFrames::exit_fade})
        EXPECT_EQ(ref.counts[s], 130u) << "stage " << s;

    const StageFrames args(with_args);
    EXPECT_EQ(with_args.rc, INTRO_EXIT_OK);
    EXPECT_EQ(args.counts, ref.counts);
    EXPECT_TRUE(args.pictures == ref.pictures);
    EXPECT_EQ(with_args.m.dos().stdout_bytes(), reference.m.dos().stdout_bytes());

    const StageFrames quiet(silent);
    EXPECT_EQ(silent.rc, INTRO_EXIT_OK);
    for (int s = 0; s < 8; s++) {
        if (s == StageFrames::dark || s == StageFrames::teardown) {
            EXPECT_LE(ref.counts[s] - quiet.counts[s], s == StageFrames::dark ? 2u : 1u) << "stage " << s;
        } else {
            EXPECT_EQ(quiet.counts[s], ref.counts[s]) << "stage " << s;
        }
    }
    EXPECT_TRUE(quiet.pictures == ref.pictures);

    const std::string& out = silent.m.dos().stdout_bytes();
    const size_t message = out.find(NO_CARD_MESSAGE);
    ASSERT_NE(message, std::string::npos);
    EXPECT_EQ(out.find("\r\n" + std::string(exit_screen[0])), message + std::strlen(NO_CARD_MESSAGE))
        << "the message comes before the panel";
}

// The card's ports, as the trace shows them.
bool adlib_access(const pc::TraceRecord& r)
{
    const bool port = r.address == ADLIB_INDEX || r.address == ADLIB_DATA;
    return port && (r.kind == pc::TraceKind::port_out8 || r.kind == pc::TraceKind::port_in8);
}

// The music keeps playing through the fades and the scroller, and the
// trace shows where it is polled: every burst of card accesses in a fade
// sits right after a DAC entry was written (one poll per entry), and every
// burst in the scroller right after the retrace wait that ends a frame.
TEST(MusicPolls, ComeAfterEachDacEntryInTheFadesAndEachFrameOfTheScroller)
{
    IntroRun run(pc::MachineConfig{}, true);
    for (int k = 0; k < 6; k++) run.press_at(0.4, 0x1E61);
    run.press_at(EARLY, pc::key::ESC);
    run.run();
    const Timeline tl(run);
    const std::vector<pc::TraceRecord>& records = run.m.trace().records();

    struct Window {
        const char* name;
        pc::ticks_t from, to;
        bool fade;
        int bursts;
    };
    Window windows[] = {
        {"backdrop fade-in", tl.fade_in_start, tl.fade_in_end, true, 0},
        {"scroller", tl.fade_in_end, tl.closing_start, false, 0},
        {"closing fade", tl.closing_start, tl.closing_end, true, 0},
    };
    for (size_t i = 1; i < records.size(); i++) {
        if (!adlib_access(records[i]) || adlib_access(records[i - 1])) continue;
        for (Window& w : windows) {
            if (records[i].time <= w.from || records[i].time >= w.to) continue;
            SCOPED_TRACE(w.name);
            w.bursts++;
            const pc::TraceRecord& before = records[i - 1];
            if (w.fade) {
                EXPECT_TRUE(before.kind == pc::TraceKind::port_out8 && before.address == DAC_DATA)
                    << "a burst at " << pc::ticks_to_seconds(records[i].time) << " s follows " << pc::Trace::format(before);
            } else {
                EXPECT_TRUE(before.kind == pc::TraceKind::port_in8 && before.address == INPUT_STATUS_1 &&
                            (before.value & STATUS1_VERTICAL_RETRACE))
                    << "a burst at " << pc::ticks_to_seconds(records[i].time) << " s follows " << pc::Trace::format(before);
            }
        }
    }
    for (const Window& w : windows) EXPECT_GT(w.bursts, 0) << w.name << ": the music was not played";
}

// The colour a screenshot shows at screen pixel (sx, sy) of the backdrop.
uint32_t backdrop_colour(int sx, int sy)
{
    return picture_rgb(backdrop, backdrop[PICTURE_PALETTE_BYTES + sy * BACKDROP_WIDTH + sx]);
}

// Screenshots at fixed virtual times, judged by structure: the opening
// screen in text mode, black during the loading, and in the scroller the
// whole backdrop in the upper 182 lines, line 182 black, and in the text
// line only colour 0 and the font's colours.
TEST(Screenshots, ShowTheBackdropAndTheScrollerLine)
{
    struct Shot {
        double at;
        pc::Frame frame;
        bool taken = false;
    };
    std::array<Shot, 4> shots{{{0.1, {}}, {1.95, {}}, {4.5, {}}, {5.5, {}}}};
    IntroRun run;
    run.log.on_each = [&](const pc::Frame& f) {
        for (Shot& s : shots)
            if (!s.taken && f.time >= pc::seconds_to_ticks(s.at)) {
                s.frame = f;
                s.taken = true;
            }
    };
    run.press_at(6.0, pc::key::ESC);
    run.run();
    const Timeline tl(run);
    for (const Shot& s : shots) ASSERT_TRUE(s.taken) << s.at;

    // Before, during the loading, and in the scroller.
    ASSERT_LT(shots[0].frame.time, tl.opening_end);
    EXPECT_TRUE(shots[0].frame.text_mode);
    ASSERT_GT(shots[1].frame.time, tl.opening_end);
    ASSERT_LT(shots[1].frame.time, tl.fade_in_start);
    EXPECT_TRUE(all_black(shots[1].frame));

    bool some_text = false;
    std::vector<bool> font_colour(256, false);
    for (int i = PICTURE_PALETTE_BYTES; i < static_cast<int>(sizeof font_sheet); i++) font_colour[font_sheet[i]] = true;
    for (size_t k = 2; k < shots.size(); k++) {
        const pc::Frame& f = shots[k].frame;
        SCOPED_TRACE(::testing::Message() << "at " << shots[k].at << " s");
        ASSERT_GT(f.time, tl.fade_in_end);
        ASSERT_LT(f.time, tl.closing_start);
        ASSERT_FALSE(f.text_mode);
        EXPECT_EQ(screen_pixel(f, 0, 0), backdrop_colour(0, 0));
        EXPECT_EQ(screen_pixel(f, 319, 181), backdrop_colour(319, 181));
        for (int sy = 0; sy < BACKDROP_HEIGHT; sy++)
            for (int sx = 0; sx < SCREEN_WIDTH; sx++)
                ASSERT_EQ(screen_pixel(f, sx, sy), backdrop_colour(sx, sy)) << "(" << sx << ", " << sy << ")";
        for (int sx = 0; sx < SCREEN_WIDTH; sx++) ASSERT_EQ(screen_pixel(f, sx, 182), 0u) << "line 182, " << sx;
        for (int sy = 183; sy < SCREEN_HEIGHT; sy++)
            for (int sx = 0; sx < SCREEN_WIDTH; sx++) {
                const uint32_t p = screen_pixel(f, sx, sy);
                if (p == 0) continue;
                some_text = true;
                bool from_font = false;
                for (int i = 1; i < 256 && !from_font; i++)
                    from_font = font_colour[i] && picture_rgb(font_sheet, static_cast<uint8_t>(i)) == p;
                ASSERT_TRUE(from_font) << "(" << sx << ", " << sy << ")";
            }
    }
    EXPECT_TRUE(some_text);
}

// Ctrl-Break (or Ctrl-C, or closing the window) at three points of the
// run: the music is stopped before anything else (the player's timer hook
// goes back), the screen is in text mode, and the run ends with status 1.
// During the exit panel's fade the panel stays, at full brightness.
TEST(CtrlBreak, StopsTheMusicFirstThenTextModeAndExitStatusOne)
{
    // Where the exit panel's fade lies, from a run without a break.
    IntroRun reference(pc::MachineConfig{}, false);
    reference.press_at(EARLY, pc::key::ESC);
    reference.run();
    const pc::ticks_t exit_fade = TraceView(reference.m.trace().records()).fade_start(RunStages::exit_fade_in);

    struct Case {
        const char* name;
        pc::ticks_t at;
        bool music_playing;
        bool panel;
    };
    const Case cases[] = {
        {"opening fade", pc::seconds_to_ticks(0.3), false, false},
        {"scroller", pc::seconds_to_ticks(5.0), true, false},
        {"exit panel", exit_fade + pc::seconds_to_ticks(0.5), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntroRun run(pc::MachineConfig{}, false);
        run.m.trace().interrupts = true;
        const far_ptr tick_hook = run.m.interrupts().vector(INT_USER_TICK);
        if (c.panel) run.press_at(EARLY, pc::key::ESC);
        run.m.schedule(c.at, [&run] { run.m.request_break(); });
        run.run();

        EXPECT_EQ(run.rc, INTRO_EXIT_BREAK);
        EXPECT_TRUE(run.m.vga().text_mode());
        EXPECT_EQ(run.m.interrupts().vector(INT_USER_TICK), tick_hook);

        // After the break: the player's hook goes back before the mode set.
        int hook_back = -1, mode_set = -1, n = 0;
        for (const pc::TraceRecord& r : run.m.trace().records()) {
            if (r.time < c.at || r.kind != pc::TraceKind::interrupt) continue;
            n++;
            if (hook_back < 0 && r.address == INT_DOS && r.value == hilo(DOS_SET_VECTOR, INT_USER_TICK)) hook_back = n;
            if (mode_set < 0 && r.address == INT_VIDEO && hi(r.value) == VIDEO_SET_MODE) mode_set = n;
        }
        EXPECT_GT(mode_set, 0) << "the screen was set to text mode";
        if (c.music_playing) {
            ASSERT_GT(hook_back, 0) << "the music was stopped";
            EXPECT_LT(hook_back, mode_set) << "the music stops before the mode set";
        } else {
            EXPECT_LT(hook_back, 0) << "no hook to put back";
        }

        const std::vector<std::string> lines = pc::text_screen_lines(run.m.vga());
        if (c.panel) {
            EXPECT_EQ(lines[1], pc::utf8_from_cp437(exit_screen[0]));
            EXPECT_EQ(lines[21], pc::utf8_from_cp437(exit_screen[20]));
            const uint8_t* bda = run.m.bus().ram() + (BDA_SEGMENT << 4);
            EXPECT_EQ(bda[BDA_CURSOR_POS + 1], 22) << "cursor row";
            for (int i = 0; i < 256; i++)
                for (int k = 0; k < 3; k++)
                    ASSERT_EQ(run.m.vga().dac(static_cast<uint8_t>(i), k),
                              reference.m.vga().dac(static_cast<uint8_t>(i), k))
                        << "entry " << i;
        } else {
            for (const std::string& line : lines) EXPECT_EQ(line.find("\u2554"), std::string::npos);
        }
    }
}

// No memory for the glyphs: back to text mode with a message and status
// 2, before any music started.
TEST(OutOfMemory, EndsInTextModeWithAMessage)
{
    pc::Machine m;
    m.trace().interrupts = true;
    const far_ptr tick_hook = m.interrupts().vector(INT_USER_TICK);
    const int rc = m.run([](int argc, char** argv) {
        for (far_ptr b = far_calloc(4096); !far_is_null(b); b = far_calloc(4096)) {
        }
        while (!far_is_null(far_calloc(16))) {
        }
        return intro::main(argc, argv);
    });
    EXPECT_EQ(rc, INTRO_EXIT_NO_MEMORY);
    EXPECT_TRUE(m.vga().text_mode());
    EXPECT_EQ(m.dos().stdout_bytes(), std::string(INTRO_NO_MEMORY_MESSAGE) + "\r\n");
    const std::vector<std::string> lines = pc::text_screen_lines(m.vga());
    EXPECT_EQ(lines[0], INTRO_NO_MEMORY_MESSAGE);
    EXPECT_EQ(m.interrupts().vector(INT_USER_TICK), tick_hook);
}

// ---------------------------------------------------------------------------
// The scroller over a whole pass
// ---------------------------------------------------------------------------

// What page 0 holds of the text line, lines 183 to 199: the columns the
// screen shows (20 to 339) and the hidden ones right of them (340 to 359),
// where the window's last character stands. A window of one character
// less would look the same on the screen; page memory tells them apart.
using Line = std::vector<uint8_t>;
constexpr int LINE_ROWS = 17;
constexpr int LINE_FIRST_COLUMN = WINDOW_X;
constexpr int LINE_END_COLUMN = PAGE_WIDTH;

Line shown_line(pc::Machine& m)
{
    Line l;
    l.reserve((LINE_END_COLUMN - LINE_FIRST_COLUMN) * LINE_ROWS);
    for (int row = SCROLL_Y; row < SCROLL_Y + LINE_ROWS; row++)
        for (int col = LINE_FIRST_COLUMN; col < LINE_END_COLUMN; col++) l.push_back(page_pixel(m, SHOWN_PAGE, col, row));
    return l;
}

// The line as frame j of the character step at p draws it: the glyph at
// each column, colour 0 where a character has none.
struct LineModel {
    explicit LineModel(pc::Machine& m)
    {
        for (int k = 0; k < GLYPH_COUNT; k++) {
            const uint8_t* g = m.bus().ram() + far_linear(glyphs[k]);
            glyph[k].assign(g, g + 15 * 18);
        }
    }
    uint8_t at(int p, int j, int col, int row) const
    {
        const int x = 12 - j;
        const int cell = (col - x) / 15;
        if (cell >= 24 || p + cell >= static_cast<int>(std::strlen(scroll_text))) return 0;
        const void* hit = std::memchr(glyph_map, scroll_text[p + cell], sizeof glyph_map);
        if (!hit) return 0;
        const int k = static_cast<int>(static_cast<const char*>(hit) - glyph_map);
        return glyph[k][(row - SCROLL_Y) * 15 + (col - x) % 15];
    }
    bool matches(const Line& l, int p, int j) const
    {
        size_t n = 0;
        for (int row = SCROLL_Y; row < SCROLL_Y + LINE_ROWS; row++)
            for (int col = LINE_FIRST_COLUMN; col < LINE_END_COLUMN; col++, n++)
                if (l[n] != at(p, j, col, row)) return false;
        return true;
    }
    // Every position (15p + j) whose drawing the line equals.
    std::vector<int> positions(const Line& l) const
    {
        std::vector<int> out;
        for (int pos = 0; pos < PASS_FRAMES; pos++)
            if (matches(l, pos / 15, pos % 15)) out.push_back(pos);
        return out;
    }
    std::array<std::vector<uint8_t>, GLYPH_COUNT> glyph;
};

// The line at each retrace of two stretches a pass apart: in the first,
// each frame is exactly the text one pixel further on; the second shows
// the very same pictures a pass (11,415 frames in the project's intro) later.
TEST(Scroller, MovesOnePixelPerRetraceAndRepeatsAfterAPass)
{
    constexpr uint64_t FIRST = 450, STRETCH = 120;
    const uint64_t SECOND = FIRST + PASS_FRAMES;
    IntroRun run(no_card(), false);
    run.m.trace().ports = false;
    std::vector<Line> first, second;
    std::unique_ptr<LineModel> model;
    std::vector<std::vector<int>> decoded;
    std::function<void()> sample_first, sample_second;
    sample_first = [&] {
        if (!model) model = std::make_unique<LineModel>(run.m);
        first.push_back(shown_line(run.m));
        if (first.size() < STRETCH) run.m.schedule_frame(run.m.frames() + 1, sample_first);
    };
    sample_second = [&] {
        second.push_back(shown_line(run.m));
        if (second.size() < STRETCH)
            run.m.schedule_frame(run.m.frames() + 1, sample_second);
        else
            run.m.keyboard().press(pc::key::ESC);
    };
    run.m.schedule_frame(FIRST, sample_first);
    run.m.schedule_frame(SECOND, sample_second);
    run.run();

    ASSERT_EQ(run.rc, INTRO_EXIT_OK);
    ASSERT_EQ(first.size(), STRETCH);
    ASSERT_EQ(second.size(), STRETCH);
    ASSERT_TRUE(model);

    int previous = -1;
    for (size_t i = 0; i < first.size(); i++) {
        const std::vector<int> at = model->positions(first[i]);
        ASSERT_EQ(at.size(), 1u) << "frame " << FIRST + i << " shows one position of the text";
        if (previous >= 0) {
            EXPECT_EQ(at[0], previous + 1) << "frame " << FIRST + i;
        }
        previous = at[0];
    }
    for (size_t i = 0; i < STRETCH; i++) ASSERT_EQ(second[i], first[i]) << "frame " << SECOND + i;
}

} // namespace
