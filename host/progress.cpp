#include "host/progress.h"

#include <algorithm>

#include "pc/machine.h"

namespace host {

namespace {

// How often the bar looks at the clocks, in virtual time, and how often it
// is redrawn at most, in wall time.
constexpr pc::ticks_t CHECK_TICKS = pc::MASTER_HZ / 20;
constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(100);

} // namespace

Progress::Progress(pc::Machine& machine, FILE* out, pc::ticks_t expected_ticks)
    : machine_(machine), out_(out), expected_(expected_ticks)
{
}

Progress::~Progress()
{
    done();
}

std::string Progress::line(pc::ticks_t done_ticks, pc::ticks_t expected_ticks, double wall_seconds, int width)
{
    const double done = pc::ticks_to_seconds(done_ticks);
    const double expected = pc::ticks_to_seconds(expected_ticks);
    const double fraction = expected > 0 ? std::clamp(done / expected, 0.0, 1.0) : 0.0;
    const int filled = static_cast<int>(fraction * width + 0.5);
    std::string bar = "[" + std::string(static_cast<size_t>(filled), '#') +
                      std::string(static_cast<size_t>(width - filled), '.') + "]";
    char text[128];
    if (wall_seconds > 0)
        std::snprintf(text, sizeof text, " %3d%%  %6.1f / %.1f s  %6.1fx real time", static_cast<int>(fraction * 100),
                      done, expected, done / wall_seconds);
    else
        std::snprintf(text, sizeof text, " %3d%%  %6.1f / %.1f s", static_cast<int>(fraction * 100), done, expected);
    return bar + text;
}

void Progress::start()
{
    if (!out_ || expected_ == 0) return;
    started_ = std::chrono::steady_clock::now();
    last_draw_ = started_ - REDRAW_INTERVAL;
    machine_.scheduler().schedule_background(machine_.now() + CHECK_TICKS, [this] { tick(); });
}

void Progress::tick()
{
    const auto now = std::chrono::steady_clock::now();
    if (now - last_draw_ >= REDRAW_INTERVAL) {
        last_draw_ = now;
        const double wall = std::chrono::duration<double>(now - started_).count();
        std::fprintf(out_, "\r%s", line(machine_.now(), expected_, wall).c_str());
        std::fflush(out_);
        drawn_ = true;
    }
    // Background work: the bar never keeps a program waiting for a key
    // that cannot come, and the run's end drops it.
    machine_.scheduler().schedule_background(machine_.now() + CHECK_TICKS, [this] { tick(); });
}

void Progress::done()
{
    if (!drawn_) return;
    std::fprintf(out_, "\r\033[K");
    std::fflush(out_);
    drawn_ = false;
}

} // namespace host
