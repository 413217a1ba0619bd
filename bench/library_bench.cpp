// The graphics library's speed on the machine, each against the same work
// on a plain 8-bit linear buffer (one byte a pixel, 360 bytes a line) in
// the same run:
//   scroller  one frame of the intro's scroller: 24 bitmaps of 15 x 18 at
//             a 15-pixel pitch on line 183 of page 0 (vga_draw_bitmap)
//   copy      a full screen, 320 x 200, from page 2 to page 0
//             (vga_copy_region through the latches)
//   fill      a 320 x 200 vga_fill_block
//   lines     1,000 vga_draw_line between fixed random points of 320 x 200
// The machine runs in fast pacing without an AdLib card, so that only the
// library, the seam, the bus and the adapter are measured. Each machine
// benchmark also reports the virtual time the work takes on the emulated
// bus (virtual_us); the scroller reports its host time as a share of a
// 70 Hz frame (target: at most 2 %).
//
// Run: build-dir/bench/library_bench   (ratios are printed after the table)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "dos.h"
#include "pc/machine.h"
#include "vga/vga.h"

namespace {

constexpr double FRAME_US_70HZ = 1e6 / 70.086;
constexpr int LINE_PIXELS = 360; // the intro's virtual width
constexpr int GLYPHS = 24, GLYPH_W = 15, GLYPH_H = 18, GLYPH_PITCH = 15, SCROLL_Y = 183;
constexpr int SCREEN_W = 320, SCREEN_H = 200;
constexpr int LINES = 1000;

// Runs body as a program in the intro's mode: mode 0, three 360 x 200 pages.
void in_intro_mode(benchmark::State& state, const std::function<void()>& body)
{
    pc::MachineConfig config;
    config.adlib = false;
    pc::Machine m(config);
    m.run([&](int, char**) {
        vga_set_tweaked_mode(0, 360, 200, 3);
        pc::ticks_t t0 = m.now();
        body();
        double ticks = static_cast<double>(m.now() - t0);
        state.counters["virtual_us"] =
            ticks / static_cast<double>(pc::TICKS_PER_MICROSECOND) / static_cast<double>(state.iterations());
        return 0;
    });
}

std::vector<uint8_t> glyph_pixels(int k)
{
    std::vector<uint8_t> g(GLYPH_W * GLYPH_H);
    for (size_t i = 0; i < g.size(); ++i) g[i] = static_cast<uint8_t>((i * 7 + static_cast<size_t>(k) * 31) % 255 + 1);
    return g;
}

struct Line {
    uint16_t x1, y1, x2, y2;
};

const std::vector<Line>& random_lines()
{
    static const std::vector<Line> lines = [] {
        std::mt19937 rng(2024);
        std::uniform_int_distribution<int> x(0, SCREEN_W - 1), y(0, SCREEN_H - 1);
        std::vector<Line> v;
        for (int i = 0; i < LINES; ++i)
            v.push_back({static_cast<uint16_t>(x(rng)), static_cast<uint16_t>(y(rng)), static_cast<uint16_t>(x(rng)),
                         static_cast<uint16_t>(y(rng))});
        return v;
    }();
    return lines;
}

// --- scroller -----------------------------------------------------------------

void scroller_machine(benchmark::State& state)
{
    double host_us = 0;
    in_intro_mode(state, [&] {
        far_ptr glyphs[GLYPHS];
        for (int k = 0; k < GLYPHS; ++k) {
            std::vector<uint8_t> g = glyph_pixels(k);
            glyphs[k] = far_static(g.data(), g.size());
        }
        vga_set_active_page(0);
        uint16_t j = 0;
        auto start = std::chrono::steady_clock::now();
        for (auto _ : state) {
            for (int c = 0; c < GLYPHS; ++c)
                vga_draw_bitmap(glyphs[c], static_cast<uint16_t>(12 - j + GLYPH_PITCH * c), SCROLL_Y, GLYPH_W, GLYPH_H);
            j = static_cast<uint16_t>((j + 1) % GLYPH_PITCH);
        }
        host_us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    });
    state.counters["host_pct_of_frame"] = 100.0 * host_us / static_cast<double>(state.iterations()) / FRAME_US_70HZ;
}
BENCHMARK(scroller_machine)->Unit(benchmark::kMicrosecond);

// The same pixels into a linear buffer of three 360 x 200 pages (the rows
// below line 199 run on into the next page, as on the machine).
void scroller_linear(benchmark::State& state)
{
    std::vector<uint8_t> screen(LINE_PIXELS * SCREEN_H * 3 + LINE_PIXELS);
    std::vector<std::vector<uint8_t>> glyphs;
    for (int k = 0; k < GLYPHS; ++k) glyphs.push_back(glyph_pixels(k));
    int j = 0;
    for (auto _ : state) {
        for (int c = 0; c < GLYPHS; ++c) {
            int x = 12 - j + GLYPH_PITCH * c;
            for (int r = 0; r < GLYPH_H; ++r)
                std::memcpy(&screen[static_cast<size_t>((SCROLL_Y + r) * LINE_PIXELS + x) + LINE_PIXELS],
                            &glyphs[static_cast<size_t>(c)][static_cast<size_t>(r * GLYPH_W)], GLYPH_W);
        }
        j = (j + 1) % GLYPH_PITCH;
        benchmark::DoNotOptimize(screen.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(scroller_linear)->Unit(benchmark::kMicrosecond);

// --- full-screen region copy ------------------------------------------------------

void copy_machine(benchmark::State& state)
{
    in_intro_mode(state, [&] {
        for (auto _ : state) vga_copy_region(2, 0, 0, SCREEN_W - 1, SCREEN_H - 1, 0, 20, 0);
    });
}
BENCHMARK(copy_machine)->Unit(benchmark::kMicrosecond);

void copy_linear(benchmark::State& state)
{
    std::vector<uint8_t> source(LINE_PIXELS * SCREEN_H, 7), dest(LINE_PIXELS * SCREEN_H);
    for (auto _ : state) {
        for (int y = 0; y < SCREEN_H; ++y)
            std::memcpy(&dest[static_cast<size_t>(y * LINE_PIXELS + 20)], &source[static_cast<size_t>(y * LINE_PIXELS)],
                        SCREEN_W);
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(copy_linear)->Unit(benchmark::kMicrosecond);

// --- 320 x 200 block ------------------------------------------------------------------

void fill_machine(benchmark::State& state)
{
    in_intro_mode(state, [&] {
        uint16_t colour = 1;
        for (auto _ : state) {
            vga_fill_block(0, 0, SCREEN_W - 1, SCREEN_H - 1, colour);
            colour = static_cast<uint16_t>(colour % 255 + 1);
        }
    });
}
BENCHMARK(fill_machine)->Unit(benchmark::kMicrosecond);

void fill_linear(benchmark::State& state)
{
    std::vector<uint8_t> screen(LINE_PIXELS * SCREEN_H);
    int colour = 1;
    for (auto _ : state) {
        for (int y = 0; y < SCREEN_H; ++y)
            std::memset(&screen[static_cast<size_t>(y * LINE_PIXELS)], colour, SCREEN_W);
        colour = colour % 255 + 1;
        benchmark::DoNotOptimize(screen.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(fill_linear)->Unit(benchmark::kMicrosecond);

// --- 1,000 lines --------------------------------------------------------------------------

void lines_machine(benchmark::State& state)
{
    in_intro_mode(state, [&] {
        const std::vector<Line>& lines = random_lines();
        for (auto _ : state)
            for (size_t i = 0; i < lines.size(); ++i)
                vga_draw_line(lines[i].x1, lines[i].y1, lines[i].x2, lines[i].y2, static_cast<uint16_t>(i));
    });
}
BENCHMARK(lines_machine)->Unit(benchmark::kMicrosecond);

// The same fixed-point stepping on a linear buffer.
void plain_line(std::vector<uint8_t>& screen, Line l, uint8_t colour)
{
    if (l.y2 < l.y1) l = {l.x2, l.y2, l.x1, l.y1};
    int x = l.x1, y = l.y1;
    int dy = l.y2 - l.y1, adx = l.x2 >= l.x1 ? l.x2 - l.x1 : l.x1 - l.x2, sx = l.x2 >= l.x1 ? 1 : -1;
    uint32_t acc = 0x8000;
    screen[static_cast<size_t>(y * LINE_PIXELS + x)] = colour;
    if (adx >= dy) {
        uint32_t slope = adx ? static_cast<uint32_t>(dy) * 0xFFFF / static_cast<uint32_t>(adx) : 0;
        for (int k = 0; k < adx; ++k) {
            acc += slope;
            if (acc > 0xFFFF) {
                acc &= 0xFFFF;
                ++y;
            }
            x += sx;
            screen[static_cast<size_t>(y * LINE_PIXELS + x)] = colour;
        }
    } else {
        uint32_t slope = static_cast<uint32_t>(adx) * 0x10000 / static_cast<uint32_t>(dy);
        for (int k = 0; k < dy; ++k) {
            acc += slope;
            if (acc > 0xFFFF) {
                acc &= 0xFFFF;
                x += sx;
            }
            ++y;
            screen[static_cast<size_t>(y * LINE_PIXELS + x)] = colour;
        }
    }
}

void lines_linear(benchmark::State& state)
{
    std::vector<uint8_t> screen(LINE_PIXELS * SCREEN_H);
    const std::vector<Line>& lines = random_lines();
    for (auto _ : state) {
        for (size_t i = 0; i < lines.size(); ++i) plain_line(screen, lines[i], static_cast<uint8_t>(i));
        benchmark::DoNotOptimize(screen.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(lines_linear)->Unit(benchmark::kMicrosecond);

// After the table: each machine benchmark against its linear twin, and the
// scroller against its share of a frame.
void print_ratios(const bench::RatioReporter& r)
{
    std::printf("\nMachine against linear buffer (lower is better)\n");
    for (const char* work : {"scroller", "copy", "fill", "lines"}) {
        const std::string machine = std::string(work) + "_machine", linear = std::string(work) + "_linear";
        if (!r.has(machine) || !r.has(linear)) continue;
        std::printf("  %-9s machine %9.1f us  linear %8.2f us  ratio %7.1fx  (virtual time on the bus %8.1f us)\n",
                    work, r.us(machine), r.us(linear), r.us(machine) / r.us(linear), r.counter(machine, "virtual_us"));
    }
    if (r.has("scroller_machine"))
        std::printf("  scroller frame: %.2f %% of a 70 Hz frame on the host (target <= 2 %%)\n",
                    100.0 * r.us("scroller_machine") / FRAME_US_70HZ);
}

} // namespace

int main(int argc, char** argv)
{
    bench::RatioReporter reporter(bench::RatioReporter::Take::single_run, print_ratios);
    return bench::run_benchmarks(argc, argv, reporter);
}
