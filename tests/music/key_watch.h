// key_watch.h - an OPL for libadplug's replays that records which of the
// nine channels were keyed on (register B0h-B8h written with the key-on
// bit), for tests that play a module through the library alone.
#pragma once

// silentopl.h has no include guard: include it only through this header.
#include <adplug/silentopl.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "hw.h"

class KeyWatch : public CSilentopl {
public:
    // Bit 5 of B0h-B8h: the channel's key on.
    static constexpr int KEY_ON_BIT = 0x20;

    void write(int reg, int val) override
    {
        if (reg >= OPL_KEY_ON_BLOCK && reg < OPL_KEY_ON_BLOCK + OPL_CHANNELS && (val & KEY_ON_BIT))
            keyed[static_cast<size_t>(reg - OPL_KEY_ON_BLOCK)] = true;
    }
    std::array<bool, OPL_CHANNELS> keyed{};
};
