// opl_core.h - the OPL2 synthesis cores the AdLib card can use.
//
// A core is the chip's sound generator and nothing else: it takes register
// writes and produces samples at the chip's own rate, 49,716 Hz (the
// 3.579545 MHz master clock / 72). The card around it (adlib.h) owns the
// index latch, the status byte and the timers, and decides when samples are
// made; a core never sees time.
//
// All four cores come from Debian's libadplug; the names are the command
// line's (--opl):
//   nuked  the library's Nuked OPL3 functions (nukedopl.h), run in OPL2
//          mode; the most exact and the default
//   mame   the library's CEmuopl (its fmopl YM3812 core)
//   ken    the library's CKemuopl
//   woody  the library's CWemuopl
// Each is driven at the native rate, mono, 16-bit. Levels are each core's
// own: no gain is added anywhere, so what a core delivers stays within 16
// bits (nuked and mame clip their channel sum to 16 bits themselves; a
// balanced module never reaches that).
//
// Simplified: the "ken" core keeps its state in globals inside the
// library, so only one of them may exist in a process at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pc {

// The synthesis cores to choose from.
enum class OplCoreKind { nuked, mame, ken, woody };

class OplCore {
public:
    virtual ~OplCore() = default;
    // Register reg (00h-FFh) of the OPL2 takes value; effective from the
    // next sample generated.
    virtual void write(uint8_t reg, uint8_t value) = 0;
    // The next count samples at the native rate, mono.
    virtual void generate(int16_t* out, size_t count) = 0;
    // Power-on state: every register 0, all envelopes silent.
    virtual void reset() = 0;
};

std::unique_ptr<OplCore> make_opl_core(OplCoreKind kind);

// Every core with its command-line name, the default first: the one list
// the option's choices, its help and the name lookups below are made from.
struct OplCoreName {
    OplCoreKind kind;
    const char* name;
};
inline constexpr OplCoreName OPL_CORES[] = {
    {OplCoreKind::nuked, "nuked"},
    {OplCoreKind::mame, "mame"},
    {OplCoreKind::ken, "ken"},
    {OplCoreKind::woody, "woody"},
};

const char* opl_core_name(OplCoreKind kind);
bool parse_opl_core(const char* name, OplCoreKind& kind);

} // namespace pc
