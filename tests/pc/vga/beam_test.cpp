// The picture follows the beam: changes made while the beam draws a frame,
// at known beam positions, and the frame they are made in and the one after
// it, pixel by pixel. The expected pictures come from the register rules:
// a line shows the state the adapter is in when the beam draws it; a
// change made in a line's horizontal blank shows from the next line, one
// made during a line's picture from the character clock the beam is in
// (four pixels in 256-colour modes); pixel panning is taken at a line's start; the start
// address once a frame, at the retrace; the line compare value is compared
// on every line; memory is read as a line is drawn.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pc/vga/adapter.h"
#include "tests/pc/vga/programming.h"

namespace {

using namespace vga_test;
using pc::ticks_t;

constexpr int HBLANK = 80; // the character clock at which the picture of a line ends (CRTC 01h + 1)

struct Change {
    int line, chars; // where the beam is when the change begins
    std::function<void()> write;
};

using Picture = std::function<uint32_t(int x, int y)>;

struct BeamCase {
    const char* name;
    std::function<void()> setup; // mode, memory, colours
    std::vector<Change> changes; // in one frame, in order
    Picture during;              // the frame the changes are made in
    Picture after;               // the frame after it
};

// The pixels of mode 13h: pixel (x, row) at offset 320 row + x.
void put13(int x, int row, uint8_t colour)
{
    pokeb(mk_far(VGA_GRAPHICS_SEGMENT, static_cast<uint16_t>(row * 320 + x)), colour);
}

void fill13(const std::function<uint8_t(int x, int row)>& colour, int rows = 204)
{
    for (int row = 0; row < rows; ++row)
        for (int x = 0; x < 320; ++x) put13(x, row, colour(x, row));
}

// 256 distinct colours: entry i is (i mod 64, 21 x (i / 64), 7).
uint32_t grade(int i)
{
    return rgb(static_cast<uint8_t>(i & 63), static_cast<uint8_t>(21 * (i >> 6)), 7);
}
void load_grades()
{
    for (int i = 0; i < 256; ++i) set_dac(static_cast<uint8_t>(i), static_cast<uint8_t>(i & 63), static_cast<uint8_t>(21 * (i >> 6)), 7);
}

void set_pixel_panning(uint8_t value)
{
    attr_write(ATTR_H_PIXEL_PANNING, value);
}

// Palette register 00h, loaded as the manual has it: PAS clear, the
// register, PAS set again.
void set_palette_0(uint8_t dac_index)
{
    inb(INPUT_STATUS_1);
    outb(ATTR_ADDRESS, 0x00);
    outb(ATTR_ADDRESS, dac_index);
    outb(ATTR_ADDRESS, ATTR_INDEX_PAS);
}

void set_line_compare(uint16_t line)
{
    crtc_write(CRTC_LINE_COMPARE, static_cast<uint8_t>(line));
    crtc_write(CRTC_OVERFLOW, static_cast<uint8_t>(MODE_13H.crtc[CRTC_OVERFLOW] & ~CRTC_OVERFLOW_LC8) |
                                  ((line & 0x100) ? CRTC_OVERFLOW_LC8 : 0));
    crtc_write(CRTC_MAX_SCAN_LINE, static_cast<uint8_t>(MODE_13H.crtc[CRTC_MAX_SCAN_LINE] & ~CRTC_MAX_SCAN_LC9) |
                                       ((line & 0x200) ? CRTC_MAX_SCAN_LC9 : 0));
}

// The character clock the beam is in when a write ends: accesses bus
// cycles after the beam was at the start of character chars.
int char_at(const pc::Timing& t, int chars, int accesses)
{
    const ticks_t at = static_cast<ticks_t>(chars) * t.char_ticks() + static_cast<ticks_t>(accesses) * pc::IO_ACCESS_TICKS;
    return static_cast<int>(at / t.char_ticks());
}

const pc::Timing MODE_13H_TIMING = [] {
    pc::Machine m;
    run(m, [] { program_mode(MODE_13H); });
    return m.vga().timing();
}();

const uint32_t RED = rgb(63, 0, 0), GREEN = rgb(0, 63, 0), BLUE = rgb(0, 0, 42);

// DAC entry 0 before line y (the raster bars of the example): a colour per line.
uint8_t bar(int y)
{
    return static_cast<uint8_t>((y * 3) & 63);
}

std::vector<Change> bars()
{
    std::vector<Change> out;
    for (int y = 1; y < 400; ++y) out.push_back({y - 1, HBLANK, [y] { set_dac(0, bar(y), 0, 0); }});
    return out;
}

std::vector<Change> wobble()
{
    std::vector<Change> out;
    for (int y = 1; y < 400; ++y) out.push_back({y - 1, HBLANK, [y] { set_pixel_panning(static_cast<uint8_t>((y % 4) * 2)); }});
    return out;
}

const std::vector<BeamCase> CASES = {
    {"DAC entry 0 changed in the horizontal blank before every line",
     [] { set_dac(0, 0, 0, 0); },
     bars(),
     [](int, int y) { return rgb(bar(y), 0, 0); },
     [](int, int) { return rgb(bar(399), 0, 0); }},
    {"a DAC entry changed during a line's picture: from the character clock the beam is in",
     [] { set_dac(0, 63, 0, 0); },
     {{100, 40, [] { set_dac(0, 0, 63, 0); }}},
     [](int x, int y) {
         const int split = 4 * char_at(MODE_13H_TIMING, 40, 4);
         return y < 100 || (y == 100 && x < split) ? RED : GREEN;
     },
     [](int, int) { return GREEN; }},
    {"the PEL mask changed mid-frame",
     [] {
         fill13([](int, int) { return uint8_t{0x1F}; });
         set_dac(0x1F, 63, 0, 0);
         set_dac(0x0F, 0, 63, 0);
     },
     {{199, HBLANK, [] { outb(DAC_PEL_MASK, 0x0F); }}},
     [](int, int y) { return y < 200 ? RED : GREEN; },
     [](int, int) { return GREEN; }},
    {"pixel panning changed before every line",
     [] {
         fill13([](int x, int) { return static_cast<uint8_t>(1 + x % 4); });
         load_grades();
     },
     wobble(),
     [](int x, int y) { return grade(1 + (x + y % 4) % 4); },
     [](int x, int) { return grade(1 + (x + 3) % 4); }},
    {"the start address written mid-frame: latched, from the next frame",
     [] {
         fill13([](int, int row) { return static_cast<uint8_t>(row); });
         load_grades();
     },
     {{100, 40, [] {
           crtc_write(CRTC_START_ADDRESS_HIGH, 0);
           crtc_write(CRTC_START_ADDRESS_LOW, 80); // one row of 320 pixels
       }}},
     [](int, int y) { return grade(y / 2); },
     [](int, int y) { return grade(y / 2 + 1); }},
    {"the line compare set ahead of the beam: the split comes this frame",
     [] {
         fill13([](int, int row) { return static_cast<uint8_t>(row); });
         load_grades();
     },
     {{100, HBLANK, [] { set_line_compare(300); }}},
     [](int, int y) { return grade(y <= 300 ? y / 2 : (y - 301) / 2); },
     [](int, int y) { return grade(y <= 300 ? y / 2 : (y - 301) / 2); }},
    {"the line compare set behind the beam: no split until the next frame",
     [] {
         fill13([](int, int row) { return static_cast<uint8_t>(row); });
         load_grades();
     },
     {{200, HBLANK, [] { set_line_compare(100); }}},
     [](int, int y) { return grade(y / 2); },
     [](int, int y) { return grade(y <= 100 ? y / 2 : (y - 101) / 2); }},
    {"video memory written just ahead of and just behind the beam",
     [] { set_dac(5, 0, 0, 42); },
     {{200, 0, [] {
           for (int x = 0; x < 8; ++x) put13(x, 101, 5); // lines 202-203: ahead
           for (int x = 0; x < 8; ++x) put13(x, 99, 5);  // lines 198-199: behind
       }}},
     [](int x, int y) { return x < 8 && (y == 202 || y == 203) ? BLUE : 0u; },
     [](int x, int y) { return x < 8 && (y == 202 || y == 203 || y == 198 || y == 199) ? BLUE : 0u; }},
    {"a change in the vertical blank and in the retrace: whole, from the next frame",
     [] { set_dac(0, 63, 0, 0); },
     {{405, 0, [] { set_dac(0, 0, 63, 0); }}, {413, 0, [] { set_dac(0, 0, 0, 42); }}},
     [](int, int) { return RED; },
     [](int, int) { return BLUE; }},
};

struct Frames : pc::FrameSink {
    std::vector<pc::Frame> frames;
    void on_frame(const pc::Frame& f) override { frames.push_back(f); }
};

// Runs a case with its mode (mode 13h unless mode_setup does otherwise):
// the changes in frame F; returns frames F and F + 1.
std::pair<pc::Frame, pc::Frame> race(const std::function<void()>& mode_setup, const BeamCase& c)
{
    pc::Machine m;
    Frames sink;
    m.add_frame_sink(&sink);
    ticks_t retrace_f = 0;
    run(m, [&] {
        mode_setup();
        c.setup();
        wait_retrace_start();
        wait_retrace_start();
        const pc::Timing& t = m.vga().timing();
        const ticks_t line0 = t.frame_start() + t.frame_ticks();
        retrace_f = line0 + t.v_retrace_start() * t.line_ticks();
        for (const Change& ch : c.changes) {
            m.scheduler().wait_until(line0 + static_cast<ticks_t>(ch.line) * t.line_ticks() +
                         static_cast<ticks_t>(ch.chars) * t.char_ticks());
            ch.write();
        }
        m.scheduler().wait_until(retrace_f + t.frame_ticks() + 1);
    });
    m.remove_frame_sink(&sink);
    for (size_t i = 0; i + 1 < sink.frames.size(); ++i)
        if (sink.frames[i].time == retrace_f) return {sink.frames[i], sink.frames[i + 1]};
    ADD_FAILURE() << "no frame at the retrace of the frame the changes were made in";
    return {};
}

// The first pixel that differs from the picture, as "x,y: got / expected".
std::string first_difference(const pc::Frame& f, const Picture& expected)
{
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const uint32_t got = f.pixels[static_cast<size_t>(y * f.width + x)];
            const uint32_t want = expected(x, y);
            if (got != want) {
                char text[96];
                std::snprintf(text, sizeof text, "%d,%d: %06X / %06X", x, y, got, want);
                return text;
            }
        }
    return "";
}

TEST(Beam, ChangesMidFrameShowWhereTheBeamWas)
{
    for (const BeamCase& c : CASES) {
        SCOPED_TRACE(c.name);
        const auto [during, after] = race(
            [] {
                program_mode(MODE_13H);
                fill13([](int, int) { return uint8_t{0}; });
            },
            c);
        ASSERT_EQ(during.width, 320);
        ASSERT_EQ(during.height, 400);
        EXPECT_EQ(first_difference(during, c.during), "") << "the frame of the changes";
        EXPECT_EQ(first_difference(after, c.after), "") << "the frame after";
    }
}

// The attribute controller's palette registers mid-frame, in a 16-colour
// graphics mode and in text mode: colour 0 through palette register 00h.
TEST(Beam, AttributePaletteChangedMidFrame)
{
    const BeamCase change = {"palette register 00h: DAC 20h, from line 150 DAC 21h",
                             [] {
                                 set_dac(0x20, 63, 0, 0);
                                 set_dac(0x21, 0, 63, 0);
                                 set_palette_0(0x20);
                             },
                             {{149, HBLANK, [] { set_palette_0(0x21); }}},
                             [](int, int y) { return y < 150 ? RED : GREEN; },
                             [](int, int) { return GREEN; }};
    struct Mode {
        const char* name;
        std::function<void()> setup;
        int width;
    };
    const Mode modes[] = {
        {"16-colour graphics",
         [] {
             program_unchained(0x41, 0x28);
             attr_write(ATTR_MODE_CONTROL, ATTR_MODE_GRAPHICS);
             seq_write(SEQ_MAP_MASK, 0x0F);
             for (uint32_t off = 0; off < 0x10000; ++off) pokeb(mk_far(VGA_GRAPHICS_SEGMENT, static_cast<uint16_t>(off)), 0);
         },
         640},
        {"text", [] {
             program_mode(MODE_03H); // the cells as power-on left them: spaces, background colour 0
             crtc_write(CRTC_CURSOR_START, CRTC_CURSOR_DISABLE);
         },
         720},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        const auto [during, after] = race(mode.setup, change);
        ASSERT_EQ(during.width, mode.width);
        EXPECT_EQ(first_difference(during, change.during), "") << "the frame of the change";
        EXPECT_EQ(first_difference(after, change.after), "") << "the frame after";
    }
}

} // namespace

namespace {

// A host showing a machine held mid-frame: beam_frame has the lines the
// beam has passed, drawn from the state they showed (a DAC change during
// line 50), and says how many they are; after the retrace
// there is no frame in progress. Looking changes nothing: the frame handed
// out is the one a run that never looked hands out.
TEST(Beam, TheFrameSoFarIsTheLinesTheBeamHasDrawnOverTheFrameBefore)
{
    struct Seen {
        std::vector<uint32_t> so_far;
        int lines = -1;
        bool none_after_retrace = false;
        pc::Frame emitted;
    };
    const auto held_run = [](bool look) {
        Seen seen;
        pc::Machine m;
        Frames sink;
        m.add_frame_sink(&sink);
        ticks_t retrace = 0;
        run(m, [&] {
            program_mode(MODE_13H);
            fill13([](int, int) { return uint8_t{0}; });
            set_dac(0, 63, 0, 0);
            wait_retrace_start();
            wait_retrace_start();
            const pc::Timing& t = m.vga().timing();
            const ticks_t line0 = t.frame_start() + t.frame_ticks();
            retrace = line0 + t.v_retrace_start() * t.line_ticks();
            m.scheduler().wait_until(line0 + 50 * t.line_ticks() + 10 * t.char_ticks());
            set_dac(0, 0, 63, 0);
            m.scheduler().wait_until(line0 + 120 * t.line_ticks());
            if (look) {
                if (const pc::Frame* f = m.vga().beam_frame(seen.lines)) seen.so_far = f->pixels;
            }
            m.scheduler().wait_until(retrace + 2 * t.line_ticks());
            int unused = 0;
            if (look) seen.none_after_retrace = m.vga().beam_frame(unused) == nullptr;
            m.scheduler().wait_until(retrace + t.frame_ticks() + 1);
        });
        m.remove_frame_sink(&sink);
        for (const pc::Frame& f : sink.frames)
            if (f.time == retrace) seen.emitted = f;
        return seen;
    };
    const Seen looked = held_run(true);
    const Seen not_looked = held_run(false);
    EXPECT_EQ(looked.lines, 120);
    ASSERT_EQ(looked.so_far.size(), 320u * 400u);
    pc::Frame so_far;
    so_far.width = 320;
    so_far.height = 400;
    so_far.pixels = looked.so_far;
    // The lines drawn: red above the change, green from it (line 50 is
    // both; its exact character is the other tests'). The rest of the
    // buffer is no one's to read.
    so_far.height = looked.lines;
    for (int x = 0; x < 320; ++x) so_far.pixels[50 * 320 + x] = RED;
    EXPECT_EQ(first_difference(so_far, [&](int, int y) { return y > 50 ? GREEN : RED; }), "");
    EXPECT_TRUE(looked.none_after_retrace);
    ASSERT_FALSE(looked.emitted.pixels.empty());
    EXPECT_EQ(looked.emitted.pixels, not_looked.emitted.pixels);
    EXPECT_EQ(looked.emitted.changed_first, not_looked.emitted.changed_first);
    EXPECT_EQ(looked.emitted.changed_last, not_looked.emitted.changed_last);
}

} // namespace
