// progress.h - a progress bar on the terminal for headless renders.
//
//   [##########..........]  52%   88.9 / 170.8 s   23.4x real time
//
// Virtual time done against the expected length (--until, or the program's
// default key script), and the speed as a multiple of real time. Drawn on
// standard error at most ten times a second, only when it is a terminal;
// the line is cleared when the run ends.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "pc/clock.h"

namespace pc {
class Machine;
}

namespace host {

class Progress {
public:
    // Draws on out (nullptr: never) for a run expected to last
    // expected_ticks of virtual time.
    Progress(pc::Machine& machine, FILE* out, pc::ticks_t expected_ticks);
    ~Progress();
    // Starts the updates on the machine's clock.
    void start();
    // Clears the line.
    void done();

    // The text of the bar for done_ticks of expected after wall seconds.
    static std::string line(pc::ticks_t done_ticks, pc::ticks_t expected_ticks, double wall_seconds, int width = 20);

private:
    void tick();

    pc::Machine& machine_;
    FILE* out_;
    pc::ticks_t expected_;
    std::chrono::steady_clock::time_point started_, last_draw_;
    bool drawn_ = false;
};

} // namespace host
