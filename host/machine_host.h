// machine_host.h - what the host gives the machine: the host's clock for
// real-time pacing, and files for the text the machine hands out (the
// console's echo, a redirected standard output, the bus trace).
#pragma once

#include <chrono>
#include <cstdio>

#include "pc/scheduler.h"
#include "pc/text_out.h"

namespace host {

// Holds the machine's clock back to the host's monotonic clock: pace_to
// sleeps while the machine is more than PACE_SLACK_TICKS ahead of the time
// that has passed on the host since the run started.
class RealTimePacer : public pc::Pacer {
public:
    static constexpr pc::ticks_t PACE_SLACK_TICKS = pc::TICKS_PER_MICROSECOND * 500;

    void start(pc::ticks_t t) override;
    void pace_to(pc::ticks_t t) override;

private:
    // The host time at which the virtual clock was (or would have been) 0.
    std::chrono::steady_clock::time_point host_start_ = std::chrono::steady_clock::now();
};

// Text written to file as it comes; with flush, flushed after each piece
// (the console and standard output are unbuffered, as on DOS).
pc::TextOut text_to(FILE* file, bool flush);
// The same with the CR of each CR LF line end left out: the console's echo
// into a file or a pipe, where lines end in LF.
pc::TextOut lines_to(FILE* file);

} // namespace host
