// The VGA adapter's speed: video-memory writes through the adapter's write
// path against the same writes to a plain array, and the scan-out of one
// frame against the 1 % of a 70 Hz frame it may take.
//
// Every write benchmark does one million byte writes per iteration at
// offsets 0000h-FFFFh in turn (the pattern of a page clear or a bitmap
// draw). The plain baseline stores the same bytes to a 64 KB array, one
// store per write: a compiler barrier after each store keeps the compiler
// from merging them into a block fill, which no program's byte-at-a-time
// video writes would get either. The same loop without the barrier runs
// too, and the faster of the two is the baseline of the ratios.
//
// vga_pokeb/1 runs on a machine with the AdLib card, vga_pokeb/0 without:
// a million writes are a quarter of a second of machine time, and the card
// makes that quarter second of sound as the clock passes.
//
// Run: build-dir/bench/vga_bench   (ratios of the fastest repetitions are
// printed after the table)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "dos.h"
#include "hw.h"
#include "pc/machine.h"
#include "pc/vga/adapter.h"
#include "vga/vga.h"
#include "vgaregs.h"

namespace {

constexpr int WRITES = 1'000'000;
constexpr uint32_t WINDOW = VGA_GRAPHICS_SEGMENT << 4;
constexpr double FRAME_US_70HZ = 1e6 / 70.086;

// Every benchmark: microseconds, five repetitions, and the fastest of them
// used for the ratios (the least disturbed by other load on the host).
double fastest(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}
void standard(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true)->ComputeStatistics("min", fastest);
}

void run_program(pc::Machine& m, const std::function<void()>& body)
{
    m.run([&](int, char**) {
        body();
        return 0;
    });
}

// The intro's mode: tweaked mode 0 (unchained, 320 x 200 shown doubled).
void enter_tweaked_mode0(pc::Machine& m)
{
    run_program(m, [] { vga_set_mode(0); });
}

void plain_store(benchmark::State& state)
{
    std::vector<uint8_t> plain(0x10000);
    for (auto _ : state) {
        for (int i = 0; i < WRITES; ++i) {
            plain[static_cast<uint16_t>(i)] = static_cast<uint8_t>(i);
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(plain.data());
    }
    state.SetItemsProcessed(state.iterations() * WRITES);
}
BENCHMARK(plain_store)->Apply(standard);

void plain_store_unconstrained(benchmark::State& state)
{
    std::vector<uint8_t> plain(0x10000);
    for (auto _ : state) {
        for (int i = 0; i < WRITES; ++i) plain[static_cast<uint16_t>(i)] = static_cast<uint8_t>(i);
        benchmark::DoNotOptimize(plain.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * WRITES);
}
BENCHMARK(plain_store_unconstrained)->Apply(standard);

// The adapter's write path called directly: write mode 0, all planes (the
// fast path).
void vga_mem_write(benchmark::State& state)
{
    pc::Machine m;
    enter_tweaked_mode0(m);
    pc::Vga& vga = m.vga();
    for (auto _ : state) {
        for (int i = 0; i < WRITES; ++i) vga.mem_write(WINDOW + static_cast<uint16_t>(i), static_cast<uint8_t>(i));
    }
    benchmark::DoNotOptimize(vga.plane(0, 0));
    state.SetItemsProcessed(state.iterations() * WRITES);
}
BENCHMARK(vga_mem_write)->Apply(standard);

// Latched writes: write mode 0 with the bit mask 00h, as a page copy does.
void vga_mem_write_latched(benchmark::State& state)
{
    pc::Machine m;
    enter_tweaked_mode0(m);
    run_program(m, [] { outw(GC_INDEX, static_cast<uint16_t>(0x00 << 8 | GC_BIT_MASK)); });
    pc::Vga& vga = m.vga();
    for (auto _ : state) {
        for (int i = 0; i < WRITES; ++i) vga.mem_write(WINDOW + static_cast<uint16_t>(i), static_cast<uint8_t>(i));
    }
    benchmark::DoNotOptimize(vga.plane(0, 0));
    state.SetItemsProcessed(state.iterations() * WRITES);
}
BENCHMARK(vga_mem_write_latched)->Apply(standard);

// As a program writes: pokeb through the seam, the bus (timing, trace
// check) and the adapter.
void vga_pokeb(benchmark::State& state)
{
    pc::MachineConfig config;
    config.adlib = state.range(0) != 0;
    pc::Machine m(config);
    enter_tweaked_mode0(m);
    run_program(m, [&] {
        for (auto _ : state) {
            for (int i = 0; i < WRITES; ++i)
                pokeb(mk_far(VGA_GRAPHICS_SEGMENT, static_cast<uint16_t>(i)), static_cast<uint8_t>(i));
        }
    });
    benchmark::DoNotOptimize(m.vga().plane(0, 0));
    state.SetItemsProcessed(state.iterations() * WRITES);
}
BENCHMARK(vga_pokeb)->Arg(1)->Arg(0)->Apply(standard);

// Video memory filled with varied pixels so that no two lines are alike.
void fill_planes(pc::Machine& m)
{
    run_program(m, [] {
        uint16_t seed = 1;
        for (uint32_t off = 0; off < 0x10000; ++off) {
            seed = static_cast<uint16_t>(seed * 25173u + 13849u);
            pokeb(mk_far(VGA_GRAPHICS_SEGMENT, static_cast<uint16_t>(off)), static_cast<uint8_t>(seed >> 8));
        }
    });
}

// A full scan-out, or (reuse) one that finds nothing changed since the
// buffer's last composition and keeps every line.
void compose(benchmark::State& state, pc::Machine& m, bool reuse = false)
{
    // Two retraces, so that the start address and panning the mode set
    // wrote are the ones latched.
    run_program(m, [] {
        for (int i = 0; i < 2; ++i) {
            while (inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE) {
            }
            while (!(inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE)) {
            }
        }
    });
    pc::Frame frame;
    m.vga().compose_into(frame);
    for (auto _ : state) {
        if (!reuse) std::fill(frame.line_versions.begin(), frame.line_versions.end(), 0);
        m.vga().compose_into(frame);
        benchmark::DoNotOptimize(frame.pixels.data());
    }
    state.counters["width"] = frame.width;
    state.counters["height"] = frame.height;
}

void scanout_tweaked_mode0(benchmark::State& state)
{
    pc::Machine m;
    enter_tweaked_mode0(m);
    fill_planes(m);
    compose(state, m);
}
BENCHMARK(scanout_tweaked_mode0)->Apply(standard);

void scanout_tweaked_mode0_unchanged(benchmark::State& state)
{
    pc::Machine m;
    enter_tweaked_mode0(m);
    fill_planes(m);
    compose(state, m, true);
}
BENCHMARK(scanout_tweaked_mode0_unchanged)->Apply(standard);

void scanout_mode13h(benchmark::State& state)
{
    pc::Machine m;
    run_program(m, [] {
        regs16 r;
        r.ax = hilo(VIDEO_SET_MODE, VIDEO_MODE_320X200X256);
        intcall(INT_VIDEO, r);
    });
    fill_planes(m);
    compose(state, m);
}
BENCHMARK(scanout_mode13h)->Apply(standard);

void scanout_text_80x25(benchmark::State& state)
{
    pc::Machine m; // powers on in text mode 3
    run_program(m, [] {
        for (uint16_t cell = 0; cell < 80 * 25; ++cell) {
            pokew(mk_far(VGA_TEXT_SEGMENT, static_cast<uint16_t>(2 * cell)),
                  static_cast<uint16_t>((cell * 7 % 255 + 1) << 8 | (0x20 + cell % 95)));
        }
    });
    compose(state, m);
}
BENCHMARK(scanout_text_80x25)->Apply(standard);

// One wait for the vertical retrace as the library makes it (while in the
// retrace, then until the next one), each iteration a frame: the cost of
// polling input status 1, every read one bus cycle (answered in the
// program's own inb while the value holds), in host time per frame.
void retrace_wait(benchmark::State& state)
{
    pc::Machine m;
    enter_tweaked_mode0(m);
    uint64_t reads = 0;
    run_program(m, [&] {
        for (auto _ : state) {
            while (inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE) ++reads;
            while (!(inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE)) ++reads;
        }
    });
    state.counters["reads_per_frame"] = static_cast<double>(reads) / static_cast<double>(state.iterations());
}
BENCHMARK(retrace_wait)->Apply(standard);

// A frame of raster bars against the same frame without them: both wait
// for the retrace, load DAC entry 0 once in the vertical blank (so every
// line is drawn anew) and then wait for the end of each of 320 lines'
// picture; raster_frame/1 loads entry 0 again in each of those horizontal
// blanks (320 entries, 1,280 port writes a frame), raster_frame/0 does not.
// Frames are wanted, as a window or a recording wants them: the scan-out
// follows the beam. What the writes add is their catch-ups, not lines.
void raster_frame(benchmark::State& state)
{
    const bool per_line = state.range(0) != 0;
    pc::Machine m;
    m.set_want_frames(true);
    run_program(m, [] {
        regs16 r;
        r.ax = hilo(VIDEO_SET_MODE, VIDEO_MODE_320X200X256);
        intcall(INT_VIDEO, r);
    });
    fill_planes(m);
    auto set_background = [](uint8_t level) {
        outb(DAC_WRITE_INDEX, 0);
        outb(DAC_DATA, level);
        outb(DAC_DATA, 0);
        outb(DAC_DATA, static_cast<uint8_t>(63 - level));
    };
    run_program(m, [&] {
        uint8_t frame = 0;
        for (auto _ : state) {
            wait_vertical_retrace();
            set_background(frame++ & 63);
            for (uint16_t y = 1; y < 320; ++y) {
                wait_line_end();
                if (per_line) set_background(static_cast<uint8_t>(y & 63));
            }
        }
    });
    state.counters["dac_entries_per_frame"] = per_line ? 320 : 1;
}
BENCHMARK(raster_frame)->Arg(0)->Arg(1)->Apply(standard);

// After the table: the ratios the adapter is held to.
void print_ratios(const bench::RatioReporter& r)
{
    std::printf("\nRatios (lower is better)\n");
    if (r.has("plain_store") && r.has("plain_store_unconstrained")) {
        // The baseline is the faster of the two plain loops.
        const double plain = std::min(r.us("plain_store"), r.us("plain_store_unconstrained"));
        std::printf("  %-26s %6.2f ns/write\n", "plain store (baseline)", plain * 1000.0 / WRITES);
        for (const char* n : {"vga_mem_write", "vga_mem_write_latched", "vga_pokeb/1", "vga_pokeb/0"})
            if (r.has(n))
                std::printf("  %-26s %6.2f ns/write  %6.1fx plain store (target <= 20x)\n", n,
                            r.us(n) * 1000.0 / WRITES, r.us(n) / plain);
    }
    for (const char* n : {"scanout_tweaked_mode0", "scanout_tweaked_mode0_unchanged", "scanout_mode13h",
                          "scanout_text_80x25"})
        if (r.has(n))
            std::printf("  %-26s %8.1f us  %5.2f %% of a 70 Hz frame (target <= 1 %% for 320x200)\n", n, r.us(n),
                        100.0 * r.us(n) / FRAME_US_70HZ);
    if (r.has("raster_frame/0") && r.has("raster_frame/1"))
        std::printf("  %-26s %8.1f us  %5.2fx the frame without them (target <= 1.5x)\n", "raster bars (a frame)",
                    r.us("raster_frame/1"), r.us("raster_frame/1") / r.us("raster_frame/0"));
    if (r.has("retrace_wait"))
        std::printf("  %-26s %8.1f us  %5.2f %% of a 70 Hz frame\n", "retrace_wait (a frame)", r.us("retrace_wait"),
                    100.0 * r.us("retrace_wait") / FRAME_US_70HZ);
}

} // namespace

int main(int argc, char** argv)
{
    bench::RatioReporter reporter(bench::RatioReporter::Take::fastest_repetition, print_ratios);
    return bench::run_benchmarks(argc, argv, reporter);
}
