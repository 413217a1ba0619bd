// adlib.h - the AdLib card: OPL2 behind ports 388h (index / status) and
// 389h (data), with the status register and its two timers, and an OPL
// synthesis core from libadplug behind a thin adapter.
#pragma once

#include <cstdint>

namespace pc {

class Machine;

class AdlibCard {
public:
    explicit AdlibCard(Machine& machine);
    ~AdlibCard();

    // Makes the samples up to the machine's current time and hands them to
    // the audio sinks (the machine calls this at every frame and at the end
    // of the run).
    void flush_audio();
};

} // namespace pc
