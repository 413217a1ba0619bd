// The intro's own cost while the scroller runs: the emulation of 20 seconds
// of it (1,402 frames) in fast pacing, every frame composed and handed to a
// sink that keeps the picture up to date from the changed rows, as the
// window does. No sound is made (no audio sink), as in the real-time
// window run without sound.
//
// The result is CPU seconds of this thread per second of machine time:
// the work the emulation itself does for the scroller, with warm caches.
// bench/host_realtime.sh measures the same span in a real window, where
// the thread also sleeps and wakes once a frame. Given a nap in
// microseconds, the sink sleeps that long at every frame, as the real-time
// pacing does (sleeping is not counted): how much the same work costs
// after the thread has slept.
//
// Run: build-dir/bench/intro_bench [NAP_US]
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "host/system.h"
#include "intro/intro.h"
#include "pc/machine.h"

namespace {

constexpr uint64_t FIRST_FRAME = 600; // the scroller has run for a while
constexpr uint64_t SPAN_FRAMES = 1402; // 20 s at 70.086 Hz
constexpr int ROUNDS = 5; // without naps; with them one (a round takes 20 s and more)

// Keeps a copy of the picture, refreshed from the rows each frame marks.
class KeptPicture : public pc::FrameSink {
public:
    explicit KeptPicture(useconds_t nap_us) : nap_us_(nap_us) {}
    void on_frame(const pc::Frame& f) override
    {
        int first = std::max(f.changed_first, 0), last = std::min(f.changed_last, f.height - 1);
        if (kept_.width != f.width || kept_.height != f.height) {
            kept_.width = f.width;
            kept_.height = f.height;
            kept_.pixels.resize(f.pixels.size());
            first = 0;
            last = f.height - 1;
        }
        if (first <= last)
            std::copy(f.pixels.begin() + static_cast<std::ptrdiff_t>(first) * f.width,
                      f.pixels.begin() + static_cast<std::ptrdiff_t>(last + 1) * f.width,
                      kept_.pixels.begin() + static_cast<std::ptrdiff_t>(first) * f.width);
        rows_ += last - first + 1;
        if (nap_us_ > 0) usleep(nap_us_);
    }
    long rows() const { return rows_; }

private:
    pc::Frame kept_;
    long rows_ = 0;
    useconds_t nap_us_;
};

} // namespace

int main(int argc, char** argv)
{
    const auto nap_us = static_cast<useconds_t>(argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 0);
    const int rounds = nap_us > 0 ? 1 : ROUNDS;
    double best = 1e9;
    double virtual_seconds = 0;
    long rows = 0;
    for (int round = 0; round < rounds; ++round) {
        pc::Machine m;
        KeptPicture sink(nap_us);
        m.add_frame_sink(&sink);
        double start_cpu = 0, end_cpu = 0;
        pc::ticks_t start_tick = 0, end_tick = 0;
        long start_rows = 0;
        m.schedule_frame(FIRST_FRAME, [&] {
            start_cpu = host::thread_cpu_seconds();
            start_tick = m.now();
            start_rows = sink.rows();
        });
        m.schedule_frame(FIRST_FRAME + SPAN_FRAMES, [&] {
            end_cpu = host::thread_cpu_seconds();
            end_tick = m.now();
            rows = sink.rows() - start_rows;
            m.request_break();
        });
        m.run(intro::main, {}, "INTRO.EXE");
        virtual_seconds = static_cast<double>(end_tick - start_tick) / static_cast<double>(pc::MASTER_HZ);
        best = std::min(best, (end_cpu - start_cpu) / virtual_seconds);
    }
    std::printf("intro, scroller, %.1f s of machine time, every frame composed (%ld changed rows handed on)",
                virtual_seconds, rows);
    if (nap_us > 0) std::printf(", a nap of %u us a frame", static_cast<unsigned>(nap_us));
    std::printf(":\n  emulation %.4f CPU s/s (%.1f us a frame), fastest of %d round(s) (target <= 0.005)\n", best,
                best * 1e6 / 70.086, rounds);
    return 0;
}
