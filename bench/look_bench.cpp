// The picture's look: a whole frame through the picture stage, scaled to
// 1280 x 960 in the sharp and in the CRT look, and what the CRT look adds, against the 14.3 ms of a
// 70 Hz frame (the share of one core it would take if every row of every
// frame changed; the window and the recorders redo only changed rows).
//
// Run: build-dir/bench/look_bench   (the CRT look's cost a frame and its
// share of a core are printed after the table)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "host/picture_stage.h"

namespace {

constexpr host::Size OUT{1280, 960};

pc::Frame intro_like_frame()
{
    pc::Frame f;
    f.width = 320;
    f.height = 400;
    f.line_repeat = 2;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            f.pixels.push_back(static_cast<uint32_t>((x * 3 + y / 2) & 0xFF) << 16 | static_cast<uint32_t>(y & 0xFF) << 8 |
                               static_cast<uint32_t>((x ^ y) & 0xFF));
    return f;
}

void scale_in(benchmark::State& state, host::Look look)
{
    const pc::Frame f = intro_like_frame();
    host::PictureStage stage(look);
    stage.prepare({f.width, f.height}, f.line_repeat, host::Shape{OUT});
    std::vector<uint32_t> out(static_cast<size_t>(OUT.width) * OUT.height);
    for (auto _ : state) {
        stage.draw_all(f.pixels.data(), out.data(), OUT.width);
        benchmark::DoNotOptimize(out.data());
    }
}
void sharp_1280x960(benchmark::State& state) { scale_in(state, host::Look::sharp); }
void crt_1280x960(benchmark::State& state) { scale_in(state, host::Look::crt); }
BENCHMARK(sharp_1280x960)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(crt_1280x960)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// Prints the CRT look's figures from the fastest repetitions.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration) continue;
            double& best = r.benchmark_name().find("crt") != std::string::npos ? crt_ : sharp_;
            const double us = r.GetAdjustedRealTime();
            if (best == 0 || us < best) best = us;
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        constexpr double FRAME_US_70HZ = 1e6 / 70.086;
        std::printf("\nwhole frame at 1280 x 960, fastest of 5: sharp %.0f us, crt %.0f us; the crt look adds %.0f us "
                    "(%.1f %% of a core at 70 Hz if every row changed; sharp alone %.1f %%)\n",
                    sharp_, crt_, crt_ - sharp_, 100 * crt_ / FRAME_US_70HZ, 100 * sharp_ / FRAME_US_70HZ);
    }

private:
    double sharp_ = 0, crt_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
