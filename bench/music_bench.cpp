// The music's cost: the whole song (24 positions, 3,072 timer ticks,
// 168.7 s of sound) rendered in the same run
//   on the machine  music_start, music_poll between the machine's events,
//                   music_stop: the player object writes through the
//                   card's ports (with the write delays as status reads),
//                   the card places each write on the clock, the Nuked core
//                   makes 49,716 Hz samples, the card converts them to
//                   48 kHz for a sink
//   direct          libadplug's HSC replay driving the same Nuked core
//                   directly: one update per timer tick, then that tick's
//                   native samples
// The ratio is the machine's overhead over the synthesis itself (target:
// at most 1.05). For comparison, the intro's own pacing: a poll per frame
// after a retrace wait at input status 1, which adds the adapter's status
// reads.
//
// Run: build-dir/bench/music_bench   (the figures are printed before the table)
#include <benchmark/benchmark.h>

#include <adplug/hsc.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/core_opl.h"
#include "host/system.h"
#include "tests/music/module_provider.h"
#include "music/music.h"
#include "music/music_module.h"
#include "dos.h"
#include "hw.h"
#include "pc/machine.h"
#include "pc/opl_core.h"

namespace {

constexpr int SONG_TICKS = 24 * 64 * 2;
constexpr double TICK_SECONDS = 65536.0 / PIT_INPUT_HZ;

// Takes the samples and keeps a sum, so that nothing is optimised away.
struct SumSink : pc::AudioSink {
    int64_t sum = 0;
    uint64_t count = 0;
    void on_audio(const int16_t* s, size_t n, uint32_t) override
    {
        for (size_t i = 0; i < n; ++i) sum += s[i];
        count += n;
    }
};

void wait_retrace()
{
    while (inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE) {
    }
    while (!(inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE)) {
    }
}

// Thread CPU time of one call, in milliseconds.
template <class F>
double cpu_ms(F&& work)
{
    const double start = host::thread_cpu_seconds();
    work();
    return (host::thread_cpu_seconds() - start) * 1e3;
}

// Plays the song on a machine; wait is how the program passes the time
// between two polls. Returns the output samples made.
uint64_t play_on_machine(void (*wait)(pc::Machine&))
{
    pc::Machine m;
    SumSink sink;
    m.add_audio_sink(&sink);
    m.run([&](int, char**) {
        music_start();
        const pc::ticks_t end = m.now() + pc::seconds_to_ticks(SONG_TICKS * TICK_SECONDS);
        while (m.now() < end) {
            wait(m);
            music_poll();
        }
        music_stop();
        return 0;
    });
    benchmark::DoNotOptimize(sink.sum);
    return sink.count;
}

// A poll after each event of the machine (retrace, frame start, timer
// tick): the player, the card and the core, with nothing else to do.
void after_each_event(pc::Machine& m) { m.scheduler().wait_next_event(); }
// As the intro does it: a poll per frame, after waiting for the retrace at
// input status 1 (a port read that would not change ends at the next
// change of the status bits, which come twice a scan line).
void after_retrace(pc::Machine&) { wait_retrace(); }

// Returns the native samples made.
uint64_t play_direct()
{
    std::unique_ptr<pc::OplCore> core = pc::make_opl_core(pc::OplCoreKind::nuked);
    CoreOpl opl(*core);
    ChscPlayer player(&opl);
    ModuleProvider file(music_module, music_module_bytes);
    player.load("music.hsc", file);
    std::vector<int16_t> buffer(4096);
    SumSink sink;
    const double per_tick = OPL_NATIVE_HZ * TICK_SECONDS;
    double due = 0;
    uint64_t made = 0;
    for (int t = 0; t < SONG_TICKS; ++t) {
        player.update();
        due += per_tick;
        const auto n = static_cast<size_t>(due - static_cast<double>(made));
        core->generate(buffer.data(), n);
        sink.on_audio(buffer.data(), n, OPL_NATIVE_HZ);
        made += n;
    }
    benchmark::DoNotOptimize(sink.sum);
    return sink.count;
}

// The two renders in turn, ROUNDS times, and each one's best CPU time, so
// that a loaded host or a clock change between them does not tilt the
// ratio (one render varies by several per cent on a busy machine). The
// intro's pacing once, for comparison.
constexpr int ROUNDS = 5;

void song(benchmark::State& state)
{
    double machine = 1e30, retrace = 1e30, direct = 1e30;
    uint64_t output = 0, native = 0;
    for (auto _ : state) {
        for (int r = 0; r < ROUNDS; ++r) {
            machine = std::min(machine, cpu_ms([&] { output = play_on_machine(after_each_event); }));
            direct = std::min(direct, cpu_ms([&] { native = play_direct(); }));
        }
        retrace = cpu_ms([&] { play_on_machine(after_retrace); });
    }
    state.counters["machine_ms"] = machine;
    state.counters["direct_ms"] = direct;
    state.counters["ratio"] = machine / direct;
    state.counters["retrace_ms"] = retrace;
    state.counters["retrace_ratio"] = retrace / direct;
    state.counters["output_samples"] = static_cast<double>(output);
    state.counters["native_samples"] = static_cast<double>(native);
    std::printf("\nWhole song, %.1f s of sound (CPU time, best of %d):\n"
                "  machine, a poll per event  %6.0f ms\n"
                "  direct                     %6.0f ms\n"
                "  ratio                      %6.3f   (target <= 1.05)\n"
                "  machine, a poll per retrace wait at input status 1: %.0f ms, ratio %.3f\n\n",
                SONG_TICKS * TICK_SECONDS, ROUNDS, machine, direct, machine / direct, retrace, retrace / direct);
}
BENCHMARK(song)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
