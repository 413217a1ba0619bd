#include "host/machine_host.h"

#include <thread>

namespace host {

namespace {

// Host time and virtual time, to the nanosecond (all the host clock gives).
constexpr pc::ticks_t TICKS_PER_NANOSECOND = pc::TICKS_PER_MICROSECOND / 1000;

std::chrono::nanoseconds host_duration(pc::ticks_t t)
{
    return std::chrono::nanoseconds(static_cast<int64_t>(t / TICKS_PER_NANOSECOND));
}

} // namespace

void RealTimePacer::start(pc::ticks_t t)
{
    host_start_ = std::chrono::steady_clock::now() - host_duration(t);
}

void RealTimePacer::pace_to(pc::ticks_t t)
{
    const auto host_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - host_start_).count();
    const pc::ticks_t host_ticks = static_cast<pc::ticks_t>(host_ns) * TICKS_PER_NANOSECOND;
    if (t <= host_ticks + PACE_SLACK_TICKS) return;
    std::this_thread::sleep_for(host_duration(t - host_ticks));
}

pc::TextOut text_to(FILE* file, bool flush)
{
    return [file, flush](const char* bytes, size_t count) {
        std::fwrite(bytes, 1, count, file);
        if (flush) std::fflush(file);
    };
}

pc::TextOut lines_to(FILE* file)
{
    return [file](const char* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i)
            if (bytes[i] != '\r') std::fputc(bytes[i], file);
        std::fflush(file);
    };
}

} // namespace host
