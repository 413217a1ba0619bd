// oracle.h - libadplug's HSC player as the replay's oracle: the register
// writes it makes for a module, tick by tick, and a comparison with ours.
#pragma once

#include <adplug/hsc.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "tests/music/module_provider.h"

// One register write on tick `tick` (0: the start).
struct RegWrite {
    uint32_t tick;
    uint8_t reg, value;
    bool operator==(const RegWrite&) const = default;
};

// A Copl that writes down every write; init() (the player's reset of the
// chip) is the card's business, not the replay's, and leaves no trace.
class RecordingOpl : public Copl {
public:
    void write(int reg, int val) override
    {
        writes.push_back({tick, static_cast<uint8_t>(reg), static_cast<uint8_t>(val)});
    }
    void init() override {}
    uint32_t tick = 0;
    std::vector<RegWrite> writes;
};

// The library's player in zeroed memory. It never sets some of its state
// (a channel's last key and block byte before the channel's first note),
// and a key-off reads it: zero then, as in a program's zeroed data, and not
// whatever the memory held.
struct ZeroedPlayer {
    explicit ZeroedPlayer(Copl* opl) : memory(new unsigned char[sizeof(ChscPlayer)]())
    {
        player = new (memory.get()) ChscPlayer(opl);
    }
    ~ZeroedPlayer() { player->~ChscPlayer(); }
    std::unique_ptr<unsigned char[]> memory;
    ChscPlayer* player;
};

// The oracle's writes for the module: the load, then `ticks` updates.
inline std::vector<RegWrite> oracle_writes(const std::vector<uint8_t>& module, uint32_t ticks)
{
    RecordingOpl opl;
    ZeroedPlayer zeroed(&opl);
    ChscPlayer& player = *zeroed.player;
    ModuleProvider provider(module.data(), module.size());
    if (!player.load("music.hsc", provider)) return {};
    for (opl.tick = 1; opl.tick <= ticks; ++opl.tick) player.update();
    return opl.writes;
}

// The ticks of one pass of the song: up to the tick before the one that
// plays the row after its end (the first on which update() says false).
inline uint32_t oracle_pass_ticks(const std::vector<uint8_t>& module, uint32_t at_most)
{
    RecordingOpl opl;
    ZeroedPlayer zeroed(&opl);
    ChscPlayer& player = *zeroed.player;
    ModuleProvider provider(module.data(), module.size());
    if (!player.load("music.hsc", provider)) return 0;
    for (uint32_t t = 1; t <= at_most; ++t)
        if (!player.update()) return t - 1;
    return at_most;
}

// "" when the two agree; else the first difference, with its place.
inline std::string first_difference(const std::vector<RegWrite>& ours, const std::vector<RegWrite>& theirs)
{
    const size_t n = std::min(ours.size(), theirs.size());
    for (size_t i = 0; i <= n; ++i) {
        if (i < n && ours[i] == theirs[i]) continue;
        if (i == n && ours.size() == theirs.size()) return "";
        std::ostringstream s;
        s << "write " << i << ": ";
        auto show = [&](const char* who, const std::vector<RegWrite>& w) {
            s << who << " ";
            if (i < w.size())
                s << "tick " << w[i].tick << " " << std::hex << int{w[i].reg} << "h <- " << int{w[i].value} << "h" << std::dec;
            else
                s << "nothing";
            s << "; ";
        };
        show("ours", ours);
        show("the oracle's", theirs);
        s << "before it:";
        for (size_t k = i >= 6 ? i - 6 : 0; k < i; ++k)
            s << " [" << ours[k].tick << " " << std::hex << int{ours[k].reg} << "<-" << int{ours[k].value} << std::dec << "]";
        return s.str();
    }
    return "";
}
