// The music's quiet spans: the embedded module played on the machine as the
// intro plays it (music_start, then music_poll after each of the machine's
// events), once through and on into the second pass, and the card's output
// measured in short windows. Every run of windows below the threshold is
// listed with its place in the song, so that a hole in the music (a bar
// where every voice has been keyed off, the seam where the song repeats)
// is found and measured without listening for it.
//
// Times are song times: 0 is the timer tick that plays row 0 of position 0
// (the first register write of the first tick played), so a span's time
// maps to a position and row directly: two timer ticks a row, 64 rows a
// position, the timer at 1,193,182 / 65,536 Hz. The song repeats at 3,072
// ticks (168.73 s). Levels are dBFS of the 16-bit output: the RMS over the
// span, that of its quietest window, and the peak.
//
// Run: build-dir/bench/music_quiet_bench [threshold_dbfs [window_ms]]
//      (defaults -60 dBFS and 5 ms; the run is deterministic)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "music/music.h"
#include "dos.h"
#include "hw.h"
#include "pc/machine.h"
#include "pc/trace.h"

namespace {

constexpr int TICKS_PER_ROW = 2;
constexpr int ROWS_PER_POSITION = 64;
constexpr int POSITIONS = 24;
constexpr int SONG_TICKS = POSITIONS * ROWS_PER_POSITION * TICKS_PER_ROW;
constexpr double TIMER_TICK_SECONDS = 65536.0 / PIT_INPUT_HZ;
constexpr double SONG_SECONDS = SONG_TICKS * TIMER_TICK_SECONDS;
// Rendered past the seam, far enough to see the second pass's first
// position boundary too.
constexpr double AFTER_SEAM_SECONDS = 10.0;
constexpr double FULL_SCALE = 32768.0;

struct Collect : pc::AudioSink {
    std::vector<int16_t> samples;
    uint32_t rate_hz = 0;
    void on_audio(const int16_t* s, size_t n, uint32_t rate) override
    {
        samples.insert(samples.end(), s, s + n);
        rate_hz = rate;
    }
};

double dbfs(double level) { return level > 0 ? 20.0 * std::log10(level / FULL_SCALE) : -HUGE_VAL; }

// "position 23 row 62" for a song time.
void print_place(double t)
{
    const double in_song = std::fmod(std::max(t, 0.0), SONG_SECONDS);
    const int row = static_cast<int>(in_song / TIMER_TICK_SECONDS) / TICKS_PER_ROW;
    std::printf("pos %2d row %2d", row / ROWS_PER_POSITION, row % ROWS_PER_POSITION);
}

} // namespace

int main(int argc, char** argv)
{
    const double threshold_dbfs = argc > 1 ? std::atof(argv[1]) : -60.0;
    const double window_ms = argc > 2 ? std::atof(argv[2]) : 5.0;

    pc::Machine m;
    Collect out;
    m.add_audio_sink(&out);
    pc::ticks_t origin = 0;
    m.run([&](int, char**) {
        music_start();
        if (!music_enabled) return 1;
        // The first poll that writes to the card plays row 0.
        pc::Trace& trace = m.trace();
        trace.clear();
        trace.ports = true;
        while (origin == 0) {
            m.scheduler().wait_next_event();
            music_poll();
            for (const pc::TraceRecord& r : trace.records())
                if (r.kind == pc::TraceKind::port_out8 && (r.address == ADLIB_INDEX || r.address == ADLIB_DATA)) {
                    origin = r.time;
                    break;
                }
            trace.clear();
        }
        trace.ports = false;
        const pc::ticks_t end = origin + pc::seconds_to_ticks(SONG_SECONDS + AFTER_SEAM_SECONDS);
        while (m.now() < end) {
            m.scheduler().wait_next_event();
            music_poll();
        }
        music_stop();
        return 0;
    });
    if (out.rate_hz == 0) {
        std::fprintf(stderr, "music_quiet_bench: no sound was made (no card?)\n");
        return 1;
    }

    // Window k covers output samples [first + k * n, first + (k + 1) * n),
    // where first is the sample at the song's time 0.
    const double rate = out.rate_hz;
    const double origin_s = pc::ticks_to_seconds(origin);
    const size_t first = static_cast<size_t>(std::ceil(origin_s * rate));
    const size_t n = std::max<size_t>(1, static_cast<size_t>(window_ms * rate / 1000.0 + 0.5));
    const double threshold = FULL_SCALE * std::pow(10.0, threshold_dbfs / 20.0);
    auto song_time = [&](size_t sample) { return static_cast<double>(sample) / rate - origin_s; };

    double total_sq = 0;
    size_t total_n = 0;
    struct Span {
        size_t from, to; // samples
        double sum_sq;
        int peak;
        double quietest_sq; // the quietest window's mean square
    };
    std::vector<Span> spans;
    bool in_span = false;
    for (size_t w = first; w + n <= out.samples.size(); w += n) {
        double sq = 0;
        int peak = 0;
        for (size_t i = w; i < w + n; ++i) {
            const double v = out.samples[i];
            sq += v * v;
            peak = std::max(peak, std::abs(static_cast<int>(out.samples[i])));
        }
        total_sq += sq;
        total_n += n;
        const double mean_sq = sq / static_cast<double>(n);
        const bool quiet = std::sqrt(mean_sq) < threshold;
        if (quiet && in_span) {
            Span& s = spans.back();
            s.to = w + n;
            s.sum_sq += sq;
            s.peak = std::max(s.peak, peak);
            s.quietest_sq = std::min(s.quietest_sq, mean_sq);
        } else if (quiet) {
            spans.push_back(Span{w, w + n, sq, peak, mean_sq});
        }
        in_span = quiet;
    }

    std::printf("Music rendered on the machine: %.2f s of song from the first tick (%u Hz output);\n"
                "the song repeats at %.3f s. Overall RMS %.1f dBFS.\n"
                "Spans whose %.0f ms windows are all below %.1f dBFS:\n\n",
                song_time(first + total_n), out.rate_hz, SONG_SECONDS,
                dbfs(std::sqrt(total_sq / static_cast<double>(std::max<size_t>(total_n, 1)))), window_ms,
                threshold_dbfs);
    std::printf("  from (s)   to (s)   length   RMS dBFS  quietest  peak dBFS   starts at\n");
    for (const Span& s : spans) {
        const double from = song_time(s.from), to = song_time(s.to);
        std::printf("  %8.3f %8.3f  %5.0f ms  %8.1f  %8.1f  %9.1f   ", from, to, (to - from) * 1000.0,
                    dbfs(std::sqrt(s.sum_sq / static_cast<double>(s.to - s.from))), dbfs(std::sqrt(s.quietest_sq)),
                    dbfs(s.peak));
        print_place(from);
        std::printf(from >= SONG_SECONDS ? " (second pass)\n" : "\n");
    }
    if (spans.empty()) std::printf("  none\n");
    return 0;
}
